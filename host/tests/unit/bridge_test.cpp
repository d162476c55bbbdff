/*
 * Sends messages from AI views through `bridge()` to a fake main UI and checks what comes back,
 * with a clock that the tests move by hand. `send()` makes a reply, calls `bridge()` and returns
 * the ticket found in the event that the shell received. The reply then waits in `answers` until
 * the test answers that ticket, the wait runs out or too many messages are waiting. What a reply
 * received lies in `got` at the position of its `send()` call; refused sends take a position too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/bridge.hpp"
#include "fake_shell.hpp"

namespace murmuro {
namespace {

using nlohmann::json;

class Bridge : public ::testing::Test {
 protected:
  testing::FakeShell shell;
  std::chrono::steady_clock::time_point now{};
  // The clock is read through `this` at each call, so adding to `now` moves time for `answers` at
  // once and expiry is tested without sleeping.
  BridgeAnswers answers{[this] { return now; }};
  // What each reply made by `reply()` was called with, in order of the replies.
  std::vector<std::vector<Answer>> got;

  // The reply keeps its index rather than a reference to its slot: `got` grows with each later
  // reply, and a reallocation would leave the reference dangling.
  Reply reply() {
    const std::size_t at = got.size();
    got.emplace_back();
    return [this, at](Answer answer) { got[at].push_back(std::move(answer)); };
  }

  // Sends `data` from `label`, at the address its view shows, with a fresh reply; the error, or
  // the event's ticket.
  Result<std::uint64_t> send(std::string_view label, std::string_view data) {
    Reply r = reply();
    const std::string view(label);
    Status sent = bridge(shell, answers, Caller{"main", view, shell.current_url(view).value_or("")}, data, r);
    // `bridge()` takes `r` by reference, so its state tells who owns the reply: still callable
    // after a refusal, empty once it was moved to the waiting ones.
    if (!sent) {
      EXPECT_TRUE(r) << "a refused message's reply stays with the caller";
      return Error{sent.error()};
    }
    EXPECT_FALSE(r) << "a sent message's reply waits for the main UI";
    return shell.events.back().payload.at("ticket").get<std::uint64_t>();
  }
};

TEST_F(Bridge, ForwardsTheMessageWithTheViewsKeyAndAddressAndAnswersWithTheMainUisAnswer) {
  // The address is the view's, not the service's own: deciding what to accept is the main UI's job.
  shell.add_view("ai-claude", "https://chatgpt.com/c/9");
  // Broken JSON with a four-byte character at the end, so the test fails if the data is parsed or
  // re-encoded on its way.
  const std::string data = "{\"__mr\":\"msg\",\"id\":1} not JSON \xF0\x9F\x98\x80";
  auto ticket = send("ai-claude", data);
  ASSERT_TRUE(ticket);
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].name, "ai-msg");
  EXPECT_EQ(shell.events[0].payload,
            (json{{"key", "claude"}, {"url", "https://chatgpt.com/c/9"}, {"data", data}, {"ticket", ticket.value()}}));
  EXPECT_TRUE(got[0].empty());
  EXPECT_TRUE(answers.answer(ticket.value(), json{{"id", "claude:1"}, {"changed", true}}));
  ASSERT_EQ(got[0].size(), 1u);
  EXPECT_EQ(got[0][0].value(), (json{{"id", "claude:1"}, {"changed", true}}));
  // Answered once: a second answer, or one under a ticket never given, reaches nobody.
  EXPECT_FALSE(answers.answer(ticket.value(), json(1)));
  EXPECT_FALSE(answers.answer(ticket.value() + 100, json(1)));
  EXPECT_EQ(got[0].size(), 1u);
  EXPECT_EQ(answers.waiting(), 0u);
}

TEST_F(Bridge, TicketsAreNeverReused) {
  shell.add_view("ai-grok", "https://grok.com/");
  auto a = send("ai-grok", "{}");
  auto b = send("ai-grok", "{}");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.value(), 0u);
  EXPECT_LT(a.value(), b.value());
  // Answered in reverse order, since a ticket must find its own message wherever that stands among
  // the waiting ones.
  EXPECT_TRUE(answers.answer(b.value(), nullptr));
  EXPECT_TRUE(answers.answer(a.value(), nullptr));
}

TEST_F(Bridge, AMessageNobodyAnswersIsAnsweredNullOnceItHasWaitedTooLong) {
  shell.add_view("ai-grok", "https://grok.com/");
  auto first = send("ai-grok", "{}");
  // With a wait of W, the first message leaves at 0, the second at W - 1 ms and the third at W. By
  // then the first has waited exactly W, which already counts as too long, while the second has
  // waited 1 ms and can still be answered.
  now += kBridgeAnswerWait - std::chrono::milliseconds(1);
  auto second = send("ai-grok", "{}");
  EXPECT_TRUE(got[0].empty()) << "not yet waited too long";
  now += std::chrono::milliseconds(1);
  // Looked at when the next message comes (or an answer does): no timer runs.
  auto third = send("ai-grok", "{}");
  ASSERT_EQ(got[0].size(), 1u);
  EXPECT_EQ(got[0][0].value(), json(nullptr));
  EXPECT_FALSE(answers.answer(first.value(), json(1))) << "too late";
  EXPECT_TRUE(got[1].empty());
  EXPECT_TRUE(answers.answer(second.value(), json(2)));
  EXPECT_EQ(got[1].at(0).value(), json(2));
  EXPECT_EQ(answers.waiting(), 1u);
  (void)third;
}

TEST_F(Bridge, PastTheLimitTheOldestWaitingMessageIsAnsweredNull) {
  shell.add_view("ai-grok", "https://grok.com/");
  for (std::size_t i = 0; i < kBridgeMaxWaiting; ++i) ASSERT_TRUE(send("ai-grok", "{}"));
  EXPECT_TRUE(got[0].empty());
  // One message over the limit pushes out one reply, the first, so the number waiting stays at the
  // limit.
  ASSERT_TRUE(send("ai-grok", "{}"));
  EXPECT_EQ(got[0].size(), 1u);
  EXPECT_TRUE(got[1].empty());
  EXPECT_EQ(answers.waiting(), kBridgeMaxWaiting);
}

TEST_F(Bridge, AnUnreadableAddressIsSentAsEmpty) {
  shell.add_view("ai-grok", "https://grok.com/");
  shell.unreadable.insert("ai-grok");
  ASSERT_TRUE(send("ai-grok", "{}"));
  EXPECT_EQ(shell.events.at(0).payload["url"], "");
}

TEST_F(Bridge, SizeLimitCountsUtf8Bytes) {
  shell.add_view("ai-claude", "https://claude.ai/");
  std::string exact(kBridgeMaxBytes, 'a');
  EXPECT_TRUE(send("ai-claude", exact));
  EXPECT_EQ(send("ai-claude", exact + "a").error(), "too big");
  // 4,194,304 three-byte characters are exactly the limit; one more is over.
  std::string euros;
  // 4,194,304 times 3 bytes is 12,582,912 bytes. A limit that counted characters would let the
  // extra one below pass.
  for (int i = 0; i < 4194304; ++i) euros += "\xE2\x82\xAC";
  EXPECT_TRUE(send("ai-claude", euros));
  EXPECT_EQ(send("ai-claude", euros + "\xE2\x82\xAC").error(), "too big");
  EXPECT_EQ(shell.events.size(), 2u);
  EXPECT_EQ(answers.waiting(), 2u);
}

TEST_F(Bridge, RefusesCallersThatAreNotAiViewsBeforeTheSizeCheck) {
  // The prefix `ai-` must stand at the very start, in lower case and with its dash.
  for (const char* label : {"main", "", "ai", "AI-claude", "xai-claude"}) {
    EXPECT_EQ(send(label, "{}").error(), "not an AI view") << label;
  }
  EXPECT_EQ(send("main", std::string(kBridgeMaxBytes + 1, 'a')).error(), "not an AI view");
  EXPECT_TRUE(shell.events.empty());
  EXPECT_EQ(answers.waiting(), 0u);
}

TEST_F(Bridge, AFailedSendIsTheShellsErrorAndNothingWaits) {
  shell.add_view("ai-claude", "https://claude.ai/");
  shell.failing["emit"] = "main view gone";
  EXPECT_EQ(send("ai-claude", "{}").error(), "main view gone");
  // The reply went back to the caller, so a ticket left behind here would stand for a message that
  // nobody can answer.
  EXPECT_EQ(answers.waiting(), 0u);
  EXPECT_TRUE(got[0].empty());
}

}  // namespace
}  // namespace murmuro
