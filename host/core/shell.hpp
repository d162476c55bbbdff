// The seam between the portable core and a desktop web-view platform. The core's command handlers
// talk only to this interface; the GTK build implements it in host/platform/gtk, a Windows build
// would implement it over WebView2.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace murmuro {

/// A rectangle in logical pixels of window main's client area (the main UI's CSS pixels).
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

/// What a new AI view is made of. The platform attaches the capture script and the navigation,
/// new-window and page-load hooks (bound to ai_id) itself.
struct ViewSpec {
  std::string label;      // "ai-" + ai_id
  std::string ai_id;      // the service the view belongs to
  std::string start_url;  // a serialised absolute address, already checked by the caller
  Rect rect;              // logical pixels
  bool visible = true;    // false: the view starts hidden and is never drawn before a show
  double zoom = 1;        // its zoom level from the first page on (1 is the page's own size)
};

/// What the user is asked to pick in the desktop's file chooser: one file to open.
struct FileRequest {
  std::string title;                    // the chooser's title
  std::string filter_name;              // the name of the kinds of file offered first
  std::vector<std::string> patterns;    // e.g. "*.zip"
  std::vector<std::string> mime_types;  // e.g. "application/zip"
};

/// The light-or-dark look of the window's own parts (title bar, dialogs, the pages'
/// prefers-color-scheme): the app's choice, or the desktop's preference.
enum class ColorScheme { desktop, dark, light };

/// The room the window's own buttons take in the corners of the main UI's top bar, in logical
/// pixels: at the start (left) and end (right) of it; 0 for a side without buttons.
struct WindowControls {
  double start = 0;
  double end = 0;
};

/// What the main UI's top bar asks of the window, as a title bar does: follow the pointer from the
/// press that is under way, maximize or restore, or show the window's menu.
enum class WindowAction { move, toggle_maximize, menu };

/// A toast the window draws over the AI views, which cover the main UI's own toasts. A press on
/// one of its buttons sends the main UI the event "toast-button" ({id, button: its index}).
struct Toast {
  double id = 0;
  std::string text;
  bool bad = false;                  // an error
  std::vector<std::string> buttons;  // labels, in order
};

/// The toasts over the AI views, newest last, in a column centred on `centre_x` whose foot is at
/// `bottom` (logical pixels of window main's client area); an empty list takes them away.
struct ToastColumn {
  std::vector<Toast> toasts;
  double centre_x = 0;
  double bottom = 0;
};

/// Where the user is asked to save a file in the desktop's save dialog.
struct SaveRequest {
  std::string title;             // the dialog's title
  std::string name;              // the file name offered
  std::filesystem::path folder;  // the folder the dialog starts in
};

/// Platform operations the core needs. Every method may be called from any thread: web-view
/// operations are carried out on the UI thread in the order they were posted, and the call
/// returns once they are done. Failures come back as the platform's own error text.
class Shell {
 public:
  virtual ~Shell() = default;

  virtual bool has_main_window() = 0;
  virtual bool has_view(const std::string& label) = 0;
  /// Adds a child web view of window main, shown or hidden and at the zoom level `wanted` says,
  /// and starts loading its start page. Fails when a view with the label exists.
  virtual Status create_view(const ViewSpec& wanted) = 0;
  /// Navigates as if the user had followed a link to url.
  virtual Status navigate(const std::string& label, const std::string& url) = 0;
  /// Puts the view at `rect` (the main window's coordinates) and shows or hides it, as one change.
  virtual Status place(const std::string& label, const Rect& rect, bool visible) = 0;
  virtual Status hide(const std::string& label) = 0;
  /// Takes the AI view away for good and lets its web process end (it keeps nothing of the view
  /// running); a later create_view with the label makes a new one. Fails when there is no such
  /// AI view.
  virtual Status destroy_view(const std::string& label) = 0;
  /// The view's current address, or nothing when there is no such view or it cannot be read.
  virtual std::optional<std::string> current_url(const std::string& label) = 0;
  /// Hands js to the view's top frame (in the capture script's world for AI views); the script's
  /// result is not awaited.
  virtual Status eval(const std::string& label, const std::string& js) = 0;
  /// Sets the view's zoom level (1 is the page's own size); the caller keeps it in range.
  virtual Status set_zoom(const std::string& label, double level) = 0;
  /// Sends an event with a JSON payload to the main UI (label main).
  virtual Status emit(const std::string& event, const nlohmann::json& payload) = 0;
  /// Passes an address to the desktop's default handler without waiting for it. When the desktop
  /// cannot open it (no handler, the handler failed to start), `failed` is called later, on any
  /// thread, with the system's reason. Callers filter the scheme first (see opener.hpp).
  virtual void open_uri(const std::string& url, std::function<void(std::string reason)> failed) = 0;
  /// Asks the user for a file in the desktop's file chooser over window main and waits for the
  /// answer: its path, or nothing when the user cancels. Never called on the UI thread.
  virtual Result<std::optional<std::filesystem::path>> choose_file(const FileRequest& request) = 0;
  /// Asks the user where to save a file in the desktop's save dialog over window main (which asks
  /// before replacing a file) and waits for the answer: the chosen path, or nothing when the user
  /// cancels. Never called on the UI thread.
  virtual Result<std::optional<std::filesystem::path>> choose_save_file(const SaveRequest& request) = 0;
  /// Forgets everything the AI sites stored in the AI views' session (sign-ins, caches, site
  /// storage) and waits until it is gone. The views stay; a site shown in one then starts
  /// signed out. Never called on the UI thread.
  virtual Status clear_site_data() = 0;
  /// The per-user data directory (not created here).
  virtual Result<std::filesystem::path> data_dir() = 0;
  /// The user's Downloads folder (not created here).
  virtual Result<std::filesystem::path> downloads_dir() = 0;
  /// Asks the user for a folder with the desktop's folder chooser, over window main, titled
  /// `title`, and waits for the answer: the chosen folder, or nothing when the user cancelled.
  /// Blocks the calling thread (a worker, never the UI thread) until then.
  virtual Result<std::optional<std::filesystem::path>> choose_folder(const std::string& title) = 0;
  /// Draws the window's native parts dark or light from now on, or as the desktop prefers (and
  /// follows its changes) with ColorScheme::desktop. Called on the UI thread.
  virtual void set_color_scheme(ColorScheme scheme) = 0;
  /// The room the window's buttons take over the main UI's top bar. The platform also sends the
  /// event "window-controls" ({start, end}) when it changes.
  virtual Result<WindowControls> window_controls() = 0;
  /// Does what a title bar does on a press, a double click or a right click.
  virtual Status window_action(WindowAction action) = 0;
  /// Draws `column` over the AI views in place of the toasts drawn before. Called on the UI thread.
  virtual Status show_toasts(const ToastColumn& column) = 0;
};

}  // namespace murmuro
