// The main UI's toasts where the AI views cover its own: the views are native widgets drawn over
// the page, so a toast the page draws at the foot of the content would sit under them. The page
// hands its toasts here instead (toasts_show), and they float over the views, as a GNOME toast
// overlay does, without the views being made smaller. A button press goes back to the page as
// the event "toast-button".
#include <algorithm>

#include "platform/gtk/app.hpp"

namespace murmuro::gtk {
namespace {

/// Room between the window's edges and the toasts.
constexpr int kEdge = 16;
/// The widest a toast grows, as the page's own toasts do.
constexpr int kMaxWidth = 560;

// Drawn as the page draws its toasts: a card with the accent on its start edge, red for an error.
constexpr const char* kToastCss =
    ".murmuro-toast { background: @theme_base_color; color: @theme_text_color; border-radius: 8px;"
    "  padding: 6px 14px; border: 1px solid alpha(currentColor, 0.15);"
    "  border-left: 3px solid @theme_selected_bg_color; box-shadow: 0 4px 16px alpha(black, 0.3); }"
    ".murmuro-toast.bad { border-color: @error_color; }"
    ".murmuro-toast.with-buttons { padding-right: 8px; }"
    ".murmuro-toast label { padding: 3px 0; }"
    ".murmuro-toast button { min-height: 24px; padding: 0 10px; }";

struct ButtonTarget {
  App* app;
  double toast;
  int button;
};

void on_button(GtkButton*, gpointer data) {
  const auto* target = static_cast<ButtonTarget*>(data);
  (void)target->app->emit("toast-button", {{"id", target->toast}, {"button", target->button}});
}

GtkWidget* toast_widget(App& app, const Toast& toast) {
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_add_css_class(card, "murmuro-toast");
  if (toast.bad) gtk_widget_add_css_class(card, "bad");
  if (!toast.buttons.empty()) gtk_widget_add_css_class(card, "with-buttons");
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  GtkWidget* text = gtk_label_new(toast.text.c_str());
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_hexpand(text, TRUE);
  // An error is read out at once, as the page's role=alert toast is.
  gtk_accessible_update_property(GTK_ACCESSIBLE(card), GTK_ACCESSIBLE_PROPERTY_LABEL, toast.text.c_str(), -1);
  gtk_box_append(GTK_BOX(card), text);
  for (int i = 0; i < static_cast<int>(toast.buttons.size()); ++i) {
    GtkWidget* button = gtk_button_new_with_label(toast.buttons[i].c_str());
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    auto* target = new ButtonTarget{&app, toast.id, i};
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(on_button), target,
        +[](gpointer data, GClosure*) { delete static_cast<ButtonTarget*>(data); }, static_cast<GConnectFlags>(0));
    gtk_box_append(GTK_BOX(card), button);
  }
  return card;
}

}  // namespace

void App::add_toast_column(GtkOverlay* frame) {
  add_display_css(kToastCss);
  toasts_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_visible(toasts_, FALSE);
  // Added to the frame over the views' overlay, so the toasts are drawn above every AI view.
  gtk_overlay_add_overlay(frame, toasts_);
  g_signal_connect(frame, "get-child-position", G_CALLBACK(on_toasts_position), this);
}

gboolean App::on_toasts_position(GtkOverlay* frame, GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
  auto* app = static_cast<App*>(self);
  if (widget != app->toasts_) return FALSE;
  const int room = std::max(1, gtk_widget_get_width(GTK_WIDGET(frame)) - 2 * kEdge);
  int natural_width = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_width, nullptr, nullptr);
  allocation->width = std::min({natural_width, room, kMaxWidth});
  int natural_height = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, allocation->width, nullptr, &natural_height, nullptr, nullptr);
  allocation->height = natural_height;
  const int centre = to_pixels(app->toasts_centre_x_);
  allocation->x = std::clamp(centre - allocation->width / 2, kEdge, std::max(kEdge, kEdge + room - allocation->width));
  allocation->y = std::max(0, to_pixels(app->toasts_bottom_) - natural_height);
  return TRUE;
}

Status App::show_toasts(const ToastColumn& column) {
  Status status = Error{"main window missing"};
  run_on_ui([&] {
    if (!window_ || !toasts_) return;
    status = {};
    while (GtkWidget* old = gtk_widget_get_first_child(toasts_)) gtk_box_remove(GTK_BOX(toasts_), old);
    for (const Toast& toast : column.toasts) gtk_box_append(GTK_BOX(toasts_), toast_widget(*this, toast));
    toasts_centre_x_ = column.centre_x;
    toasts_bottom_ = column.bottom;
    gtk_widget_set_visible(toasts_, !column.toasts.empty());
    gtk_widget_queue_allocate(gtk_widget_get_parent(toasts_));
  });
  return status;
}

}  // namespace murmuro::gtk
