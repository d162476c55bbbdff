#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/library/file_io.hpp"
#include "core/platform/files.hpp"

namespace murmuro::platform {

using library::FileDescriptor;
using library::os_error;

int open_new_private(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int open_for_reading(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

int open_unnamed(const fs::path& dir) { return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }

// Linking by descriptor needs a privilege that the /proc path does not.
bool name_unnamed(int fd, const fs::path& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

int sync_file(int fd) { return ::fsync(fd); }

int set_mode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }

int make_private(const fs::path& path) { return ::chmod(path.c_str(), 0600); }

int remove_file(const fs::path& path) { return ::unlink(path.c_str()); }

int replace_file(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()); }

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

int hard_link(const fs::path& from, const fs::path& to) {
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

Status sync_directory(const fs::path& dir) {
  FileDescriptor handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.valid()) return os_error(errno);
  // Some file systems (network and FUSE ones among them) cannot flush a directory and say so;
  // their names are as safe as they will ever be, so that is no failure.
  if (::fsync(handle.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) return os_error(errno);
  return handle.close();
}

// The directory holds private conversations and the sites' cookies, so the last level is
// owner-only; missing parents (such as ~/.local/share) get the usual permissions. An existing
// directory that others may enter is tightened. A failure to tighten (a directory of another
// owner) is no reason to refuse the library, so it is left at that.
Status make_private_directory(const fs::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    if ((info.st_mode & 077) != 0) (void)::chmod(dir.c_str(), info.st_mode & 0700);
    return {};
  }
  std::error_code ec;
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return Error{ec.message()};
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  if (!fs::is_directory(dir, ec)) return os_error(ENOTDIR);
  return {};
}

bool is_read_only(const fs::path& dir) {
  if (::access(dir.c_str(), W_OK) == 0) return false;
  return errno == EROFS || errno == EACCES || errno == EPERM;
}

std::ptrdiff_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

std::ptrdiff_t write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

std::optional<std::uint64_t> regular_file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size),
                   std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

Entry entry_at(const fs::path& path, unsigned* mode) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Entry::missing : Entry::unknown;
  if (mode) *mode = info.st_mode & 07777;
  return S_ISREG(info.st_mode) ? Entry::regular : Entry::other;
}

bool is_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_dangling_link(const fs::path& path) {
  struct stat link {
  }, info{};
  return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.c_str(), &info) != 0;
}

std::tm utc_time(std::time_t when) {
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  return parts;
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace murmuro::platform
