// Reads the chat id back out of a Markdown file's YAML front matter, so a file the user moved or
// renamed is still known as that chat's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmuro::mirror {

/// The key under which every written file names its chat.
inline constexpr std::string_view kIdKey = "murmuro_id";

/// The value of `murmuro_id` in the front matter at the start of `text` (a first line "---", up
/// to the next line "---" or "..."), as a YAML reader gives it: a double-quoted value with its
/// escapes, a single-quoted one with '' for a quote, or a plain one up to a " #" comment. Nothing
/// when there is no front matter, no such key, or the value is empty or malformed.
std::optional<std::string> front_matter_id(std::string_view text);

}  // namespace murmuro::mirror
