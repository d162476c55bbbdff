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

}  // namespace murmuro::library
