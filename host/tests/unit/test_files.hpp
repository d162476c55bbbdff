// Files for the tests on either system: a fresh temporary folder, and a file's owner-only-ness
// read the way the system keeps it (permission bits on POSIX, the access list on Windows).
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace murmuro::testing {

/// A new empty folder under the system's temporary folder whose name starts with `prefix`.
inline std::filesystem::path make_temp_dir(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    const std::filesystem::path dir = base / (std::string(prefix) + std::to_string(random()));
    if (std::filesystem::create_directory(dir)) return dir;
  }
#else
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
#endif
}

/// The permission bits of `path` (links followed). On Windows: 0700 for a folder and 0600 for a
/// file whose access list is protected and grants the current user alone, 0777 otherwise.
inline unsigned mode_of(const std::filesystem::path& path) {
#ifdef _WIN32
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return 0;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  bool owner_only = acl != nullptr && acl->AceCount == 1 && (control & SE_DACL_PROTECTED);
  if (owner_only) {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string user(size, '\0');
    ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    void* ace = nullptr;
    owner_only = ::GetAce(acl, 0, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                 ::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                            reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  }
  ::LocalFree(descriptor);
  if (!owner_only) return 0777;
  return std::filesystem::is_directory(path) ? 0700 : 0600;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
#endif
}

/// A file's access and modification times, to put back after a change that must not show in them.
#ifdef _WIN32
struct FileTimes {
  FILETIME accessed{}, modified{};
};
inline FileTimes file_times(const std::filesystem::path& path) {
  FileTimes times;
  HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ::GetFileTime(file, nullptr, &times.accessed, &times.modified);
  ::CloseHandle(file);
  return times;
}
inline bool set_file_times(const std::filesystem::path& path, const FileTimes& times) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  const bool set = ::SetFileTime(file, nullptr, &times.accessed, &times.modified);
  ::CloseHandle(file);
  return set;
}
#else
struct FileTimes {
  timespec accessed{}, modified{};
};
inline FileTimes file_times(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return {info.st_atim, info.st_mtim};
}
inline bool set_file_times(const std::filesystem::path& path, const FileTimes& times) {
  const timespec both[2] = {times.accessed, times.modified};
  return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}
#endif

}  // namespace murmuro::testing
