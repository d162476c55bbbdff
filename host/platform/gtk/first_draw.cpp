// An AI view stays off the screen until its site has something to draw: until then the main
// UI's "Loading <AI>…" note on the stage shows through, instead of an empty white page.
#include <string>
#include <utility>

#include "platform/gtk/app.hpp"

namespace murmuro::gtk {

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // A load that ends without committing (refused, failed) also ends the wait; a site that
  // cannot be reached is then stood in for by the main UI's card, which hides the view.
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  AiView* ai = static_cast<App*>(self)->find_ai_view(view);
  if (!ai || ai->drawn) return;
  ai->drawn = true;
  show_if_drawn(*ai);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view))) gtk_widget_queue_allocate(parent);
  // An address asked for meanwhile goes on now (App::navigate says why it waited).
  if (!ai->next_url.empty()) {
    const std::string url = std::exchange(ai->next_url, {});
    webkit_web_view_load_uri(view, url.c_str());
  }
}

}  // namespace

void show_if_drawn(AiView& ai) { gtk_widget_set_visible(GTK_WIDGET(ai.view), ai.visible && ai.drawn); }

void attach_first_draw_hook(App& app, AiView& ai) {
  g_signal_connect(ai.view, "load-changed", G_CALLBACK(on_load_changed), &app);
}

}  // namespace murmuro::gtk
