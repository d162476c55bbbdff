// The test-only launcher: the shipped program's code with a control socket, a proxy for the AI
// views' network session and test certificates, for the end-to-end suite. It is never installed,
// and the shipped program has no such switches.
//
//   murmuro-test-launcher --control SOCKET [--proxy URL] [--trust HOST=PEM]...
//                         [--test-stream-give-up-ms MS]
//
// --test-stream-give-up-ms makes the capture script stop waiting for an answer being written
// after MS rather than a minute, so a test of that give-up takes seconds. It reaches the script as
// a line ahead of it in the capture world, which no site can reach.
//
// The socket takes one JSON request per line and answers one JSON line each, carrying the
// request's "id"; answers come as requests finish, so a slow script holds up no other request:
//   {"op":"eval","view":"main"|"ai-<id>","world":"page"|"capture","js":BODY}  BODY is an async
//       function body; answers {"ok":true,"value":...} or {"ok":false,"error":...}
//   {"op":"geometry"}   window (its place in its surface too), client area, main view and AI view
//       rectangles (with zoom levels and whether a load is under way), where the main view's
//       corner is in the window, the toasts the window draws over the AI views (each with its
//       text and buttons), maximized, and darkTheme (what GTK's own parts are drawn in)
//   {"op":"confirm","answer":BOOL}   how later confirm() dialogs are answered
//   {"op":"choose-file","path":PATH|null}   the next file chooser (the main view's or the
//       host's own) picks PATH (null: cancelled); answers the file choosers asked so far, each
//       {"mimeTypes":[...],"multiple":BOOL}
//   {"op":"choose-save","path":PATH|null}   the next save dialog saves to PATH (null: cancelled);
//       answers what the save dialogs asked so far offered ({name, folder})
//   {"op":"choose-save","desktop":true}   the next save dialog is the desktop's own, shown on the
//       screen (to be pictured, then answered with keys)
//   {"op":"window-size","w":W,"h":H}   asks for a window (unmaximized) of default size W x H, as a
//       user's drag of its edges would; what the frame GTK draws takes of it depends on the
//       window manager, so geometry tells what the window got
//   {"op":"choose-folder","path":PATH|null}   the next folder chooser picks PATH (null: cancelled);
//       answers the titles of the folder choosers asked so far
//   {"op":"clipboard"}   the text on the desktop's clipboard, or null when it holds none
//   {"op":"dialog","view":"ai-<id>","accept":BOOL,"text":STR}   answers the site dialog open
//       over that view as its OK (with the text, for a prompt) or Cancel button does
//   {"op":"quit"}   closes the window as a user does (the page writes its last changes first)
//   {"op":"focus","view":"main"|"ai-<id>"}   gives that view the keyboard focus
//   {"op":"painted"}   answers once the window has drawn two more frames, so what its views
//       drew before the request is on the screen
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/resources.hpp"
#include "platform/gtk/app.hpp"

using murmuro::gtk::App;
using nlohmann::json;

namespace {

// The answer a test set for the next dialog of one kind (a path, or nothing to cancel it), and
// what the dialogs of that kind asked so far. Set and read on the UI thread, taken by the dialog's
// hook, which for a save runs on the worker that asks for it: hence the lock.
class NextAnswer {
 public:
  // Sets the next answer from a control request's "path" (null or missing: cancel).
  void set(const json& request) {
    const json& path = request.contains("path") ? request["path"] : json(nullptr);
    std::lock_guard lock(mutex_);
    next_ = path.is_string() ? std::optional<std::string>(path.get<std::string>()) : std::nullopt;
  }
  // Records what a dialog asked and hands it the answer, which serves that dialog only.
  std::optional<std::string> take(json question) {
    std::lock_guard lock(mutex_);
    asked_.push_back(std::move(question));
    std::optional<std::string> path = std::move(next_);
    next_.reset();
    return path;
  }
  json asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> next_;
  json asked_ = json::array();
};

struct Launcher {
  std::string control_path;
  App* app = nullptr;
  bool confirm_answer = true;
  // File choosers (the main view's and the host's own) ask {mimeTypes, multiple}, folder
  // choosers their title, save dialogs {name, folder}.
  NextAnswer file;
  NextAnswer folder;
  NextAnswer save;
  // The next save dialog is the desktop's own rather than answered here (set on the UI thread,
  // taken on the worker that asks for the dialog).
  std::atomic<bool> desktop_save = false;
};

Launcher launcher;

struct Connection {
  GSocketConnection* connection;
  GDataInputStream* input;
  // The reading loop holds one reference and every request still being answered one more, so a
  // test that hangs up while a script runs leaves nothing pointing at a freed connection.
  int refs = 1;
};

void release(Connection* c) {
  if (--c->refs > 0) return;
  g_object_unref(c->input);
  g_object_unref(c->connection);
  delete c;
}

void write_line(Connection* c, const json& answer) {
  std::string line = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->connection));
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

// Where one request's answer goes: its connection and the id the answer carries. Requests are
// answered as they finish, not in the order they came, so a script that takes long (or never
// answers) holds up nothing else.
struct Reply {
  Connection* c;
  json id;
};

void answer(const Reply& reply, json body) {
  body["id"] = reply.id;
  write_line(reply.c, body);
}

// A request answered later takes a reference on its connection, given back once answered.
Reply hold(const Reply& reply) {
  ++reply.c->refs;
  return reply;
}

void answer_and_release(const Reply& reply, json body) {
  answer(reply, std::move(body));
  release(reply.c);
}

WebKitWebView* view_of(const std::string& label) {
  if (label == "main") return launcher.app->main_view();
  auto found = launcher.app->ai_views().find(label);
  return found == launcher.app->ai_views().end() ? nullptr : found->second.view;
}

struct EvalRequest {
  Reply reply;
  WebKitWebView* view;
  // Requests are numbered as they come, so a commit can name those sent before it.
  std::uint64_t serial;
  bool answered = false;
};

// The scripts not answered yet, each in its view, oldest first. The engine fails a script whose
// page is closed under it, but one that reaches a web process just as the view moves to another
// process may never be answered, so such a script is answered here with an error and the test
// asks the new page. After a view commits a new page, a script sent before the commit fails only
// once a script sent after it has answered from the new page: a page that answers before its
// successor does is never overruled, and an old page that can no longer answer holds up nothing
// beyond one round trip to the new one.
std::vector<EvalRequest*> running_evals;
std::uint64_t eval_serial = 0;

void answer_eval(EvalRequest* request, json body) {
  if (request->answered) return;
  request->answered = true;
  std::erase(running_evals, request);
  answer_and_release(request->reply, std::move(body));
}

void fail_replaced(WebKitWebView* view, std::uint64_t sent_up_to) {
  std::vector<EvalRequest*> replaced;
  for (EvalRequest* request : running_evals) {
    if (request->view == view && request->serial <= sent_up_to) replaced.push_back(request);
  }
  for (EvalRequest* request : replaced) {
    answer_eval(request, {{"ok", false}, {"error", "the page was replaced before the script answered"}});
  }
}

struct CommitBarrier {
  WebKitWebView* view;
  std::uint64_t sent_up_to;
};

void on_barrier_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* barrier = static_cast<CommitBarrier*>(data);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value) g_object_unref(value);
  fail_replaced(barrier->view, barrier->sent_up_to);
  g_object_unref(barrier->view);
  delete barrier;
}

void on_view_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const bool waiting = std::ranges::any_of(running_evals, [&](EvalRequest* r) { return r->view == view; });
  if (!waiting) return;
  // A barrier that is itself cut off by a later commit is covered by that commit's barrier.
  auto* barrier = new CommitBarrier{WEBKIT_WEB_VIEW(g_object_ref(view)), eval_serial};
  webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, on_barrier_done, barrier);
}

void on_view_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  fail_replaced(view, eval_serial);
}

void watch_page_changes(WebKitWebView* view) {
  static const char* const kWatched = "murmuro-test-eval-watch";
  if (g_object_get_data(G_OBJECT(view), kWatched)) return;
  g_object_set_data(G_OBJECT(view), kWatched, GINT_TO_POINTER(1));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_view_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_view_process_ended), nullptr);
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<EvalRequest*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    answer_eval(request, {{"ok", false}, {"error", error ? error->message : "script failed"}});
    if (error) g_error_free(error);
  } else {
    json body = nullptr;
    if (!jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text) body = json::parse(text, nullptr, false);
      g_free(text);
    }
    answer_eval(request, {{"ok", true}, {"value", body}});
    g_object_unref(value);
  }
  delete request;
}

void on_clipboard_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  GError* error = nullptr;
  char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
  if (text) {
    answer_and_release(*reply, {{"ok", true}, {"value", text}});
    g_free(text);
  } else if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
    answer_and_release(*reply, {{"ok", false}, {"error", error->message}});
  } else {
    // The clipboard is empty or holds no text.
    answer_and_release(*reply, {{"ok", true}, {"value", nullptr}});
  }
  if (error) g_error_free(error);
  delete reply;
}

struct PaintRequest {
  Reply reply;
  int ticks = 0;
};

// A tick callback keeps the window's frame clock running. Frame N's tick comes after frame N-1
// was painted, so the third tick means two whole frames were drawn since the request.
gboolean on_paint_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* request = static_cast<PaintRequest*>(data);
  if (++request->ticks < 3) return G_SOURCE_CONTINUE;
  answer_and_release(request->reply, {{"ok", true}, {"value", nullptr}});
  delete request;
  return G_SOURCE_REMOVE;
}

// Adds a widget's rectangle in the main view's coordinates to `into`.
void put_bounds(json& into, GtkWidget* widget) {
  graphene_rect_t box;
  const bool placed = gtk_widget_compute_bounds(widget, GTK_WIDGET(launcher.app->main_view()), &box);
  into["x"] = placed ? box.origin.x : 0;
  into["y"] = placed ? box.origin.y : 0;
  into["w"] = gtk_widget_get_width(widget);
  into["h"] = gtk_widget_get_height(widget);
}

json geometry() {
  json views = json::array();
  for (const auto& [label, ai] : launcher.app->ai_views()) {
    GtkWidget* widget = GTK_WIDGET(ai.view);
    graphene_rect_t bounds;
    bool placed = gtk_widget_compute_bounds(widget, GTK_WIDGET(launcher.app->main_view()), &bounds);
    views.push_back({{"label", label},
                     {"visible", gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget)},
                     {"x", placed ? bounds.origin.x : 0},
                     {"y", placed ? bounds.origin.y : 0},
                     {"w", gtk_widget_get_width(widget)},
                     {"h", gtk_widget_get_height(widget)},
                     {"zoom", webkit_web_view_get_zoom_level(ai.view)},
                     {"loading", webkit_web_view_is_loading(ai.view) != FALSE},
                     {"url", webkit_web_view_get_uri(ai.view) ? webkit_web_view_get_uri(ai.view) : ""}});
    if (ai.dialog) {
      graphene_rect_t box;
      bool shown = gtk_widget_compute_bounds(ai.dialog, GTK_WIDGET(launcher.app->main_view()), &box);
      views.back()["dialog"] = {{"title", ai.dialog_title},
                                {"message", ai.dialog_message},
                                {"visible", gtk_widget_get_visible(ai.dialog) && gtk_widget_get_mapped(ai.dialog)},
                                {"x", shown ? box.origin.x : 0},
                                {"y", shown ? box.origin.y : 0},
                                {"w", gtk_widget_get_width(ai.dialog)},
                                {"h", gtk_widget_get_height(ai.dialog)}};
    }
  }
  // The toasts the window draws over the views, in the main view's coordinates as the views are.
  json toasts = json::array();
  GtkWidget* column = launcher.app->toast_column();
  if (column && gtk_widget_get_visible(column) && gtk_widget_get_mapped(column)) {
    for (GtkWidget* card = gtk_widget_get_first_child(column); card; card = gtk_widget_get_next_sibling(card)) {
      json toast = {{"text", ""}, {"buttons", json::array()}};
      put_bounds(toast, card);
      for (GtkWidget* part = gtk_widget_get_first_child(card); part; part = gtk_widget_get_next_sibling(part)) {
        if (GTK_IS_LABEL(part)) {
          toast["text"] = gtk_label_get_text(GTK_LABEL(part));
        } else if (GTK_IS_BUTTON(part)) {
          const char* label = gtk_button_get_label(GTK_BUTTON(part));
          json button = {{"label", label ? label : ""}};
          put_bounds(button, part);
          toast["buttons"].push_back(button);
        }
      }
      toasts.push_back(toast);
    }
  }
  // Windows that would block input to the main window while they are open.
  int modal = 0;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    if (gtk_window_get_modal(window) && gtk_widget_get_visible(GTK_WIDGET(window))) ++modal;
    g_object_unref(window);
  }
  GtkWidget* main = GTK_WIDGET(launcher.app->main_view());
  GtkWidget* client = gtk_window_get_child(launcher.app->window());
  // The main view's corner in the X window, which is the window's surface: a test's pointer
  // clicks at a point of the main view's coordinates plus this.
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t corner = origin;
  if (!gtk_widget_compute_point(main, GTK_WIDGET(launcher.app->window()), &origin, &corner)) corner = origin;
  double surface_x = 0;
  double surface_y = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(launcher.app->window()), &surface_x, &surface_y);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return {{"window",
           {{"w", gtk_widget_get_width(GTK_WIDGET(launcher.app->window()))},
            {"h", gtk_widget_get_height(GTK_WIDGET(launcher.app->window()))},
            {"x", surface_x},
            {"y", surface_y}}},
          {"client", {{"w", gtk_widget_get_width(client)}, {"h", gtk_widget_get_height(client)}}},
          {"main",
           {{"w", gtk_widget_get_width(main)},
            {"h", gtk_widget_get_height(main)},
            {"x", corner.x + surface_x},
            {"y", corner.y + surface_y}}},
          {"scale", gtk_widget_get_scale_factor(main)},
          {"modalWindows", modal},
          {"maximized", gtk_window_is_maximized(launcher.app->window()) != FALSE},
          // What GTK draws the window's own parts and native dialogs in.
          {"darkTheme", dark != FALSE},
          {"views", views},
          {"toasts", toasts}};
}

// Answers one request, at once or (eval, clipboard, painted) once it is done; the next request
// is read meanwhile.
void handle(Connection* c, const std::string& line) {
  json request = json::parse(line, nullptr, false);
  std::string op = request.is_object() ? request.value("op", "") : "";
  const Reply reply{c, request.is_object() && request.contains("id") ? request["id"] : json(nullptr)};
  if (op == "eval") {
    WebKitWebView* view = view_of(request.value("view", "main"));
    if (!view) {
      answer(reply, {{"ok", false}, {"error", "no such view"}});
      return;
    }
    std::string js = request.value("js", "");
    std::string world = request.value("world", "page");
    watch_page_changes(view);
    auto* running = new EvalRequest{hold(reply), view, ++eval_serial};
    running_evals.push_back(running);
    webkit_web_view_call_async_javascript_function(view, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                                   world == "capture" ? murmuro::gtk::kCaptureWorld : nullptr, nullptr,
                                                   nullptr, on_eval_done, running);
    return;
  }
  if (op == "clipboard") {
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    gdk_clipboard_read_text_async(clipboard, nullptr, on_clipboard_read, new Reply(hold(reply)));
    return;
  }
  if (op == "painted") {
    GtkWindow* window = launcher.app->window();
    if (!window) {
      answer(reply, {{"ok", false}, {"error", "no window"}});
      return;
    }
    gtk_widget_queue_draw(GTK_WIDGET(window));
    gtk_widget_add_tick_callback(GTK_WIDGET(window), on_paint_tick, new PaintRequest{hold(reply)}, nullptr);
    return;
  }
  if (op == "geometry") {
    answer(reply, {{"ok", true}, {"value", geometry()}});
  } else if (op == "focus") {
    WebKitWebView* view = view_of(request.value("view", "main"));
    if (view) gtk_widget_grab_focus(GTK_WIDGET(view));
    answer(reply, view ? json{{"ok", true}, {"value", nullptr}} : json{{"ok", false}, {"error", "no such view"}});
  } else if (op == "confirm") {
    launcher.confirm_answer = request.value("answer", true);
    answer(reply, {{"ok", true}, {"value", nullptr}});
  } else if (op == "choose-save" && request.value("desktop", false)) {
    launcher.desktop_save = true;
    answer(reply, {{"ok", true}, {"value", launcher.save.asked()}});
  } else if (op == "choose-file" || op == "choose-save" || op == "choose-folder") {
    NextAnswer& chooser = op == "choose-file" ? launcher.file : op == "choose-save" ? launcher.save : launcher.folder;
    chooser.set(request);
    answer(reply, {{"ok", true}, {"value", chooser.asked()}});
  } else if (op == "window-size") {
    const int width = request.value("w", 0);
    const int height = request.value("h", 0);
    GtkWindow* window = launcher.app->window();
    if (!window || width <= 0 || height <= 0) {
      answer(reply, {{"ok", false}, {"error", window ? "w and h must be positive" : "no window"}});
    } else {
      // GTK 4 resizes a shown window to its new default size; a maximized one must let go first.
      gtk_window_unmaximize(window);
      gtk_window_set_default_size(window, width, height);
      answer(reply, {{"ok", true}, {"value", nullptr}});
    }
  } else if (op == "dialog") {
    const bool answered = murmuro::gtk::answer_site_dialog(*launcher.app, request.value("view", ""),
                                                           request.value("accept", true), request.value("text", ""));
    answer(reply, {{"ok", answered}, {"value", nullptr}});
  } else if (op == "quit") {
    answer(reply, {{"ok", true}, {"value", nullptr}});
    // Closes the window the way a user does, so the page's last changes are written first.
    if (GtkWindow* window = launcher.app->window()) {
      gtk_window_close(window);
    } else {
      g_application_quit(g_application_get_default());
    }
  } else {
    answer(reply, {{"ok", false}, {"error", "unknown op"}});
  }
}

void read_next(Connection* c);

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  if (!line) {
    release(c);
    return;
  }
  std::string text(line, length);
  g_free(line);
  read_next(c);
  handle(c, text);
}

void read_next(Connection* c) {
  g_data_input_stream_read_line_async(c->input, G_PRIORITY_DEFAULT, nullptr, on_line, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  auto* c = new Connection{G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr};
  c->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  read_next(c);
  return TRUE;
}

// The answer for the next file chooser, recorded with what it asked for.
std::optional<std::string> next_chosen_file(json mime_types, bool multiple) {
  return launcher.file.take({{"mimeTypes", std::move(mime_types)}, {"multiple", multiple}});
}

// The main view's file chooser and the host's own, answered from the control socket in place of
// the desktop's dialog, which a test cannot reach.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  json mime_types = json::array();
  if (const char* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *types; ++types) mime_types.push_back(*types);
  }
  std::optional<std::string> path =
      next_chosen_file(std::move(mime_types), webkit_file_chooser_request_get_select_multiple(request) != FALSE);
  if (path) {
    const char* files[] = {path->c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  return TRUE;
}

void start_control(App& app) {
  launcher.app = &app;
  g_signal_connect(app.main_view(), "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(launcher.control_path.c_str());
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "test launcher: cannot listen on %s: %s\n", launcher.control_path.c_str(), error->message);
    std::exit(2);
  }
  g_object_unref(address);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
  g_socket_service_start(service);
}

}  // namespace

int main(int argc, char** argv) {
  murmuro::gtk::TestHooks hooks;
  murmuro::gtk::Resources resources = murmuro::app::compiled_in_resources();
  hooks.choose_file = [](const std::vector<std::string>& mime_types) { return next_chosen_file(mime_types, false); };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "test launcher: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--control") {
      launcher.control_path = next();
    } else if (arg == "--proxy") {
      hooks.proxy_url = next();
    } else if (arg == "--test-stream-give-up-ms") {
      const std::string value = next();
      char* end = nullptr;
      const long ms = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || ms <= 0 || ms > 3600000) {
        std::fprintf(stderr, "test launcher: --test-stream-give-up-ms takes a number of milliseconds\n");
        return 2;
      }
      resources.capture_script =
          "var murmuroCaptureTestSettings = Object.freeze({streamGiveUpMs: " + std::to_string(ms) + "});\n" +
          resources.capture_script;
    } else if (arg == "--trust") {
      std::string pair = next();
      auto eq = pair.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "test launcher: --trust takes HOST=PEM\n");
        return 2;
      }
      hooks.trusted_certificates.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    } else {
      std::fprintf(stderr, "test launcher: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (launcher.control_path.empty()) {
    std::fprintf(stderr,
                 "usage: murmuro-test-launcher --control SOCKET [--proxy URL] [--trust HOST=PEM]... "
                 "[--test-stream-give-up-ms MS]\n");
    return 2;
  }
  hooks.on_started = start_control;
  hooks.answer_confirm = [](const std::string&) { return launcher.confirm_answer; };
  hooks.answer_folder = [](const std::string& title) { return launcher.folder.take(title); };
  hooks.desktop_save_dialog = [] { return launcher.desktop_save.exchange(false); };
  hooks.choose_save = [](const std::string& name, const std::string& folder) {
    return launcher.save.take({{"name", name}, {"folder", folder}});
  };
  char* program[] = {argv[0], nullptr};
  return murmuro::gtk::run(1, program, resources, hooks);
}
