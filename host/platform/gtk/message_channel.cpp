// The bridge channel of AI views. The handler is registered in the capture script's private
// script world only: the sites' own scripts run in the page's main world, where
// window.webkit does not exist, so they can neither post bridge messages nor fake the answers.
#include <jsc/jsc.h>

#include <string>

#include "core/config.hpp"
#include "platform/gtk/app.hpp"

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
  std::string text = answer.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_from_json(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<ChannelData*>(data);
  App& app = *channel->app;
  JSCContext* context = jsc_value_get_context(value);

  // The message is {command, args}; anything else is answered with an error, never dropped,
  // so the page's promise always settles.
  char* json_text = jsc_value_to_json(value, 0);
  nlohmann::json message = nlohmann::json::parse(json_text ? json_text : "", nullptr, false);
  g_free(json_text);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "invalid message: expected {command, args}");
    return TRUE;
  }
  std::string command = message["command"].get<std::string>();
  nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();

  CallOrigin origin{std::string(config::kMainLabel), channel->label, ""};
  if (auto url = app.current_url(channel->label)) origin.url = *url;
  if (auto refusal = check_call_allowed(command, origin)) {
    webkit_script_message_reply_return_error_message(reply, refusal->c_str());
    return TRUE;
  }

  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  app.dispatcher().dispatch(command, std::move(args), std::move(origin), [&app, reply, context](Answer answer) {
    app.post_to_ui([reply, context, answer = std::move(answer)]() {
      send_answer(reply, context, answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  return TRUE;
}

}  // namespace

void attach_bridge_channel(App& app, WebKitUserContentManager* manager, const std::string& label) {
  auto* data = new ChannelData{&app, label};
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, kCaptureWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), data,
                        [](gpointer p, GClosure*) { delete static_cast<ChannelData*>(p); }, GConnectFlags(0));
}

}  // namespace murmuro::gtk
