// The desktop's folder chooser for the Markdown folder. GtkFileChooserNative asks through the
// desktop's file chooser portal when there is one (so a sandboxed or non-GNOME desktop shows its
// own dialog) and falls back to GTK's own dialog otherwise. The worker that asks waits for the
// answer while the UI thread goes on.
#include <chrono>
#include <future>
#include <memory>

#include "platform/gtk/app.hpp"

// GtkFileChooserNative is the chooser this GTK version offers; GtkFileDialog arrives in 4.10.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace murmuro::gtk {

namespace {

using Answer = Result<std::optional<std::filesystem::path>>;

struct Asking {
  std::promise<Answer> answer;
};

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file ? g_file_get_path(file) : nullptr;
    if (path) chosen = std::filesystem::path(path);
    g_free(path);
    if (file) g_object_unref(file);
    if (!chosen) {
      asking->answer.set_value(Error{"only a folder on this computer can be chosen"});
      g_object_unref(dialog);
      return;
    }
  }
  asking->answer.set_value(chosen);
  g_object_unref(dialog);
}

}  // namespace

Answer App::choose_folder(const std::string& title) {
  auto asking = std::make_unique<Asking>();
  std::future<Answer> answer = asking->answer.get_future();
  post_to_ui([this, title, asking = asking.release()]() {
    if (hooks_.answer_folder) {
      std::optional<std::string> path = hooks_.answer_folder(title);
      asking->answer.set_value(path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
      delete asking;
      return;
    }
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose", "Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), asking);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  // Waits in slices, so a worker never hangs on a program that is ending.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (ending_) return Error{"Murmuro is closing"};
  }
  return answer.get();
}

}  // namespace murmuro::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
