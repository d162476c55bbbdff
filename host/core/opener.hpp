// The external opener (web and e-mail addresses to the user's own browser or mail program) and
// the app information that the main UI shows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/shell.hpp"
#include "core/url/url.hpp"

namespace murmuro {

/// The event that tells the main UI an address could not be opened: {url, reason}.
inline constexpr std::string_view kOpenFailedEvent = "open-failed";

/// Hands `url` to the desktop's default handler; when the desktop cannot open it, the main UI
/// hears of it through kOpenFailedEvent with the system's reason.
void open_or_report(Shell& shell, const std::string& url);

/// True for the schemes handed to the desktop's default handler: http, https and mailto.
bool is_browser_scheme(std::string_view scheme);

/// Hands an http, https or mailto address to the desktop's default handler; any other scheme is
/// dropped. A failure of the system to open it is reported as `open_or_report` does.
void open_in_browser(Shell& shell, const url::Url& address);

/// Parses `text` and opens it when it is an absolute address that `open_in_browser` accepts;
/// anything else is dropped silently.
void open_in_browser(Shell& shell, std::string_view text);

/// The `open_external` command: the parser's message for text that is no absolute address,
/// "only web and email addresses" for other schemes, else success; a failure to open it comes
/// later as kOpenFailedEvent.
Status open_external(Shell& shell, std::string_view text);

/// The `open_data_dir` command: shows the per-user data directory (where the library and any
/// damaged copy of it live) in the desktop's file manager. Fails with the shell's text when the
/// directory is unknown; a failure of the system to open it is reported as for addresses.
Status open_data_dir(Shell& shell);

/// Remembers a file the program wrote where the user wanted it (Save as file, a backup, a
/// report), for open_saved_folder. Any thread.
void note_saved_file(const std::string& path);

/// The `open_saved_folder` command: shows the folder holding `path` in the desktop's file
/// manager, provided the program saved that file during this run (so the page cannot have any
/// other folder opened). A failure of the system to open it is reported as for addresses.
Status open_saved_folder(Shell& shell, const std::string& path);

/// A file: address for an absolute path, every byte outside the unreserved set and "/"
/// percent-encoded.
std::string file_url(const std::filesystem::path& path);

/// The `app_info` answer: {version, os, dataDir}; dataDir is "" when the shell cannot give it.
nlohmann::json app_info(Shell& shell);

}  // namespace murmuro
