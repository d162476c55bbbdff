// Stops a main frame's request for an address the navigation rule refuses. The shell's navigation hook is asked about
// every navigation before the engine says whether it is the page's own or a sub-frame's, so it lets an address its rule
// refuses go on and hands it here. The request itself says which frame it is for (a navigation of the page is a
// "document" request, one of a frame an "iframe" request), so this is where the page's request is stopped before it
// leaves, and a frame's goes on to the site it embeds. It acts only on addresses the shell named.
#include <webkit/webkit-web-process-extension.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/web_extension/main_frame_stop.hpp"
#include "platform/gtk/web_extension/messages.hpp"

namespace murmuro::gtk {
namespace {

using Clock = std::chrono::steady_clock;
// As long as the shell keeps its side of an address.
constexpr std::chrono::seconds kLifetime{30};

struct Waiting {
  std::string key;
  Clock::time_point added;
};

std::vector<Waiting> waiting;

void add(const char* key) {
  const auto now = Clock::now();
  std::erase_if(waiting, [&](const Waiting& w) { return now - w.added >= kLifetime; });
  waiting.push_back({key, now});
}

// Removes the address (matched without its fragment); true when it was waiting.
bool take(std::string address) {
  address = address.substr(0, address.find('#'));
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->key != address) continue;
    waiting.erase(it);
    return true;
  }
  return false;
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer extension) {
  const char* uri = webkit_uri_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!uri || !headers || waiting.empty()) return FALSE;
  const char* mode = soup_message_headers_get_one(headers, "Sec-Fetch-Mode");
  const char* dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (!mode || g_strcmp0(mode, "navigate") != 0 || !dest) return FALSE;
  if (!take(uri)) return FALSE;
  if (g_strcmp0(dest, "document") != 0) return FALSE;  // a frame's navigation goes on
  // To the shell as a whole: a page that a navigation moved to a new web process is not yet the
  // view's own, and its messages to the view are not delivered.
  webkit_web_process_extension_send_message_to_context(static_cast<WebKitWebProcessExtension*>(extension),
                                                       webkit_user_message_new(kMainFrameStopped,
                                                                               g_variant_new_string(uri)),
                                                       nullptr, nullptr, nullptr);
  // The request goes to the shell's own empty stand-in instead, so it never leaves, and the shell
  // refuses the stand-in's response as it refuses any page at its response: the view stays where
  // it was. Stopping the request outright would make the engine show an empty page in its place
  // when the navigation had moved to a new web process.
  webkit_uri_request_set_uri(request, kStoppedAddress);
  return FALSE;
}

}  // namespace

void attach_main_frame_stop(WebKitWebProcessExtension* extension, WebKitWebPage* page) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), extension);
}

void take_initial_refusals(const GVariant* data) {
  auto* list = const_cast<GVariant*>(data);
  if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) return;
  gsize count = 0;
  // The array of the strings' own storage, which stays the variant's.
  GOwned<const char*, g_free> keys(g_variant_get_strv(list, &count));
  for (gsize i = 0; i < count; ++i) add(keys.get()[i]);
}

bool take_refusal_message(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kRefuseInMainFrame) != 0) return false;
  GVariant* address = webkit_user_message_get_parameters(message);
  if (address && g_variant_is_of_type(address, G_VARIANT_TYPE_STRING)) add(g_variant_get_string(address, nullptr));
  return true;
}

}  // namespace murmuro::gtk
