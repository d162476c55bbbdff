// libFuzzer target for the page API's argument decoding: the command channel's call check, the
// long-text form's headers and body, and the JSON argument text, each run through the dispatcher
// over a recording stand-in shell. Properties: every call is answered exactly once; a caller the
// access policy refuses never reaches the shell; nothing crashes or trips a sanitizer.
//
// An input is: one byte choosing the caller, one choosing the command, one choosing the path,
// then the path's text. The long-text path splits its text at the first two 0x01 bytes into the
// argument-name header, the other-arguments header and the body.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/json_wire.hpp"
#include "core/page_protocol.hpp"
#include "fake_shell.hpp"

namespace {

using namespace murmuro;

const Caller kCallers[] = {
    {"main", "main", "murmuro://app/index.html"},
    {"main", "ai-claude", "https://claude.ai/chat/1"},
    {"main", "ai-chatgpt", "https://auth.openai.com/log-in"},
    {"main", "ai-grok", "https://evil.example/"},
    {"main", "main", "https://chatgpt.com/"},
};

constexpr std::string_view kOtherNames[] = {"", "nope", "AI_URL", "bridge ", "lib_save\n"};

[[noreturn]] void fail(const char* what, std::string_view command) {
  std::fprintf(stderr, "property broken: %s (command \"%.*s\")\n", what, static_cast<int>(command.size()),
               command.data());
  std::abort();
}

std::string_view command_at(std::uint8_t choice) {
  const auto& table = command_table();
  const std::size_t count = table.size() + std::size(kOtherNames);
  const std::size_t at = choice % count;
  return at < table.size() ? table[at].name : kOtherNames[at - table.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const Caller& origin = kCallers[data[0] % std::size(kCallers)];
  const std::string command(command_at(data[1]));
  const int path = data[2] % 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  testing::FakeShell shell;
  // No folders: the library commands answer their error without touching the disk.
  shell.data_directory.reset();
  shell.downloads_directory.reset();
  shell.add_view("ai-claude", "https://claude.ai/chat/1");
  AiViews views(shell);
  std::atomic<int> answers{0};
  // The command that was dispatched: the channel path takes it from the posted message.
  std::string dispatched = command;
  {
    // The pool is joined before the dispatcher goes, as in the program: queued commands still
    // reach the dispatcher.
    std::optional<ThreadPool> pool(std::in_place, 1);
    Dispatcher dispatcher(shell, views, *pool);
    auto reply = [&answers](Answer) { answers.fetch_add(1); };
    if (path == 0) {
      dispatcher.dispatch_text(command, text, origin, reply);
    } else if (path == 1) {
      // The command channel: a posted message as JSON.
      Result<nlohmann::json> message = parse_json(text);
      Result<protocol::ChannelCall> call = message.ok() ? protocol::decode_channel_call(std::move(message).value())
                                                        : Result<protocol::ChannelCall>(Error{"x"});
      if (call.ok()) {
        dispatched = call.value().command;
        dispatcher.dispatch(call.value().command, std::move(call.value().args), origin, reply);
      } else {
        reply(Error{call.error()});
      }
    } else {
      const std::size_t first = text.find('\x01');
      const std::size_t second = first == std::string_view::npos ? first : text.find('\x01', first + 1);
      const std::string_view name = text.substr(0, first);
      std::optional<std::string_view> others;
      std::string body;
      if (first != std::string_view::npos) {
        others = text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
        if (second != std::string_view::npos) body = std::string(text.substr(second + 1));
      }
      Result<nlohmann::json> args = protocol::text_call_arguments(command, name, others, std::move(body));
      if (args.ok()) {
        dispatcher.dispatch(command, std::move(args).value(), origin, reply);
      } else {
        reply(Error{args.error()});
      }
    }
    pool.reset();  // finishes every queued command
  }
  // A bridge message waits for the main UI's answer, which comes by its ticket.
  for (const auto& event : shell.events) {
    if (event.name == kAiMsgEvent) bridge_answers().answer(event.payload.at("ticket").get<std::uint64_t>(), nullptr);
  }
  if (answers.load() != 1) fail("a call was not answered exactly once", dispatched);
  const CommandSpec* entry = find_command(dispatched);
  if (entry && !call_allowed(entry->name, origin) && !shell.calls.empty()) {
    fail("a refused caller reached the shell", dispatched);
  }
  return 0;
}
