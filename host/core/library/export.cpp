#include "core/library/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/library/file_io.hpp"
#include "core/library/utf8.hpp"

namespace murmuro::library {

namespace {

bool is_kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string safe_export_name(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  while (!name.empty()) {
    const std::size_t length = utf8_sequence_length(name);
    safe += length == 1 && is_kept(name[0]) ? name[0] : '_';
    name.remove_prefix(length == 0 ? 1 : length);
  }
  return safe;
}

Result<std::string> lib_export(const std::filesystem::path& downloads_dir, std::string_view name,
                               std::string_view data) {
  const std::string safe = safe_export_name(name);
  if (safe.empty() || safe.front() == '.') return Error{"bad name"};
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::absolute(downloads_dir / safe, ec);
  if (ec) return Error{ec.message()};

  // Exports hold private conversations, so a new file is owner-only; an existing file of the
  // same name is overwritten and keeps its permissions. A file this call created is removed
  // again when the write fails, so a failed export leaves nothing half-written behind.
  bool created = true;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) return os_error(errno);
  FileDescriptor file(fd);
  if (auto written = write_sync_close(file, data); !written) {
    if (created) ::unlink(target.c_str());
    return Error{written.error()};
  }
  // The page tells the user the file is saved; flushing the folder makes its new name last too.
  // The content is already on the device, so a folder that cannot be flushed is no failure.
  (void)sync_directory(target.parent_path());
  return replace_invalid_utf8(target.native());
}

}  // namespace murmuro::library
