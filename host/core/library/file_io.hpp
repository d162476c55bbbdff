// Small POSIX file helpers for the library store and the export: owned descriptors, complete
// writes and the operating system's own error texts.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/result.hpp"

namespace murmuro::library {

/// The operating system's text for an errno value, e.g. "No space left on device".
inline Error os_error(int code) { return Error{std::system_category().message(code)}; }

/// Closes the descriptor it owns when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Closes now and reports the close's own failure, which is where some file systems report a
  /// failed write.
  Status close();

 private:
  int fd_;
};

/// Writes all of `data`, retrying short writes and interruptions.
Status write_all(int fd, std::string_view data);

/// Writes `data` to the open descriptor, flushes it to the device and closes it.
Status write_sync_close(FileDescriptor& file, std::string_view data);

/// What identifies one version of a file on disk: a file that still has the stamp it had when
/// this process last read or wrote it has not changed since.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path` (symbolic links followed), or nothing when it cannot be read.
inline std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size,
                   std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

/// Reads a whole regular file; nothing when it is missing, unreadable or not a regular file.
std::optional<std::string> read_file(const std::filesystem::path& path);

/// Writes `text` at the start of `fd` (already that long, e.g. by ftruncate) with several threads
/// at once; false, with errno, when a write fails. For long texts into memory files, whose pages
/// are allocated as they are written.
bool write_at_start_in_parallel(int fd, std::string_view text);

/// Flushes a directory's entries (new names, renames, removals) to the device.
Status sync_directory(const std::filesystem::path& dir);

}  // namespace murmuro::library
