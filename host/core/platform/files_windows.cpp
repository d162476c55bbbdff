// The file operations on Win32. Files are opened as Win32 handles (wide-character names, sharing
// that lets another process read or replace a file while it is open) and handed to the C
// runtime as descriptors, so the callers' descriptor code is the same on both systems. Errors
// become errno values for the callers' messages.
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "core/library/file_io.hpp"
#include "core/platform/files.hpp"

namespace murmuro::platform {

namespace {

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// -1 with errno from the last Win32 error.
int failed() {
  errno = errno_of(::GetLastError());
  return -1;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A C runtime descriptor for `handle` (which it then owns), or -1.
int descriptor_of(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return failed();
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

// An access list that grants the current user alone everything, protected from the parent's
// entries: the Windows form of mode 0600 (and 0700 for a folder, whose new files inherit it).
class OwnerOnly {
 public:
  explicit OwnerOnly(bool inherited_by_children) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    ::CloseHandle(token);
    if (!got) return;
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = inherited_by_children ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid);
    if (::SetEntriesInAclW(1, &access, nullptr, &acl_) != ERROR_SUCCESS) {
      acl_ = nullptr;
      return;
    }
    ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE);
    ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  ~OwnerOnly() {
    if (acl_) ::LocalFree(acl_);
  }

  bool ok() const { return acl_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return ok() ? &attributes_ : nullptr; }

  // Replaces the access list of an existing file or folder.
  bool apply(const fs::path& path) const {
    if (!ok()) return false;
    std::wstring name = path.native();
    return ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   acl_, nullptr) == ERROR_SUCCESS;
  }

 private:
  std::vector<unsigned char> user_;
  PACL acl_ = nullptr;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

int open_new_private(const fs::path& path) {
  OwnerOnly owner(false);
  // CREATE_NEW refuses any existing name, a link's included, so nothing is followed.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, owner.attributes(),
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return descriptor_of(handle, _O_WRONLY);
}

int open_for_reading(const fs::path& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, which is what a reader wants.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return descriptor_of(handle, _O_RDONLY);
}

int open_unnamed(const fs::path&) {
  errno = ENOTSUP;
  return -1;
}

bool name_unnamed(int, const fs::path&) {
  errno = ENOTSUP;
  return false;
}

int sync_file(int fd) { return ::FlushFileBuffers(handle_of(fd)) ? 0 : failed(); }

int set_mode(int, unsigned) { return 0; }

int make_private(const fs::path& path) {
  OwnerOnly owner(false);
  if (owner.apply(path)) return 0;
  errno = EACCES;
  return -1;
}

int remove_file(const fs::path& path) { return ::DeleteFileW(path.c_str()) ? 0 : failed(); }

int replace_file(const fs::path& from, const fs::path& to) {
  // ReplaceFileW keeps the replaced file's access list and attributes (an overwritten export
  // keeps its permissions, as rename keeps a POSIX file's); where there is nothing to replace,
  // or it cannot (another volume, a file in use), the written-through move does the job.
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    errno = EISDIR;  // what rename says, where MoveFileExW only says "access denied"
    return -1;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
      ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return 0;
  }
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : failed();
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) || failed() == 0;
}

int hard_link(const fs::path& from, const fs::path& to) {
  return ::CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ? 0 : failed();
}

Status sync_directory(const fs::path&) { return {}; }

Status make_private_directory(const fs::path& dir) {
  OwnerOnly owner(true);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    (void)owner.apply(dir);  // a folder of another owner stays as it is, as on POSIX
    return {};
  }
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return Error{ec.message()};
  }
  if (!::CreateDirectoryW(dir.c_str(), owner.attributes()) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return library::os_error(errno_of(::GetLastError()));
  }
  if (!fs::is_directory(dir, ec)) return library::os_error(ENOTDIR);
  return {};
}

bool is_read_only(const fs::path& dir) {
  // A folder's read-only attribute means nothing to Windows; what counts is whether a file can
  // be made there, which a probe that deletes itself on closing answers.
  const fs::path probe = dir / (L".murmuro-probe-" + std::to_wstring(::GetCurrentProcessId()));
  HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

namespace {

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return place;
}

constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

std::ptrdiff_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED place = at_offset(offset);
  DWORD got = 0;
  if (!::ReadFile(handle_of(fd), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, &place)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return failed();
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED place = at_offset(offset);
  DWORD written = 0;
  if (!::WriteFile(handle_of(fd), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &written, &place)) {
    return failed();
  }
  return static_cast<std::ptrdiff_t>(written);
}

std::optional<std::uint64_t> regular_file_size(int fd) {
  HANDLE handle = handle_of(fd);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

void advise_huge_pages(char*, std::size_t) {}

std::optional<FileStamp> stamp_of(const fs::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool got = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!got) return std::nullopt;
  // File times count 100 ns steps since 1601; only their equality matters here.
  const std::uint64_t written =
      (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  return FileStamp{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                   (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                   static_cast<std::int64_t>(written) * 100};
}

Entry entry_at(const fs::path& path, unsigned* mode) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    failed();
    return errno == ENOENT ? Entry::missing : Entry::unknown;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return Entry::other;
  if (mode) *mode = 0600;
  return Entry::regular;
}

bool is_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_dangling_link(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return false;
  return !fs::exists(fs::status(path, ec));
}

std::tm utc_time(std::time_t when) {
  std::tm parts{};
  ::gmtime_s(&parts, &when);
  return parts;
}

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace murmuro::platform
