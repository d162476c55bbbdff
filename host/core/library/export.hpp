// Export: writes a file that the main UI prepared (a chat as Markdown, a backup) into the user's
// Downloads folder under a name made safe for any file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace murmuro::library {

/// `name` made safe by the file-name rule of mirror/file_names.hpp, its extension (a last "."
/// and up to eight ASCII letters and digits) kept; empty when no readable name is left. The
/// result holds no path separator and does not start with ".".
std::string safe_export_name(std::string_view name);

/// Writes `data` to downloads_dir/safe name (not creating the folder), replacing a regular file
/// of that name in one step (a temporary file in the folder, flushed, then renamed over it), and
/// answers the absolute path as UTF-8 (undecodable bytes become U+FFFD). With `chat_id` (a chat's
/// Markdown), only a file whose front matter names that chat is replaced: when anything else
/// holds the name, the first free "name (2)", "name (3)", ... is taken. Fails with "bad name"
/// when no readable name is left, with "not a regular file" when the name is taken by a link, a
/// directory, a named pipe or any other special file, else with the operating system's text; on
/// every failure the folder is as it was.
Result<std::string> lib_export(const std::filesystem::path& downloads_dir, std::string_view name, std::string_view data,
                               const std::optional<std::string>& chat_id = std::nullopt);

}  // namespace murmuro::library
