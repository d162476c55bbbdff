// The desktop's file chooser for files the host itself reads (a chat export) and its save dialog
// for files the host writes (a backup, a chat): GTK's native chooser, which is the desktop
// portal's dialog wherever GTK uses the portal. The asking worker waits for the answer while the
// UI thread goes on.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/gtk/app.hpp"

// GtkFileChooserNative is the chooser this GTK version offers; GtkFileDialog arrives in GTK 4.10.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace murmuro::gtk {

namespace {

struct Choice {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::filesystem::path> path;
};

struct Asking {
  std::shared_ptr<Choice> choice;
  GtkFileChooserNative* chooser;
};

void answer(Choice& choice, std::optional<std::filesystem::path> path) {
  std::lock_guard lock(choice.mutex);
  choice.path = std::move(path);
  choice.done = true;
  choice.answered.notify_all();
}

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
  std::optional<std::filesystem::path> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (char* local = g_file_get_path(file)) {
        path = std::filesystem::path(local);
        g_free(local);
      }
      g_object_unref(file);
    }
  }
  g_object_unref(asking->chooser);
  answer(*asking->choice, std::move(path));
}

// Shows a native chooser and lets the worker's wait end with its answer.
void show_chooser(GtkFileChooserNative* chooser, std::shared_ptr<Choice> choice) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* asking = new Asking{std::move(choice), chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), asking);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Waits in slices for the answer, so a worker never hangs on an application that is ending.
Result<std::optional<std::filesystem::path>> wait_for(Choice& choice, const std::atomic<bool>& ending) {
  std::unique_lock lock(choice.mutex);
  while (!choice.done) {
    choice.answered.wait_for(lock, std::chrono::milliseconds(100));
    if (!choice.done && ending) return Error{"the app is closing"};
  }
  return std::move(choice.path);
}

}  // namespace

Result<std::optional<std::filesystem::path>> App::choose_save_file(const SaveRequest& request) {
  auto choice = std::make_shared<Choice>();
  post_to_ui([this, request, choice] {
    const bool desktop = hooks_.desktop_save_dialog && hooks_.desktop_save_dialog();
    if (hooks_.choose_save && !desktop) {
      auto path = hooks_.choose_save(request.name, request.folder.string());
      answer(*choice, path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
      return;
    }
    if (!window_) {
      answer(*choice, std::nullopt);
      return;
    }
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(request.title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GFile* folder = g_file_new_for_path(request.folder.c_str());
    (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
    g_object_unref(folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.name.c_str());
    show_chooser(chooser, choice);
  });
  return wait_for(*choice, ending_);
}

Result<std::optional<std::filesystem::path>> App::choose_file(const FileRequest& request) {
  auto choice = std::make_shared<Choice>();
  post_to_ui([this, request, choice] {
    if (hooks_.choose_file) {
      // The test launcher answers in place of the desktop, which a test cannot reach.
      auto path = hooks_.choose_file(request.mime_types);
      answer(*choice, path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
      return;
    }
    if (!window_) {
      answer(*choice, std::nullopt);
      return;
    }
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
    show_chooser(chooser, choice);
  });
  return wait_for(*choice, ending_);
}

}  // namespace murmuro::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
