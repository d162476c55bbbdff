// Where the program keeps its data and where exports go.
#include <glib/gstdio.h>

#include "core/config.hpp"
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {

Result<std::filesystem::path> user_data_dir() {
  // $XDG_DATA_HOME, or ~/.local/share when it is unset.
  std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / std::string(config::kIdentifier);
  // Owner-only: the folder holds private conversations and the sites' sign-in cookies.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return Error{"cannot create " + dir.string() + ": " + g_strerror(errno)};
  }
  g_chmod(dir.c_str(), 0700);
  return dir;
}

Result<std::filesystem::path> user_downloads_dir() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return std::filesystem::path(dir);
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace murmuro::gtk
