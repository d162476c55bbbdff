// Wires the core's navigation, new-window and page-load rules to the web views' signals. The
// decisions themselves live in core/navigation.
#include <string>
#include <utility>

#include "core/navigation.hpp"
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

constexpr int kPopupWidth = 520;
constexpr int kPopupHeight = 680;

std::string request_uri(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

bool is_web_scheme(const std::string& uri) {
  auto colon = uri.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = uri.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme == "http" || scheme == "https";
}

bool is_user_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    default:
      return false;
  }
}

void apply(WebKitPolicyDecision* decision, bool allow) {
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

gboolean on_ai_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer self) {
  App& app = *static_cast<App*>(self);
  AiView* ai = app.find_ai_view(view);
  if (!ai) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      std::string uri = request_uri(navigation);
      // The engine asks here for sub-frames as well as for the page itself and does not say
      // which. Links the user follows and forms the user sends are judged now, before any
      // request leaves, so a refused address never reaches its site from inside the app; other
      // web navigations (a frame's own loads, script and redirects) are judged when the
      // response arrives, where the engine does say whether it is the page. Every other scheme
      // is judged now: those rules only refuse or let through addresses that open nothing
      // elsewhere, which is as right for a frame as for the page.
      if (is_web_scheme(uri) && !is_user_navigation(navigation)) return FALSE;
      NavigationDecision verdict = decide_ai_navigation(ai->ai_id, uri, true);
      bool allowed = run_decision(app, ai->ai_id, verdict);
      // The response of an address judged here is not judged again (no second event).
      ai->judged_uri = allowed && is_web_scheme(uri) ? uri : "";
      apply(decision, allowed);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      std::string judged = std::exchange(ai->judged_uri, std::string());
      if (uri && judged == uri) return FALSE;
      NavigationDecision verdict = decide_ai_navigation(ai->ai_id, uri ? uri : "", true);
      apply(decision, run_decision(app, ai->ai_id, verdict));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

gboolean on_popup_close(WebKitWebView*, gpointer window) {
  gtk_window_destroy(GTK_WINDOW(window));
  return FALSE;
}

void on_popup_ready(WebKitWebView* popup, gpointer window) {
  (void)popup;
  gtk_window_present(GTK_WINDOW(window));
}

GtkWidget* on_ai_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  App& app = *static_cast<App*>(self);
  AiView* ai = app.find_ai_view(view);
  if (!ai) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  NavigationDecision verdict = decide_new_window(ai->ai_id, uri ? uri : "");
  if (!run_decision(app, ai->ai_id, verdict)) return nullptr;
  // An allowed window is a pop-up of its own, related to the opener so that sign-in pop-ups can
  // report back to the page. A related view would share the opener's content manager, with its
  // capture script and bridge channel; the pop-up gets an empty one, so neither reaches it.
  GPtr<WebKitUserContentManager> manager = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto* popup = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "user-content-manager", manager.get(), nullptr));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_transient_for(GTK_WINDOW(window), app.window());
  gtk_window_set_default_size(GTK_WINDOW(window), kPopupWidth, kPopupHeight);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(popup));
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(on_popup_ready), window);
  g_signal_connect(popup, "close", G_CALLBACK(on_popup_close), window);
  return GTK_WIDGET(popup);
}

// A load that the navigation rule stopped at its response still ends with "finished"; it is no
// page load, so it sends no ai-loaded.
gboolean on_ai_load_failed(WebKitWebView* view, WebKitLoadEvent, char*, GError* error, gpointer self) {
  App& app = *static_cast<App*>(self);
  AiView* ai = app.find_ai_view(view);
  if (ai && error && error->domain == WEBKIT_POLICY_ERROR) ai->refused_load = true;
  return FALSE;
}

void on_ai_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  App& app = *static_cast<App*>(self);
  AiView* ai = app.find_ai_view(view);
  if (!ai) return;
  if (event == WEBKIT_LOAD_STARTED) ai->refused_load = false;
  if (event == WEBKIT_LOAD_FINISHED && ai->refused_load) {
    ai->refused_load = false;
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  on_ai_page_load(app, ai->ai_id, uri ? uri : "", event == WEBKIT_LOAD_FINISHED);
}

gboolean on_main_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self) {
  App& app = *static_cast<App*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The main UI opens no windows; a link that asks for one goes to the browser.
    std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    run_decision(app, "", decide_main_navigation(uri));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  apply(decision, run_decision(app, "", decide_main_navigation(uri)));
  return TRUE;
}

GtkWidget* on_main_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void attach_main_view_policy(App& app, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_main_decide_policy), &app);
  g_signal_connect(view, "create", G_CALLBACK(on_main_create), &app);
}

void attach_ai_view_hooks(App& app, AiView& ai) {
  g_signal_connect(ai.view, "decide-policy", G_CALLBACK(on_ai_decide_policy), &app);
  g_signal_connect(ai.view, "create", G_CALLBACK(on_ai_create), &app);
  g_signal_connect(ai.view, "load-changed", G_CALLBACK(on_ai_load_changed), &app);
  g_signal_connect(ai.view, "load-failed", G_CALLBACK(on_ai_load_failed), &app);
}

}  // namespace murmuro::gtk
