#include <cstdio>
#include <memory>

#include "core/config.hpp"
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

struct RunState {
  const Resources* resources;
  const TestHooks* hooks;
  bool software_gl;
  std::unique_ptr<App> app;
  std::string failure;
};

/// The title of the window that says why the program could not start.
constexpr const char* kFailureTitle = "Murmuro could not start";

gboolean on_failure_key(GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer window) {
  if (key != GDK_KEY_Escape) return FALSE;
  gtk_window_destroy(GTK_WINDOW(window));
  return TRUE;
}

// A start that fails is told in a window of its own, in plain words, not only on standard error
// (which a program started from the desktop has nowhere to show). The program ends, with the
// failure's status, once the user closes it.
void fail(RunState& run, GtkApplication* application, const std::string& why) {
  run.failure = why;
  std::fprintf(stderr, "error while running %s: %s\n", std::string(config::kProductName).c_str(), why.c_str());
  // A main window made before the failure goes first: it holds no page that works.
  if (run.app && run.app->window()) gtk_window_destroy(run.app->window());
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), kFailureTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 460, -1);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 24);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  GtkWidget* heading = gtk_label_new(kFailureTitle);
  gtk_widget_add_css_class(heading, "title-2");
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  GtkWidget* reason = gtk_label_new(why.c_str());
  gtk_label_set_wrap(GTK_LABEL(reason), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(reason), 60);
  gtk_label_set_xalign(GTK_LABEL(reason), 0);
  GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_window_destroy), window);
  gtk_box_append(GTK_BOX(box), heading);
  gtk_box_append(GTK_BOX(box), reason);
  gtk_box_append(GTK_BOX(box), close);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_set_default_widget(GTK_WINDOW(window), close);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_failure_key), window);
  gtk_widget_add_controller(window, keys);
  // The application ends with its last window.
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(close);
}

void on_activate(GtkApplication* application, gpointer data) {
  auto& run = *static_cast<RunState*>(data);
  // A second start of the program reaches the running one over the session bus; it only
  // brings the window forward.
  if (run.app) {
    if (run.app->window()) gtk_window_present(run.app->window());
    return;
  }
  run.app = std::make_unique<App>(application, *run.resources, *run.hooks, run.software_gl);
  Status started = run.app->start();
  if (!started.ok()) {
    fail(run, application, started.error());
    return;
  }
  if (run.hooks->on_started) run.hooks->on_started(*run.app);
}

void on_shutdown(GApplication*, gpointer data) {
  auto& run = *static_cast<RunState*>(data);
  if (run.app) run.app->shut_down();
}

}  // namespace

int run(int argc, char** argv, const Resources& resources, const TestHooks& hooks) {
  const std::string prefix = std::string("error while running ") + std::string(config::kProductName) + ": ";
  // X11 docks match a window to its launcher entry by WM_CLASS, which GTK takes from the program
  // name: name it after the identifier, which is also the entry's StartupWMClass.
  g_set_prgname(std::string(config::kIdentifier).c_str());
  if (!gtk_init_check()) {
    std::fprintf(stderr, "%sno display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset or unreachable)\n",
                 prefix.c_str());
    return 1;
  }
  // GL drawn by the CPU costs memory in every process that draws (the window and each web
  // process) for no speed, so the window is then drawn with cairo and the views without
  // compositing. GTK takes a renderer named on the display (as its inspector names its own)
  // before GSK_RENDERER, so it is named there only when the user chose none; writing the
  // variable instead would race threads that read the environment.
  bool software_gl = display_gl_is_software();
  if (software_gl && !g_getenv("GSK_RENDERER")) {
    g_object_set_data_full(G_OBJECT(gdk_display_get_default()), "gsk-renderer", g_strdup("cairo"), g_free);
  }
  RunState state{&resources, &hooks, software_gl, nullptr, ""};
  // The test launcher runs many copies side by side, so only the shipped program is unique.
  GApplicationFlags flags = hooks.on_started ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  auto application = GPtr<GtkApplication>::adopt(gtk_application_new(std::string(config::kIdentifier).c_str(), flags));
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &state);
  g_signal_connect(application.get(), "shutdown", G_CALLBACK(on_shutdown), &state);
  // The program takes no options of its own, so GTK sees only the program name.
  int status = g_application_run(G_APPLICATION(application.get()), argc > 0 ? 1 : 0, argv);
  if (state.app) state.app->shut_down();
  // The window and its views go before the application that holds them.
  state.app.reset();
  application = {};
  // The failure was told when it happened, on standard error and in its window.
  if (!state.failure.empty()) return 1;
  return status;
}

}  // namespace murmuro::gtk
