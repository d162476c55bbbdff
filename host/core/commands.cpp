/*
 * Looks a command up by name in the shared table and takes a call from there to its handler. Text
 * calls enter through dispatch_text, which turns them into a JSON object and hands over to
 * dispatch; dispatch tests name, caller and arguments, and the first failure is sent back as the
 * answer. A call that passes is packed with its arguments, origin and reply into one closure,
 * which runs at once or goes to a pool. Handlers rely on these checks having been made first.
 */
#include "core/commands.hpp"

#include <cmath>

#include "core/json_wire.hpp"

namespace murmuro {

namespace {

using nlohmann::json;

const char* type_phrase(ArgType type) {
  switch (type) {
    case ArgType::string:
      return "a string";
    case ArgType::optional_string:
      return "a string or null";
    case ArgType::placements:
      return "an array of placements";
    case ArgType::toasts:
      return "an array of toasts";
    case ArgType::number:
      return "a number";
  }
  return "a value";
}

// A placement is an object with a string key and four numbers; other fields are ignored.
std::optional<std::string> check_placement(const json& item) {
  if (!item.is_object()) return "each placement must be an object";
  auto key = item.find("key");
  if (key == item.end()) return "a placement has no \"key\"";
  if (!key->is_string()) return "a placement's \"key\" must be a string";
  for (const char* field : {"x", "y", "w", "h"}) {
    auto value = item.find(field);
    if (value == item.end()) return std::string("a placement has no \"") + field + "\"";
    if (!value->is_number()) return std::string("a placement's \"") + field + "\" must be a number";
  }
  return std::nullopt;
}

// A toast is an object with a number id and a string text; "bad" is a boolean and "buttons" an
// array of strings where given.
std::optional<std::string> check_toast(const json& item) {
  if (!item.is_object()) return "each toast must be an object";
  auto id = item.find("id");
  // A missing id and one of the wrong type share one message, unlike the placement fields, which
  // tell the two apart.
  if (id == item.end() || !id->is_number()) return "a toast's \"id\" must be a number";
  auto text = item.find("text");
  if (text == item.end() || !text->is_string()) return "a toast's \"text\" must be a string";
  auto bad = item.find("bad");
  if (bad != item.end() && !bad->is_boolean()) return "a toast's \"bad\" must be true or false";
  auto buttons = item.find("buttons");
  // Leaving early here is right only while buttons are the last thing checked.
  if (buttons == item.end()) return std::nullopt;
  if (!buttons->is_array()) return "a toast's \"buttons\" must be an array of strings";
  for (const auto& label : *buttons) {
    if (!label.is_string()) return "a toast's \"buttons\" must be an array of strings";
  }
  return std::nullopt;
}

}  // namespace

// The result points into the vector that command_table() returns. Queued calls keep that pointer,
// so the table must not change while any are waiting.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& entry : command_table()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool call_allowed(std::string_view command, const Caller& caller) {
  const CommandSpec* entry = find_command(command);
  return entry && caller_fits(entry->callers, caller);
}

std::string unknown_command_text(std::string_view name) {
  std::string text = "unknown command: ";
  text += name;
  return text;
}

std::string argument_error(std::string_view command, std::string_view arg, std::string_view why) {
  std::string text = "invalid argument \"";
  text += arg;
  text += "\" for command ";
  text += command;
  text += ": ";
  text += why;
  return text;
}

std::string arguments_error(std::string_view command, std::string_view why) {
  std::string text = "invalid arguments for command ";
  text += command;
  text += ": ";
  text += why;
  return text;
}

// Walks the table's argument list, not the given object: names the table doesn't list pass
// unnoticed, and the first misfit in table order is the one reported.
std::optional<std::string> check_arguments(const CommandSpec& entry, const json& args) {
  if (!args.is_object()) return arguments_error(entry.name, kNotAnObjectText);
  for (const auto& arg : entry.args) {
    auto found = args.find(std::string(arg.name));
    if (found == args.end()) {
      // The argument stays absent in args, so a handler must cope with a missing key as well as
      // with null.
      if (arg.type == ArgType::optional_string) continue;
      return argument_error(entry.name, arg.name, "missing");
    }
    bool fits = false;
    switch (arg.type) {
      case ArgType::string:
        fits = found->is_string();
        break;
      case ArgType::optional_string:
        fits = found->is_string() || found->is_null();
        break;
      case ArgType::placements:
      case ArgType::toasts: {
        // Leaves fits false, so a value that isn't an array gets the general "expected an array of
        // ..." text below. An empty array has no items to fail and is accepted.
        if (!found->is_array()) break;
        const auto check_item = arg.type == ArgType::placements ? check_placement : check_toast;
        for (const auto& item : *found) {
          if (auto why = check_item(item)) return argument_error(entry.name, arg.name, *why);
        }
        fits = true;
        break;
      }
      case ArgType::number:
        // is_number() goes first because get<double>() throws on a string. A json value built in
        // code can hold NaN or infinity, hence the second test.
        fits = found->is_number() && std::isfinite(found->get<double>());
        break;
    }
    if (!fits) return argument_error(entry.name, arg.name, std::string("expected ") + type_phrase(arg.type));
  }
  return std::nullopt;
}

void Dispatcher::dispatch(std::string_view command, json args, Caller origin, Reply reply) {
  const CommandSpec* entry = find_command(command);
  if (!entry) {
    reply(Error{unknown_command_text(command)});
    return;
  }
  // Checked here as well as by the platform, so that no path into the table skips it.
  if (!caller_fits(entry->callers, origin)) {
    reply(Error{refusal_text(entry->name)});
    return;
  }
  if (auto why = check_arguments(*entry, args)) {
    reply(Error{*why});
    return;
  }
  // Captures the table entry rather than command, whose characters may be gone by the time a
  // worker runs this. It is mutable because the handler gets args and reply by non-const
  // reference.
  auto run = [this, entry, args = std::move(args), origin = std::move(origin), reply = std::move(reply)]() mutable {
    // The context refers to the closure's own origin and reply, so it is valid only during this
    // run; a handler that answers later must not keep it.
    CommandContext context{shell_, views_, import_, origin, reply};
    Answer answer = [&]() -> Answer {
      // A handler that throws has hit a broken invariant; the caller still gets an answer and
      // the application keeps running.
      try {
        return entry->handler(context, args);
      } catch (const std::exception& e) {
        return Error{std::string("internal error: ") + e.what()};
      } catch (...) {
        return Error{"internal error"};
      }
    }();
    // Empty when the handler took the reply to answer later.
    if (reply) reply(std::move(answer));
  };
  if (entry->runs_on == RunsOn::worker) {
    pool_.submit(std::move(run));
  } else if (entry->runs_on == RunsOn::worker_in_order) {
    in_order_.submit(std::move(run));
  } else {
    // The handler finishes before dispatch returns, so the reply may already have been called by
    // then.
    run();
  }
}

void Dispatcher::dispatch_text(std::string_view command, std::string_view args_json, Caller origin, Reply reply) {
  // Tested separately because call_allowed is false for unknown names too, and those would
  // otherwise get the refusal text.
  if (!find_command(command)) {
    reply(Error{unknown_command_text(command)});
    return;
  }
  // A refused caller's text is not even parsed.
  if (!call_allowed(command, origin)) {
    reply(Error{refusal_text(command)});
    return;
  }
  json args;
  if (args_json.empty()) {
    // A default json is null, which check_arguments refuses, so empty text becomes {}. A command
    // with a required argument then answers "missing".
    args = json::object();
  } else {
    Result<json> parsed = parse_json(args_json);
    // Catches only text that doesn't parse; valid JSON such as [1] goes on to dispatch and is
    // refused there as not an object.
    if (!parsed.ok()) {
      reply(Error{arguments_error(command, "not JSON (" + parsed.error() + ")")});
      return;
    }
    args = std::move(parsed).value();
  }
  dispatch(command, std::move(args), std::move(origin), std::move(reply));
}

}  // namespace murmuro
