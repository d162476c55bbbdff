// Paths as the page sees them: UTF-8 text. POSIX paths are bytes and pass as they are (shown_path
// repairs bytes that are not UTF-8); Windows paths are UTF-16 and are converted, since
// std::filesystem would otherwise use the ANSI code page and lose any character outside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace murmuro::platform {

/// The name of this system as app_info reports it.
#ifdef _WIN32
inline constexpr std::string_view kSystemName = "windows";
#else
inline constexpr std::string_view kSystemName = "linux";
#endif

/// `path` as UTF-8 text (on POSIX its bytes as they are).
inline std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.native();
#endif
}

/// `path` as text for the page or a message: path_text with each byte that is not part of a
/// UTF-8 character as U+FFFD (a JSON writer would otherwise refuse the whole answer).
inline std::string shown_path(const std::filesystem::path& path) { return replace_invalid_utf8(path_text(path)); }

/// The path a UTF-8 text names.
inline std::filesystem::path text_path(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(text);
#endif
}

/// The path part of a file: URL for `path`, before percent-encoding: "/home/u/x" on POSIX,
/// "/C:/Users/u/x" on Windows, where the drive's colon (at index 2) stays as it is.
inline std::string url_path(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.generic_u8string();
  return "/" + std::string(text.begin(), text.end());
#else
  return path.native();
#endif
}
#ifdef _WIN32
inline constexpr bool kUrlPathHasDrive = true;
#else
inline constexpr bool kUrlPathHasDrive = false;
#endif

}  // namespace murmuro::platform
