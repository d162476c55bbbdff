// An AI site that cannot be reached. The engine's own error page would show the raw error in
// the site's place, so a failed load is stopped here and named to the main UI in one plain
// line (`ai-unreachable`), which draws the app's own card over the stage instead. A load that
// gets no answer at all is given up after a while the same way.
#include <string>

#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

constexpr guint kNoAnswerSeconds = 20;

constexpr const char* kWatchKey = "murmuro-load-watch";

struct Watch {
  App* app;
  std::string ai_id;
  WebKitWebView* view;  // the watch lives and dies with it
  guint timer = 0;
};

void report(Watch& watch, const std::string& uri, const std::string& reason) {
  // The load ends as finished all the same; that must not read as the site having loaded.
  if (AiView* ai = watch.app->find_ai_view(watch.view)) ai->refused_load = true;
  (void)watch.app->emit("ai-unreachable", {{"key", watch.ai_id}, {"url", uri}, {"reason", reason}});
}

// One plain line for what went wrong; the engine's wording stays out of the app.
std::string reason_of(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return "The site's address could not be found. Check the internet connection.";
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return "The site's address could not be found. Check the internet connection.";
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT:
        return "The connection to the site was refused or cut off.";
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return "There is no network connection to the site.";
      case G_IO_ERROR_TIMED_OUT:
        return "The site did not answer in time.";
      default:
        break;
    }
  }
  if (error->domain == G_TLS_ERROR) return "The site's secure connection could not be checked.";
  return "The page could not be loaded.";
}

// Loads that end for reasons of their own (the user went elsewhere, the navigation rules
// refused it, a download) are not failures to reach the site.
bool is_interruption(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
         g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD);
}

void stop_timer(Watch& watch) {
  if (watch.timer) g_source_remove(watch.timer);
  watch.timer = 0;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& watch = *static_cast<Watch*>(data);
  stop_timer(watch);
  if (is_interruption(error)) return FALSE;
  report(watch, uri ? uri : "", reason_of(error));
  return TRUE;  // no engine error page
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  auto& watch = *static_cast<Watch*>(data);
  stop_timer(watch);
  report(watch, uri ? uri : "", "The site's security certificate could not be trusted.");
  return TRUE;
}

gboolean on_no_answer(gpointer data) {
  auto& watch = *static_cast<Watch*>(data);
  watch.timer = 0;
  const char* uri = webkit_web_view_get_uri(watch.view);
  std::string address = uri ? uri : "";
  // Reported first, so the load that stopping ends (as cancelled, which is not reported again)
  // sends no ai-loaded.
  report(watch, address, "The site did not answer for " + std::to_string(kNoAnswerSeconds) + " seconds.");
  webkit_web_view_stop_loading(watch.view);
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& watch = *static_cast<Watch*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    stop_timer(watch);
    watch.timer = g_timeout_add_seconds(kNoAnswerSeconds, on_no_answer, &watch);
  } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    // The site answered; whatever it draws now is its own page.
    stop_timer(watch);
  }
}

}  // namespace

void attach_load_error_hooks(App& app, AiView& ai) {
  auto* watch = new Watch{&app, ai.ai_id, ai.view};
  g_object_set_data_full(
      G_OBJECT(ai.view), kWatchKey, watch, +[](gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        stop_timer(*watch);
        delete watch;
      });
  g_signal_connect(ai.view, "load-failed", G_CALLBACK(on_load_failed), watch);
  g_signal_connect(ai.view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), watch);
  g_signal_connect(ai.view, "load-changed", G_CALLBACK(on_load_changed), watch);
}

void detach_load_error_hooks(AiView& ai) {
  auto* watch = static_cast<Watch*>(g_object_get_data(G_OBJECT(ai.view), kWatchKey));
  if (!watch) return;
  g_signal_handlers_disconnect_by_data(ai.view, watch);
  g_object_set_data(G_OBJECT(ai.view), kWatchKey, nullptr);  // stops its timer and frees it
}

}  // namespace murmuro::gtk
