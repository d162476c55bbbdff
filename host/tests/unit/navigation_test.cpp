/*
 * Checks the rules that decide where a web address may go: stay in its view, be handed to the
 * user's browser, or be refused outright. Decisions are plain values, compared whole in tables,
 * and later tests pass them to run_decision with a FakeShell to see which events and browser
 * openings follow. A gesture flag sits between the two and removes the hand-over when the user did
 * not act. The remaining tests cover page load events, pop-up titles and the short-lived record of
 * refused navigations.
 */
#include <gtest/gtest.h>

#include "core/navigation.hpp"
#include "fake_shell.hpp"

namespace murmuro {
namespace {

// Keeps the table rows short. A row's decision reads as allow, address for the browser,
// google_blocked, so {true, kNone, false} is a plain permission.
constexpr std::nullopt_t kNone = std::nullopt;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, which does not see into unnamed namespaces,
// so the function has to stand between the two blocks and not inside one. A dash stands for no
// address.
void PrintTo(const NavigationDecision& d, std::ostream* os) {
  *os << "{allow " << d.allow << ", open " << d.open_in_browser.value_or("-") << ", google_blocked " << d.google_blocked
      << "}";
}

namespace {

// Two suites share this row type. The name becomes part of the test's name, so it must be unique
// within its suite and hold only letters, digits and underscores.
struct NavCase {
  const char* name;
  const char* ai_id;
  const char* address;
  NavigationDecision want;
};

class AiNavigation : public ::testing::TestWithParam<NavCase> {};

// The google_blocked flag needs both the exact host accounts.google.com and the refusal in the
// path. The same path on a.accounts.google.com does not set it, and neither does /rejected inside
// the query. The page itself stays allowed in each of these rows, so the flag only adds a report.
TEST_P(AiNavigation, Decides) {
  EXPECT_EQ(decide_ai_navigation(GetParam().ai_id, GetParam().address), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Navigation, AiNavigation,
    ::testing::Values(
        NavCase{"own_site", "chatgpt", "https://chatgpt.com/c/1", {true, kNone, false}},
        NavCase{"own_site_over_http", "chatgpt", "http://chatgpt.com/", {true, kNone, false}},
        NavCase{"company_subdomain", "chatgpt", "https://platform.openai.com/x", {true, kNone, false}},
        NavCase{"upper_case_host", "claude", "https://CLAUDE.AI/new", {true, kNone, false}},
        NavCase{"other_service_goes_out", "chatgpt", "https://claude.ai/new", {false, "https://claude.ai/new", false}},
        NavCase{"outside_site_goes_out",
                "claude",
                "https://example.com/a?b#c",
                {false, "https://example.com/a?b#c", false}},
        NavCase{
            "outside_serialised", "claude", "https://EXAMPLE.com:443/x y", {false, "https://example.com/x%20y", false}},
        NavCase{"sign_in_host", "claude", "https://accounts.google.com/o/oauth2", {true, kNone, false}},
        NavCase{"sign_in_subdomain", "grok", "https://www.github.com/login", {true, kNone, false}},
        NavCase{"cloudflare_challenge", "deepseek", "https://challenges.cloudflare.com/t", {true, kNone, false}},
        NavCase{"google_refusal", "gemini", "https://accounts.google.com/v3/signin/rejected?x=1", {true, kNone, true}},
        NavCase{"google_refusal_upper_host", "gemini", "https://ACCOUNTS.GOOGLE.COM/rejected", {true, kNone, true}},
        NavCase{"refusal_path_on_subdomain", "gemini", "https://a.accounts.google.com/rejected", {true, kNone, false}},
        NavCase{"refusal_text_only_in_query",
                "gemini",
                "https://accounts.google.com/signin?p=/rejected",
                {true, kNone, false}},
        NavCase{"data", "claude", "data:text/html,hi", {true, kNone, false}},
        NavCase{"blob", "claude", "blob:https://claude.ai/0b3d", {true, kNone, false}},
        NavCase{"about", "claude", "about:blank", {true, kNone, false}},
        NavCase{"mailto_refused_opens_nothing", "claude", "mailto:a@b.c", {false, kNone, false}},
        NavCase{"file_refused", "claude", "file:///etc/passwd", {false, kNone, false}},
        NavCase{"javascript_refused", "claude", "javascript:alert(1)", {false, kNone, false}},
        NavCase{"app_scheme_refused", "claude", "murmuro://app/index.html", {false, kNone, false}},
        NavCase{"credentials_do_not_fool_the_host",
                "claude",
                "https://claude.ai@evil.com/",
                {false, "https://claude.ai@evil.com/", false}},
        NavCase{"unparsable_refused", "claude", "https://exa mple.com/", {false, kNone, false}},
        NavCase{"relative_refused", "claude", "/new", {false, kNone, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Navigation, SubFramesAreNotGoverned) {
  // The last argument marks a sub-frame when false. The same site at the top level would be
  // refused and sent to the browser, but inside a page it simply loads.
  EXPECT_EQ(decide_ai_navigation("claude", "https://example.com/ad", false), (NavigationDecision{true, kNone, false}));
}

class NewWindow : public ::testing::TestWithParam<NavCase> {};

// Each row runs twice, and its expected decision applies only to the run with a gesture. Without
// one, even rows that are normally allowed, such as about:blank, have to be refused.
TEST_P(NewWindow, Decides) {
  EXPECT_EQ(decide_new_window(GetParam().ai_id, GetParam().address, true), GetParam().want);
  // Without a user gesture no window opens, and nothing is handed to the browser.
  EXPECT_EQ(decide_new_window(GetParam().ai_id, GetParam().address, false), (NavigationDecision{false, kNone, false}));
}

// The rules differ from those for navigation inside a view: an empty address counts as a blank
// page, mailto goes out, and data is denied. The denied data address still stands in the decision,
// and run_decision is what drops it later. The unparsable row lacks the closing bracket of its
// IPv6 host, so there is no address to pass on.
INSTANTIATE_TEST_SUITE_P(
    Navigation, NewWindow,
    ::testing::Values(
        NavCase{"about_blank", "claude", "about:blank", {true, kNone, false}},
        NavCase{"empty_is_blank", "claude", "", {true, kNone, false}},
        NavCase{"sign_in_popup", "claude", "https://appleid.apple.com/auth", {true, kNone, false}},
        NavCase{"own_site", "perplexity", "https://www.perplexity.ai/search/1", {true, kNone, false}},
        NavCase{"other_site_goes_out", "claude", "https://example.com/", {false, "https://example.com/", false}},
        NavCase{"mailto_goes_out", "claude", "mailto:a@b.c", {false, "mailto:a@b.c", false}},
        NavCase{"data_denied", "claude", "data:text/html,x", {false, "data:text/html,x", false}},
        NavCase{"unparsable_denied", "claude", "http://[::1", {false, kNone, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// Has no AI id, because the rule for the main window depends on the address alone.
struct MainCase {
  const char* name;
  const char* address;
  NavigationDecision want;
};

class MainNavigation : public ::testing::TestWithParam<MainCase> {};

TEST_P(MainNavigation, AdmitsOnlyTheAppOrigin) {
  EXPECT_EQ(decide_main_navigation(GetParam().address), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Navigation, MainNavigation,
    ::testing::Values(
        MainCase{"index", "murmuro://app/index.html", {true, kNone, false}},
        MainCase{"root", "murmuro://app/", {true, kNone, false}},
        MainCase{"web_goes_out", "https://claude.ai/", {false, "https://claude.ai/", false}},
        MainCase{"same_host_other_scheme", "https://app/index.html", {false, "https://app/index.html", false}},
        MainCase{"app_scheme_other_host", "murmuro://evil/index.html", {false, "murmuro://evil/index.html", false}},
        MainCase{"app_with_port", "murmuro://app:81/", {false, "murmuro://app:81/", false}},
        MainCase{"about_blank", "about:blank", {false, "about:blank", false}},
        MainCase{"unparsable", "", {false, kNone, false}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignInCase {
  const char* host;
  bool sign_in;
};

TEST(Navigation, SignInHosts) {
  // Case is ignored, and a subdomain counts only when the match begins at a dot: api.x.com belongs
  // to x.com, while box.com merely ends in the same letters. The rule does not work upwards, so
  // google.com is not covered by accounts.google.com.
  const SignInCase cases[] = {{"accounts.google.com", true},
                              {"ACCOUNTS.Google.com", true},
                              {"x.com", true},
                              {"api.x.com", true},
                              {"m.x.com", true},
                              {"box.com", false},
                              {"twitter.com.evil", false},
                              {"google.com", false},
                              {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_sign_in_host(c.host), c.sign_in) << c.host;
}

TEST(Navigation, RunDecisionSendsTheEventOpensTheBrowserAndAnswers) {
  testing::FakeShell shell;
  // The refusal page is still shown, so the answer is true, and the event goes out in addition
  // with the AI id as its payload.
  EXPECT_TRUE(run_decision(shell, "gemini", decide_ai_navigation("gemini", "https://accounts.google.com/rejected")));
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].name, "google-blocked");
  EXPECT_EQ(shell.events[0].payload, nlohmann::json("gemini"));

  // The return value says whether the navigation may go on; handing the address to the browser is
  // a side effect of the refusal.
  EXPECT_FALSE(run_decision(shell, "chatgpt", decide_ai_navigation("chatgpt", "https://claude.ai/")));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://claude.ai/"});

  // A data window is denied and, not being a browser scheme, opens nothing.
  EXPECT_FALSE(run_decision(shell, "claude", decide_new_window("claude", "data:text/html,x", true)));
  // The one entry is still claude.ai from the step above.
  EXPECT_EQ(shell.opened.size(), 1u);

  // A failed event changes nothing about the navigation.
  shell.failing["emit"] = "gone";
  EXPECT_TRUE(run_decision(shell, "gemini", decide_ai_navigation("gemini", "https://accounts.google.com/rejected")));
}

TEST(Navigation, PageLoadSendsAiLoadedOnlyWhenFinished) {
  testing::FakeShell shell;
  // The last argument says whether loading has finished. The count of one after the second call
  // confirms that this first call left nothing behind.
  on_ai_page_load(shell, "claude", "https://claude.ai/new", false);
  EXPECT_TRUE(shell.events.empty());
  on_ai_page_load(shell, "claude", "https://claude.ai/new", true);
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].name, "ai-loaded");
  EXPECT_EQ(shell.events[0].payload, (nlohmann::json{{"key", "claude"}, {"url", "https://claude.ai/new"}}));
  shell.failing["emit"] = "gone";
  on_ai_page_load(shell, "claude", "https://claude.ai/new", true);  // ignored, no throw
}

// A site's script that navigates with no user gesture must not reach the user's browser; the
// navigation is refused all the same.
TEST(Navigation, OnlyAUserGestureHandsAnAddressToTheBrowser) {
  testing::FakeShell shell;
  const auto refused = decide_ai_navigation("chatgpt", "https://foreign.example/a");
  // gated_by_gesture works on a finished decision: with false it removes the address and leaves
  // the refusal. decide_new_window takes the gesture itself, so its result needs no gate.
  EXPECT_FALSE(run_decision(shell, "chatgpt", gated_by_gesture(refused, false)));
  EXPECT_FALSE(run_decision(shell, "chatgpt", decide_new_window("chatgpt", "https://foreign.example/b", false)));
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_FALSE(run_decision(shell, "chatgpt", gated_by_gesture(refused, true)));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://foreign.example/a"});
  // The gesture matters only for the hand-over; a navigation that was allowed stays allowed
  // without it.
  EXPECT_TRUE(gated_by_gesture(decide_ai_navigation("chatgpt", "https://chatgpt.com/"), false).allow);
}

// A pop-up's page meets its AI view's rule on every navigation, with the browser only after a
// gesture; Google's refusal is the AI view's to report.
TEST(Navigation, PopUpNavigationsMeetTheViewsRule) {
  // The two foreign.example rows differ only in the gesture, which changes the address and not the
  // refusal. The /rejected row has google_blocked false, although decide_ai_navigation sets it for
  // the same address. A mailto link opens nothing even with a gesture, as in the view and unlike
  // in a new window.
  const struct {
    const char* address;
    bool gesture;
    NavigationDecision want;
  } cases[] = {
      {"https://chatgpt.com/auth/callback", false, {true, kNone, false}},
      {"https://accounts.google.com/rejected", false, {true, kNone, false}},
      {"about:blank", false, {true, kNone, false}},
      {"https://foreign.example/a", true, {false, "https://foreign.example/a", false}},
      {"https://foreign.example/a", false, {false, kNone, false}},
      {"https://claude.ai/", true, {false, "https://claude.ai/", false}},
      {"mailto:a@b.c", true, {false, kNone, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_popup_navigation("chatgpt", c.address, c.gesture), c.want) << c.address << " " << c.gesture;
  }
}

TEST(Navigation, PopUpTitlesStartWithTheHostOfTheirPage) {
  // The host stands first, so a page's own title cannot push it aside. White space is tidied
  // before joining: a, newline, b, tab becomes "a b", and a title of two blanks counts as none,
  // which leaves the bare host without a dash. An internationalised host stays in its xn-- form,
  // so letters that look like others are not drawn.
  const struct {
    const char* address;
    const char* title;
    const char* want;
  } cases[] = {
      {"https://accounts.google.com/signin", "Sign in", "accounts.google.com \u2014 Sign in"},
      {"https://accounts.google.com/signin", "", "accounts.google.com"},
      {"https://auth.openai.com/x", "Murmuro", "auth.openai.com \u2014 Murmuro"},
      // A blank page is its opener's: named by the opener's host.
      {"about:blank", "Murmuro", "chatgpt.com \u2014 Murmuro"},
      {"", "  ", "chatgpt.com"},
      {"https://xn--80ak6aa92e.com/", "a\nb\t", "xn--80ak6aa92e.com \u2014 a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(popup_window_title(c.address, "https://chatgpt.com/c/1", c.title), c.want) << c.address;
  }
  // With no host from the page or from its opener, the word pop-up takes the host's place.
  EXPECT_EQ(popup_window_title("about:blank", "", "Murmuro"), "pop-up \u2014 Murmuro");
}

TEST(PendingRefusals, MatchesWithoutTheFragmentOnceAndOnlyWhileFresh) {
  using Clock = PendingRefusals::Clock;
  // The time is an argument of each call, so the test can step past the lifetime without waiting.
  const Clock::time_point t0{};
  PendingRefusals pending;
  // The key drops #top while the stored address keeps it. A lookup with #other therefore finds
  // this entry, and the browser would still get the full original address.
  pending.add("https://foreign.example/a#top", {"ai-chatgpt", "https://foreign.example/a#top"}, t0);
  pending.add("https://foreign.example/b", {"ai-claude", std::nullopt}, t0);
  EXPECT_EQ(pending.keys(t0), (std::vector<std::string>{"https://foreign.example/a", "https://foreign.example/b"}));

  // Another view's entry is not this view's.
  EXPECT_FALSE(pending.take("https://foreign.example/b", std::string_view("ai-chatgpt"), t0));
  auto a = pending.take("https://foreign.example/a#other", std::nullopt, t0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->view_label, "ai-chatgpt");
  EXPECT_EQ(a->open_in_browser, "https://foreign.example/a#top");
  EXPECT_FALSE(pending.take("https://foreign.example/a", std::nullopt, t0)) << "taken once";

  EXPECT_TRUE(pending.take("https://foreign.example/b", std::string_view("ai-claude"), t0 + std::chrono::seconds(29)));
  pending.add("https://foreign.example/c", {"ai-grok", std::nullopt}, t0);
  // The limit is exclusive: at exactly t0 plus kLifetime the entry is already too old, and keys
  // leaves it out as well.
  EXPECT_FALSE(pending.take("https://foreign.example/c", std::nullopt, t0 + PendingRefusals::kLifetime));
  EXPECT_TRUE(pending.keys(t0 + PendingRefusals::kLifetime).empty());
}

}  // namespace
}  // namespace murmuro
