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

void fail(RunState& run, GApplication* application, const std::string& why) {
  run.failure = why;
  g_application_quit(application);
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
    fail(run, G_APPLICATION(application), started.error());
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
  if (!state.failure.empty()) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), state.failure.c_str());
    return 1;
  }
  return status;
}

}  // namespace murmuro::gtk
