/*
 * Parks the reply of each AI view message under a ticket, emits the message with that ticket, and
 * calls the reply once a value for the ticket comes back. One mutex guards the waiting map and the
 * ticket counter. Overdue calls are swept only by hold and answer, so without traffic they stay in
 * the map.
 */
#include "core/bridge.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/config.hpp"

namespace murmuro {

std::vector<Reply> BridgeAnswers::expire_locked() {
  std::vector<Reply> expired;
  const auto now = now_();
  // Tickets rise with time, so the oldest calls are first.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // Stops only when both limits are met: with 257 waiting the oldest goes whatever its age, then
    // age alone decides for the remaining 256.
    if (waiting_.size() <= kBridgeMaxWaiting && now - it->second.since < kBridgeAnswerWait) break;
    expired.push_back(std::move(it->second.reply));
    it = waiting_.erase(it);
  }
  return expired;
}

namespace {
void answer_null(std::vector<Reply>& replies) {
  for (auto& reply : replies) reply(nlohmann::json(nullptr));
}
}  // namespace

std::uint64_t BridgeAnswers::hold(Reply reply) {
  std::vector<Reply> expired;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = ++last_ticket_;
    waiting_.emplace(ticket, Waiting{std::move(reply), now_()});
    expired = expire_locked();
  }
  // Called after the lock is released, since a reply that came back into this object would
  // deadlock on the mutex.
  answer_null(expired);
  return ticket;
}

bool BridgeAnswers::answer(std::uint64_t ticket, nlohmann::json value) {
  Reply reply;
  std::vector<Reply> expired;
  {
    std::lock_guard lock(mutex_);
    // Swept before the lookup, so an answer that comes too late finds no ticket and returns false.
    expired = expire_locked();
    auto it = waiting_.find(ticket);
    if (it != waiting_.end()) {
      reply = std::move(it->second.reply);
      waiting_.erase(it);
    }
  }
  answer_null(expired);
  if (!reply) return false;
  reply(std::move(value));
  return true;
}

Reply BridgeAnswers::take(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto it = waiting_.find(ticket);
  if (it == waiting_.end()) return {};
  Reply reply = std::move(it->second.reply);
  waiting_.erase(it);
  return reply;
}

std::size_t BridgeAnswers::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

BridgeAnswers& bridge_answers() {
  static BridgeAnswers answers;
  return answers;
}

nlohmann::json ai_msg_payload(std::string_view key, std::string_view url, std::string_view data, std::uint64_t ticket) {
  return nlohmann::json{{"key", key}, {"url", url}, {"data", data}, {"ticket", ticket}};
}

Status bridge(Shell& shell, BridgeAnswers& answers, const Caller& caller, std::string_view data, Reply& reply) {
  // The label and the address are the platform's, so a page cannot pretend to be another
  // service's view.
  const std::string_view view_label = caller.view_label;
  if (!view_label.starts_with(config::kAiLabelPrefix)) return Error{"not an AI view"};
  if (data.size() > kBridgeMaxBytes) return Error{"too big"};
  // Held before the event goes out, so even an immediate answer finds its ticket.
  const std::uint64_t ticket = answers.hold(std::exchange(reply, nullptr));
  Status sent = shell.emit(std::string(kAiMsgEvent),
                           ai_msg_payload(view_label.substr(config::kAiLabelPrefix.size()), caller.url, data, ticket));
  if (!sent) reply = answers.take(ticket);
  return sent;
}

}  // namespace murmuro
