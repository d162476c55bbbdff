// The GTK implementation of the core's Shell: owns the window, the main UI view and the AI views,
// and carries every web-view operation over to the UI thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "core/commands.hpp"
#include "core/navigation.hpp"
#include "core/page_protocol.hpp"
#include "core/shell.hpp"
#include "core/thread_pool.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_app.hpp"

namespace murmuro::gtk {

/// The name of the script world that holds the capture script and the bridge channel. Scripts of
/// the sites run in the page's main world and can reach neither.
inline constexpr const char* kCaptureWorld = protocol::kCaptureWorld.data();
/// The name of the command channel's script message handler (window.webkit.messageHandlers.murmuro).
inline constexpr const char* kCommandHandler = protocol::kCommandHandler.data();
/// What a cross-thread call answers once the application is ending.
inline constexpr std::string_view kClosing = "the application is closing";

/// Placements are any JSON numbers; far-off values are pinned to a range GTK can lay out rather
/// than overflowing the conversion.
inline int to_pixels(double value) {
  constexpr double kLimit = 1 << 20;
  if (!(value > -kLimit)) return static_cast<int>(-kLimit);
  if (!(value < kLimit)) return static_cast<int>(kLimit);
  return static_cast<int>(std::lround(value));
}

struct AiView {
  std::string label;
  std::string ai_id;
  WebKitWebView* view = nullptr;  // owned by the overlay
  Rect rect;
  bool visible = true;          // wanted on screen; shown once the site has drawn (see first_draw.cpp)
  bool drawn = false;           // the first load has committed or ended
  std::string next_url;         // asked for before the first load committed or ended; loaded then
  bool refused_load = false;    // the current load was refused by the navigation rule, failed or was given up
  bool user_gesture = false;    // the last navigation asked about followed a user gesture
  GtkWidget* dialog = nullptr;  // the site's alert, confirm or prompt, drawn over this view only
  std::string dialog_title;     // "<host> says"
  std::string dialog_message;
};

class App final : public Shell {
 public:
  /// `software_gl`: the display's GL is drawn by the CPU, so the views paint without it.
  App(GtkApplication* application, const Resources& resources, const TestHooks& hooks, bool software_gl);
  ~App() override;

  /// Creates window main and the main UI view; UI thread only. Error text on failure.
  Status start();

  // Shell
  bool has_main_window() override;
  bool has_view(const std::string& label) override;
  Status create_view(const ViewSpec& wanted) override;
  Status navigate(const std::string& label, const std::string& url) override;
  Status place(const std::string& label, const Rect& rect, bool visible) override;
  Status hide(const std::string& label) override;
  Status destroy_view(const std::string& label) override;
  std::optional<std::string> current_url(const std::string& label) override;
  Status eval(const std::string& label, const std::string& js) override;
  Status emit(const std::string& event, const nlohmann::json& payload) override;
  void open_uri(const std::string& url, std::function<void(std::string reason)> failed) override;
  Status set_zoom(const std::string& label, double level) override;
  Result<std::optional<std::filesystem::path>> choose_file(const FileRequest& request) override;
  Result<std::optional<std::filesystem::path>> choose_save_file(const SaveRequest& request) override;
  Status clear_site_data() override;
  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> downloads_dir() override;
  Result<std::optional<std::filesystem::path>> choose_folder(const std::string& title) override;
  void set_color_scheme(ColorScheme scheme) override;
  Result<WindowControls> window_controls() override;
  Status window_action(WindowAction action) override;
  Status show_toasts(const ToastColumn& column) override;

  /// Keeps the latest pointer press on the main UI, which a move or the window menu starts from.
  void note_press(GdkEvent* event);
  /// Sends the page the room the window's buttons take (UI thread only).
  void report_window_controls();

  // For the platform's own files (UI thread only).
  GtkWindow* window() const { return window_; }
  WebKitWebView* main_view() const { return main_view_; }
  const std::map<std::string, AiView>& ai_views() const { return ai_views_; }
  /// The column of toasts the window draws over the AI views (toasts.cpp).
  GtkWidget* toast_column() const { return toasts_; }
  AiView* find_ai_view(WebKitWebView* view);
  AiView* find_ai_view(const std::string& label) {
    auto found = ai_views_.find(label);
    return found == ai_views_.end() ? nullptr : &found->second;
  }
  const Resources& resources() const { return resources_; }
  const TestHooks& hooks() const { return hooks_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  /// Addresses refused if the main frame loads them (UI thread only).
  PendingRefusals& pending_refusals() { return pending_refusals_; }
  /// The current load of the AI view `label` was stopped by the navigation rule (UI thread only).
  /// Shows `dialog` over the AI view `ai` only, centred near its top edge, shown and hidden with
  /// the view; nullptr takes the current one away (UI thread only).
  void set_view_dialog(AiView& ai, GtkWidget* dialog);
  void mark_refused_load(const std::string& label) {
    if (AiView* ai = find_ai_view(label)) ai->refused_load = true;
  }
  /// Runs f on the UI thread and waits for it; runs it at once when already there. Returns
  /// false when the application is shutting down and f could not run.
  bool run_on_ui(std::function<void()> f);
  /// Queues f for the UI thread without waiting.
  void post_to_ui(std::function<void()> f);
  /// Runs f on the worker pool.
  void run_in_background(std::function<void()> f) { pool_.submit(std::move(f)); }
  /// Closes window main without asking the page first (the page has been asked, or did not
  /// answer in time).
  void close_window_now();
  /// Marks the application as ending: later cross-thread calls fail instead of waiting.
  void shut_down();

 private:
  Status create_view_on_ui(const ViewSpec& wanted);
  /// Waits in slices for `answer`, so a worker never hangs on an application that is ending;
  /// false when it ends first.
  template <typename T>
  bool wait_unless_ending(const std::future<T>& answer) const {
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (ending_) return false;
    }
    return true;
  }
  /// Asks for a place on the UI thread and waits for the answer: `test_answer` when the test
  /// launcher gave one, nothing when there is no window, else the chooser `make` builds over the
  /// window. `what` names the place in the refusal of one that is not on this computer
  /// (file_chooser.cpp).
  Result<std::optional<std::filesystem::path>> ask_chooser(std::string what,
                                                           std::function<std::optional<std::string>()> test_answer,
                                                           std::function<GtkFileChooserNative*()> make);
  /// Turns off accelerated compositing in `settings` when the display's GL is software.
  void paint_without_gl_if_software(WebKitSettings* settings) const;
  /// Runs `change` on the UI thread with the AI view `label`; fails when there is none.
  Status with_ai_view(const std::string& label, const std::function<void(AiView&)>& change);
  /// The window is going away: forget it and its views, so a task that is still queued for the UI
  /// thread finds no view instead of a freed one.
  static void on_window_destroy(GtkWidget* window, gpointer self);
  static gboolean on_close_request(GtkWindow* window, gpointer self);
  static gboolean on_child_position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  /// Takes GTK's title row away and puts the window's buttons over `content`'s top corners;
  /// answers the widget that holds both (title_bar.cpp).
  GtkWidget* make_title_bar(GtkWidget* content);
  /// Watches the presses on `view` without taking any (title_bar.cpp).
  void watch_presses(WebKitWebView* view);
  nlohmann::json window_controls_json() const;
  /// Adds the column of toasts drawn over the AI views to `frame` (toasts.cpp).
  void add_toast_column(GtkOverlay* frame);
  static gboolean on_toasts_position(GtkOverlay* frame, GtkWidget* widget, GdkRectangle* allocation, gpointer self);

  GtkApplication* application_;
  Resources resources_;
  TestHooks hooks_;
  bool software_gl_;
  AiViews views_{*this};   // the core's AI view manager, over this shell
  Dispatcher dispatcher_;  // its pools are declared last
  std::atomic<bool> ending_{false};

  int instance_lock_ = -1;       // held open while this process owns the data directory
  bool closing_ = false;         // the page is writing its last changes before the window closes
  bool close_allowed_ = false;   // the next close request closes at once
  GtkWindow* window_ = nullptr;  // owned by GTK once presented
  GtkOverlay* overlay_ = nullptr;
  GtkWidget* controls_start_ = nullptr;  // the window's buttons over the top bar's corners
  GtkWidget* controls_end_ = nullptr;
  GtkWidget* toasts_ = nullptr;  // the toasts over the AI views (toasts.cpp)
  double toasts_centre_x_ = 0;
  double toasts_bottom_ = 0;
  GdkEvent* last_press_ = nullptr;  // the latest press on the main UI, held
  WebKitWebView* main_view_ = nullptr;
  GPtr<WebKitNetworkSession> ai_session_;
  GOwned<WebKitUserScript, webkit_user_script_unref> capture_script_holder_;
  std::map<std::string, AiView> ai_views_;
  PendingRefusals pending_refusals_;
  // Declared last, so they are destroyed first: their workers finish and are joined while the
  // dispatcher, the state and everything else their tasks reach are still alive.
  ThreadPool pool_;
  ThreadPool in_order_pool_;
};

// Wiring that lives in the other files of this folder.
void register_app_scheme(App& app);
void attach_main_view_policy(App& app, WebKitWebView* view);
/// Whether the default display's GL renderer is a software rasterizer (false when there is no GL).
bool display_gl_is_software();
/// Styles the program's own widgets on the default display with `css`, over the theme (UI thread
/// only).
void add_display_css(const char* css);
void attach_ai_view_hooks(App& app, AiView& view);
/// Closes the windows of the pop-ups that `ai`'s view has opened (UI thread only).
void close_popups_of(const AiView& ai);
/// Points every web process at the extension that stops a main frame's refused request, and
/// listens for its reports; call before the first web view is made.
void install_main_frame_refusals(App& app);
/// True for the empty stand-in that a stopped main-frame request was sent to.
bool is_stopped_navigation(const char* uri);
/// Lets a navigation to `uri` of the view labelled `label` (an AI view or a pop-up) go on
/// although its rule refuses it for the main frame: the web process stops the request if it is
/// the main frame's, and `open_in_browser` is opened then.
void refuse_in_main_frame(App& app, const std::string& label, const std::string& uri,
                          std::optional<std::string> open_in_browser);

/// Opens the command channel for the view `label` in script world `world` (nullptr: the main world).
void attach_command_channel(App& app, WebKitUserContentManager* manager, const std::string& label, const char* world);
void attach_dialogs(App& app, WebKitWebView* view);
/// The window-level shortcuts and the main UI's context menu.
void attach_shortcuts(App& app);
/// Keeps an AI view off the screen until its first load commits, so the main UI's loading note
/// shows beneath it instead of a blank page.
void attach_first_draw_hook(App& app, AiView& ai);
/// Shows or hides the view's widget as wanted, never before the site has drawn.
void show_if_drawn(AiView& ai);
/// Reports an AI site that cannot be reached to the main UI instead of the engine's error page.
void attach_load_error_hooks(App& app, AiView& ai);
/// Takes those hooks off again, so a view being taken away reports nothing.
void detach_load_error_hooks(AiView& ai);
/// Mirrors the desktop's light-or-dark preference into GTK's prefer-dark setting, from which the
/// web views take `prefers-color-scheme`, and keeps following it.
void follow_desktop_color_scheme();
/// The app's own choice, over the desktop's preference until ColorScheme::desktop comes back.
void choose_color_scheme(ColorScheme scheme);
/// Answers the site dialog open over the AI view `label` as its OK (with `text` for a prompt) or
/// Cancel button does; false when there is none.
bool answer_site_dialog(App& app, const std::string& label, bool accept, const std::string& text);
/// The per-user data directory (not created).
Result<std::filesystem::path> user_data_dir();
/// Creates `dir` owner-only when it does not exist; the system's error text on failure.
Status make_private_dir(const std::filesystem::path& dir);
/// Takes the lock that lets one process at a time use the data directory `dir`; answers the
/// open descriptor that holds it (-1 for a read-only folder without a lock file, which nothing
/// can write), or the reason it cannot be had.
Result<int> lock_data_dir(const std::filesystem::path& dir);
Result<std::filesystem::path> user_downloads_dir();
/// Starts the desktop's default handler for `url`; `failed` hears the system's reason when it
/// cannot. UI thread only.
void launch_default_handler(const std::string& url, std::function<void(std::string reason)> failed);

}  // namespace murmuro::gtk
