#include <gtest/gtest.h>

#include "core/bridge.hpp"
#include "fake_shell.hpp"

namespace murmuro {
namespace {

class Bridge : public ::testing::Test {
 protected:
  testing::FakeShell shell;
};

TEST_F(Bridge, ForwardsTheMessageWithTheViewsKeyAndAddress) {
  // The address is the view's, not the service's own: deciding what to accept is the main UI's job.
  shell.add_view("ai-claude", "https://chatgpt.com/c/9");
  const std::string data = "{\"__mr\":\"msg\",\"id\":1} not JSON \xF0\x9F\x98\x80";
  ASSERT_TRUE(bridge(shell, "ai-claude", data));
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].name, "ai-msg");
  EXPECT_EQ(shell.events[0].payload,
            (nlohmann::json{{"key", "claude"}, {"url", "https://chatgpt.com/c/9"}, {"data", data}}));
}

TEST_F(Bridge, AnUnreadableAddressIsSentAsEmpty) {
  shell.add_view("ai-grok", "https://grok.com/");
  shell.unreadable.insert("ai-grok");
  ASSERT_TRUE(bridge(shell, "ai-grok", "{}"));
  EXPECT_EQ(shell.events.at(0).payload["url"], "");
}

TEST_F(Bridge, SizeLimitCountsUtf8Bytes) {
  shell.add_view("ai-claude", "https://claude.ai/");
  std::string exact(kBridgeMaxBytes, 'a');
  EXPECT_TRUE(bridge(shell, "ai-claude", exact));
  EXPECT_EQ(bridge(shell, "ai-claude", exact + "a").error(), "too big");
  // 4,194,304 three-byte characters are exactly the limit; one more is over.
  std::string euros;
  for (int i = 0; i < 4194304; ++i) euros += "\xE2\x82\xAC";
  EXPECT_TRUE(bridge(shell, "ai-claude", euros));
  EXPECT_EQ(bridge(shell, "ai-claude", euros + "\xE2\x82\xAC").error(), "too big");
  EXPECT_EQ(shell.events.size(), 2u);
}

TEST_F(Bridge, RefusesCallersThatAreNotAiViewsBeforeTheSizeCheck) {
  for (const char* label : {"main", "", "ai", "AI-claude", "xai-claude"}) {
    EXPECT_EQ(bridge(shell, label, "{}").error(), "not an AI view") << label;
  }
  EXPECT_EQ(bridge(shell, "main", std::string(kBridgeMaxBytes + 1, 'a')).error(), "not an AI view");
  EXPECT_TRUE(shell.events.empty());
}

TEST_F(Bridge, AFailedSendIsTheShellsError) {
  shell.add_view("ai-claude", "https://claude.ai/");
  shell.failing["emit"] = "main view gone";
  EXPECT_EQ(bridge(shell, "ai-claude", "{}").error(), "main view gone");
}

}  // namespace
}  // namespace murmuro
