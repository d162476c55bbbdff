// Script dialogs. The main UI's own confirm() and alert() are asked in native dialogs: the
// engine would draw them inside the main view, under any AI view that covers it. A site's alert,
// confirm and prompt are drawn over that site's view only, titled with the site's host, so they
// can never pass for the app's own and the sidebar stays usable while one is open.
#include "core/url/url.hpp"
#include "platform/gtk/app.hpp"

// GtkMessageDialog is the dialog this GTK version offers; its successor arrives in GTK 4.10.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace murmuro::gtk {
namespace {

void on_response(GtkDialog* native, int response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    // Closing the dialog without choosing counts as Cancel.
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_window_destroy(GTK_WINDOW(native));
}

// One open site dialog, owned by its card widget.
struct SiteDialog {
  App* app;
  std::string label;
  WebKitScriptDialog* dialog;
  GtkWidget* entry = nullptr;  // prompt() only
  bool answered = false;

  ~SiteDialog() {
    // A card taken away unanswered (its view went) cancels the dialog, so the page goes on.
    if (!answered) webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
};

constexpr const char* kSiteDialogKey = "murmuro-site-dialog";
constexpr int kSiteDialogWidth = 420;

void answer(SiteDialog& site, bool accept) {
  if (site.answered) return;
  site.answered = true;
  switch (webkit_script_dialog_get_dialog_type(site.dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(site.dialog, accept);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the prompt answers null, as a cancelled one must.
      if (accept) webkit_script_dialog_prompt_set_text(site.dialog, gtk_editable_get_text(GTK_EDITABLE(site.entry)));
      break;
    default:
      break;
  }
  webkit_script_dialog_close(site.dialog);
  App& app = *site.app;
  if (AiView* ai = app.find_ai_view(site.label)) app.set_view_dialog(*ai, nullptr);  // frees `site`
}

SiteDialog* site_dialog_of(GtkWidget* widget) {
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
    if (auto* site = static_cast<SiteDialog*>(g_object_get_data(G_OBJECT(w), kSiteDialogKey))) return site;
  }
  return nullptr;
}

void on_site_ok(GtkWidget* button, gpointer) {
  if (SiteDialog* site = site_dialog_of(button)) answer(*site, true);
}

void on_site_cancel(GtkWidget* button, gpointer) {
  if (SiteDialog* site = site_dialog_of(button)) answer(*site, false);
}

void install_site_dialog_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The window's colours by the theme_* names GTK's own themes define: GTK 4.8's default theme
  // has no libadwaita names such as window_bg_color, and with one the card was see-through.
  add_display_css(
      ".murmuro-site-dialog { background: @theme_bg_color; color: @theme_fg_color;"
      " border-radius: 12px; padding: 18px; border: 1px solid alpha(currentColor, 0.15);"
      " box-shadow: 0 6px 24px alpha(black, 0.35); }"
      ".murmuro-site-dialog .title { font-weight: bold; }");
}

// "<host> says", from the address the view shows.
std::string site_dialog_title(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  auto parsed = url::parse_url(uri ? uri : "");
  const std::string host = parsed ? parsed.value().host_serialized() : std::string();
  return (host.empty() ? std::string("This page") : host) + " says";
}

gboolean show_site_dialog(App& app, AiView& ai, WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM &&
      type != WEBKIT_SCRIPT_DIALOG_PROMPT) {
    return FALSE;  // a leave-page question: the engine's own, drawn in the view
  }
  install_site_dialog_style();
  const char* message = webkit_script_dialog_get_message(dialog);
  ai.dialog_title = site_dialog_title(ai.view);
  ai.dialog_message = message ? message : "";

  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(card, "murmuro-site-dialog");
  auto* site = new SiteDialog{&app, ai.label, webkit_script_dialog_ref(dialog)};
  g_object_set_data_full(G_OBJECT(card), kSiteDialogKey, site, [](gpointer p) { delete static_cast<SiteDialog*>(p); });

  GtkWidget* title = gtk_label_new(ai.dialog_title.c_str());
  gtk_widget_add_css_class(title, "title");
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_box_append(GTK_BOX(card), title);
  GtkWidget* text = gtk_label_new(ai.dialog_message.c_str());
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 48);
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_size_request(text, kSiteDialogWidth - 36, -1);
  gtk_box_append(GTK_BOX(card), text);
  GtkWidget* ok = gtk_button_new_with_label("OK");
  gtk_widget_add_css_class(ok, "suggested-action");
  g_signal_connect(ok, "clicked", G_CALLBACK(on_site_ok), nullptr);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    site->entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_editable_set_text(GTK_EDITABLE(site->entry), initial ? initial : "");
    g_signal_connect(site->entry, "activate", G_CALLBACK(on_site_ok), nullptr);
    gtk_box_append(GTK_BOX(card), site->entry);
  }
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_site_cancel), nullptr);
    gtk_box_append(GTK_BOX(buttons), cancel);
  }
  gtk_box_append(GTK_BOX(buttons), ok);
  gtk_box_append(GTK_BOX(card), buttons);

  app.set_view_dialog(ai, card);
  gtk_widget_grab_focus(site->entry ? site->entry : ok);
  return TRUE;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self) {
  App& app = *static_cast<App*>(self);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM && app.hooks().answer_confirm) {
    webkit_script_dialog_confirm_set_confirmed(dialog, app.hooks().answer_confirm(message ? message : ""));
    return TRUE;
  }
  if (AiView* ai = app.find_ai_view(view)) return show_site_dialog(app, *ai, dialog);
  if (view != app.main_view()) return FALSE;  // a pop-up: the engine's own dialog, inside it
  if (type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;

  GtkWidget* native =
      gtk_message_dialog_new(app.window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                             type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                             message ? message : "");
  gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_OK);
  g_signal_connect(native, "response", G_CALLBACK(on_response), webkit_script_dialog_ref(dialog));
  gtk_window_present(GTK_WINDOW(native));
  return TRUE;
}

}  // namespace

bool answer_site_dialog(App& app, const std::string& label, bool accept, const std::string& text) {
  AiView* ai = app.find_ai_view(label);
  SiteDialog* site = ai && ai->dialog ? site_dialog_of(ai->dialog) : nullptr;
  if (!site) return false;
  if (site->entry) gtk_editable_set_text(GTK_EDITABLE(site->entry), text.c_str());
  answer(*site, accept);
  return true;
}

void attach_dialogs(App& app, WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &app);
}

}  // namespace murmuro::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
