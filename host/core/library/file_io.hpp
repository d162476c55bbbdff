// Small file helpers for the library store and the export: owned descriptors, complete
// writes and the operating system's own error texts.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "core/platform/files.hpp"
#include "core/result.hpp"

namespace murmuro::library {

/// The operating system's text for an errno value, e.g. "No space left on device".
inline Error os_error(int code) { return Error{std::generic_category().message(code)}; }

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

using platform::FileStamp;
using platform::stamp_of;

/// Reads a whole regular file; nothing when it is missing, unreadable or not a regular file.
std::optional<std::string> read_file(const std::filesystem::path& path);

/// Writes `text` at the start of `fd` (already that long, e.g. by ftruncate) with several threads
/// at once; false, with errno, when a write fails. For long texts into memory files, whose pages
/// are allocated as they are written.
bool write_at_start_in_parallel(int fd, std::string_view text);

using platform::sync_directory;

/// Renames `temporary` over `target`. When the rename fails the temporary file is removed, so no
/// second copy of the content is left behind, the target stays as it was, and the answer is the
/// rename's own error.
Status replace_or_discard(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace murmuro::library
