// Where the program keeps its data and where exports go.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/config.hpp"
#include "core/library/library_store.hpp"
#include "platform/gtk/app.hpp"

namespace murmuro::gtk {

Result<std::filesystem::path> user_data_dir() {
  // $XDG_DATA_HOME, or ~/.local/share when it is unset.
  return std::filesystem::path(g_get_user_data_dir()) / std::string(config::kIdentifier);
}

Status make_private_dir(const std::filesystem::path& dir) {
  // Owner-only, and tightened when it already exists with a looser mode: the folder holds
  // private conversations and the sites' sign-in cookies.
  return library::prepare_data_dir(dir);
}

Result<int> lock_data_dir(const std::filesystem::path& dir) {
  const auto path = dir / "instance.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A folder nothing can write in needs no guard against two writers; a lock file already there
  // still tells two readers apart (a lock needs no write access).
  if (fd < 0 && library::is_read_only(dir)) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return -1;
  }
  if (fd < 0) return Error{path.string() + ": " + std::strerror(errno)};
  // The lock goes with the descriptor, so it ends with the process however that ends.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    close(fd);
    if (why == EWOULDBLOCK) {
      return Error{"Another copy of " + std::string(config::kProductName) + " is already using your library in " +
                   dir.string() + ". Switch to its window, or close it and open " + std::string(config::kProductName) +
                   " again."};
    }
    return Error{path.string() + ": " + std::strerror(why)};
  }
  return fd;
}

Result<std::filesystem::path> user_downloads_dir() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return std::filesystem::path(dir);
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace murmuro::gtk
