#include "platform/gtk/app.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

#include "core/config.hpp"
#include "core/library/library_store.hpp"

namespace murmuro::gtk {
namespace {

constexpr std::size_t kWorkerThreads = 4;

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

gboolean run_posted(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

Error no_view(const std::string& label) { return Error{"no web view labelled " + label}; }

}  // namespace

App::App(GtkApplication* application, const Resources& resources, const TestHooks& hooks, bool software_gl)
    : application_(application),
      resources_(resources),
      hooks_(hooks),
      software_gl_(software_gl),
      dispatcher_(*this, views_, pool_, &in_order_pool_),
      pool_(kWorkerThreads),
      in_order_pool_(1) {}

App::~App() {
  shut_down();
  if (last_press_) gdk_event_unref(last_press_);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (instance_lock_ >= 0) close(instance_lock_);
}

void App::shut_down() { ending_ = true; }

void App::post_to_ui(std::function<void()> f) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(f)),
                             free_posted);
}

bool App::run_on_ui(std::function<void()> f) {
  if (on_ui_thread()) {
    f();
    return true;
  }
  if (ending_) return false;
  // The task refers to the caller's locals, so it may run only while the caller still waits:
  // a caller that gives up (the application is ending) marks it abandoned under the lock, and
  // a task already running holds the lock until it is done.
  struct Handoff {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
  };
  auto handoff = std::make_shared<Handoff>();
  post_to_ui([f = std::move(f), handoff]() {
    std::lock_guard lock(handoff->mutex);
    if (handoff->abandoned) return;
    f();
    handoff->done = true;
    handoff->finished.notify_all();
  });
  std::unique_lock lock(handoff->mutex);
  // Waits in slices so that a worker never hangs on a UI thread that has stopped turning.
  while (!handoff->done) {
    handoff->finished.wait_for(lock, std::chrono::milliseconds(100));
    if (!handoff->done && ending_) {
      handoff->abandoned = true;
      return false;
    }
  }
  return true;
}

void App::on_window_destroy(GtkWidget*, gpointer self) {
  auto* app = static_cast<App*>(self);
  // GLib still runs the queued tasks once the loop has ended, after the window and its views
  // are freed; from here on they report the window missing, and workers stop waiting.
  app->shut_down();
  app->window_ = nullptr;
  app->overlay_ = nullptr;
  app->controls_start_ = nullptr;
  app->controls_end_ = nullptr;
  app->toasts_ = nullptr;
  app->main_view_ = nullptr;
  app->ai_views_.clear();
}

gboolean App::on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
  auto* app = static_cast<App*>(self);
  for (auto& [label, ai] : app->ai_views_) {
    if (ai.dialog == widget) {
      // A site's dialog sits over its own view, as wide as fits up to its natural width.
      constexpr int kMargin = 16;
      constexpr int kTop = 32;
      int natural_width = 0;
      gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_width, nullptr, nullptr);
      const int room = std::max(1, to_pixels(ai.rect.w) - 2 * kMargin);
      allocation->width = std::min(natural_width, room);
      int natural_height = 0;
      gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, allocation->width, nullptr, &natural_height, nullptr,
                         nullptr);
      allocation->height = std::min(natural_height, std::max(1, to_pixels(ai.rect.h) - kTop));
      allocation->x = to_pixels(ai.rect.x) + (to_pixels(ai.rect.w) - allocation->width) / 2;
      allocation->y = to_pixels(ai.rect.y) + kTop;
      return TRUE;
    }
    if (GTK_WIDGET(ai.view) != widget) continue;
    // Rectangles arrive in the main UI's CSS pixels, which are GTK's logical pixels.
    allocation->x = to_pixels(ai.rect.x);
    allocation->y = to_pixels(ai.rect.y);
    allocation->width = std::max(1, to_pixels(ai.rect.w));
    allocation->height = std::max(1, to_pixels(ai.rect.h));
    return TRUE;
  }
  return FALSE;
}

Status App::start() {
  auto data = user_data_dir();
  if (!data.ok()) return Error{data.error()};
  // The AI views' session keeps its cookies and caches here, so it must exist before them.
  if (Status made = make_private_dir(data.value()); !made) {
    return Error{"Murmuro cannot make its data folder " + data.value().string() + ": " + made.error() + "."};
  }
  // A second copy normally reaches this one over the session bus and only brings the window
  // forward. Without a bus both would run, and two processes must never write one library.
  auto lock = lock_data_dir(data.value());
  if (!lock.ok()) return Error{lock.error()};
  instance_lock_ = lock.value();
  // The library is read while the window and the main UI come up; the page's first load takes it.
  run_in_background([dir = data.value()] { library::read_ahead(dir); });

  window_ = GTK_WINDOW(gtk_application_window_new(application_));
  if (!window_) return Error{"cannot create the main window"};
  gtk_window_set_title(window_, std::string(config::kProductName).c_str());
  // The icon the desktop's theme has under the identifier (installed with the program).
  gtk_window_set_default_icon_name(std::string(config::kIdentifier).c_str());
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
  g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  // The window's default size would count the header bar and the frame GTK draws around it, so
  // the client area is sized instead: the overlay asks for the opening size until the window is
  // first shown, and from then on only for the minimum client size.
  gtk_widget_set_size_request(GTK_WIDGET(overlay_), config::kWindowWidth, config::kWindowHeight);
  g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer overlay) {
                     // The idle call holds a reference, so a window closed before it runs is safe.
                     g_idle_add_once(
                         [](gpointer overlay) {
                           gtk_widget_set_size_request(GTK_WIDGET(overlay), config::kWindowMinWidth,
                                                       config::kWindowMinHeight);
                           g_object_unref(overlay);
                         },
                         g_object_ref(overlay));
                   }),
                   overlay_);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
  gtk_window_set_child(window_, make_title_bar(GTK_WIDGET(overlay_)));

  register_app_scheme(*this);
  install_main_frame_refusals(*this);

  // The main UI needs nothing stored between runs, so its view has a session of its own that
  // keeps nothing on disk and shares nothing with the AI sites.
  GPtr<WebKitNetworkSession> main_session = GPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  GPtr<WebKitSettings> settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
  // The main UI writes the clipboard after asynchronous work as well, when there is no user
  // gesture any more; only this view gets the right.
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  paint_without_gl_if_software(settings.get());
  main_view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", main_session.get(), "settings", settings.get(), nullptr));
  if (!main_view_) return Error{"cannot create the main UI web view"};
  gtk_widget_set_hexpand(GTK_WIDGET(main_view_), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(main_view_), TRUE);
  gtk_overlay_set_child(overlay_, GTK_WIDGET(main_view_));
  attach_main_view_policy(*this, main_view_);
  attach_dialogs(*this, main_view_);
  attach_command_channel(*this, webkit_web_view_get_user_content_manager(main_view_), std::string(config::kMainLabel),
                         nullptr);
  attach_shortcuts(*this);
  watch_presses(main_view_);
  follow_desktop_color_scheme();

  // Every AI view shares one persistent session under the data directory, so a sign-in
  // survives a restart.
  std::string web_data = (data.value() / "web-data").string();
  std::string web_cache = (data.value() / "web-cache").string();
  ai_session_ = GPtr<WebKitNetworkSession>::adopt(webkit_network_session_new(web_data.c_str(), web_cache.c_str()));
  std::string cookies = (data.value() / "web-data" / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(ai_session_.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  if (hooks_.proxy_url) {
    GOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> proxy(
        webkit_network_proxy_settings_new(hooks_.proxy_url->c_str(), nullptr));
    webkit_network_session_set_proxy_settings(ai_session_.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy.get());
  }
  for (const auto& [host, pem] : hooks_.trusted_certificates) {
    GErrorPtr error;
    GPtr<GTlsCertificate> certificate =
        GPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(pem.c_str(), error.out()));
    if (!certificate) return Error{std::string("cannot read test certificate: ") + error.message()};
    webkit_network_session_allow_tls_certificate_for_host(ai_session_.get(), certificate.get(), host.c_str());
  }

  GOwned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new_for_world(resources_.capture_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kCaptureWorld, nullptr, nullptr));
  if (!script) return Error{"cannot prepare the capture script"};

  gtk_window_present(window_);
  webkit_web_view_load_uri(main_view_, std::string(config::kMainPage).c_str());
  capture_script_holder_ = std::move(script);
  return {};
}

AiView* App::find_ai_view(WebKitWebView* view) {
  for (auto& [label, ai] : ai_views_) {
    if (ai.view == view) return &ai;
  }
  return nullptr;
}

bool App::has_main_window() {
  bool present = false;
  run_on_ui([&] { present = window_ != nullptr && main_view_ != nullptr; });
  return present;
}

bool App::has_view(const std::string& label) {
  bool present = false;
  run_on_ui([&] { present = (label == config::kMainLabel && main_view_) || ai_views_.count(label) > 0; });
  return present;
}

void App::paint_without_gl_if_software(WebKitSettings* settings) const {
  // Software GL keeps each composited page's layers and GL state in its own web process (about
  // 55 MiB a view, 100 MiB for the main UI) and scrolls no faster than painting on the CPU.
  if (!software_gl_) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void add_display_css(const char* css) {
  GPtr<GtkCssProvider> provider = GPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Status App::create_view(const ViewSpec& wanted) {
  Status status = Error{std::string(kClosing)};
  run_on_ui([&] { status = create_view_on_ui(wanted); });
  return status;
}

Status App::create_view_on_ui(const ViewSpec& wanted) {
  if (!window_) return Error{"main window missing"};
  if (ai_views_.count(wanted.label) || wanted.label == config::kMainLabel) {
    return Error{"a web view labelled " + wanted.label + " already exists"};
  }
  // Each AI view has a content manager of its own, so a bridge message tells by its manager
  // which view sent it.
  GPtr<WebKitUserContentManager> manager = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_add_script(manager.get(), capture_script_holder_.get());
  attach_command_channel(*this, manager.get(), wanted.label, kCaptureWorld);

  GPtr<WebKitSettings> settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
  paint_without_gl_if_software(settings.get());
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", ai_session_.get(), "user-content-manager",
                                   manager.get(), "settings", settings.get(), nullptr));
  if (!view) return Error{"cannot create a web view"};
  AiView& ai = ai_views_[wanted.label];
  ai.label = wanted.label;
  ai.ai_id = wanted.ai_id;
  ai.view = view;
  ai.rect = wanted.rect;
  ai.visible = wanted.visible;
  show_if_drawn(ai);
  attach_first_draw_hook(*this, ai);
  attach_ai_view_hooks(*this, ai);
  attach_load_error_hooks(*this, ai);
  attach_dialogs(*this, view);
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(view));
  // Before the first page, so a zoomed site never draws at its own size first.
  webkit_web_view_set_zoom_level(view, wanted.zoom);
  webkit_web_view_load_uri(view, wanted.start_url.c_str());
  return {};
}

Status App::with_ai_view(const std::string& label, const std::function<void(AiView&)>& change) {
  Status status = no_view(label);
  run_on_ui([&] {
    auto found = ai_views_.find(label);
    if (found == ai_views_.end()) return;
    change(found->second);
    status = {};
  });
  return status;
}

Status App::navigate(const std::string& label, const std::string& url) {
  return with_ai_view(label, [&](AiView& ai) {
    // The engine can lose both loads when a view's first load is replaced while its connection is
    // being set up (the view is left with no page and no load), so an address asked for before
    // then waits for the first load to commit or end (see first_draw.cpp); the newest one wins.
    if (!ai.drawn) {
      ai.next_url = url;
      return;
    }
    webkit_web_view_load_uri(ai.view, url.c_str());
  });
}

Status App::place(const std::string& label, const Rect& rect, bool visible) {
  return with_ai_view(label, [&](AiView& ai) {
    ai.rect = rect;
    ai.visible = visible;
    show_if_drawn(ai);
    // A site's dialog shows and hides with its view.
    if (ai.dialog) gtk_widget_set_visible(ai.dialog, visible);
    gtk_widget_queue_allocate(GTK_WIDGET(overlay_));
  });
}

Status App::hide(const std::string& label) {
  return with_ai_view(label, [&](AiView& ai) {
    ai.visible = false;
    // A hidden widget takes no input, so clicks reach the main UI beneath it.
    gtk_widget_set_visible(GTK_WIDGET(ai.view), FALSE);
    if (ai.dialog) gtk_widget_set_visible(ai.dialog, FALSE);
  });
}

Status App::destroy_view(const std::string& label) {
  return with_ai_view(label, [&](AiView& ai) {
    WebKitWebView* view = ai.view;
    // A site dialog still open goes with its view (answered as cancelled), and so do the view's
    // pop-ups, which share its web process and could not report back to it any more.
    set_view_dialog(ai, nullptr);
    close_popups_of(ai);
    // Nothing of the view may reach the app once it has gone (ending its process fails its load).
    detach_load_error_hooks(ai);
    ai_views_.erase(label);
    g_signal_handlers_disconnect_by_data(view, this);
    // The engine would keep a process whose last page has closed in its cache for a later page of
    // the same site, holding all its memory; the view's process is its own, so it is ended here.
    webkit_web_view_terminate_web_process(view);
    // The overlay holds the only reference, so taking the view out finalises it.
    if (overlay_) gtk_overlay_remove_overlay(overlay_, GTK_WIDGET(view));
  });
}

void App::set_view_dialog(AiView& ai, GtkWidget* dialog) {
  if (ai.dialog && overlay_) gtk_overlay_remove_overlay(overlay_, ai.dialog);
  ai.dialog = dialog;
  if (!dialog || !overlay_) return;
  gtk_widget_set_visible(dialog, ai.visible);
  // Added after every view, so it is drawn above them; it takes input only where it is drawn.
  gtk_overlay_add_overlay(overlay_, dialog);
}

std::optional<std::string> App::current_url(const std::string& label) {
  std::optional<std::string> url;
  run_on_ui([&] {
    WebKitWebView* view = nullptr;
    if (label == config::kMainLabel) {
      view = main_view_;
    } else if (auto found = ai_views_.find(label); found != ai_views_.end()) {
      view = found->second.view;
    }
    if (!view) return;
    if (const char* uri = webkit_web_view_get_uri(view)) url = uri;
  });
  return url;
}

Status App::eval(const std::string& label, const std::string& js) {
  return with_ai_view(label, [&](AiView& ai) {
    // The main UI's scripts for an AI view talk to the capture script, so they run in its world.
    webkit_web_view_evaluate_javascript(ai.view, js.c_str(), static_cast<gssize>(js.size()), kCaptureWorld, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

Status App::emit(const std::string& event, const nlohmann::json& payload) {
  std::string script = protocol::event_script(event, payload);
  Status status = Error{"main window missing"};
  run_on_ui([&] {
    if (!main_view_) return;
    webkit_web_view_evaluate_javascript(main_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    status = {};
  });
  return status;
}

void App::open_uri(const std::string& url, std::function<void(std::string reason)> failed) {
  post_to_ui([url, failed = std::move(failed)]() mutable { launch_default_handler(url, std::move(failed)); });
}

Status App::set_zoom(const std::string& label, double level) {
  return with_ai_view(label, [&](AiView& ai) { webkit_web_view_set_zoom_level(ai.view, level); });
}

namespace {

using ClearResult = std::shared_ptr<std::promise<Status>>;

void on_site_data_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearResult> done(static_cast<ClearResult*>(data));
  GErrorPtr error;
  if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, error.out())) {
    (*done)->set_value(Status{});
  } else {
    (*done)->set_value(Error{error ? error.message() : "the site data could not be cleared"});
  }
}

}  // namespace

Status App::clear_site_data() {
  auto done = std::make_shared<std::promise<Status>>();
  std::future<Status> cleared = done->get_future();
  Status started = Error{std::string(kClosing)};
  run_on_ui([&] {
    if (!ai_session_) {
      started = Error{"main window missing"};
      return;
    }
    // Everything the sites keep: cookies (the sign-ins), caches, local and session storage,
    // IndexedDB, service workers and the rest, of every site and every age.
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(ai_session_.get());
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_site_data_cleared,
                                      new ClearResult(done));
    started = {};
  });
  if (!started) return started;
  if (!wait_unless_ending(cleared)) return Error{std::string(kClosing)};
  Status status = cleared.get();
  if (!status) return status;
  // A page already shown still holds its signed-in state in memory; it is loaded afresh.
  run_on_ui([&] {
    for (auto& [label, ai] : ai_views_) webkit_web_view_reload(ai.view);
  });
  return {};
}

Result<std::filesystem::path> App::data_dir() { return user_data_dir(); }

Result<std::filesystem::path> App::downloads_dir() { return user_downloads_dir(); }

}  // namespace murmuro::gtk
