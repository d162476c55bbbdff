// Window-level keys, and the main UI's context menu.
//
// The shortcuts sit on the window in the capture phase, so they work whichever view has the
// focus: the main UI or an AI site (a site never sees them). Quitting and moving the focus are
// done here; everything else is named to the main UI as a `shortcut` event, since the page
// knows which view is on screen and which AI the sidebar's numbers stand for.
#include <string>

#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

struct Binding {
  const char* trigger;
  const char* name;
};

constexpr Binding kBindings[] = {
    {"<Control>k", "library"},
    {"<Control><Shift>a", "ask"},
    {"<Control>1", "ai-1"},
    {"<Control>2", "ai-2"},
    {"<Control>3", "ai-3"},
    {"<Control>4", "ai-4"},
    {"<Control>5", "ai-5"},
    {"<Control>6", "ai-6"},
    {"<Control>7", "ai-7"},
    {"<Control>r", "reload"},
    {"F5", "reload"},
    {"<Control><Shift>r", "reload"},
    {"<Alt>Left", "back"},
    {"<Alt>Right", "forward"},
    {"<Control>plus", "zoom-in"},
    {"<Control>equal", "zoom-in"},
    {"<Control>KP_Add", "zoom-in"},
    {"<Control>minus", "zoom-out"},
    {"<Control>KP_Subtract", "zoom-out"},
    {"<Control>0", "zoom-reset"},
    {"<Control>KP_0", "zoom-reset"},
    {"F6", "switch-focus"},
    {"<Control>question", "shortcuts"},
    {"<Control><Shift>slash", "shortcuts"},
    {"<Control>q", "quit"},
};

struct Context {
  App* app;
  std::string name;
};

bool within(GtkWidget* widget, GtkWidget* container) {
  return widget && container && (widget == container || gtk_widget_is_ancestor(widget, container));
}

// The AI view that holds the keyboard focus, or nullptr.
const AiView* focused_ai_view(App& app) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(app.window()));
  for (const auto& [label, ai] : app.ai_views()) {
    if (within(focus, GTK_WIDGET(ai.view))) return &ai;
  }
  return nullptr;
}

// F6: from the site to the sidebar, and from the main UI to the AI view on screen.
void switch_focus(App& app) {
  GtkWidget* main = GTK_WIDGET(app.main_view());
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(app.window()));
  if (within(focus, main)) {
    for (const auto& [label, ai] : app.ai_views()) {
      if (gtk_widget_get_visible(GTK_WIDGET(ai.view)) && gtk_widget_get_mapped(GTK_WIDGET(ai.view))) {
        gtk_widget_grab_focus(GTK_WIDGET(ai.view));
        return;
      }
    }
  }
  gtk_widget_grab_focus(main);
  (void)app.emit("shortcut", {{"name", "focus-sidebar"}});
}

gboolean on_shortcut(GtkWidget*, GVariant*, gpointer data) {
  auto* context = static_cast<Context*>(data);
  App& app = *context->app;
  if (!app.window() || !app.main_view()) return FALSE;
  if (context->name == "quit") {
    // The same path as the window's close button, which lets the page settle its saves first.
    gtk_window_close(app.window());
  } else if (context->name == "switch-focus") {
    switch_focus(app);
  } else {
    const AiView* focused = focused_ai_view(app);
    (void)app.emit("shortcut", {{"name", context->name}, {"view", focused ? nlohmann::json(focused->label) : nullptr}});
  }
  return TRUE;
}

// The editing entries a text field keeps in its menu; everything else (back, forward, reload,
// open link, inspect) would treat the main UI as a web page.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return true;
    default:
      return false;
  }
}

gboolean on_main_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer) {
  const bool editable = webkit_hit_test_result_context_is_editable(hit);
  const bool selection = webkit_hit_test_result_context_is_selection(hit);
  if (!editable && !selection) return TRUE;  // no menu at all
  GList* items = webkit_context_menu_get_items(menu);
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* item = items; item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (webkit_context_menu_item_is_separator(entry)) continue;
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(entry))) drop.push_back(entry);
  }
  for (WebKitContextMenuItem* entry : drop) webkit_context_menu_remove(menu, entry);
  // Separators left at either end, or two in a row, go too.
  for (;;) {
    GList* now = webkit_context_menu_get_items(menu);
    WebKitContextMenuItem* loose = nullptr;
    for (GList* item = now; item; item = item->next) {
      auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
      if (!webkit_context_menu_item_is_separator(entry)) continue;
      const bool first = item->prev == nullptr;
      const bool last = item->next == nullptr;
      const bool doubled =
          item->next && webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(item->next->data));
      if (first || last || doubled) {
        loose = entry;
        break;
      }
    }
    if (!loose) break;
    webkit_context_menu_remove(menu, loose);
  }
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void attach_shortcuts(App& app) {
  GtkEventController* controller = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(controller), GTK_SHORTCUT_SCOPE_GLOBAL);
  for (const Binding& binding : kBindings) {
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(binding.trigger);
    if (!trigger) continue;
    auto* context = new Context{&app, binding.name};
    GtkShortcutAction* action = gtk_callback_action_new(
        on_shortcut, context, +[](gpointer data) { delete static_cast<Context*>(data); });
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller), gtk_shortcut_new(trigger, action));
  }
  gtk_widget_add_controller(GTK_WIDGET(app.window()), controller);
  g_signal_connect(app.main_view(), "context-menu", G_CALLBACK(on_main_context_menu), nullptr);
}

}  // namespace murmuro::gtk
