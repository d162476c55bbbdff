// The command channel between pages and the host: a script message handler with replies. A page
// posts {command, args} and its promise settles with the command's answer or its error text.
//
// The main UI's channel lives in its view's main world (the view only ever shows the app's own
// files). An AI view's channel, which carries `bridge`, is registered in the capture script's
// private script world only: the sites' own scripts run in the page's main world, where
// window.webkit does not exist, so they can neither post bridge messages nor fake the answers.
#include <string>

#include "core/config.hpp"
#include "platform/gtk/app.hpp"
#include "platform/gtk/js_values.hpp"

namespace murmuro::gtk {
namespace {

struct ChannelData {
  App* app;
  std::string label;
};

void send_answer(WebKitScriptMessageReply* reply, JSCContext* context, const Answer& answer) {
  if (!answer.ok()) {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return;
  }
  auto value = GPtr<JSCValue>::adopt(script_from_json(context, answer.value()));
  webkit_script_message_reply_return_value(reply, value.get());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<ChannelData*>(data);
  App& app = *channel->app;
  JSCContext* context = jsc_value_get_context(value);

  // Anything but {command: string, args} is answered with an error, never dropped, so the
  // page's promise always settles.
  Result<nlohmann::json> message = json_from_script(value);
  if (!message.ok()) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return TRUE;
  }
  Result<protocol::ChannelCall> call = protocol::decode_channel_call(std::move(message).value());
  if (!call.ok()) {
    webkit_script_message_reply_return_error_message(reply, call.error().c_str());
    return TRUE;
  }
  auto& [command, args] = call.value();

  // The caller is the view the message came from, and its address as the engine reports it
  // now; nothing in the message itself decides either.
  Caller origin{std::string(config::kMainLabel), channel->label, ""};
  if (auto url = app.current_url(channel->label)) origin.url = *url;

  // The reply and the context travel through workers and are released on the UI thread.
  auto shared_reply =
      share_boxed_with_workers(reply, webkit_script_message_reply_ref, webkit_script_message_reply_unref);
  auto shared_context = share_with_workers(context);
  app.dispatcher().dispatch(command, std::move(args), std::move(origin),
                            [&app, shared_reply, shared_context](Answer answer) {
                              app.post_to_ui([shared_reply, shared_context, answer = std::move(answer)]() {
                                send_answer(shared_reply.get(), shared_context.get(), answer);
                              });
                            });
  return TRUE;
}

}  // namespace

void attach_command_channel(App& app, WebKitUserContentManager* manager, const std::string& label, const char* world) {
  auto* data = new ChannelData{&app, label};
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kCommandHandler, world);
  std::string signal = std::string("script-message-with-reply-received::") + kCommandHandler;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), data,
      [](gpointer p, GClosure*) { delete static_cast<ChannelData*>(p); }, GConnectFlags(0));
}

}  // namespace murmuro::gtk
