// A Shell stand-in for unit tests: it keeps views in memory, records every call as one line of
// text, and fails any operation on demand.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shell.hpp"

namespace murmuro::testing {

// Operations that act on a view share one order: record the call, answer a planned failure, then
// look up and change the view. A failed call therefore still appears in calls but leaves views as
// they were. Tests set the public fields beforehand and inspect them afterwards. Those fields are
// reached without the lock, so no other thread may be using the shell at that moment.
class FakeShell : public Shell {
 public:
  struct View {
    std::string url;
    Rect rect;
    bool visible = true;
    double zoom = 1;
  };

  // The payload is kept here because the line in calls holds just the event's name.
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  bool main_window = true;
  std::map<std::string, View> views;
  // Holds failed attempts too, in the order they were made. File choices, window actions, toasts,
  // colour schemes and clearing of site data are not written here; they have their own lists or
  // counter.
  std::vector<std::string> calls;  // e.g. "create ai-claude https://claude.ai/new 240,48,800,600 hidden"
  // Holds emits that succeeded; a failed one is found in calls alone.
  std::vector<Event> events;
  // Holds each address passed to open_uri, including those whose opening is set to fail.
  std::vector<std::string> opened;
  // Operations ("create", "navigate", "place", "hide", "destroy", "eval", "emit", "open", "zoom") that
  // fail, each with the error text to answer.
  std::map<std::string, std::string> failing;
  // Labels whose current address cannot be read even though the view exists.
  std::set<std::string> unreadable;
  // Set it to nullopt to make data_dir answer an error; downloads_directory works the same way for
  // downloads_dir.
  std::optional<std::filesystem::path> data_directory =
      std::filesystem::path("/home/u/.local/share/app.murmuro.desktop");
  std::optional<std::filesystem::path> downloads_directory = std::filesystem::path("/home/u/Downloads");
  // What the folder chooser answers: a folder, or nothing as when the user cancels.
  std::optional<std::filesystem::path> chosen_folder;
  // What choose_file answers, and what it was asked.
  std::optional<std::filesystem::path> chosen_file;
  std::vector<FileRequest> file_requests;
  // Every look set_color_scheme was given, in order.
  std::vector<ColorScheme> color_schemes;
  // Every window_action, in order.
  std::vector<WindowAction> window_actions;
  // Every column show_toasts was given, in order.
  std::vector<ToastColumn> toast_columns;
  // What choose_save_file answers, and what it was asked.
  std::optional<std::filesystem::path> chosen_save;
  std::vector<SaveRequest> save_requests;

  bool has_main_window() override { return main_window; }

  bool has_view(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return views.count(label) > 0;
  }

  Status create_view(const ViewSpec& wanted) override {
    std::lock_guard lock(mutex_);
    // The zoom is added when it differs from 1, so tests that do not care about it can compare a
    // shorter line: a zoom of 1.25 ends the line with "hidden zoom 1.25".
    record("create " + wanted.label + " " + wanted.start_url + " " + rect_text(wanted.rect) +
           (wanted.visible ? " shown" : " hidden") + (wanted.zoom != 1 ? " zoom " + number(wanted.zoom) : ""));
    if (auto failure = failure_of("create")) return *failure;
    // A second view with the same label is refused and the first stays unchanged. A planned
    // failure takes precedence over this check.
    if (views.count(wanted.label)) return Error{"a web view labelled " + wanted.label + " already exists"};
    views[wanted.label] = View{wanted.start_url, wanted.rect, wanted.visible, wanted.zoom};
    return {};
  }

  Status navigate(const std::string& label, const std::string& url) override {
    return on_view("navigate " + label + " " + url, "navigate", label, [&](View& v) { v.url = url; });
  }
  Status place(const std::string& label, const Rect& rect, bool visible) override {
    return on_view("place " + label + " " + rect_text(rect) + (visible ? " shown" : " hidden"), "place", label,
                   [&](View& v) {
                     v.rect = rect;
                     v.visible = visible;
                   });
  }
  Status hide(const std::string& label) override {
    return on_view("hide " + label, "hide", label, [](View& v) { v.visible = false; });
  }
  Status destroy_view(const std::string& label) override {
    std::lock_guard lock(mutex_);
    record("destroy " + label);
    if (auto failure = failure_of("destroy")) return *failure;
    // erase returns the number of entries removed, so zero means that the label was unknown.
    if (!views.erase(label)) return Error{"no web view labelled " + label};
    return {};
  }
  Status eval(const std::string& label, const std::string& js) override {
    // The script is recorded but not run. The empty change still goes through on_view, so an
    // unknown label is an error here too.
    return on_view("eval " + label + " " + js, "eval", label, [](View&) {});
  }

  std::optional<std::string> current_url(const std::string& label) override {
    std::lock_guard lock(mutex_);
    auto found = views.find(label);
    // An unknown label and an unreadable address give the same answer. The query leaves no line in
    // calls.
    if (found == views.end() || unreadable.count(label)) return std::nullopt;
    return found->second.url;
  }

  Status emit(const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    record("emit " + event);
    if (auto failure = failure_of("emit")) return *failure;
    events.push_back({event, payload});
    return {};
  }

  void open_uri(const std::string& url, std::function<void(std::string reason)> failed) override {
    std::optional<Error> failure;
    {
      // The lock ends with this block. mutex_ is not recursive, so a callback that used the shell
      // again while it was held would deadlock. On success the callback is not called at all; on
      // failure it runs before open_uri returns.
      std::lock_guard lock(mutex_);
      record("open " + url);
      opened.push_back(url);
      failure = failure_of("open");
    }
    // Called outside the lock, as a platform reports from its own callback.
    if (failure) failed(failure->text);
  }

  Status set_zoom(const std::string& label, double level) override {
    return on_view("zoom " + label + " " + number(level), "zoom", label, [&](View& v) { v.zoom = level; });
  }

  Result<std::optional<std::filesystem::path>> choose_file(const FileRequest& request) override {
    // Neither file chooser consults failing: each stores the request and answers the preset path,
    // where nullopt stands for a cancelled dialog.
    file_requests.push_back(request);
    return chosen_file;
  }
  Result<std::optional<std::filesystem::path>> choose_save_file(const SaveRequest& request) override {
    save_requests.push_back(request);
    return chosen_save;
  }
  Status clear_site_data() override {
    // Counts attempts, not successes, because it goes up before the planned failure is looked up.
    ++site_data_cleared;
    if (auto failure = failing.find("clear_site_data"); failure != failing.end()) return Error{failure->second};
    return {};
  }
  int site_data_cleared = 0;
  Result<std::filesystem::path> data_dir() override {
    if (!data_directory) return Error{"no data directory"};
    return *data_directory;
  }
  Result<std::optional<std::filesystem::path>> choose_folder(const std::string& title) override {
    std::lock_guard lock(mutex_);
    record("choose folder " + title);
    // The key is "choose". A failing dialog is an error, whereas a cancelled one is a successful
    // result holding nullopt.
    if (auto failure = failure_of("choose")) return *failure;
    return chosen_folder;
  }

  Result<WindowControls> window_controls() override { return WindowControls{0, 104}; }

  Status window_action(WindowAction action) override {
    std::lock_guard lock(mutex_);
    window_actions.push_back(action);
    // The action is stored before this check, so a failed one is listed as well. The key here is
    // "window"; show_toasts follows the same pattern with "toasts".
    if (auto failure = failure_of("window")) return *failure;
    return {};
  }

  Status show_toasts(const ToastColumn& column) override {
    std::lock_guard lock(mutex_);
    toast_columns.push_back(column);
    if (auto failure = failure_of("toasts")) return *failure;
    return {};
  }

  void set_color_scheme(ColorScheme scheme) override {
    std::lock_guard lock(mutex_);
    color_schemes.push_back(scheme);
  }

  Result<std::filesystem::path> downloads_dir() override {
    if (!downloads_directory) return Error{"no Downloads folder"};
    return *downloads_directory;
  }

  /// Adds an existing view directly, without recording a call.
  void add_view(const std::string& label, std::string url, Rect rect = {240, 48, 800, 600}, bool visible = false) {
    // Replaces a view that already has this label, where create_view would refuse it. It takes no
    // lock, so use it while setting up a test.
    views[label] = View{std::move(url), rect, visible};
  }

  static std::string rect_text(const Rect& r) {
    return number(r.x) + "," + number(r.y) + "," + number(r.w) + "," + number(r.h);
  }

 private:
  // record and failure_of expect the caller to hold this already; locking it again inside them
  // would deadlock.
  std::mutex mutex_;

  // Gives numbers a short, stable form for comparing call lines. to_string writes six decimals:
  // 1.250000 loses its zeros and becomes 1.25. 800.000000 is cut back to "800." and then loses the
  // dot; the dot is what protects the zeros of 800 itself.
  static std::string number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }

  void record(std::string call) { calls.push_back(std::move(call)); }

  std::optional<Error> failure_of(const std::string& operation) const {
    auto found = failing.find(operation);
    if (found == failing.end()) return std::nullopt;
    return Error{found->second};
  }

  // change runs under the lock and with a view that is known to exist. It must not call back into
  // the shell.
  template <class Change>
  Status on_view(std::string call, const std::string& operation, const std::string& label, Change change) {
    std::lock_guard lock(mutex_);
    record(std::move(call));
    if (auto failure = failure_of(operation)) return *failure;
    auto found = views.find(label);
    if (found == views.end()) return Error{"no web view labelled " + label};
    change(found->second);
    return {};
  }
};

}  // namespace murmuro::testing
