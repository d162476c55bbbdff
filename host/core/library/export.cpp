#include "core/library/export.hpp"

#include <atomic>
#include <string>

#include "core/library/file_io.hpp"
#include "core/mirror/file_names.hpp"
#include "core/mirror/front_matter.hpp"
#include "core/platform/paths.hpp"
#include "core/utf8.hpp"

namespace murmuro::library {

namespace {

// The proposed name's extension: a last "." and one to eight ASCII letters or digits.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 9) return name.size();
  for (char c : name.substr(dot + 1)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return name.size();
  }
  return dot;
}

}  // namespace

std::string safe_export_name(std::string_view name) {
  const std::size_t dot = extension_start(name);
  if (mirror::clean_name_part(name.substr(0, dot)).empty()) return {};
  return mirror::unique_file_name(name.substr(0, dot), name.substr(dot), nullptr);
}

namespace {

// A name of its own for the finished temporary file, hidden and beside the target.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  // Appended piece by piece: GCC 12 takes `"." + std::string&&` for an overlapping copy
  // (-Wrestrict) once it is inlined.
  std::string name = ".";
  name += platform::path_text(target.filename());
  name += '.';
  name += std::to_string(platform::process_id());
  name += '-';
  name += std::to_string(counter.fetch_add(1));
  name += ".tmp";
  return target.parent_path() / name;
}

// Writes `data` to a new owner-only file in `folder`, flushed to the device, and gives it the
// name `temporary`. An unnamed file (O_TMPFILE) gets that name only once it is complete, so a
// failed or interrupted write leaves nothing in the folder; a file system without unnamed files
// gets the named file from the start, removed again on failure.
Status write_temporary(const std::filesystem::path& folder, const std::filesystem::path& temporary,
                       std::string_view data, unsigned mode) {
  FileDescriptor unnamed(platform::open_unnamed(folder));
  if (unnamed.valid()) {
    if (auto written = write_all(unnamed.get(), data); !written) return written;
    if (platform::set_mode(unnamed.get(), mode) != 0 || platform::sync_file(unnamed.get()) != 0) return os_error(errno);
    if (platform::name_unnamed(unnamed.get(), temporary)) return unnamed.close();
  }
  FileDescriptor file(platform::open_new_private(temporary));
  if (!file.valid()) return os_error(errno);
  Status written = write_all(file.get(), data);
  if (written && platform::set_mode(file.get(), mode) != 0) written = os_error(errno);
  if (written) written = write_sync_close(file, {});
  if (!written) platform::remove_file(temporary);
  return written;
}

}  // namespace

Result<std::string> lib_export(const std::filesystem::path& downloads_dir, std::string_view name, std::string_view data,
                               const std::optional<std::string>& chat_id) {
  std::string safe = safe_export_name(name);
  if (safe.empty()) return Error{"bad name"};
  if (chat_id) {
    // A chat's file replaces only an earlier file of the same chat; any other file of that name
    // stays, and this one is numbered.
    const std::size_t dot = extension_start(name);
    safe = mirror::unique_file_name(name.substr(0, dot), name.substr(dot), [&](const std::string& candidate) {
      const std::filesystem::path path = downloads_dir / platform::text_path(candidate);
      const platform::Entry taken = platform::entry_at(path);
      if (taken == platform::Entry::missing || taken == platform::Entry::unknown) return false;
      if (taken != platform::Entry::regular) return true;
      auto text = read_file(path);
      return !text || mirror::front_matter_id(std::string_view(*text).substr(0, 64 * 1024)) != *chat_id;
    });
  }
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::absolute(downloads_dir / platform::text_path(safe), ec);
  if (ec) return Error{ec.message()};

  // The Downloads folder is shared with everything else the user keeps there. A link under the
  // name would send the write elsewhere, and a named pipe or device would block or worse, so
  // only a plain file (or no file) may take the name. Nothing is ever opened under the name
  // itself: the new content is written to a temporary file in the folder and renamed over it,
  // which replaces whatever was there at that moment without following it, and leaves the
  // earlier file whole when the write fails (a full disk, say).
  unsigned mode = 0600;  // exports hold private conversations
  // An overwritten file keeps its permissions.
  if (const platform::Entry existing = platform::entry_at(target, &mode); existing == platform::Entry::other) {
    return Error{"not a regular file"};
  } else if (existing == platform::Entry::unknown) {
    return os_error(errno);
  }
  const std::filesystem::path temporary = temporary_name(target);
  if (auto written = write_temporary(target.parent_path(), temporary, data, mode); !written) {
    return Error{written.error()};
  }
  if (auto replaced = replace_or_discard(temporary, target); !replaced) return Error{replaced.error()};
  // The page tells the user the file is saved; flushing the folder makes its new name last too.
  // The content is already on the device, so a folder that cannot be flushed is no failure.
  (void)sync_directory(target.parent_path());
  return platform::shown_path(target);
}

}  // namespace murmuro::library
