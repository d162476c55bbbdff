// The desktop's choosers: a file the host itself reads (a chat export), the save dialog for files
// the host writes (a backup, a chat) and the Markdown folder. GtkFileChooserNative asks through
// the desktop's file chooser portal when there is one (so a sandboxed or non-GNOME desktop shows
// its own dialog) and falls back to GTK's own dialog otherwise. The asking worker waits for the
// answer while the UI thread goes on.
#include <future>
#include <memory>

#include "platform/gtk/app.hpp"

// GtkFileChooserNative is the chooser this GTK version offers; GtkFileDialog arrives in GTK 4.10.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace murmuro::gtk {

namespace {

using Answer = Result<std::optional<std::filesystem::path>>;

struct Asking {
  std::promise<Answer> answer;
  std::string not_local;  // the answer when the chosen place is not on this computer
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
    // A place of a remote location has no local path: the host could neither read nor write it.
    if (!chosen) {
      asking->answer.set_value(Error{asking->not_local});
      g_object_unref(dialog);
      return;
    }
  }
  asking->answer.set_value(chosen);
  g_object_unref(dialog);
}

std::optional<std::filesystem::path> as_path(const std::optional<std::string>& path) {
  return path ? std::optional<std::filesystem::path>(*path) : std::nullopt;
}

}  // namespace

Answer App::ask_chooser(std::string what, std::function<std::optional<std::string>()> test_answer,
                        std::function<GtkFileChooserNative*()> make) {
  auto asking = std::make_unique<Asking>();
  asking->not_local = "only a " + what + " on this computer can be chosen";
  std::future<Answer> answer = asking->answer.get_future();
  post_to_ui([this, test_answer = std::move(test_answer), make = std::move(make), asking = asking.release()] {
    if (test_answer) {
      // The test launcher answers in place of the desktop, which a test cannot reach.
      asking->answer.set_value(as_path(test_answer()));
      delete asking;
      return;
    }
    if (!window_) {
      asking->answer.set_value(std::optional<std::filesystem::path>());
      delete asking;
      return;
    }
    GtkFileChooserNative* chooser = make();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), asking);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  if (!wait_unless_ending(answer)) return Error{std::string(kClosing)};
  return answer.get();
}

Answer App::choose_save_file(const SaveRequest& request) {
  std::function<std::optional<std::string>()> test_answer;
  const bool desktop = hooks_.desktop_save_dialog && hooks_.desktop_save_dialog();
  if (hooks_.choose_save && !desktop) {
    test_answer = [this, request] { return hooks_.choose_save(request.name, request.folder.string()); };
  }
  return ask_chooser("file", std::move(test_answer), [this, request] {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(request.title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GFile* folder = g_file_new_for_path(request.folder.c_str());
    (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
    g_object_unref(folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.name.c_str());
    return chooser;
  });
}

Answer App::choose_file(const FileRequest& request) {
  std::function<std::optional<std::string>()> test_answer;
  if (hooks_.choose_file) test_answer = [this, request] { return hooks_.choose_file(request.mime_types); };
  return ask_chooser("file", std::move(test_answer), [this, request] {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(request.title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileFilter* offered = gtk_file_filter_new();
    gtk_file_filter_set_name(offered, request.filter_name.c_str());
    for (const auto& pattern : request.patterns) gtk_file_filter_add_pattern(offered, pattern.c_str());
    for (const auto& type : request.mime_types) gtk_file_filter_add_mime_type(offered, type.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), offered);
    GtkFileFilter* any = gtk_file_filter_new();
    gtk_file_filter_set_name(any, "All files");
    gtk_file_filter_add_pattern(any, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), any);
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), offered);
    g_object_unref(offered);
    g_object_unref(any);
    return chooser;
  });
}

Answer App::choose_folder(const std::string& title) {
  std::function<std::optional<std::string>()> test_answer;
  if (hooks_.answer_folder) test_answer = [this, title] { return hooks_.answer_folder(title); };
  return ask_chooser("folder", std::move(test_answer), [this, title] {
    return gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose",
                                       "Cancel");
  });
}

}  // namespace murmuro::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
