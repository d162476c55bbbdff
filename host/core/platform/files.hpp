// The file operations where Linux and Windows differ, for the library store, its file helpers
// and the export: creating owner-only files, atomic replacement, flushing, reading at offsets,
// file identity. Paths are std::filesystem paths, so Windows gets its wide-character names.
// Calls that fail answer -1 (or false) and leave the reason in errno, as POSIX calls do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace murmuro::platform {

namespace fs = std::filesystem;

/// Creates `path`, which must not exist (nor be a link), for writing, readable by its owner only
/// (mode 0600; on Windows an ACL that grants the current user alone). A descriptor, or -1.
int open_new_private(const fs::path& path);

/// Opens `path` for reading without blocking on a named pipe. A descriptor, or -1.
int open_for_reading(const fs::path& path);

/// An unnamed owner-only file in `dir` that becomes visible only when name_unnamed gives it a
/// name, so a failed write leaves nothing behind; -1 where the system has none (Windows).
int open_unnamed(const fs::path& dir);
bool name_unnamed(int fd, const fs::path& name);

/// Flushes a file's data to the device (fsync; FlushFileBuffers).
int sync_file(int fd);

/// Sets the permission bits of an open file (a no-op on Windows, where ACLs hold them).
int set_mode(int fd, unsigned mode);

/// Makes `path` owner-only (mode 0600; the user's ACL alone on Windows).
int make_private(const fs::path& path);

/// Removes a file or link.
int remove_file(const fs::path& path);

/// Moves `from` over `to` at once, replacing whatever `to` is: rename(2); on Windows
/// ReplaceFileW (which keeps the replaced file's ACL) or MoveFileExW with
/// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
int replace_file(const fs::path& from, const fs::path& to);

/// Moves `from` to `to` unless `to` exists; false with errno EEXIST when it does.
bool rename_no_replace(const fs::path& from, const fs::path& to);

/// A second name `to` for the file `from` names (its links followed).
int hard_link(const fs::path& from, const fs::path& to);

/// Flushes a directory's entries (new names, renames, removals) to the device. Windows has no
/// such flush: its renames are written through (MOVEFILE_WRITE_THROUGH) instead.
Status sync_directory(const fs::path& dir);

/// Creates the owner-only data directory (missing parents with the usual permissions), or
/// tightens an existing one that others may enter.
Status make_private_directory(const fs::path& dir);

/// True when `dir` exists but cannot be written (a read-only medium or no permission).
bool is_read_only(const fs::path& dir);

/// pread and pwrite: moves up to `size` bytes at `offset` without moving the file position.
/// Bytes moved, 0 at the end, or -1.
std::ptrdiff_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset);
std::ptrdiff_t write_at(int fd, const void* data, std::size_t size, std::uint64_t offset);

/// The size of the open file when it is a regular file.
std::optional<std::uint64_t> regular_file_size(int fd);

/// Asks for the memory to be backed by huge pages, where the system does that.
void advise_huge_pages(char* data, std::size_t size);

/// What identifies one version of a file on disk: a file that still has the stamp it had when
/// this process last read or wrote it has not changed since.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the file at `path` (links followed), or nothing when it cannot be read.
std::optional<FileStamp> stamp_of(const fs::path& path);

/// What is at `path` itself (a link is not followed): nothing (errno ENOENT), a regular file,
/// or something else; `unknown` when it cannot be told (errno says why). `mode` gets a regular
/// file's permission bits (0600 on Windows, where ACLs hold them).
enum class Entry { missing, regular, other, unknown };
Entry entry_at(const fs::path& path, unsigned* mode = nullptr);

/// True when `path` (links followed) is a regular file.
bool is_regular_file(const fs::path& path);

/// True for a symbolic link whose chain ends nowhere (a missing target, or a loop).
bool is_dangling_link(const fs::path& path);

/// The calendar time in UTC.
std::tm utc_time(std::time_t when);

/// This process's id.
long process_id();

}  // namespace murmuro::platform
