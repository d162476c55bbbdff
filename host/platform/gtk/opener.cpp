// Hands an address to the desktop's default handler. The core has already checked the scheme.
#include <gio/gio.h>

#include "platform/gtk/app.hpp"

namespace murmuro::gtk {

void launch_default_handler(const std::string& url) {
  // Failures (no handler, no desktop session) are ignored: the user simply sees nothing open.
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace murmuro::gtk
