// Hands a long text answer (a whole library) to the main UI page without the engine's resource
// loader: the shell writes the text into a sealed memory file and sends its descriptor here with a
// token; this side maps it, makes one script string of it and calls the page's
// `__murmuroDelivered(token, text)`, then replies. The shell answers the page's call with the
// token only after that reply, so the text is always waiting when the page looks for it. Only the
// app's own page is served: an AI site's page never gets a text, nor is it ever sent one.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <memory>
#include <string>

#include "core/config.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/web_extension/messages.hpp"
#include "platform/gtk/web_extension/page_delivery.hpp"

namespace murmuro::gtk {
namespace {

bool is_app_page(WebKitWebPage* page) {
  static const std::string prefix = std::string(config::kAppOrigin) + "/";
  const char* uri = webkit_web_page_get_uri(page);
  return uri && g_str_has_prefix(uri, prefix.c_str());
}

// The text of the memory file `fd`, as bytes that unmap it when released; null when it cannot be
// read.
GBytesPtr map_text(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < 0) return nullptr;
  auto size = static_cast<gsize>(info.st_size);
  if (size == 0) return GBytesPtr(g_bytes_new(nullptr, 0));
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  struct Mapping {
    void* data;
    gsize size;
  };
  return GBytesPtr(g_bytes_new_with_free_func(
      data, size,
      [](gpointer p) {
        std::unique_ptr<Mapping> mapping(static_cast<Mapping*>(p));
        munmap(mapping->data, mapping->size);
      },
      new Mapping{data, size}));
}

// Makes the string and hands it to the page; false when the page cannot take it.
bool deliver(WebKitWebPage* page, const char* token, int fd) {
  GBytesPtr bytes = map_text(fd);
  if (!bytes) return false;
  // The page's own frame: the main UI is one page with no frames. The call is deprecated for
  // pages whose frames live in other processes, which the main UI never has.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto context = GPtr<JSCContext>::adopt(webkit_frame_get_js_context(frame));
  auto receiver = GPtr<JSCValue>::adopt(jsc_context_get_value(context.get(), kDeliveredFunction));
  if (!receiver || !jsc_value_is_function(receiver.get())) return false;
  auto text = GPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
  auto key = GPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), token));
  auto result = GPtr<JSCValue>::adopt(
      jsc_value_function_call(receiver.get(), JSC_TYPE_VALUE, key.get(), JSC_TYPE_VALUE, text.get(), G_TYPE_NONE));
  const bool done = jsc_context_get_exception(context.get()) == nullptr;
  jsc_context_clear_exception(context.get());
  return done;
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kDeliverText) != 0) return FALSE;
  GVariant* token = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  bool done = false;
  if (is_app_page(page) && token && g_variant_is_of_type(token, G_VARIANT_TYPE_STRING) && fds &&
      g_unix_fd_list_get_length(fds) == 1) {
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      done = deliver(page, g_variant_get_string(token, nullptr), fd);
      close(fd);
    }
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kDeliverText, g_variant_new_boolean(done)));
  return TRUE;
}

}  // namespace

void attach_page_delivery(WebKitWebPage* page) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace murmuro::gtk
