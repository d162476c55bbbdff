/*
 * Hands addresses and folders to the desktop through the shell's open_uri. The calls meet in
 * open_or_report, so a failure to open reaches the main UI as an event and not as a return value.
 * Web and mail addresses pass a scheme check first. Folders come from the shell's data directory
 * or from a path that note_saved_file has recorded before open_saved_folder is asked for it.
 */
#include "core/opener.hpp"

#include <mutex>
#include <set>
#include <string>

#include "core/config.hpp"
#include "core/platform/paths.hpp"
#include "core/utf8.hpp"

namespace murmuro {

void open_or_report(Shell& shell, const std::string& url) {
  // The callback keeps its own copy of url, so the caller's string may be gone when it runs, but
  // it only refers to shell, which must outlive it.
  shell.open_uri(url, [&shell, url](const std::string& reason) {
    (void)shell.emit(std::string(kOpenFailedEvent),
                     nlohmann::json{{"url", replace_invalid_utf8(url)}, {"reason", replace_invalid_utf8(reason)}});
  });
}

bool is_browser_scheme(std::string_view scheme) { return scheme == "https" || scheme == "http" || scheme == "mailto"; }

void open_in_browser(Shell& shell, const url::Url& address) {
  if (!is_browser_scheme(address.scheme())) return;
  open_or_report(shell, address.href());
}

void open_in_browser(Shell& shell, std::string_view text) {
  auto parsed = url::parse_url(text);
  if (parsed) open_in_browser(shell, parsed.value());
}

Status open_external(Shell& shell, std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return Error{parsed.error()};
  // Checked here too because open_in_browser drops other schemes silently, and the caller would be
  // told of success.
  if (!is_browser_scheme(parsed.value().scheme())) return Error{"only web and email addresses"};
  open_in_browser(shell, parsed.value());
  return {};
}

std::string file_url(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  const std::string text = platform::url_path(path);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Unsigned, so that a byte above 0x7F still gives indexes of 0 to 15 into kHex: the UTF-8
    // bytes C3 A9 become %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    // Where paths have a drive, the colon at index 2, as in /C:/x, stays; any other colon becomes
    // %3A.
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/' ||
                       (platform::kUrlPathHasDrive && i == 2 && byte == ':');
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 15];
    }
  }
  return url;
}

Status open_data_dir(Shell& shell) {
  auto dir = shell.data_dir();
  if (!dir) return Error{dir.error()};
  // Only this one folder, named by the shell rather than by the page, is ever opened this way.
  open_or_report(shell, file_url(dir.value()));
  return {};
}

namespace {

struct SavedFiles {
  std::mutex mutex;
  std::set<std::string> paths;
};

SavedFiles& saved_files() {
  static SavedFiles files;
  return files;
}

}  // namespace

void note_saved_file(const std::string& path) {
  std::lock_guard lock(saved_files().mutex);
  saved_files().paths.insert(path);
}

Status open_saved_folder(Shell& shell, const std::string& path) {
  {
    // The path must equal a recorded one byte for byte. The lock ends with this block, so the
    // shell is not called while it is held.
    std::lock_guard lock(saved_files().mutex);
    if (!saved_files().paths.count(path)) return Error{"not a file Murmuro saved"};
  }
  open_or_report(shell, file_url(std::filesystem::path(path).parent_path()));
  return {};
}

nlohmann::json app_info(Shell& shell) {
  auto dir = shell.data_dir();
  return nlohmann::json{{"version", config::kVersion},
                        {"os", platform::kSystemName},
                        {"dataDir", dir.ok() ? platform::shown_path(dir.value()) : std::string()}};
}

}  // namespace murmuro
