// Wires the core's navigation, new-window and page-load rules to the web views' signals. The
// decisions themselves live in core/navigation.
#include <string>
#include <utility>
#include <vector>

#include "core/navigation.hpp"
#include "core/opener.hpp"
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

void apply(WebKitPolicyDecision* decision, bool allow) {
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

// Whether the navigation follows a user gesture. A redirect carries on the navigation it came
// from, so it keeps that navigation's gesture.
bool followed_user_gesture(AiView& ai, WebKitNavigationAction* action) {
  if (webkit_navigation_action_is_redirect(action)) return ai.user_gesture;
  ai.user_gesture = webkit_navigation_action_is_user_gesture(action);
  return ai.user_gesture;
}

gboolean on_ai_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer self) {
  App& app = *static_cast<App*>(self);
  AiView* ai = app.find_ai_view(view);
  if (!ai) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      std::string uri = request_uri(navigation);
      // Only a navigation that follows a user gesture may hand its address to the browser; a
      // site's own script that navigates elsewhere is refused silently. Google's refusal page
      // is reported from its response, where the engine says whether the page itself loads it.
      NavigationDecision verdict =
          gated_by_gesture(decide_ai_navigation(ai->ai_id, uri, true), followed_user_gesture(*ai, action));
      verdict.google_blocked = false;
      if (!is_web_scheme(uri)) {
        // The rules for other schemes only refuse, or let through addresses that open nothing
        // elsewhere, which is as right for a frame as for the page.
        apply(decision, run_decision(app, ai->ai_id, verdict));
        return TRUE;
      }
      // The engine asks here for sub-frames as well as for the page and does not say which. A
      // web address the rule refuses goes on to the web process, which stops the request before
      // it leaves if it is the page's (a script navigation and a redirect included), and lets a
      // frame load what its site embeds, a form's POST as a POST.
      if (!verdict.allow) refuse_in_main_frame(app, ai->label, uri, verdict.open_in_browser);
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (is_stopped_navigation(uri)) {
        ai->refused_load = true;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      NavigationDecision verdict = decide_ai_navigation(ai->ai_id, uri ? uri : "", true);
      // A refused page whose request was not stopped in the web process (one without the
      // extension) is refused here at the latest; the browser gets it only as the navigation
      // hook decided.
      verdict.open_in_browser.reset();
      if (!verdict.allow) {
        if (auto pending = app.pending_refusals().take(uri ? uri : "", std::string_view(ai->label))) {
          verdict.open_in_browser = pending->open_in_browser;
        }
      }
      // An allowed page keeps the engine's own handling of its response (a download stays one).
      if (run_decision(app, ai->ai_id, verdict)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// An allowed pop-up of an AI view. Kept on the pop-up's web view under kPopupKey.
constexpr const char* kPopupKey = "murmuro-popup";

struct Popup {
  App* app;
  std::string ai_id;
  GtkWidget* window;
  /// Names the pop-up's refusals while the web process decides whether they are its page's.
  std::string label;
  /// The address of the page that opened it, which names a blank pop-up it writes into.
  std::string opener_address;
  bool user_gesture = false;  // the last navigation asked about followed a user gesture
  bool closing = false;
};

gboolean close_popup_window(gpointer window) {
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

// Closed once the engine is done with the decision that refused the pop-up's page.
void close_popup_later(Popup& popup) {
  if (popup.closing) return;
  popup.closing = true;
  g_idle_add(close_popup_window, g_object_ref(popup.window));
}

gboolean on_popup_close(WebKitWebView*, gpointer data) {
  gtk_window_destroy(GTK_WINDOW(static_cast<Popup*>(data)->window));
  return FALSE;
}

void on_popup_ready(WebKitWebView*, gpointer data) {
  gtk_window_present(GTK_WINDOW(static_cast<Popup*>(data)->window));
}

// The window's title starts with the host of what the pop-up shows, whatever the page calls
// itself, so that no page can pass for the app's own window.
void on_popup_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const char* title = webkit_web_view_get_title(view);
  const std::string text = popup_window_title(uri ? uri : "", popup->opener_address, title ? title : "");
  gtk_window_set_title(GTK_WINDOW(popup->window), text.c_str());
}

// Every navigation of the pop-up's page meets its AI view's rule: the service's own site and the
// sign-in hosts load; another address goes to the browser (after a user gesture) and the pop-up
// closes, so a pop-up that starts on the site cannot carry the user elsewhere inside the app.
gboolean on_popup_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
  auto* popup = static_cast<Popup*>(data);
  App& app = *popup->app;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const std::string uri = request_uri(navigation);
    if (!webkit_navigation_action_is_redirect(action)) {
      popup->user_gesture = webkit_navigation_action_is_user_gesture(action);
    }
    NavigationDecision verdict = decide_popup_navigation(popup->ai_id, uri, popup->user_gesture);
    if (verdict.allow) return FALSE;
    if (!is_web_scheme(uri)) {
      run_decision(app, popup->ai_id, verdict);
      webkit_policy_decision_ignore(decision);
      close_popup_later(*popup);
      return TRUE;
    }
    // As in the AI views, the hook cannot tell the page's navigation from a frame's: the web
    // process stops the request if it is the page's, and the pop-up closes at its response.
    refuse_in_main_frame(app, popup->label, uri, verdict.open_in_browser);
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!is_stopped_navigation(uri)) {
    if (decide_popup_navigation(popup->ai_id, uri ? uri : "", false).allow) return FALSE;
    // A refused page whose request was not stopped in the web process: refused here at the
    // latest, with the browser as the navigation hook decided.
    if (auto pending = app.pending_refusals().take(uri ? uri : "", std::string_view(popup->label))) {
      if (pending->open_in_browser) open_in_browser(app, *pending->open_in_browser);
    }
  }
  webkit_policy_decision_ignore(decision);
  close_popup_later(*popup);
  return TRUE;
}

GtkWidget* on_ai_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  App& app = *static_cast<App*>(self);
  AiView* ai = app.find_ai_view(view);
  if (!ai) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const bool user_gesture = webkit_navigation_action_is_user_gesture(action);
  if (!run_decision(app, ai->ai_id, decide_new_window(ai->ai_id, uri ? uri : "", user_gesture))) return nullptr;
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
  // The state lives as long as the pop-up's view.
  static unsigned long next_popup = 1;
  const char* opener = webkit_web_view_get_uri(view);
  auto* state =
      new Popup{&app, ai->ai_id, window, "popup-" + std::to_string(next_popup++), opener ? opener : "", user_gesture};
  g_object_set_data_full(G_OBJECT(popup), kPopupKey, state, [](gpointer p) { delete static_cast<Popup*>(p); });
  g_signal_connect(popup, "decide-policy", G_CALLBACK(on_popup_decide_policy), state);
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(on_popup_ready), state);
  g_signal_connect(popup, "close", G_CALLBACK(on_popup_close), state);
  g_signal_connect(popup, "notify::title", G_CALLBACK(on_popup_title), state);
  g_signal_connect(popup, "notify::uri", G_CALLBACK(on_popup_title), state);
  on_popup_title(popup, nullptr, state);
  return GTK_WIDGET(popup);
}

// A load that the navigation rule stopped at its response still ends with "finished"; it is no
// page load, so it sends no ai-loaded.
gboolean on_ai_load_failed(WebKitWebView* view, WebKitLoadEvent, char*, GError* error, gpointer self) {
  App& app = *static_cast<App*>(self);
  AiView* ai = app.find_ai_view(view);
  // A request the web process stopped ends as a cancelled load.
  if (ai && error &&
      (error->domain == WEBKIT_POLICY_ERROR ||
       g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))) {
    ai->refused_load = true;
  }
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

void close_popups_of(const AiView& ai) {
  // Gathered first: destroying a window changes the list of windows.
  std::vector<GtkWindow*> windows;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    GtkWidget* child = gtk_window_get_child(window);
    auto* popup = child ? static_cast<Popup*>(g_object_get_data(G_OBJECT(child), kPopupKey)) : nullptr;
    if (popup && popup->ai_id == ai.ai_id) windows.push_back(window);
    g_object_unref(window);
  }
  for (GtkWindow* window : windows) gtk_window_destroy(window);
}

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
