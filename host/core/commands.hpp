// The table of commands that page scripts may call, argument checking, and dispatch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access_policy.hpp"
#include "core/ai_views.hpp"
#include "core/import/import_session.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"
#include "core/thread_pool.hpp"

namespace murmuro {

/// A command's answer: a JSON value (null included) or an error text.
using Answer = Result<nlohmann::json>;
using Reply = std::function<void(Answer)>;

/// Where a command runs. `worker_in_order` runs on a worker like `worker`, but such calls run
/// one at a time in the order they were dispatched: each `ai_place` carries the whole wanted
/// layout, so a later call overtaken by an earlier one would leave a stale layout on screen.
enum class RunsOn { ui_thread, worker, worker_in_order };

/// The kinds of argument the table knows. Each is checked before a handler runs.
enum class ArgType {
  string,           // a JSON string
  optional_string,  // a JSON string, null, or absent
  placements,       // an array of {key: string, x, y, w, h: numbers}
  toasts,           // an array of {id: number, text: string, bad: boolean, buttons: [strings]}
  number,           // a finite JSON number
};

struct ArgSpec {
  std::string_view name;
  ArgType type;
};

/// What a handler may use.
struct CommandContext {
  Shell& shell;
  AiViews& views;
  importer::ImportSlot& import;
  const Caller& origin;
  /// The call's reply. A handler that answers later takes it (std::exchange with nullptr) and
  /// calls it exactly once itself; what it returns is then not sent.
  Reply& reply;
};

using Handler = std::function<Answer(CommandContext&, nlohmann::json& args)>;

struct CommandSpec {
  std::string_view name;
  Callers callers;  // who may call it; nobody else reaches its handler
  RunsOn runs_on;
  std::vector<ArgSpec> args;
  Handler handler;
};

/// The commands, in table order; defined beside their handlers.
const std::vector<CommandSpec>& command_table();

/// Finds a command by its exact name (letter case included); nullptr when unknown.
const CommandSpec* find_command(std::string_view name);

/// True when `command` is in the table and the caller's window, view and page fit its callers.
bool call_allowed(std::string_view command, const Caller& caller);

/// Checks args against the command's argument list. Empty when they fit, else the error text,
/// which names the argument and the command.
std::optional<std::string> check_arguments(const CommandSpec& entry, const nlohmann::json& args);

/// The error for arguments as a whole: "invalid arguments for command <command>: <why>".
std::string arguments_error(std::string_view command, std::string_view why);

/// The error for one argument: "invalid argument \"<arg>\" for command <command>: <why>".
std::string argument_error(std::string_view command, std::string_view arg, std::string_view why);

/// Why arguments that are not a JSON object are refused.
inline constexpr std::string_view kNotAnObjectText = "expected an object of named arguments";

/// The error for a name that is not in the table.
std::string unknown_command_text(std::string_view name);

/// Runs commands: checks the name, the callers and the arguments, in that order, then runs
/// the handler on the calling (UI) thread or on the worker pool as the table says. `reply` is
/// called exactly once, on the thread that ran the handler (the calling thread for every refusal).
class Dispatcher {
 public:
  /// `in_order` is a single-thread pool for the in-order commands; without one they share `pool`
  /// (which keeps their order only when it has one thread).
  Dispatcher(Shell& shell, AiViews& views, ThreadPool& pool, ThreadPool* in_order = nullptr)
      : shell_(shell), views_(views), pool_(pool), in_order_(in_order ? *in_order : pool) {}

  void dispatch(std::string_view command, nlohmann::json args, Caller origin, Reply reply);

  /// Parses the argument text first; text that is not JSON is answered with a clear error.
  void dispatch_text(std::string_view command, std::string_view args_json, Caller origin, Reply reply);

 private:
  Shell& shell_;
  AiViews& views_;
  importer::ImportSlot import_;  // the chat export being imported, which only the import commands touch
  ThreadPool& pool_;
  ThreadPool& in_order_;
};

}  // namespace murmuro
