/*
 * Builds the script that delivers an event to the page, and turns what pages send into JSON
 * arguments or an error text. A channel message arrives as parsed JSON, while a long-text call
 * arrives as percent-encoded headers and a raw body, which text_call_arguments joins into one
 * object. No state is kept between calls, and the decoders do not check the call header
 * themselves.
 */
#include "core/page_protocol.hpp"

#include "core/commands.hpp"
#include "core/json_wire.hpp"
#include "core/url/percent.hpp"

namespace murmuro::protocol {

using nlohmann::json;

std::string event_script(std::string_view event, const json& payload) {
  std::string script = "window.__murmuroEvent && window.__murmuroEvent(";
  // Dumping the name as JSON quotes and escapes it, so it stays one string literal in the script.
  script += json(std::string(event)).dump(-1, ' ', false, json::error_handler_t::replace);
  script += ", ";
  script += payload.dump(-1, ' ', false, json::error_handler_t::replace);
  script += ");";
  return script;
}

std::optional<std::string> refusal_of_unmarked_call(std::optional<std::string_view> call_header) {
  if (call_header) return std::nullopt;
  return "not a call of the app's own page: the " + std::string(kCallHeader) +
         " header is missing (a form, a link or an image cannot call the app)";
}

Result<ChannelCall> decode_channel_call(json message) {
  auto command = message.is_object() ? message.find("command") : message.end();
  if (!message.is_object() || command == message.end() || !command->is_string()) {
    return Error{"invalid call: expected {command, args}"};
  }
  ChannelCall call{command->get<std::string>(), json::object()};
  // Whatever JSON value args holds is passed on, null included; its shape is not checked here.
  if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  return call;
}

std::optional<std::string> decode_header_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '%') {
      // Both digits must be present: "%4" fails because 0 + 2 >= 2, while "%41" goes on and gives
      // 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= value.size()) return std::nullopt;
      const int high = url::detail::hex_digit_value(value[i + 1]);
      const int low = url::detail::hex_digit_value(value[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so %00 is caught as well as a raw NUL.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

Result<json> text_call_arguments(std::string_view command, std::string_view name_header,
                                 std::optional<std::string_view> args_header, std::string body) {
  const std::optional<std::string> name = decode_header_value(name_header);
  const std::optional<std::string> others = args_header ? decode_header_value(*args_header) : std::string("{}");
  if (!name || !others) return Error{arguments_error(command, "badly encoded headers")};
  Result<json> args = parse_json(*others);
  if (!args.ok() || !args.value().is_object()) return Error{arguments_error(command, kNotAnObjectText)};
  // NUL is valid UTF-8, so the encoding check below cannot stand in for this one.
  if (body.find('\0') != std::string::npos) return Error{argument_error(command, *name, "contains a NUL byte")};
  if (!is_utf8(body)) return Error{argument_error(command, *name, "not UTF-8 text")};
  // The body replaces an argument of the same name given in the header.
  args.value()[*name] = std::move(body);
  return std::move(args).value();
}

}  // namespace murmuro::protocol
