// The entry of the web-process extension that every web process of the program loads: it joins
// each page to the two things the extension does, stopping a main frame's refused request before
// it leaves (main_frame_stop) and handing long text answers to the main UI page (page_delivery).
#include <webkit/webkit-web-process-extension.h>

#include "platform/gtk/web_extension/main_frame_stop.hpp"
#include "platform/gtk/web_extension/page_delivery.hpp"

namespace {

void on_page_created(WebKitWebProcessExtension* extension, WebKitWebPage* page, gpointer) {
  murmuro::gtk::attach_main_frame_stop(extension, page);
  murmuro::gtk::attach_page_delivery(page);
}

gboolean on_message(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
  return murmuro::gtk::take_refusal_message(message);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
  murmuro::gtk::take_initial_refusals(data);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}
