// Export: writes a file that the main UI prepared (a chat as Markdown, a backup) into the user's
// Downloads folder under a name made safe for any file system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace murmuro::library {

/// `name` with every code point that is not an ASCII letter, an ASCII digit, "-", "." or "_"
/// replaced by one "_" (a byte that is not well-formed UTF-8 counts as one code point). The
/// result holds no path separator.
std::string safe_export_name(std::string_view name);

/// Writes `data` to downloads_dir/safe name (not creating the folder), replacing a regular file
/// of that name in one step (a temporary file in the folder, flushed, then renamed over it), and
/// answers the absolute path as UTF-8 (undecodable bytes become U+FFFD). Fails with "bad name"
/// when the safe name is empty or starts with ".", with "not a regular file" when the name is
/// taken by a link, a directory, a named pipe or any other special file, else with the operating
/// system's text; on every failure the folder is as it was.
Result<std::string> lib_export(const std::filesystem::path& downloads_dir, std::string_view name,
                               std::string_view data);

}  // namespace murmuro::library
