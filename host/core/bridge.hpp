// The bridge: carries one opaque message from an AI view's capture script to the main UI as the
// event `ai-msg`, adding the two facts the page cannot choose: which AI the calling view belongs
// to (from its label) and the address it shows (the one the call's origin was checked at). The
// bridge call is answered with the main UI's answer to that message: its reply waits under a
// ticket, which the event carries, until the main UI answers it with `bridge_reply`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"
#include "generated/services_table.hpp"

namespace murmuro {

/// The largest `data` forwarded, in UTF-8 bytes (12 MiB); exactly this many pass.
inline constexpr std::size_t kBridgeMaxBytes = services::kBridgeMaxBytes;
inline constexpr std::string_view kAiMsgEvent = "ai-msg";

/// How long a message waits for the main UI's answer; the capture script stops waiting then too.
inline constexpr std::chrono::milliseconds kBridgeAnswerWait{services::kReplyTimeoutMs};
/// The most messages that wait at once; past it the oldest is answered null.
inline constexpr std::size_t kBridgeMaxWaiting = 256;

/// Bridge calls waiting for the main UI's answer, by ticket. Every reply is called exactly once:
/// with the main UI's answer, or with null once it has waited longer than kBridgeAnswerWait
/// (looked at whenever a message comes or is answered, so no timer runs) or when more than
/// kBridgeMaxWaiting wait. Replies are called outside the lock. Safe from any thread.
class BridgeAnswers {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit BridgeAnswers(Clock now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}

  /// Keeps `reply` until answered; its ticket, never 0 and never used again.
  std::uint64_t hold(Reply reply);
  /// Answers the call waiting under `ticket` with `value`; false when none waits there.
  bool answer(std::uint64_t ticket, nlohmann::json value);
  /// Takes back the reply under `ticket` unanswered (empty when none waits there).
  Reply take(std::uint64_t ticket);
  std::size_t waiting();

 private:
  struct Waiting {
    Reply reply;
    std::chrono::steady_clock::time_point since;
  };
  // Removes what has waited too long, or beyond the limit; the caller answers them null.
  std::vector<Reply> expire_locked();

  Clock now_;
  std::mutex mutex_;
  std::map<std::uint64_t, Waiting> waiting_;
  std::uint64_t last_ticket_ = 0;
};

/// The process's bridge messages waiting for the main UI's answer.
BridgeAnswers& bridge_answers();

/// The `ai-msg` payload: {key, url, data, ticket}, with data exactly as received.
nlohmann::json ai_msg_payload(std::string_view key, std::string_view url, std::string_view data, std::uint64_t ticket);

/// Checks the caller (view label "ai-...", else "not an AI view") and the size ("too big"), in
/// that order, then sends `ai-msg` to the main UI with the caller's address and `reply` waiting in
/// `answers` under the event's ticket. On any failure (the checks, or the shell's error text when
/// the event cannot be sent) `reply` is left with the caller, uncalled. The message itself is
/// never parsed.
Status bridge(Shell& shell, BridgeAnswers& answers, const Caller& caller, std::string_view data, Reply& reply);

}  // namespace murmuro
