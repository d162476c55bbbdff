// One bar at the top of the window, as GNOME applications have: the main UI's own top bar (the
// view's title and its controls) is the window's title bar. GTK draws no title row of its own
// (an invisible title bar widget keeps the window's client-side frame, with its shadow and
// resize edges), only the window's buttons, over the page's bar in its corners. The page keeps
// their room free, drags the window by its bar's empty parts and maximizes it on a double
// click, through window_action.
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

/// The height of the page's top bar, in which the window's buttons are centred.
constexpr int kBarHeight = 48;
/// Room between the window's buttons and the window's edge.
constexpr int kEdge = 8;

// The window's buttons drawn on the page's bar: round and flat, as in a header bar.
constexpr const char* kControlsCss =
    ".murmuro-controls windowcontrols { border-spacing: 6px; }"
    ".murmuro-controls windowcontrols > button { min-width: 24px; min-height: 24px; padding: 0; margin: 0;"
    "  border-radius: 9999px; background: alpha(currentColor, 0.1); box-shadow: none; }"
    ".murmuro-controls windowcontrols > button:hover { background: alpha(currentColor, 0.15); }"
    ".murmuro-controls windowcontrols > button:active { background: alpha(currentColor, 0.3); }"
    ".murmuro-controls windowcontrols > button image { padding: 0; }";

GtkWidget* controls_box(GtkPackType side) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(box, "murmuro-controls");
  gtk_widget_set_halign(box, side == GTK_PACK_START ? GTK_ALIGN_START : GTK_ALIGN_END);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  gtk_widget_set_size_request(box, -1, kBarHeight);
  gtk_widget_set_margin_start(box, kEdge);
  gtk_widget_set_margin_end(box, kEdge);
  GtkWidget* controls = gtk_window_controls_new(side);
  gtk_widget_set_valign(controls, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), controls);
  return box;
}

// The width the buttons of one side take, with their margins; 0 when that side has none.
double width_of(GtkWidget* box) {
  GtkWidget* controls = gtk_widget_get_first_child(box);
  if (!controls || gtk_window_controls_get_empty(GTK_WINDOW_CONTROLS(controls))) return 0;
  int natural = 0;
  gtk_widget_measure(box, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  return natural + 2 * kEdge;
}

gboolean on_press(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self) {
  (void)controller;
  if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS) static_cast<App*>(self)->note_press(event);
  return GDK_EVENT_PROPAGATE;  // the page gets every event as before
}

void on_controls_changed(GObject*, GParamSpec*, gpointer self) { static_cast<App*>(self)->report_window_controls(); }

}  // namespace

GtkWidget* App::make_title_bar(GtkWidget* content) {
  // Without a title bar widget the window would get the system's title row; an invisible one
  // gives the client-side frame without any row.
  GtkWidget* nothing = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(nothing, FALSE);
  gtk_window_set_titlebar(window_, nothing);

  add_display_css(kControlsCss);

  GtkWidget* frame = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(frame), content);
  controls_start_ = controls_box(GTK_PACK_START);
  controls_end_ = controls_box(GTK_PACK_END);
  gtk_overlay_add_overlay(GTK_OVERLAY(frame), controls_start_);
  gtk_overlay_add_overlay(GTK_OVERLAY(frame), controls_end_);
  for (GtkWidget* box : {controls_start_, controls_end_}) {
    g_signal_connect(gtk_widget_get_first_child(box), "notify::empty", G_CALLBACK(on_controls_changed), this);
  }
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-decoration-layout", G_CALLBACK(on_controls_changed), this);
  add_toast_column(GTK_OVERLAY(frame));
  return frame;
}

void App::watch_presses(WebKitWebView* view) {
  GtkEventController* legacy = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
  g_signal_connect(legacy, "event", G_CALLBACK(on_press), this);
  gtk_widget_add_controller(GTK_WIDGET(view), legacy);
}

void App::note_press(GdkEvent* event) {
  if (last_press_) gdk_event_unref(last_press_);
  last_press_ = gdk_event_ref(event);
}

nlohmann::json App::window_controls_json() const {
  return {{"start", controls_start_ ? width_of(controls_start_) : 0.0},
          {"end", controls_end_ ? width_of(controls_end_) : 0.0}};
}

void App::report_window_controls() {
  if (main_view_) (void)emit("window-controls", window_controls_json());
}

Result<WindowControls> App::window_controls() {
  Result<WindowControls> answer = Error{"main window missing"};
  run_on_ui([&] {
    if (!window_) return;
    nlohmann::json widths = window_controls_json();
    answer = WindowControls{widths["start"].get<double>(), widths["end"].get<double>()};
  });
  return answer;
}

Status App::window_action(WindowAction action) {
  Status status = Error{"main window missing"};
  run_on_ui([&] {
    if (!window_) return;
    status = {};
    if (action == WindowAction::toggle_maximize) {
      if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
      return;
    }
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    if (!surface || !GDK_IS_TOPLEVEL(surface) || !last_press_) {
      status = Error{"no pointer press to move the window from"};
      return;
    }
    if (action == WindowAction::menu) {
      gdk_toplevel_show_window_menu(GDK_TOPLEVEL(surface), last_press_);
      return;
    }
    // The move starts where the button went down, with that press's pointer and button, as a
    // title bar's own drag does; the window manager follows the pointer from there.
    double x = 0;
    double y = 0;
    gdk_event_get_position(last_press_, &x, &y);
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(last_press_),
                            static_cast<int>(gdk_button_event_get_button(last_press_)), x, y,
                            gdk_event_get_time(last_press_));
  });
  return status;
}

}  // namespace murmuro::gtk
