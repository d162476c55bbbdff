// The app's own scheme: serves the compiled-in main UI files and carries the page API's command
// calls. Only the main UI view is answered; a request from any other view is refused, so an AI
// site can neither read the app's files nor call its commands this way.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/access_policy.hpp"
#include "core/config.hpp"
#include "core/json_wire.hpp"
#include "core/library/file_io.hpp"
#include "platform/gtk/app.hpp"
#include "platform/gtk/web_extension/messages.hpp"

namespace murmuro::gtk {
namespace {

constexpr gsize kReadChunk = 1 << 20;
/// Bodies up to this size are read on the UI thread as the call arrives.
constexpr gsize kInlineBody = 64 * 1024;
/// Text answers at least this long are handed to the page through a memory file when the call
/// allows it: the engine's loader moves a response a few kilobytes per message, about 30 times
/// slower than reading the file.
constexpr std::size_t kDeliverMin = std::size_t{1} << 20;

GInputStream* stream_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  return g_memory_input_stream_new_from_bytes(bytes.get());
}

/// `answer_kind` marks what the body is: "text" for a text answer as it stands, "page" for the
/// token of a text handed to the page; nothing for JSON or an error.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime, std::string body,
             const char* answer_kind = nullptr) {
  gint64 length = static_cast<gint64>(body.size());
  GPtr<GInputStream> stream = GPtr<GInputStream>::adopt(stream_of(std::move(body)));
  GPtr<WebKitURISchemeResponse> response =
      GPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(config::kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The header map replaces the response's own, so the type must be in it too: without it a
  // style sheet served with nosniff is not applied.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (answer_kind) soup_message_headers_append(headers, protocol::kTextAnswerHeader.data(), answer_kind);
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void refuse(WebKitURISchemeRequest* request, const char* why) {
  GOwned<GError, g_error_free> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

/// Reads the rest of a request body after `start`; runs on a worker thread.
std::optional<std::string> read_body(GInputStream* stream, std::string start, std::string& error_text) {
  std::string body = std::move(start);
  for (;;) {
    std::size_t used = body.size();
    body.resize(used + kReadChunk);
    gsize got = 0;
    GErrorPtr error;
    if (!g_input_stream_read_all(stream, body.data() + used, kReadChunk, &got, nullptr, error.out())) {
      error_text = std::string("cannot read the call: ") + error.message();
      return std::nullopt;
    }
    body.resize(used + got);
    if (got < kReadChunk) return body;
  }
}

/// A sealed memory file holding `text`, or -1 when one cannot be made. It is written by several
/// threads at once: its pages are allocated as they are written, which for one writer took longer
/// than the copy itself.
int memory_file_of(const std::string& text) {
  int fd = memfd_create("murmuro-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(text.size())) != 0 || !library::write_at_start_in_parallel(fd, text) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Delivery {
  std::shared_ptr<WebKitURISchemeRequest> request;
  std::string token;
  std::string text;  // sent in the response instead when the page does not take the file
};

void respond_text(WebKitURISchemeRequest* request, std::string text) {
  respond(request, 200, "OK", "text/plain; charset=utf-8", std::move(text), "text");
}

void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GErrorPtr error;
  GPtr<WebKitUserMessage> reply = GPtr<WebKitUserMessage>::adopt(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  GVariant* took = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (took && g_variant_is_of_type(took, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(took)) {
    respond(delivery->request.get(), 200, "OK", "text/plain; charset=utf-8", delivery->token, "page");
    return;
  }
  // No extension in the page's process, or the page could not take it: the text goes as usual.
  respond_text(delivery->request.get(), std::move(delivery->text));
}

/// Sends the text to the main UI page as a memory file (UI thread); the call is answered with the
/// delivery's token once the page has it. Takes over `fd`.
void deliver_to_page(App& app, std::shared_ptr<WebKitURISchemeRequest> request, int fd, std::string text) {
  static std::atomic<unsigned long long> next_token{1};
  auto* delivery = new Delivery{std::move(request), std::to_string(next_token++), std::move(text)};
  if (!app.main_view()) {
    close(fd);
    respond_text(delivery->request.get(), std::move(delivery->text));
    delete delivery;
    return;
  }
  GPtr<GUnixFDList> fds = GPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(kDeliverText, g_variant_new_string(delivery->token.c_str()), fds.get());
  webkit_web_view_send_message_to_page(app.main_view(), message, nullptr, on_delivered, delivery);
}

void answer_call(App& app, std::shared_ptr<WebKitURISchemeRequest> request, Answer answer, bool to_page) {
  // A text answer goes out as the text itself; anything else as JSON, written out here on the
  // calling thread (a worker, for the slow commands) so a large answer never holds up the UI.
  enum class Kind { json, text, error } kind = Kind::error;
  std::string body;
  if (!answer.ok()) {
    body = answer.error();
  } else if (answer.value().is_string() && is_utf8(answer.value().get_ref<const std::string&>())) {
    kind = Kind::text;
    body = std::move(answer.value().get_ref<std::string&>());
  } else {
    kind = Kind::json;
    body = write_json(answer.value());
  }
  // The memory file is written here, off the UI thread.
  if (kind == Kind::text && to_page && body.size() >= kDeliverMin) {
    int fd = memory_file_of(body);
    if (fd >= 0) {
      app.post_to_ui([&app, request = std::move(request), fd, body = std::move(body)]() mutable {
        deliver_to_page(app, std::move(request), fd, std::move(body));
      });
      return;
    }
  }
  app.post_to_ui([request = std::move(request), kind, body = std::move(body)]() mutable {
    switch (kind) {
      case Kind::json:
        respond(request.get(), 200, "OK", "application/json; charset=utf-8", std::move(body));
        break;
      case Kind::text:
        respond_text(request.get(), std::move(body));
        break;
      case Kind::error:
        respond(request.get(), 400, "Bad Request", "text/plain; charset=utf-8", std::move(body));
        break;
    }
  });
}

struct PendingCall {
  std::shared_ptr<WebKitURISchemeRequest> request;  // travels through workers
  std::string command;
  Caller origin;
  // With the long-text form: the raw headers naming the argument that came as the body itself and
  // holding the other arguments.
  std::optional<std::string> text_arg_header;
  std::optional<std::string> args_header;
  bool to_page = false;  // a long text answer may be handed to the page directly
};

/// Decodes a call whose body has been read and hands it to the dispatcher, from the UI thread
/// for the commands that run there.
void run_call(App& app, PendingCall call, std::string body) {
  const CommandSpec* entry = find_command(call.command);
  bool wants_ui = entry && entry->runs_on == RunsOn::ui_thread;
  auto go = [&app, call = std::move(call), body = std::move(body)]() mutable {
    std::shared_ptr<WebKitURISchemeRequest> request = call.request;
    auto reply = [&app, request, to_page = call.to_page](Answer answer) {
      answer_call(app, request, std::move(answer), to_page);
    };
    if (!call.text_arg_header) {
      app.dispatcher().dispatch_text(call.command, body, call.origin, reply);
      return;
    }
    Result<nlohmann::json> args =
        protocol::text_call_arguments(call.command, *call.text_arg_header, call.args_header, std::move(body));
    if (!args.ok()) {
      reply(Error{args.error()});
      return;
    }
    app.dispatcher().dispatch(call.command, std::move(args).value(), call.origin, reply);
  };
  if (wants_ui && !g_main_context_is_owner(g_main_context_default())) {
    app.post_to_ui(std::move(go));
  } else {
    go();
  }
}

/// The access policy's refusal text for a call, or nothing when the call may go ahead.
std::optional<std::string> check_call_allowed(std::string_view command, const Caller& origin) {
  if (call_allowed(command, origin)) return std::nullopt;
  return refusal_text(command);
}

void handle_call(App& app, WebKitURISchemeRequest* raw_request, std::string command) {
  const char* method = webkit_uri_scheme_request_get_http_method(raw_request);
  if (!method || std::string_view(method) != "POST") {
    respond(raw_request, 405, "Method Not Allowed", "text/plain; charset=utf-8", "commands are called with POST");
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw_request);
  const char* marker = headers ? soup_message_headers_get_one(headers, protocol::kCallHeader.data()) : nullptr;
  if (auto refusal =
          protocol::refusal_of_unmarked_call(marker ? std::optional<std::string_view>(marker) : std::nullopt)) {
    respond(raw_request, 403, "Forbidden", "text/plain; charset=utf-8", *refusal);
    return;
  }
  Caller origin{std::string(config::kMainLabel), std::string(config::kMainLabel), ""};
  if (const char* uri = webkit_web_view_get_uri(app.main_view())) origin.url = uri;
  // A name outside the table is answered as unknown (it can run nothing); every known command
  // passes the access policy first.
  if (find_command(command) != nullptr) {
    if (auto refusal = check_call_allowed(command, origin)) {
      respond(raw_request, 403, "Forbidden", "text/plain; charset=utf-8", *refusal);
      return;
    }
  }
  // A long text argument may come as the body itself, named by a header, with the other
  // arguments as JSON in a second header (see the page API in ui/src/host/page_api.js); the core decodes
  // them once the body is read.
  std::optional<std::string> text_arg_header, args_header;
  bool to_page = false;
  if (headers) {
    to_page = g_strcmp0(soup_message_headers_get_one(headers, protocol::kDeliverHeader.data()), "page") == 0;
    if (const char* name = soup_message_headers_get_one(headers, protocol::kTextArgHeader.data())) {
      text_arg_header = name;
      if (const char* rest = soup_message_headers_get_one(headers, protocol::kArgsHeader.data())) args_header = rest;
    }
  }
  PendingCall call{share_with_workers(raw_request), std::move(command),     std::move(origin),
                   std::move(text_arg_header),      std::move(args_header), to_page};
  // The body stream is read on a worker when it is long, but released on the UI thread.
  auto raw_body = GPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(raw_request));
  std::shared_ptr<GInputStream> body = share_with_workers(raw_body.get());
  // A small body is read here and the call goes on at once, so calls reach the command table in
  // the order the page made them (placements depend on it). A larger one, such as a whole
  // library document, is read on a worker.
  std::string start(kInlineBody, '\0');
  gsize got = 0;
  GErrorPtr error;
  if (body && !g_input_stream_read_all(body.get(), start.data(), kInlineBody, &got, nullptr, error.out())) {
    respond(raw_request, 400, "Bad Request", "text/plain; charset=utf-8",
            std::string("cannot read the call: ") + error.message());
    return;
  }
  start.resize(got);
  if (!body || got < kInlineBody) {
    run_call(app, std::move(call), std::move(start));
    return;
  }
  app.run_in_background([&app, call = std::move(call), body, start = std::move(start)]() mutable {
    std::string error_text;
    std::optional<std::string> text = read_body(body.get(), std::move(start), error_text);
    if (!text) {
      answer_call(app, call.request, Error{error_text}, false);
      return;
    }
    run_call(app, std::move(call), std::move(*text));
  });
}

void on_request(WebKitURISchemeRequest* request, gpointer self) {
  App& app = *static_cast<App*>(self);
  if (webkit_uri_scheme_request_get_web_view(request) != app.main_view()) {
    refuse(request, "the app's own pages are served to the main window only");
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string expected_prefix = std::string(config::kAppOrigin) + "/";
  if (!uri || std::string_view(uri).substr(0, expected_prefix.size()) != expected_prefix) {
    refuse(request, "unknown address");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::string_view ipc = config::kIpcPath;
  if (path.compare(0, ipc.size(), ipc) == 0) {
    handle_call(app, request, path.substr(ipc.size()));
    return;
  }
  if (path == "/" || path.empty()) path = "/index.html";
  std::optional<WebFile> file = app.resources().web_file(path);
  if (!file) {
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
    return;
  }
  respond(request, 200, "OK", file->mime, std::move(file->bytes));
}

}  // namespace

void register_app_scheme(App& app) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, std::string(config::kAppScheme).c_str(), on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so Web Crypto is available to the main UI; CORS-enabled, so its fetch calls to its
  // own origin are allowed.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(config::kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(config::kAppScheme).c_str());
}

}  // namespace murmuro::gtk
