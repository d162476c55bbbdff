/*
 * Checks who may call which command by passing a command name and a caller to `call_allowed` and
 * comparing the yes or no it returns. A table of named cases covers single callers and addresses,
 * and a later test walks the program's own command table, so a command added there is checked
 * without a new case. Between them they pin one split: `bridge` belongs to the AI views on a
 * service's own https origin, and the other commands in the table to the main UI. The wildcard
 * matcher is tested separately, on plain strings.
 */
#include <gtest/gtest.h>

#include "core/access_policy.hpp"
#include "core/commands.hpp"

namespace murmuro {
namespace {

// The accepted main UI caller: window, view label and address all have to fit. The refused
// `lib_load` cases below each differ from it in one of the three.
const Caller kMainUi{"main", "main", "murmuro://app/index.html"};

// Joins "ai-" and the id, so "claude" gives the label "ai-claude" in window "main". The address is
// passed separately, so a case can put one service's view on another service's page.
Caller ai_view(const char* id, const char* url) { return {"main", std::string("ai-") + id, url}; }

// `name` becomes part of the gtest name, so it must be unique in the table and hold only letters,
// digits and underscores.
struct AccessCase {
  const char* name;
  const char* command;
  Caller caller;
  bool allowed;
};

class CallAllowed : public ::testing::TestWithParam<AccessCase> {};

TEST_P(CallAllowed, Decides) { EXPECT_EQ(call_allowed(GetParam().command, GetParam().caller), GetParam().allowed); }

// For `bridge` the origin counts, not which service the view was made for: the claude view on
// chatgpt.com is allowed. Hosts are compared without regard to case but otherwise whole, so
// x.claude.ai is refused. Port 443 is the https default and leaves the origin the same, while 8443
// makes it another one.
INSTANTIATE_TEST_SUITE_P(
    Access, CallAllowed,
    ::testing::Values(
        AccessCase{"main_ai_eval", "ai_eval", kMainUi, true}, AccessCase{"main_lib_save", "lib_save", kMainUi, true},
        // Events reach the main UI by script; no page has an event operation to call.
        AccessCase{"main_listen", "listen", kMainUi, false}, AccessCase{"main_emit_to", "emit-to", kMainUi, false},
        AccessCase{"main_bridge", "bridge", kMainUi, false},
        AccessCase{"main_unknown_command", "window_close", kMainUi, false},
        AccessCase{"main_other_origin", "lib_load", {"main", "main", "https://evil.com/"}, false},
        AccessCase{"main_other_app_host", "lib_load", {"main", "main", "murmuro://evil/index.html"}, false},
        AccessCase{"main_app_host_over_https", "lib_load", {"main", "main", "https://app/index.html"}, false},
        AccessCase{"main_about_blank", "lib_load", {"main", "main", "about:blank"}, false},
        AccessCase{"main_origin_from_ai_view", "lib_load", {"main", "ai-claude", "murmuro://app/index.html"}, false},
        AccessCase{"main_view_other_window", "lib_load", {"other", "main", "murmuro://app/index.html"}, false},
        AccessCase{"ai_bridge", "bridge", ai_view("claude", "https://claude.ai/chat/1"), true},
        AccessCase{"ai_bridge_www_copilot", "bridge", ai_view("copilot", "https://www.copilot.com/"), true},
        AccessCase{"ai_bridge_other_services_origin", "bridge", ai_view("claude", "https://chatgpt.com/"), true},
        AccessCase{"ai_bridge_host_in_capitals", "bridge", ai_view("grok", "https://GROK.com/"), true},
        AccessCase{"ai_bridge_over_http", "bridge", ai_view("claude", "http://claude.ai/"), false},
        AccessCase{"ai_bridge_sign_in_page", "bridge", ai_view("chatgpt", "https://auth.openai.com/log-in"), false},
        AccessCase{"ai_bridge_company_domain", "bridge", ai_view("claude", "https://anthropic.com/"), false},
        AccessCase{"ai_bridge_subdomain", "bridge", ai_view("claude", "https://x.claude.ai/"), false},
        AccessCase{"ai_bridge_other_port", "bridge", ai_view("claude", "https://claude.ai:8443/"), false},
        AccessCase{"ai_bridge_default_port_written", "bridge", ai_view("claude", "https://claude.ai:443/"), true},
        AccessCase{"ai_bridge_no_address", "bridge", ai_view("claude", ""), false},
        AccessCase{"ai_bridge_other_window", "bridge", {"popup", "ai-claude", "https://claude.ai/"}, false},
        AccessCase{"not_ai_label_bridge", "bridge", {"main", "aiclaude", "https://claude.ai/"}, false},
        AccessCase{"ai_eval_from_ai", "ai_eval", ai_view("claude", "https://claude.ai/"), false},
        AccessCase{"lib_save_from_ai", "lib_save", ai_view("claude", "https://claude.ai/"), false},
        AccessCase{"lib_patch_from_ai", "lib_patch", ai_view("claude", "https://claude.ai/"), false},
        AccessCase{"main_lib_chat", "lib_chat", kMainUi, true},
        AccessCase{"lib_chat_from_ai", "lib_chat", ai_view("claude", "https://claude.ai/"), false},
        AccessCase{"lib_load_lists_from_ai", "lib_load_lists", ai_view("claude", "https://claude.ai/"), false},
        AccessCase{"listen_from_ai", "listen", ai_view("claude", "https://claude.ai/"), false},
        AccessCase{"empty_command", "", kMainUi, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A star stands for any run of characters, including none, and the pattern must cover the whole
// text: "main" does not match "main2". For "a*b*c" on "aXbYbc" the stars can take "X" and "Yb"; on
// "aXbYbd" nothing can supply the final "c".
TEST(Access, GlobMatching) {
  struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {{"ai-*", "ai-claude", true},
               {"ai-*", "ai-", true},
               {"ai-*", "xai-claude", false},
               {"main", "main", true},
               {"main", "main2", false},
               {"*", "", true},
               {"a*b*c", "aXbYbc", true},
               {"a*b*c", "aXbYbd", false},
               {"", "", true},
               {"", "x", false}};
  for (const auto& c : cases) EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

// A new command passes only if it is open to the main UI and closed to an AI view. Opening another
// one to AI views means changing this test as well.
TEST(Access, EveryCommandButBridgeIsTheMainUis) {
  for (const auto& entry : command_table()) {
    const bool is_bridge = entry.name == "bridge";
    EXPECT_EQ(call_allowed(entry.name, kMainUi), !is_bridge) << entry.name;
    EXPECT_EQ(call_allowed(entry.name, ai_view("claude", "https://claude.ai/")), is_bridge) << entry.name;
  }
}

}  // namespace
}  // namespace murmuro
