// Runs Murmuro on GTK 4 and WebKitGTK 6.0: the one window, the main UI web view, the AI views,
// the app scheme with the page API, and the bridge channel.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmuro::gtk {

/// One main UI file as served.
struct WebFile {
  std::string mime;
  std::string bytes;
};

/// What the program carries inside itself.
struct Resources {
  /// The main UI file at an absolute path ("/index.html"), or nothing.
  std::function<std::optional<WebFile>(std::string_view path)> web_file;
  /// The joined capture script text.
  std::string capture_script;
};

class App;

/// Hooks used only by the test launcher; the shipped program passes none.
struct TestHooks {
  /// Routes the AI views' network session through this proxy ("http://127.0.0.1:PORT").
  std::optional<std::string> proxy_url;
  /// (host, PEM file) pairs whose certificate the AI views accept.
  std::vector<std::pair<std::string, std::string>> trusted_certificates;
  /// Called on the UI thread once the main window and the main UI view exist.
  std::function<void(App&)> on_started;
  /// Answers a confirm() dialog instead of asking the user.
  std::function<bool(const std::string& message)> answer_confirm;
  /// Answers the folder chooser instead of the user (nothing: cancelled); on the UI thread.
  std::function<std::optional<std::string>(const std::string& title)> answer_folder;
  /// Answers the host's own file chooser (offering files of these MIME types) with a path, or
  /// nothing to cancel it, instead of asking the user.
  std::function<std::optional<std::string>(const std::vector<std::string>& mime_types)> choose_file;
  /// Answers the save dialog (offering `name` in `folder`) with a path, or nothing to cancel it.
  std::function<std::optional<std::string>(const std::string& name, const std::string& folder)> choose_save;
  /// True when the next save dialog is the desktop's own after all, shown on the screen; asked
  /// on the thread that asks for the dialog.
  std::function<bool()> desktop_save_dialog;
};

/// Builds the application and runs its event loop; returns the process exit status. A start-up
/// failure is reported as "error while running Murmuro: <error>" on standard error.
int run(int argc, char** argv, const Resources& resources, const TestHooks& hooks = {});

}  // namespace murmuro::gtk
