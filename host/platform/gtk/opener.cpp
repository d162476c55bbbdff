// Hands an address to the desktop's default handler. The core has already checked the scheme.
#include <gio/gio.h>

#include <memory>

#include "platform/gtk/app.hpp"

namespace murmuro::gtk {

namespace {

using Failed = std::function<void(std::string reason)>;

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Failed> failed(static_cast<Failed*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
  std::string reason = error && error->message ? error->message : "the desktop could not open it";
  g_clear_error(&error);
  (*failed)(std::move(reason));
}

}  // namespace

void launch_default_handler(const std::string& url, Failed failed) {
  // No handler for the scheme, or one that cannot be started, comes back here, so the user is
  // told instead of seeing nothing happen.
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launched, new Failed(std::move(failed)));
}

}  // namespace murmuro::gtk
