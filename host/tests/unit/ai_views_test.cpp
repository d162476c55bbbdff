/*
 * Drives `AiViews` against a fake shell that logs its calls as text and keeps the resulting views
 * by label, so tests can compare both the exact order of calls and the state they leave. Callers
 * name a service by key ("claude"), while the shell sees the label ("ai-claude"). Much of what is
 * checked is the memory that outlives a view: its rectangle, its zoom level and, after an unload,
 * its address, which are used when the view is created again. A text put in `shell.failing` under
 * an operation's name makes that operation fail with it. Two tests run loads and unloads from
 * several threads to check that a label never gets two views.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include "core/ai_views.hpp"
#include "fake_shell.hpp"

namespace murmuro {
namespace {

using Calls = std::vector<std::string>;

class Views : public ::testing::Test {
 protected:
  // Declared before `views`, which is constructed from it: members are built in declaration order
  // and destroyed in reverse, so the shell outlives its user.
  testing::FakeShell shell;
  AiViews views{shell};

  // The key must have been placed before, since `value()` needs a rectangle to be there.
  Rect remembered(const std::string& key) { return views.remembered_rect(key).value(); }
};

// `url` without a value means a load that names no address, which is different from the empty
// string: that one is an address, and fails to parse. `error` is compared as the whole text.
struct LoadErrorCase {
  const char* name;
  const char* key;
  std::optional<std::string> url;
  const char* error;
};

// Takes the shell and the views from the fixture and adds only the parameter.
class AiLoadErrors : public Views, public ::testing::WithParamInterface<LoadErrorCase> {};

// A claude view already exists, so an address let through by mistake for that key would show up as
// a navigation. The empty log shows that the refusal comes before the shell is asked for anything.
TEST_P(AiLoadErrors, FailAndChangeNothing) {
  shell.add_view("ai-claude", "https://claude.ai/new");
  Status status = views.load(GetParam().key, GetParam().url);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), GetParam().error);
  EXPECT_EQ(shell.calls, Calls{});
}

INSTANTIATE_TEST_SUITE_P(
    Views, AiLoadErrors,
    ::testing::Values(LoadErrorCase{"unknown_key", "gpt", "https://chatgpt.com/", "unknown AI"},
                      LoadErrorCase{"key_in_capitals", "Claude", std::nullopt, "unknown AI"},
                      LoadErrorCase{"single_word", "chatgpt", "hello", "relative URL without a base"},
                      LoadErrorCase{"empty_url", "claude", "", "relative URL without a base"},
                      LoadErrorCase{"bad_port", "claude", "https://claude.ai:99999/", "invalid port number"},
                      LoadErrorCase{"ftp", "chatgpt", "ftp://chatgpt.com/", "only web addresses"},
                      LoadErrorCase{"mailto", "claude", "mailto:x@claude.ai", "only web addresses"},
                      LoadErrorCase{"javascript", "claude", "javascript:alert(1)", "only web addresses"},
                      LoadErrorCase{"other_service", "claude", "https://chatgpt.com/", "not this AI's site"},
                      LoadErrorCase{"no_dot_boundary", "claude", "https://notclaude.ai/", "not this AI's site"},
                      LoadErrorCase{"sign_in_host", "claude", "https://accounts.google.com/", "not this AI's site"},
                      LoadErrorCase{"ip_host", "claude", "http://127.0.0.1/", "not this AI's site"},
                      LoadErrorCase{"credentials_trick", "claude", "https://claude.ai@evil.com/",
                                    "not this AI's site"}),
    [](const auto& info) { return std::string(info.param.name); });

// The shell gets the parsed address written out again: scheme and host in lower case, the default
// port 443 dropped and the space in the path as %20. With no rectangle remembered, the view is
// created at 240,48,800,600.
TEST_F(Views, LoadCreatesAHiddenViewAtTheDefaultRectangleWithTheSerialisedAddress) {
  ASSERT_TRUE(views.load("claude", "HTTPS://Support.Anthropic.COM:443/a b"));
  EXPECT_EQ(shell.calls, (Calls{"create ai-claude https://support.anthropic.com/a%20b 240,48,800,600 hidden"}));
  EXPECT_FALSE(shell.views.at("ai-claude").visible);
}

TEST_F(Views, LoadWithoutAddressOpensTheHomePage) {
  ASSERT_TRUE(views.load("gemini", std::nullopt));
  EXPECT_EQ(shell.calls.front(), "create ai-gemini https://gemini.google.com/app 240,48,800,600 hidden");
}

// A load without an address still navigates: the view goes from its chat to the service's home
// page. Plain http is accepted, and chat.openai.com counts as the chatgpt service's site. Neither
// load moves the view or shows it.
TEST_F(Views, LoadNavigatesAnExistingViewAndLeavesItAsItIs) {
  shell.add_view("ai-chatgpt", "https://chatgpt.com/c/1", {1, 2, 300, 400}, false);
  ASSERT_TRUE(views.load("chatgpt", "http://chat.openai.com/x"));
  ASSERT_TRUE(views.load("chatgpt", std::nullopt));
  EXPECT_EQ(shell.calls,
            (Calls{"navigate ai-chatgpt http://chat.openai.com/x", "navigate ai-chatgpt https://chatgpt.com/"}));
  EXPECT_FALSE(shell.views.at("ai-chatgpt").visible);
}

TEST_F(Views, LoadPassesTheShellsRefusalOn) {
  shell.add_view("ai-grok", "https://grok.com/");
  shell.failing["navigate"] = "navigation refused";
  EXPECT_EQ(views.load("grok", std::nullopt).error(), "navigation refused");
}

// Only the size is raised; the negative, fractional position passes unchanged. Width 10 becomes
// 50, and so does the NaN height, which a plain "less than 50" test would let through because
// comparisons with NaN are false.
TEST_F(Views, CreationUsesTheRememberedRectangleRaisedToTheMinimum) {
  ASSERT_TRUE(views.place({{"deepseek", {-5.5, 7.25, 10, std::numeric_limits<double>::quiet_NaN()}}}));
  EXPECT_EQ(shell.calls.front(), "create ai-deepseek https://chat.deepseek.com/ -5.5,7.25,50,50 hidden");
}

TEST_F(Views, CreationFailures) {
  // Without a main window the three ways to create a view give the same error, and no call is
  // logged.
  shell.main_window = false;
  EXPECT_EQ(views.create("claude").error(), "main window missing");
  EXPECT_EQ(views.load("claude", std::nullopt).error(), "main window missing");
  EXPECT_EQ(views.place({{"claude", {0, 0, 100, 100}}}).error(), "main window missing");
  EXPECT_EQ(shell.calls, Calls{});

  // Two calls that both found the view missing: the second one's creation is refused by label.
  shell.main_window = true;
  ASSERT_TRUE(views.create("claude"));
  EXPECT_EQ(views.create("claude").error(), "a web view labelled ai-claude already exists");

  // The shell's own error text comes back through `load` unchanged.
  shell.failing["create"] = "out of memory";
  EXPECT_EQ(views.load("grok", std::nullopt).error(), "out of memory");
}

TEST_F(Views, ConcurrentLoadsCreateOneViewAndLosersGetTheShellsText) {
  // Sized before the threads start, so the references they hold stay valid, and each thread writes
  // only its own element, which needs no lock.
  std::vector<std::string> errors(8);
  std::vector<std::thread> threads;
  for (auto& error : errors) {
    threads.emplace_back([&] {
      Status status = views.load("claude", std::nullopt);
      if (!status) error = status.error();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shell.views.size(), 1u);
  // A thread that did not create the view may still succeed, by finding it and navigating it. If
  // it tried to create one too, the shell's refusal of the label is the only error accepted.
  for (const auto& error : errors) {
    if (!error.empty()) {
      EXPECT_EQ(error, "a web view labelled ai-claude already exists");
    }
  }
}

TEST_F(Views, ANewViewIsCreatedHiddenAtItsZoomInOneCall) {
  // False is not an error here: there was no view to set the level on, but the level is kept for
  // its creation. At level 1 the logged creation has no zoom part, as the other tests show.
  ASSERT_FALSE(views.zoom("claude", 1.5).value());
  ASSERT_TRUE(views.load("claude", std::nullopt));
  EXPECT_EQ(shell.calls, (Calls{"create ai-claude https://claude.ai/new 240,48,800,600 hidden zoom 1.5"}));
  EXPECT_FALSE(shell.views.at("ai-claude").visible);
  EXPECT_EQ(shell.views.at("ai-claude").zoom, 1.5);
}

// A missing view takes two calls: it is created hidden, already at its rectangle, then placed and
// shown together. Both use the raised width of 50.
TEST_F(Views, PlaceCreatesThenPlacesAndShowsInOneCall) {
  ASSERT_TRUE(views.place({{"claude", {10.5, 20, 10, 300}}}));
  EXPECT_EQ(shell.calls, (Calls{"create ai-claude https://claude.ai/new 10.5,20,50,300 hidden",
                                "place ai-claude 10.5,20,50,300 shown"}));
  EXPECT_TRUE(shell.views.at("ai-claude").visible);
  EXPECT_EQ(remembered("claude").w, 10);  // remembered as given, raised only when used
}

TEST_F(Views, PlaceWithAnEmptyListHidesEveryViewAndCreatesNone) {
  // The views are added in the opposite order to the expected calls, so hiding them in the order
  // they were added would fail.
  shell.add_view("ai-copilot", "https://copilot.microsoft.com/", {}, true);
  shell.add_view("ai-chatgpt", "https://chatgpt.com/", {}, true);
  ASSERT_TRUE(views.place({}));
  EXPECT_EQ(shell.calls, (Calls{"hide ai-chatgpt", "hide ai-copilot"}));  // registry order
}

// Rectangles are stored under the key exactly as given, before it is known whether it names a
// service. "Claude" is not "claude", so the claude view counts as left out of the layout and is
// hidden.
TEST_F(Views, PlaceRemembersUnknownKeysAndTouchesNoView) {
  shell.add_view("ai-claude", "https://claude.ai/new", {}, true);
  ASSERT_TRUE(views.place({{"nobody", {1, 2, 3, 4}}, {"Claude", {5, 6, 7, 8}}}));
  EXPECT_EQ(shell.calls, Calls{"hide ai-claude"});
  EXPECT_EQ(remembered("nobody").h, 4);
  EXPECT_EQ(remembered("Claude").x, 5);
}

// Entries are applied in list order, so the last one for a key decides both the view's rectangle
// and the remembered one.
TEST_F(Views, PlaceWithADuplicateKeyEndsAtTheSecondRectangle) {
  ASSERT_TRUE(views.place({{"grok", {0, 0, 100, 100}}, {"grok", {5, 6, 700, 800}}}));
  const Rect& r = shell.views.at("ai-grok").rect;
  EXPECT_EQ(testing::FakeShell::rect_text(r), "5,6,700,800");
  EXPECT_EQ(testing::FakeShell::rect_text(remembered("grok")), "5,6,700,800");
}

TEST_F(Views, PlacingTheSameListTwiceChangesNothingTheSecondTime) {
  const std::vector<Placement> layout = {{"gemini", {1, 2, 300, 400}}, {"claude", {400, 2, 300, 400}}};
  ASSERT_TRUE(views.place(layout));
  // A copy, so the second placement cannot change what it is compared with. Only rectangles and
  // visibility are compared; the shell may be called again with the same values.
  auto views_after_first = shell.views;
  ASSERT_TRUE(views.place(layout));
  ASSERT_EQ(shell.views.size(), views_after_first.size());
  for (const auto& [label, view] : views_after_first) {
    EXPECT_EQ(testing::FakeShell::rect_text(shell.views.at(label).rect), testing::FakeShell::rect_text(view.rect));
    EXPECT_EQ(shell.views.at(label).visible, view.visible);
  }
}

// The first rectangle is only the default, and loading does not show the view. The placement then
// moves the view and shows it.
TEST_F(Views, AViewLoadedBeforeAnyPlacementTakesThePlacementLater) {
  ASSERT_TRUE(views.load("perplexity", std::nullopt));
  EXPECT_EQ(testing::FakeShell::rect_text(shell.views.at("ai-perplexity").rect), "240,48,800,600");
  ASSERT_TRUE(views.place({{"perplexity", {0, 0, 640, 480}}}));
  EXPECT_EQ(testing::FakeShell::rect_text(shell.views.at("ai-perplexity").rect), "0,0,640,480");
  EXPECT_TRUE(shell.views.at("ai-perplexity").visible);
}

TEST_F(Views, PlaceStopsAtTheFirstRefusalWithMemoryAlreadyUpdated) {
  shell.add_view("ai-claude", "https://claude.ai/new");
  shell.add_view("ai-grok", "https://grok.com/");
  shell.failing["place"] = "place refused";
  Status status = views.place({{"claude", {1, 1, 100, 100}}, {"grok", {2, 2, 100, 100}}});
  EXPECT_EQ(status.error(), "place refused");
  // The refused call is itself in the log, and there is none for grok, so the list was abandoned
  // at claude.
  EXPECT_EQ(shell.calls, (Calls{"place ai-claude 1,1,100,100 shown"}));
  // The rectangles of the whole list are stored before the first view is placed, so grok's is
  // remembered although its turn never came.
  EXPECT_EQ(remembered("grok").x, 2);
}

// Claude is not in the layout and cannot be hidden, yet `place` still succeeds and goes on to
// create and show grok. Failures to place are reported; failures to hide are not.
TEST_F(Views, PlaceIgnoresAFailureToHide) {
  shell.add_view("ai-claude", "https://claude.ai/new", {}, true);
  shell.failing["hide"] = "cannot hide";
  EXPECT_TRUE(views.place({{"grok", {0, 0, 100, 100}}}));
  EXPECT_TRUE(shell.views.at("ai-grok").visible);
}

// The minimum is 50 and is itself allowed. Larger values keep their fraction (50.5 stays 50.5),
// while zero, negative values and NaN all become 50.
TEST(ViewSizes, RaisedToTheMinimum) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> cases[] = {{10, 50}, {49.99, 50}, {50, 50}, {50.5, 50.5},
                                             {-1, 50}, {nan, 50},   {0, 50}};
  for (auto [given, want] : cases) EXPECT_EQ(at_least_min_size(given), want) << given;
}

TEST_F(Views, UrlAnswersTheSerialisedAddressOrNothing) {
  EXPECT_EQ(views.url("claude"), std::nullopt);
  shell.add_view("ai-claude", "https://claude.ai/chat/1");
  EXPECT_EQ(views.url("claude"), "https://claude.ai/chat/1");
  shell.add_view("ai-grok", "HTTPS://GROK.com");
  EXPECT_EQ(views.url("grok"), "https://grok.com/");
  shell.unreadable.insert("ai-claude");
  EXPECT_EQ(views.url("claude"), std::nullopt);
}

// There are three outcomes: false when there is no view, true when the shell took the script, and
// an error when the shell failed. True says nothing about how the script ran, so one that throws
// still counts as handed over.
TEST_F(Views, EvalHandsTheScriptOverOrAnswersFalse) {
  EXPECT_FALSE(views.eval("claude", "1").value());
  shell.add_view("ai-claude", "https://claude.ai/new");
  EXPECT_TRUE(views.eval("claude", "throw new Error('x')").value());
  EXPECT_EQ(shell.calls, Calls{"eval ai-claude throw new Error('x')"});
  shell.failing["eval"] = "web view gone";
  EXPECT_EQ(views.eval("claude", "1").error(), "web view gone");
}

TEST_F(Views, ZoomSetsTheLevelInRangeOnly) {
  EXPECT_FALSE(views.zoom("claude", 1.1).value());
  shell.add_view("ai-claude", "https://claude.ai/new");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both ends, 0.5 and 3, are allowed, and NaN is refused. The order matters: 3 is the last
  // accepted level, so it is the one that must still be remembered after the refused ones.
  const std::pair<double, bool> cases[] = {{0.5, true},   {1.1, true}, {3, true},   {0.49, false},
                                           {3.01, false}, {0, false},  {-1, false}, {nan, false}};
  for (auto [level, set] : cases) {
    auto answer = views.zoom("claude", level);
    if (set) {
      EXPECT_TRUE(answer.ok() && answer.value()) << level;
      EXPECT_EQ(shell.views.at("ai-claude").zoom, level);
    } else {
      EXPECT_EQ(answer.ok() ? "(set)" : answer.error(), "zoom level must be between 0.5 and 3") << level;
    }
  }
  // Level 1 is in range, so this error can only come from the key.
  EXPECT_EQ(views.zoom("nobody", 1).error(), "unknown AI");
  EXPECT_EQ(views.zoom_level("claude"), 3) << "refused levels are not kept";
  // A key with no stored level answers 1, the normal size.
  EXPECT_EQ(views.zoom_level("nobody"), 1);
  shell.failing["zoom"] = "web view gone";
  EXPECT_EQ(views.zoom("claude", 1).error(), "web view gone");
}

TEST_F(Views, AViewStartsAtItsRememberedZoom) {
  // Before the view exists the level is only kept; the view is created at it.
  EXPECT_FALSE(views.zoom("grok", 1.25).value());
  EXPECT_TRUE(views.zoom("claude", 1).ok());
  // The level is logged at the end of the creation call, as in "hidden zoom 1.25". The check below
  // looks for calls that begin with "zoom", so it finds only separate calls to set a level.
  ASSERT_TRUE(views.place({{"grok", {0, 0, 800, 600}}, {"claude", {0, 0, 800, 600}}}));
  EXPECT_EQ(shell.views.at("ai-grok").zoom, 1.25);
  EXPECT_EQ(shell.views.at("ai-claude").zoom, 1);
  // Each view was created at its level, with nothing to set afterwards.
  for (const auto& call : shell.calls) EXPECT_FALSE(call.starts_with("zoom")) << call;
}

// Unloading frees a hidden view's memory; the view comes back where it was when it is wanted.
class Unload : public Views {
 protected:
  // Leaves claude loaded, hidden and with 10,20,640,480 remembered. That differs from the
  // rectangle the view was added with, so a test can tell which one a new view was given.
  void SetUp() override {
    shell.add_view("ai-claude", "https://claude.ai/chat/1", {240, 48, 800, 600}, false);
    // Placed once and hidden again, so its rectangle is remembered.
    ASSERT_TRUE(views.place({{"claude", {10, 20, 640, 480}}}));
    // The empty layout hides the view, which is needed because a view on screen cannot be
    // unloaded. The log is then cleared so that a test sees only its own calls.
    ASSERT_TRUE(views.place({}));
    shell.calls.clear();
  }
  // Empty while the view is loaded; holds the address to return to once it has been unloaded.
  std::optional<std::string> unloaded(const std::string& key) { return views.unloaded_address(key); }
};

TEST_F(Unload, RemembersTheAddressAndPlaceBringsTheViewBackThere) {
  ASSERT_TRUE(views.zoom("claude", 1.25));
  shell.calls.clear();
  EXPECT_EQ(views.unload("claude").value(), "https://claude.ai/chat/1");
  EXPECT_EQ(shell.calls, Calls{"destroy ai-claude"});
  EXPECT_EQ(shell.views.count("ai-claude"), 0u);

  // While unloaded: the address is answered, a script is refused, a zoom is kept for later, a
  // second unload answers the same address, and a layout without it leaves it unloaded.
  shell.calls.clear();
  EXPECT_EQ(views.url("claude"), "https://claude.ai/chat/1");
  EXPECT_EQ(views.eval("claude", "1").error(), "not loaded");
  EXPECT_FALSE(views.zoom("claude", 1.5).value());
  EXPECT_EQ(views.unload("claude").value(), "https://claude.ai/chat/1");
  ASSERT_TRUE(views.place({{"grok", {0, 0, 300, 300}}}));
  EXPECT_EQ(shell.views.count("ai-claude"), 0u);
  // A hide or destroy call ends with the label, so this shows that neither was sent again for a
  // view that is already gone. The count above shows that none was created.
  for (const auto& call : shell.calls) EXPECT_FALSE(call.ends_with("ai-claude")) << call;

  shell.calls.clear();
  ASSERT_TRUE(views.place({{"claude", {5, 6, 700, 500}}}));
  // Views left out of the layout are hidden first, then the missing one is created at its
  // remembered address, with the level of 1.5 that was set while it was unloaded, and last it is
  // placed and shown.
  EXPECT_EQ(shell.calls, (Calls{"hide ai-grok", "create ai-claude https://claude.ai/chat/1 5,6,700,500 hidden zoom 1.5",
                                "place ai-claude 5,6,700,500 shown"}));
  // The remembered address is dropped once the view exists again, so a later unload takes the live
  // view's address.
  EXPECT_EQ(unloaded("claude"), std::nullopt);
  EXPECT_TRUE(views.eval("claude", "1").value());
  EXPECT_EQ(views.unload("claude").error(), "the view is on screen");
}

// Without a named address the view returns to its last chat and not to the home page; a named one
// takes precedence. Either way it uses the rectangle remembered in `SetUp` and stays hidden until
// it is placed.
TEST_F(Unload, LoadBringsTheViewBackAtTheRememberedOrTheNamedAddress) {
  const struct {
    const char* name;
    std::optional<std::string> url;
    const char* created_at;
  } cases[] = {{"no address", std::nullopt, "https://claude.ai/chat/1"},
               {"an address", "https://claude.ai/chat/2", "https://claude.ai/chat/2"}};
  for (const auto& c : cases) {
    // Puts the view back at chat/1 for each pass, so the second does not depend on where the first
    // left it.
    shell.add_view("ai-claude", "https://claude.ai/chat/1");
    ASSERT_TRUE(views.unload("claude")) << c.name;
    shell.calls.clear();
    ASSERT_TRUE(views.load("claude", c.url)) << c.name;
    EXPECT_EQ(shell.calls, (Calls{std::string("create ai-claude ") + c.created_at + " 10,20,640,480 hidden"}))
        << c.name;
    EXPECT_FALSE(shell.views.at("ai-claude").visible) << c.name;
    EXPECT_EQ(unloaded("claude"), std::nullopt) << c.name;
  }
  // A refused address leaves the view unloaded where it was.
  ASSERT_TRUE(views.unload("claude"));
  EXPECT_EQ(views.load("claude", "https://grok.com/").error(), "not this AI's site");
  // The last pass loaded chat/2, so that is the address the unload stored. The refused load
  // neither replaces nor clears it.
  EXPECT_EQ(unloaded("claude"), "https://claude.ai/chat/2");
}

TEST_F(Unload, Refusals) {
  EXPECT_EQ(views.unload("nobody").error(), "unknown AI");
  // Grok is a known key but has neither a view nor a remembered address, which is a different
  // error from an unknown key.
  EXPECT_EQ(views.unload("grok").error(), "no view to unload");
  ASSERT_TRUE(views.place({{"claude", {0, 0, 400, 400}}}));
  EXPECT_EQ(views.unload("claude").error(), "the view is on screen");

  // The platform could not take the view away: it stays, loaded and usable.
  ASSERT_TRUE(views.place({}));
  // An unload must not record an address unless the shell really destroyed the view. Otherwise the
  // view would count as unloaded while still there, and its scripts would be refused with "not
  // loaded".
  shell.failing["destroy"] = "cannot destroy";
  EXPECT_EQ(views.unload("claude").error(), "cannot destroy");
  EXPECT_EQ(unloaded("claude"), std::nullopt);
  EXPECT_TRUE(views.eval("claude", "1").value());
  EXPECT_EQ(views.url("claude"), "https://claude.ai/chat/1");
  // The log still holds every call since `SetUp`, so no creation in it means that the view which
  // answered is the original one.
  for (const auto& call : shell.calls) EXPECT_FALSE(call.starts_with("create")) << call;
}

TEST_F(Unload, AnAddressThatIsNoLongerTheSitesComesBackAsTheHomePage) {
  // A sign-in page the view was sent to, and an address the engine could not give.
  shell.views.at("ai-claude").url = "https://accounts.google.com/signin";
  // Unloading answers the address exactly as the view had it, even on another site. It is checked
  // against the service's own sites only when the view comes back, and then claude's home page is
  // used instead.
  EXPECT_EQ(views.unload("claude").value(), "https://accounts.google.com/signin");
  shell.add_view("ai-grok", "https://grok.com/c/1");
  shell.unreadable.insert("ai-grok");
  // With no readable address the home page is remembered, so the unload itself still succeeds.
  EXPECT_EQ(views.unload("grok").value(), "https://grok.com/");
  shell.calls.clear();
  ASSERT_TRUE(views.place({{"claude", {0, 0, 400, 400}}}));
  EXPECT_EQ(shell.calls.at(0), "create ai-claude https://claude.ai/new 0,0,400,400 hidden");
}

// Four threads load and four unload the same hidden view, 50 rounds each. Loading does not show
// it, so "the view is on screen" should not occur and would count as a failure.
TEST_F(Unload, ConcurrentLoadsAndUnloadsNeverCreateAViewTwice) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        if (i % 2 == 0) {
          // Every load has to succeed. One that found the view missing and then had its creation
          // refused because the label was taken would be counted here.
          if (!views.load("claude", std::nullopt)) failures.fetch_add(1);
        } else {
          auto answer = views.unload("claude");
          // Having nothing to unload is the one error allowed, since it depends on how the threads
          // interleave.
          if (!answer && answer.error() != "no view to unload") failures.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Exactly one of the two: a view, or the remembered address of an unloaded one.
  EXPECT_NE(shell.views.count("ai-claude") == 1, unloaded("claude").has_value());
}

}  // namespace
}  // namespace murmuro
