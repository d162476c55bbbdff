// Script dialogs. The engine's own dialogs are drawn inside the web view, under any AI view that
// covers it, so confirm() and alert() are asked in native dialogs instead.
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

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  App& app = *static_cast<App*>(self);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM && app.hooks().answer_confirm) {
    webkit_script_dialog_confirm_set_confirmed(dialog, app.hooks().answer_confirm(message ? message : ""));
    return TRUE;
  }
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

void attach_dialogs(App& app, WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &app);
}

}  // namespace murmuro::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
