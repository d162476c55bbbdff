/*
 * Sends commands through the `Dispatcher` as the pages do and checks the answers and their effect
 * on a fake shell. A call passes its checks in a fixed order: is the name known, may this caller
 * use it, is the text JSON, do the arguments fit, and then the handler runs. `call()` passes ready
 * JSON and `call_text()` raw text; both wait for the reply and also return the thread it came on,
 * because some commands run on the caller's thread and others on a pool. The last test gives
 * `ai_place` a pool of its own with one worker, which keeps placements in order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/commands.hpp"
#include "core/opener.hpp"
#include "fake_shell.hpp"
#include "test_files.hpp"

namespace murmuro {
namespace {

using nlohmann::json;

// The two kinds of caller. Label and address are both checked, so a test that changes either one
// gets another verdict.
const Caller kMainUi{"main", "main", "murmuro://app/index.html"};
const Caller kClaudeView{"main", "ai-claude", "https://claude.ai/chat/1"};

// An answer together with the thread that called the reply, which is how the tests see where a
// command ran.
struct Outcome {
  Answer answer = json(nullptr);
  std::thread::id thread;
};

class Dispatch : public ::testing::Test {
 protected:
  testing::FakeShell shell;
  AiViews views{shell};
  ThreadPool pool{2};
  // Declared after the shell, the views and the pool it is built from, so it is destroyed before
  // them.
  Dispatcher dispatcher{shell, views, pool};

  void SetUp() override {
    // The library commands touch these folders, so keep them inside the test's own space (one
    // per test: CTest runs the tests in parallel).
    root_ = testing::make_temp_dir("murmuro-dispatch-");
    // A fatal failure here keeps the test body from running, so no library command works without
    // its temporary folder.
    ASSERT_FALSE(root_.empty());
    shell.data_directory = root_ / "data";
    shell.downloads_directory = root_ / "Downloads";
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a test that has passed.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;

  // Waits for the reply on the calling thread, whichever thread gives it. A command that never
  // replies makes the test hang here instead of failing.
  Outcome call(std::string_view command, json args, const Caller& origin = kMainUi) {
    std::promise<Outcome> done;
    dispatcher.dispatch(command, std::move(args), origin, [&](Answer answer) {
      done.set_value({std::move(answer), std::this_thread::get_id()});
    });
    return done.get_future().get();
  }

  // A bridge call waits for the main UI's answer: this gives it `answer` through bridge_reply,
  // under the ticket of the ai-msg event the call sent.
  Outcome bridge_call(json args, const Caller& origin, const json& answer) {
    std::promise<Outcome> done;
    // The count before the call tells whether this call sent an event; the shell may hold events
    // from earlier ones.
    const std::size_t events = shell.events.size();
    dispatcher.dispatch("bridge", std::move(args), origin, [&](Answer got) {
      done.set_value({std::move(got), std::this_thread::get_id()});
    });
    auto future = done.get_future();
    // The bridge command runs on this thread, so its event is already there when `dispatch`
    // returns. Without a new event the call was refused and its error is in the future already;
    // there is no ticket to answer.
    if (shell.events.size() > events) {
      const json ticket = shell.events.back().payload.at("ticket");
      EXPECT_EQ(call("bridge_reply", json{{"ticket", ticket}, {"value", answer}}).answer.value(), json(true));
      // The first reply used up the ticket, so the same call now gives false. That is an ordinary
      // answer and not an error.
      EXPECT_EQ(call("bridge_reply", json{{"ticket", ticket}, {"value", answer}}).answer.value(), json(false));
    }
    return future.get();
  }

  // Hands over the text unparsed, so the dispatcher's own parsing and its errors are part of the
  // test.
  Outcome call_text(std::string_view command, std::string_view text, const Caller& origin = kMainUi) {
    std::promise<Outcome> done;
    dispatcher.dispatch_text(command, text, origin, [&](Answer answer) {
      done.set_value({std::move(answer), std::this_thread::get_id()});
    });
    return done.get_future().get();
  }
};

// The placeholder lets a comparison with an expected error fail with a readable text when the
// command succeeded.
std::string error_of(const Outcome& outcome) { return outcome.answer.ok() ? "(no error)" : outcome.answer.error(); }

TEST(CommandTable, HasTheCommandsUnderTheirExactNames) {
  std::vector<std::string> names;
  for (const auto& entry : command_table()) names.emplace_back(entry.name);
  // The order of the table is compared too, so a command that is added, renamed or moved has to be
  // changed here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"ai_load",       "ai_place",          "ai_url",        "ai_eval",
                                             "ai_zoom",       "ai_unload",         "app_info",      "open_external",
                                             "open_data_dir", "open_saved_folder", "app_theme",     "window_controls",
                                             "window_action", "toasts_show",       "bridge",        "bridge_reply",
                                             "lib_load",      "lib_load_lists",    "lib_chat",      "lib_save",
                                             "lib_patch",     "lib_wipe",          "ai_clear_data", "lib_export",
                                             "lib_save_as",   "mirror_choose",     "mirror_write",  "mirror_open",
                                             "mirror_empty",  "import_open",       "import_next",   "import_close"}));
  // Names are matched exactly: no change of case, no trimming and no dash for an underscore.
  for (const char* name : {"AI_LOAD", "Ai_load", "ai_load ", "ai-load", "", "aiload"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST_F(Dispatch, UnknownNamesGetTheUnknownCommandError) {
  EXPECT_EQ(error_of(call("App_Info", json::object())), "unknown command: App_Info");
  // The text is no valid JSON either, yet the error is about the name, because the name is looked
  // up before the text is parsed.
  EXPECT_EQ(error_of(call_text("plugin:shell|open", "{")), "unknown command: plugin:shell|open");
  // Unknown comes before refusal, whoever calls.
  EXPECT_EQ(error_of(call("nope", json::object(), kClaudeView)), "unknown command: nope");
}

// One bad call and its complete error text. `args` is JSON as text and is parsed when the test
// runs; `name` becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
struct ArgCase {
  const char* name;
  const char* command;
  const char* args;
  const char* error;
};

// Joins the dispatcher fixture with the parameter, so each case gets a fresh shell and folder.
class DispatchArguments : public Dispatch, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(DispatchArguments, AreCheckedBeforeTheHandlerRuns) {
  shell.add_view("ai-claude", "https://claude.ai/");
  EXPECT_EQ(error_of(call(GetParam().command, json::parse(GetParam().args))), GetParam().error);
  // The view exists, so a handler that ran would have had something to work on. An empty list of
  // shell calls shows that the check came first.
  EXPECT_EQ(shell.calls, std::vector<std::string>{});
}

// Missing and null are different things: a `level` of null is a wrong type and not a missing one,
// while `url` of ai_load may be null. In `second_placement_bad` the first placement is valid, and
// still nothing is placed, because the whole list is checked before any of it is used.
INSTANTIATE_TEST_SUITE_P(
    Commands, DispatchArguments,
    ::testing::Values(
        ArgCase{"missing_key", "ai_load", R"({"url":"https://claude.ai/"})",
                R"(invalid argument "key" for command ai_load: missing)"},
        ArgCase{"key_not_string", "ai_load", R"({"key":7})",
                R"(invalid argument "key" for command ai_load: expected a string)"},
        ArgCase{"url_not_string", "ai_load", R"({"key":"claude","url":false})",
                R"(invalid argument "url" for command ai_load: expected a string or null)"},
        ArgCase{"js_missing", "ai_eval", R"({"key":"claude"})",
                R"(invalid argument "js" for command ai_eval: missing)"},
        ArgCase{"level_missing", "ai_zoom", R"({"key":"claude"})",
                R"(invalid argument "level" for command ai_zoom: missing)"},
        ArgCase{"level_text", "ai_zoom", R"({"key":"claude","level":"1.1"})",
                R"(invalid argument "level" for command ai_zoom: expected a number)"},
        ArgCase{"level_null", "ai_zoom", R"({"key":"claude","level":null})",
                R"(invalid argument "level" for command ai_zoom: expected a number)"},
        ArgCase{"zoom_key_missing", "ai_zoom", R"({"level":1})",
                R"(invalid argument "key" for command ai_zoom: missing)"},
        ArgCase{"placements_not_array", "ai_place", R"({"placements":{}})",
                R"(invalid argument "placements" for command ai_place: expected an array of placements)"},
        ArgCase{"placement_not_object", "ai_place", R"({"placements":[1]})",
                R"(invalid argument "placements" for command ai_place: each placement must be an object)"},
        ArgCase{"placement_without_h", "ai_place", R"({"placements":[{"key":"claude","x":0,"y":0,"w":1}]})",
                R"(invalid argument "placements" for command ai_place: a placement has no "h")"},
        ArgCase{"placement_text_number", "ai_place", R"({"placements":[{"key":"claude","x":"0","y":0,"w":1,"h":1}]})",
                R"(invalid argument "placements" for command ai_place: a placement's "x" must be a number)"},
        ArgCase{"placement_key_number", "ai_place", R"({"placements":[{"key":1,"x":0,"y":0,"w":1,"h":1}]})",
                R"(invalid argument "placements" for command ai_place: a placement's "key" must be a string)"},
        ArgCase{"second_placement_bad", "ai_place",
                R"({"placements":[{"key":"claude","x":0,"y":0,"w":1,"h":1},{"key":"grok"}]})",
                R"(invalid argument "placements" for command ai_place: a placement has no "x")"},
        ArgCase{"url_missing", "open_external", R"({})",
                R"(invalid argument "url" for command open_external: missing)"},
        ArgCase{"name_null", "lib_export", R"({"name":null,"data":""})",
                R"(invalid argument "name" for command lib_export: expected a string)"},
        ArgCase{"args_array", "ai_url", R"(["claude"])",
                "invalid arguments for command ai_url: expected an object of named arguments"},
        ArgCase{"args_null", "app_info", "null",
                "invalid arguments for command app_info: expected an object of named arguments"},
        ArgCase{"args_string", "ai_eval", R"("x")",
                "invalid arguments for command ai_eval: expected an object of named arguments"}),
    [](const auto& info) { return std::string(info.param.name); });

// The third text needs its length of 18: the object takes 16 bytes, then come the NUL and a brace.
// Built without a length, the string would end at the NUL and be a valid call.
TEST_F(Dispatch, TextThatIsNotJsonIsAClearError) {
  // A number beyond a double and a NUL after valid JSON once crashed the program or passed.
  for (std::string text : {std::string(R"({"key":)"), std::string(R"({"key":"claude","n":1e400})"),
                           std::string("{\"key\":\"claude\"}\0{", 18)}) {
    Outcome outcome = call_text("ai_url", text);
    EXPECT_TRUE(error_of(outcome).starts_with("invalid arguments for command ai_url: not JSON (")) << error_of(outcome);
  }
  EXPECT_TRUE(shell.calls.empty());
  // No text at all stands for no arguments.
  EXPECT_EQ(call_text("app_info", "").answer.value()["version"], MURMURO_VERSION);
  // An argument that the command doesn't know is ignored, and a view that isn't loaded has the
  // address null.
  EXPECT_EQ(call_text("ai_url", R"({"key":"claude","extra":[1,2]})").answer.value(), json(nullptr));
}

// The last case carries the main UI's label but a foreign address, and the label alone doesn't let
// it in. The bridge goes the other way: it serves the AI views, so the main UI is refused.
TEST_F(Dispatch, RefusedCallersNeverReachAHandler) {
  shell.add_view("ai-claude", "https://claude.ai/");
  const std::pair<const char*, Caller> refused[] = {{"ai_eval", kClaudeView},
                                                    {"lib_save", kClaudeView},
                                                    {"bridge", kMainUi},
                                                    {"ai_eval", {"main", "main", "https://evil.example/"}}};
  for (const auto& [command, origin] : refused) {
    EXPECT_EQ(error_of(call(command, json{{"key", "claude"}, {"js", "1"}, {"data", "{}"}}, origin)),
              std::string("not allowed from this page: ") + command);
    // The refusal comes before parsing, so a caller without permission learns nothing about its
    // text, not even that it is no JSON.
    EXPECT_EQ(error_of(call_text(command, "not even JSON", origin)),
              std::string("not allowed from this page: ") + command);
  }
  EXPECT_EQ(shell.calls, std::vector<std::string>{});
}

TEST_F(Dispatch, CommandsRunOnTheThreadTheTableSays) {
  const auto here = std::this_thread::get_id();
  // Commands that run on the caller's thread have replied before `dispatch` returns.
  EXPECT_EQ(call("app_info", json::object()).thread, here);
  EXPECT_EQ(call("open_external", json{{"url", "https://murmuro.app/"}}).thread, here);
  shell.add_view("ai-claude", "https://claude.ai/");
  // The waiting bridge reply is called from within `bridge_reply`, which runs on this thread as
  // well, so the answer arrives here and not on a worker.
  EXPECT_EQ(bridge_call(json{{"data", "{}"}}, kClaudeView, nullptr).thread, here);
  for (const char* command : {"ai_url", "ai_eval", "ai_load"}) {
    // One set of arguments serves all three commands, since each ignores the ones it doesn't use.
    Outcome outcome = call(command, json{{"key", "claude"}, {"js", "1"}});
    EXPECT_NE(outcome.thread, here) << command;
    EXPECT_TRUE(outcome.answer.ok()) << command << ": " << error_of(outcome);
  }
  EXPECT_NE(call("ai_place", json{{"placements", json::array()}}).thread, here);
  EXPECT_NE(call("lib_load", json::object()).thread, here);
}

// The steps build on each other and their order matters: grok is not loaded, then loaded, zoomed,
// placed, taken off screen and unloaded, and the same calls answer differently along the way.
TEST_F(Dispatch, HandlersAnswerThroughTheTable) {
  EXPECT_EQ(call("ai_eval", json{{"key", "grok"}, {"js", "1"}}).answer.value(), json(false));
  EXPECT_EQ(call("ai_url", json{{"key", "grok"}}).answer.value(), json(nullptr));
  // A null `url` loads the site's own start address, which the next line reads back.
  EXPECT_EQ(call("ai_load", json{{"key", "grok"}, {"url", nullptr}}).answer.value(), json(nullptr));
  EXPECT_EQ(call("ai_url", json{{"key", "grok"}}).answer.value(), json("https://grok.com/"));
  EXPECT_EQ(call("ai_eval", json{{"key", "grok"}, {"js", "1"}}).answer.value(), json(true));
  EXPECT_EQ(error_of(call("ai_load", json{{"key", "grok"}, {"url", "ftp://grok.com/"}})), "only web addresses");
  EXPECT_EQ(call("ai_zoom", json{{"key", "grok"}, {"level", 1.25}}).answer.value(), json(true));
  EXPECT_EQ(shell.views.at("ai-grok").zoom, 1.25);

  json placements = json::parse(R"([{"key":"grok","x":1.5,"y":2,"w":3,"h":400,"extra":true}])");
  EXPECT_EQ(call("ai_place", json{{"placements", placements}}).answer.value(), json(nullptr));
  // The width of 3 comes out as 50, the smallest that a view is given, while x, y and the height
  // of 400 pass unchanged. The unknown key `extra` is ignored.
  EXPECT_EQ(testing::FakeShell::rect_text(shell.views.at("ai-grok").rect), "1.5,2,50,400");
  EXPECT_TRUE(shell.views.at("ai-grok").visible);

  EXPECT_EQ(error_of(call("open_external", json{{"url", "file:///etc"}})), "only web and email addresses");
  EXPECT_EQ(call("open_external", json{{"url", "mailto:a@b.c"}}).answer.value(), json(nullptr));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"mailto:a@b.c"});

  EXPECT_EQ(bridge_call(json{{"data", "x"}}, kClaudeView, json{{"ok", true}}).answer.value(), (json{{"ok", true}}));
  const json payload = shell.events.at(0).payload;
  // The address is the one the call's origin was checked at.
  EXPECT_EQ(payload,
            (json{{"key", "claude"}, {"url", kClaudeView.url}, {"data", "x"}, {"ticket", payload.at("ticket")}}));
  // None of these can be a ticket: 0 is never given out, and the others are negative, fractional
  // or too large for 64 bits. Converting such a double to an unsigned integer would be undefined
  // behaviour in C++, so the value has to be tested before it is used. The answer is false, as for
  // a used ticket.
  for (const json& ticket : {json(0), json(-1), json(1.5), json(1e300)}) {
    EXPECT_EQ(call("bridge_reply", json{{"ticket", ticket}}).answer.value(), json(false)) << ticket;
  }

  // A view has to leave the screen before it can be unloaded. The empty layout below does that,
  // because a view that a layout doesn't name is hidden.
  EXPECT_EQ(error_of(call("ai_unload", json{{"key", "grok"}})), "the view is on screen");
  EXPECT_EQ(call("ai_place", json{{"placements", json::array()}}).answer.value(), json(nullptr));
  // The answer carries the address the view had, so the page can load it there again.
  EXPECT_EQ(call("ai_unload", json{{"key", "grok"}}).answer.value(), (json{{"url", "https://grok.com/"}}));
  // Before the first load the same call gave false; after an unload it is an error, which tells
  // the caller that the view was let go.
  EXPECT_EQ(error_of(call("ai_eval", json{{"key", "grok"}, {"js", "1"}})), "not loaded");
}

// The main UI learns where a damaged library was kept, from a load or from a save that found it.
TEST_F(Dispatch, DamagedLibraryIsReportedToTheMainUi) {
  const std::filesystem::path dir = *shell.data_directory;
  std::filesystem::create_directories(dir);
  for (const char* command : {"lib_load", "lib_save"}) {
    // Written anew in each round, because the first command has already moved the damaged file out
    // of the way.
    std::ofstream(dir / "library.json") << "{\"items\": [";
    shell.events.clear();
    Outcome outcome =
        call(command, command == std::string("lib_load") ? json::object() : json{{"data", R"({"items":[]})"}});
    ASSERT_TRUE(outcome.answer.ok()) << error_of(outcome);
    // The damage doesn't make either command fail: the load answers null, as it does without a
    // library, and the save goes through. The event is what tells the page about it.
    EXPECT_EQ(outcome.answer.value(), json(nullptr)) << command;
    ASSERT_EQ(shell.events.size(), 1u) << command;
    EXPECT_EQ(shell.events[0].name, "library-damaged");
    const std::string path = shell.events[0].payload.at("path");
    // Only the start is compared; the rest of the name is left open.
    EXPECT_TRUE(path.starts_with((dir / "library.json.damaged-").string())) << path;
    EXPECT_EQ(shell.events[0].payload.at("folder"), json(dir.string()));
    std::ifstream kept(path);
    // The copy holds the damaged bytes unchanged, so whatever can still be read in them is not
    // lost.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"items\": [");
  }
  // The page's way to the copy: the data folder in the file manager, and nothing the page names.
  EXPECT_EQ(call("open_data_dir", json::object()).answer.value(), json(nullptr));
  EXPECT_EQ(shell.opened.back(), file_url(dir));
#ifdef _WIN32
  // Backslashes become slashes and the drive gets one more slash in front. The wide character
  // U+00E9 is turned into UTF-8 first, hence the two escapes C3 and A9.
  EXPECT_EQ(file_url(L"C:\\Users\\a b\\%\u00E9"), "file:///C:/Users/a%20b/%25%C3%A9");
#else
  // A percent sign in the name becomes %25, or it would be read as the start of an escape. The
  // slashes between folders stay as they are.
  EXPECT_EQ(file_url("/home/a b/%\xC3\xA9/"), "file:///home/a%20b/%25%C3%A9/");
#endif
  EXPECT_EQ(error_of(call("open_data_dir", json::object(), kClaudeView)), refusal_text("open_data_dir"));
}

TEST_F(Dispatch, TheThemeReachesTheWindowOnlyFromTheMainUiAndOnlyAsNamed) {
  for (const char* theme : {"dark", "light", "system"}) {
    EXPECT_EQ(call("app_theme", json{{"theme", theme}}).answer.value(), json(nullptr)) << theme;
  }
  // The page's word `system` stands for `ColorScheme::desktop`; the other two keep their names.
  EXPECT_EQ(shell.color_schemes,
            (std::vector<ColorScheme>{ColorScheme::dark, ColorScheme::light, ColorScheme::desktop}));
  // Names are compared with their case, and the error lists the accepted ones.
  EXPECT_EQ(error_of(call("app_theme", json{{"theme", "Dark"}})),
            "invalid argument \"theme\" for command app_theme: must be \"system\", \"dark\" or \"light\"");
  EXPECT_EQ(error_of(call("app_theme", json{{"theme", "dark"}}, kClaudeView)), refusal_text("app_theme"));
  EXPECT_EQ(shell.color_schemes.size(), 3u) << "a refused or ill-named theme changes nothing";
}

TEST_F(Dispatch, TheTopBarMovesTheWindowOnlyFromTheMainUi) {
  EXPECT_EQ(call("window_controls", json::object()).answer.value(), (json{{"start", 0.0}, {"end", 104.0}}));
  for (const char* action : {"move", "maximize", "menu"}) {
    EXPECT_EQ(call("window_action", json{{"action", action}}).answer.value(), json(nullptr)) << action;
  }
  // The page's `maximize` arrives as a toggle, so the same action also brings the window back to
  // its former size.
  EXPECT_EQ(shell.window_actions,
            (std::vector<WindowAction>{WindowAction::move, WindowAction::toggle_maximize, WindowAction::menu}));
  EXPECT_EQ(error_of(call("window_action", json{{"action", "close"}})),
            "invalid argument \"action\" for command window_action: must be \"move\", \"maximize\" or \"menu\"");
  EXPECT_EQ(error_of(call("window_action", json{{"action", "move"}}, kClaudeView)), refusal_text("window_action"));
  EXPECT_EQ(error_of(call("window_controls", json::object(), kClaudeView)), refusal_text("window_controls"));
  // The unknown action and the refused caller added nothing to the three from the loop.
  EXPECT_EQ(shell.window_actions.size(), 3u);
}

TEST_F(Dispatch, ToastsReachTheWindowWholeAndOnlyFromTheMainUi) {
  // The two toasts differ in what they leave out: this one has no `bad`, the next one no
  // `buttons`. Below they must arrive as false and as an empty list.
  const json undo = {{"id", 3}, {"text", "Deleted \u201Cplan\u201D"}, {"buttons", {"Undo"}}};
  const json failed = {{"id", 4}, {"text", "Couldn't save"}, {"bad", true}};
  EXPECT_EQ(call("toasts_show", json{{"toasts", {undo, failed}}, {"x", 520}, {"bottom", 580}}).answer.value(),
            json(nullptr));
  // An empty list is still passed on to the shell as a column of its own, hence two columns below;
  // dropping it would leave the old toasts on screen.
  EXPECT_EQ(call("toasts_show", json{{"toasts", json::array()}, {"x", 520}, {"bottom", 580}}).answer.value(),
            json(nullptr));
  ASSERT_EQ(shell.toast_columns.size(), 2u);
  const ToastColumn& shown = shell.toast_columns[0];
  EXPECT_EQ(shown.centre_x, 520);
  EXPECT_EQ(shown.bottom, 580);
  ASSERT_EQ(shown.toasts.size(), 2u);
  EXPECT_EQ(shown.toasts[0].id, 3);
  EXPECT_EQ(shown.toasts[0].text, "Deleted \u201Cplan\u201D");
  EXPECT_FALSE(shown.toasts[0].bad);
  EXPECT_EQ(shown.toasts[0].buttons, std::vector<std::string>{"Undo"});
  EXPECT_TRUE(shown.toasts[1].bad);
  EXPECT_TRUE(shown.toasts[1].buttons.empty());
  EXPECT_TRUE(shell.toast_columns[1].toasts.empty()) << "an empty list takes them away";

  // Each call breaks one rule and is right otherwise, so the error can come from that rule alone.
  // In the last one `x` is left out.
  const std::pair<json, std::string> bad_calls[] = {
      {json{{"toasts", "Saved"}, {"x", 1}, {"bottom", 1}}, "expected an array of toasts"},
      {json{{"toasts", {{{"text", "Saved"}}}}, {"x", 1}, {"bottom", 1}}, "a toast's \"id\" must be a number"},
      {json{{"toasts", {{{"id", 1}}}}, {"x", 1}, {"bottom", 1}}, "a toast's \"text\" must be a string"},
      {json{{"toasts", {{{"id", 1}, {"text", "a"}, {"bad", "yes"}}}}, {"x", 1}, {"bottom", 1}},
       "a toast's \"bad\" must be true or false"},
      {json{{"toasts", {{{"id", 1}, {"text", "a"}, {"buttons", {1}}}}}, {"x", 1}, {"bottom", 1}},
       "a toast's \"buttons\" must be an array of strings"},
      {json{{"toasts", json::array()}, {"bottom", 1}}, "missing"},
  };
  for (const auto& [args, why] : bad_calls) {
    // Only a part is compared, because the dispatcher puts the names of the argument and the
    // command in front.
    EXPECT_THAT(error_of(call("toasts_show", args)), ::testing::HasSubstr(why)) << args.dump();
  }
  EXPECT_EQ(error_of(call("toasts_show", json{{"toasts", json::array()}, {"x", 1}, {"bottom", 1}}, kClaudeView)),
            refusal_text("toasts_show"));
  EXPECT_EQ(shell.toast_columns.size(), 2u) << "a bad or refused call draws nothing";
}

TEST_F(Dispatch, SignOutOfEveryAiClearsTheSitesDataOnlyForTheMainUi) {
  EXPECT_EQ(call("ai_clear_data", json::object()).answer.value(), json(nullptr));
  EXPECT_EQ(shell.site_data_cleared, 1);
  EXPECT_EQ(error_of(call("ai_clear_data", json::object(), kClaudeView)), refusal_text("ai_clear_data"));
  EXPECT_EQ(error_of(call("lib_wipe", json{{"data", R"({"items":[]})"}}, kClaudeView)), refusal_text("lib_wipe"));
  // Still 1 after the two refused calls, so neither of them reached the shell.
  EXPECT_EQ(shell.site_data_cleared, 1);
  shell.failing["clear_site_data"] = "the sites' data could not be cleared";
  // The shell's own error text reaches the page unchanged.
  EXPECT_EQ(error_of(call("ai_clear_data", json::object())), "the sites' data could not be cleared");
}

TEST_F(Dispatch, LibraryCommandsUseTheShellsFolders) {
  // With no library file yet, the answer is null and not an error, which is how a first start
  // looks.
  EXPECT_EQ(call("lib_load", json::object()).answer.value(), json(nullptr));
  EXPECT_EQ(call("lib_save", json{{"data", R"({"items":[]})"}}).answer.value(), json(nullptr));
  EXPECT_EQ(call("lib_load", json::object()).answer.value(), json(R"({"items":[]})"));
  const std::string bad_save = error_of(call("lib_save", json{{"data", "{"}}));
  EXPECT_TRUE(bad_save.starts_with("not saved: ")) << bad_save;
  // The refused save left the earlier library as it was: the text is checked before the file is
  // touched.
  EXPECT_EQ(call("lib_load", json::object()).answer.value(), json(R"({"items":[]})"));
  // lib_patch's requests and refusals as the page sends and reads them.
  EXPECT_EQ(call("lib_patch", json{{"data", R"({"prepare":true})"}}).answer.value(), json(nullptr));
  // A patch that is valid JSON but no object is refused as well, with a text of its own.
  EXPECT_EQ(error_of(call("lib_patch", json{{"data", "[]"}})), "not saved: a patch must be an object");
  EXPECT_EQ(call("lib_patch", json{{"data", R"({"head":"{\"v\":2}"})"}}).answer.value(), json(nullptr));
  // `head` is itself a JSON object written as text, which is why its quotes are escaped. Its
  // fields come before the items: `{"v":2}` and the saved empty list give `{"v":2,"items":[]}`.
  EXPECT_EQ(call("lib_load", json::object()).answer.value(), json(R"({"v":2,"items":[]})"));
  // Another program's change is played by writing the file directly. The patch must then be
  // refused, or it would overwrite an edit that the page has never seen.
  std::ofstream(*shell.data_directory / "library.json") << R"({"items":[],"edited":"elsewhere"})";
  EXPECT_EQ(error_of(call("lib_patch", json{{"data", R"({"head":"{}"})"}})),
            "not patched: the library file changed on disk");
  // Nothing above counts as damage: neither the refused saves nor the change from elsewhere may
  // send `library-damaged`.
  EXPECT_TRUE(shell.events.empty());

  // A missing Downloads folder is named in the error, never a bare system reason.
  EXPECT_EQ(error_of(call("lib_export", json{{"name", "a.md"}, {"data", ""}})),
            "Couldn't save a.md in " + shell.downloads_directory->string() + ": No such file or directory");
  // Save as: the dialog starts in the folder above a missing Downloads folder, offering the safe name.
  const std::filesystem::path chosen = shell.downloads_directory->parent_path() / "kept" / "tides.md";
  // The chosen folder `kept` doesn't exist yet, so the first save fails. The error names the file
  // and folder picked in the dialog, not the name that the page suggested.
  shell.chosen_save = chosen;
  EXPECT_EQ(error_of(call("lib_save_as", json{{"name", "a/b.md"}, {"data", "x"}})),
            "Couldn't save tides.md in " + chosen.parent_path().string() + ": No such file or directory");
  ASSERT_EQ(shell.save_requests.size(), 1u);
  // The slash in the suggested name becomes a space, so the name cannot point into another folder.
  EXPECT_EQ(shell.save_requests[0].name, "a b.md");
  EXPECT_EQ(shell.save_requests[0].folder, shell.downloads_directory->parent_path());
  std::filesystem::create_directories(chosen.parent_path());
  EXPECT_EQ(call("lib_save_as", json{{"name", "a.md"}, {"data", "# Tides"}}).answer.value(), json(chosen.string()));
  std::ifstream saved(chosen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "# Tides");
  // No chosen file stands for a cancelled dialog, which answers null and is no error.
  shell.chosen_save.reset();
  EXPECT_EQ(call("lib_save_as", json{{"name", "a.md"}, {"data", "x"}}).answer.value(), json(nullptr));

  // From here on the Downloads folder exists, so the dialog starts in it and no longer in the
  // folder above.
  std::filesystem::create_directories(*shell.downloads_directory);
  EXPECT_EQ(call("lib_save_as", json{{"name", "a.md"}, {"data", "x"}}).answer.value(), json(nullptr));
  EXPECT_EQ(shell.save_requests.back().folder, *shell.downloads_directory);
  Outcome written = call("lib_export", json{{"name", "My chat.md"}, {"data", "# Hi"}});
  ASSERT_TRUE(written.answer.ok()) << error_of(written);
  // The answer is the full path of the written file, which the page can later pass to
  // `open_saved_folder`.
  EXPECT_EQ(written.answer.value(), json((*shell.downloads_directory / "My chat.md").string()));
  // The folders of saved files open in the file manager; no other folder does.
  for (const std::filesystem::path& file : {chosen, *shell.downloads_directory / "My chat.md"}) {
    EXPECT_EQ(call("open_saved_folder", json{{"path", file.string()}}).answer.value(), json(nullptr));
    EXPECT_EQ(shell.opened.back(), file_url(file.parent_path()));
  }
  const std::size_t opened = shell.opened.size();
  // The second path lies in a folder where a file was saved, and the third is that folder itself.
  // Both are refused, so it is the exact path of a saved file that counts and not its place.
  for (const std::string& other : {std::string("/etc/passwd"), (*shell.downloads_directory / "Other.md").string(),
                                   shell.downloads_directory->string()}) {
    EXPECT_EQ(error_of(call("open_saved_folder", json{{"path", other}})), "not a file Murmuro saved") << other;
  }
  EXPECT_EQ(error_of(call("open_saved_folder", json{{"path", chosen.string()}}, kClaudeView)),
            refusal_text("open_saved_folder"));
  EXPECT_EQ(shell.opened.size(), opened);

  shell.downloads_directory.reset();
  // The name is checked before the folder is looked up, so a bad name is reported even when there
  // is no Downloads folder.
  EXPECT_EQ(error_of(call("lib_export", json{{"name", ".hidden"}, {"data", ""}})), "bad name");
  EXPECT_EQ(error_of(call("lib_export", json{{"name", "a.md"}, {"data", ""}})), "no Downloads folder");
  shell.data_directory.reset();
  EXPECT_EQ(error_of(call("lib_load", json::object())), "no data directory");
  EXPECT_EQ(error_of(call("lib_save", json{{"data", "{}"}})), "no data directory");
}

// A shell whose data directory lookup breaks an invariant by throwing.
class ThrowingShell : public testing::FakeShell {
 public:
  // `app_info` asks for this folder, so the exception passes through its handler up to the
  // dispatcher.
  Result<std::filesystem::path> data_dir() override { throw std::runtime_error("boom"); }
};

TEST(DispatchFailures, AHandlerThatThrowsAnswersAnErrorAndTheDispatcherCarriesOn) {
  ThrowingShell shell;
  AiViews views{shell};
  ThreadPool pool{1};
  Dispatcher dispatcher{shell, views, pool};
  std::optional<Answer> answer;
  // This command runs on the calling thread, so `answer` is set when `dispatch` returns and there
  // is nothing to wait for.
  dispatcher.dispatch("app_info", json::object(), kMainUi, [&](Answer a) { answer = std::move(a); });
  ASSERT_TRUE(answer);
  // The dispatcher turns the exception into an answer, so the page gets an error instead of
  // waiting for ever.
  EXPECT_EQ(answer->error(), "internal error: boom");
  // A command that doesn't need the data folder works as before on the same dispatcher.
  dispatcher.dispatch("open_external", json{{"url", "https://a.b/"}}, kMainUi,
                      [&](Answer a) { answer = std::move(a); });
  EXPECT_TRUE(answer->ok());
}

}  // namespace
}  // namespace murmuro

namespace murmuro {
namespace {

// Each ai_place carries the whole wanted layout, so the last one dispatched must be the one
// that stays, however many workers the pool has.
TEST(DispatchOrder, PlacementsRunInTheOrderTheyWereDispatched) {
  testing::FakeShell shell;
  AiViews views{shell};
  ThreadPool pool{4};
  // One worker takes its jobs one at a time, in the order they were queued. On the pool of four,
  // call 7 could finish before call 6, and an older layout would be the one that stays.
  ThreadPool in_order{1};
  Dispatcher dispatcher{shell, views, pool, &in_order};
  constexpr int kCalls = 200;
  std::vector<std::promise<void>> done(kCalls);
  std::mutex order_mutex;
  std::vector<int> finished;
  for (int i = 0; i < kCalls; ++i) {
    // The call's number serves as `x`, so the rectangle left at the end tells which call ran last.
    json placements = json::array({json{{"key", "chatgpt"}, {"x", i}, {"y", 0}, {"w", 400}, {"h", 300}}});
    dispatcher.dispatch("ai_place", json{{"placements", placements}}, kMainUi, [&, i](Answer) {
      {
        // If placements ever ran on several workers, their replies would write to `finished` at
        // the same time; the lock makes that show up as a wrong order instead of a data race.
        std::lock_guard lock(order_mutex);
        finished.push_back(i);
      }
      // Set after the number is stored, so once all 200 futures are ready, `finished` is complete
      // and can be read without the lock.
      done[i].set_value();
    });
  }
  for (auto& call : done) call.get_future().wait();
  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i) expected[i] = i;
  EXPECT_EQ(finished, expected);
  // With 200 calls the last `x` is 199; any other value means that an earlier layout was applied
  // after it.
  EXPECT_EQ(views.remembered_rect("chatgpt").value().x, kCalls - 1);
}

}  // namespace
}  // namespace murmuro
