#include "core/library/file_io.hpp"

#include <algorithm>

#include <fcntl.h>

namespace murmuro::library {

Status FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return os_error(errno);
  return {};
}

Status write_all(int fd, std::string_view data) {
  // Some kernels refuse single writes above about 2 GiB; a large library goes in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), std::min(data.size(), kSlice));
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_sync_close(FileDescriptor& file, std::string_view data) {
  if (auto written = write_all(file.get(), data); !written) return written;
  if (::fsync(file.get()) != 0) return os_error(errno);
  return file.close();
}

Status sync_directory(const std::filesystem::path& dir) {
  FileDescriptor handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.valid()) return os_error(errno);
  // Some file systems (network and FUSE ones among them) cannot flush a directory and say so;
  // their names are as safe as they will ever be, so that is no failure.
  if (::fsync(handle.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) return os_error(errno);
  return handle.close();
}

// Reads a whole regular file; nullopt when it is missing, unreadable or not a regular file
// (O_NONBLOCK keeps a named pipe in the way from blocking the open).
std::optional<std::string> read_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  std::size_t size = 0;
  std::size_t want = static_cast<std::size_t>(info.st_size) + 1;  // one more byte sees the end
  for (;;) {
    text.resize(want);
    const ssize_t got = ::read(file.get(), text.data() + size, want - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size == want) want *= 2;  // the file grew while being read
  }
  text.resize(size);
  return text;
}

}  // namespace murmuro::library
