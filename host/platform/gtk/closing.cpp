// Closing the main window. The engine does not run the main UI's unload handlers when its view
// is destroyed, so the save the page makes on unload would never happen and the last changes
// would be lost. The window therefore first asks the page to write what is still waiting, then
// closes; a page that does not answer in time does not keep the window open.
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

constexpr guint kCloseWaitMs = 10000;

// Shared by the script's completion and the time limit; whichever comes first closes.
struct Closing {
  App* app;
  int owners = 2;
  bool done = false;
  guint timer = 0;
};

void release(Closing* closing) {
  if (--closing->owners == 0) delete closing;
}

void finish(Closing* closing) {
  if (closing->done) return;
  closing->done = true;
  closing->app->close_window_now();
}

void on_settled(GObject* view, GAsyncResult* result, gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  GErrorPtr error;
  // The script's value is not needed, only that it has settled.
  (void)GPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  if (closing->timer) {
    g_source_remove(closing->timer);
    closing->timer = 0;
    release(closing);  // the timer will not run
  }
  finish(closing);
  release(closing);
}

gboolean on_time_limit(gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  closing->timer = 0;
  finish(closing);
  release(closing);
  return G_SOURCE_REMOVE;
}

}  // namespace

gboolean App::on_close_request(GtkWindow*, gpointer self) {
  auto* app = static_cast<App*>(self);
  if (app->close_allowed_ || !app->main_view_) return FALSE;
  if (app->closing_) return TRUE;  // already writing; a second click changes nothing
  app->closing_ = true;
  auto* closing = new Closing{app};
  closing->timer = g_timeout_add(kCloseWaitMs, on_time_limit, closing);
  webkit_web_view_call_async_javascript_function(app->main_view_, protocol::kBeforeCloseScript.data(),
                                                 static_cast<gssize>(protocol::kBeforeCloseScript.size()), nullptr,
                                                 nullptr, nullptr, nullptr, on_settled, closing);
  return TRUE;
}

void App::close_window_now() {
  close_allowed_ = true;
  if (window_) gtk_window_destroy(window_);
}

}  // namespace murmuro::gtk
