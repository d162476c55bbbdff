// The shell's side of the web-process extension that judges a navigation by its frame. The
// engine's navigation hook does not say whether a navigation is the page's own or a sub-frame's;
// the request that follows does, in the web process. So an address that the AI view's rule
// refuses is let through the hook, named to every web process, and stopped there if the main
// frame requests it, before it leaves with the app's session. A sub-frame's request goes on:
// payment and verification frames and embedded widgets load what their sites embed.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/opener.hpp"
#include "platform/gtk/app.hpp"
#include "platform/gtk/web_extension/messages.hpp"

namespace murmuro::gtk {
namespace {

// The folder beside the running program that holds the extension.
std::string extension_folder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Beside the program in the build tree; in the program's library folder once installed.
  const std::filesystem::path beside = program.parent_path() / kExtensionFolder;
  if (std::filesystem::is_directory(beside, ec)) return beside.string();
  return (program.parent_path() / MURMURO_INSTALLED_EXTENSION_DIR).lexically_normal().string();
}

// A web process that starts now learns the addresses still waiting.
void on_initialize_extensions(WebKitWebContext* context, gpointer self) {
  App& app = *static_cast<App*>(self);
  std::vector<std::string> keys = app.pending_refusals().keys();
  std::vector<const char*> strings;
  for (const std::string& key : keys) strings.push_back(key.c_str());
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, g_variant_new_strv(strings.data(), static_cast<gssize>(strings.size())));
}

// A web process stopped a main frame's request for an address this shell named. Only an address
// the shell itself is waiting on counts: a web process cannot make the shell open anything by
// naming addresses of its own.
gboolean on_context_message(WebKitWebContext*, WebKitUserMessage* message, gpointer self) {
  if (g_strcmp0(webkit_user_message_get_name(message), kMainFrameStopped) != 0) return FALSE;
  App& app = *static_cast<App*>(self);
  GVariant* address = webkit_user_message_get_parameters(message);
  if (!address || !g_variant_is_of_type(address, G_VARIANT_TYPE_STRING)) return TRUE;
  auto entry = app.pending_refusals().take(g_variant_get_string(address, nullptr));
  if (!entry) return TRUE;
  // The stopped load ends like a refused one: it is no page load.
  app.mark_refused_load(entry->view_label);
  if (entry->open_in_browser) open_in_browser(app, *entry->open_in_browser);
  return TRUE;
}

// The stand-in for a stopped request: an empty page, answered without any network.
void on_stopped_request(WebKitURISchemeRequest* request, gpointer) {
  GPtr<GInputStream> body = GPtr<GInputStream>::adopt(g_memory_input_stream_new());
  webkit_uri_scheme_request_finish(request, body.get(), 0, "text/html");
}

}  // namespace

bool is_stopped_navigation(const char* uri) { return g_str_has_prefix(uri ? uri : "", kStoppedScheme); }

void install_main_frame_refusals(App& app) {
  WebKitWebContext* context = webkit_web_context_get_default();
  const std::string folder = extension_folder();
  if (!folder.empty()) webkit_web_context_set_web_process_extensions_directory(context, folder.c_str());
  g_signal_connect(context, "initialize-web-process-extensions", G_CALLBACK(on_initialize_extensions), &app);
  g_signal_connect(context, "user-message-received", G_CALLBACK(on_context_message), &app);
  webkit_web_context_register_uri_scheme(context, kStoppedScheme, on_stopped_request, nullptr, nullptr);
}

void refuse_in_main_frame(App& app, const std::string& label, const std::string& uri,
                          std::optional<std::string> open_in_browser) {
  app.pending_refusals().add(uri, {label, std::move(open_in_browser)});
  // Sent before the hook answers, so the web process has it before the request is made; a web
  // process that starts later gets it with its initialisation data.
  webkit_web_context_send_message_to_all_extensions(
      webkit_web_context_get_default(),
      webkit_user_message_new(kRefuseInMainFrame, g_variant_new_string(PendingRefusals::key_of(uri).c_str())));
}

}  // namespace murmuro::gtk
