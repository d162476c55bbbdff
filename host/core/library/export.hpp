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

/// Writes `data` to downloads_dir/safe name (not creating the folder), overwriting a file of
/// that name, and answers the absolute path as UTF-8 (undecodable bytes become U+FFFD). Fails
/// with "bad name" when the safe name is empty or starts with ".", else with the operating
/// system's text.
Result<std::string> lib_export(const std::filesystem::path& downloads_dir, std::string_view name,
                               std::string_view data);

}  // namespace murmuro::library
