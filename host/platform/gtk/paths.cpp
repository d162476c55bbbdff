// Where the program keeps its data and where exports go.
#include <glib/gstdio.h>

#include "core/config.hpp"
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {

Result<std::filesystem::path> user_data_dir() {
  // $XDG_DATA_HOME, or ~/.local/share when it is unset.
  return std::filesystem::path(g_get_user_data_dir()) / std::string(config::kIdentifier);
}

Status make_private_dir(const std::filesystem::path& dir) {
  if (g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR)) return {};
  // Owner-only: the folder holds private conversations and the sites' sign-in cookies. Missing
  // parents get the usual permissions; an existing folder is left as the user has it.
  if (g_mkdir_with_parents(dir.parent_path().c_str(), 0755) != 0 || g_mkdir(dir.c_str(), 0700) != 0) {
    if (!g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR)) return Error{g_strerror(errno)};
  }
  return {};
}

Result<std::filesystem::path> user_downloads_dir() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return std::filesystem::path(dir);
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace murmuro::gtk
