// File names made from chat titles: readable in every script (letters of every language and
// emoji stay), safe on the file systems of Linux, macOS and Windows, and short enough for all of
// them. Used for the Markdown folder and for "Save as file".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace murmuro::mirror {

/// The longest file name, in bytes of UTF-8, extension and any " (n)" included.
inline constexpr std::size_t kMaxNameBytes = 120;

/// A name part made from any text: code points that a file system refuses (control characters,
/// < > : " / \ | ? *) and the invisible ones that reorder or hide text become spaces, white-space
/// runs become one space, ill-formed UTF-8 becomes U+FFFD, the text is put in composed form
/// (NFC), and leading dots, leading and trailing spaces and trailing dots are trimmed. May be
/// empty.
std::string clean_name_part(std::string_view text);

/// `text` cut to at most `max_bytes` bytes at a code-point boundary, without trailing spaces or
/// dots left by the cut.
std::string cut_at_character(std::string_view text, std::size_t max_bytes);

/// True when Windows reserves the name as a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
/// LPT9), whatever the letter case, with or without an extension.
bool is_reserved_device_name(std::string_view name);

/// Whether a candidate file name is already taken (by a file on disk or another chat).
using NameTaken = std::function<bool(const std::string& name)>;

/// The file name for `stem` with `extension` (".md"): the cleaned stem ("chat" when nothing is
/// left), a reserved device name followed by "_", cut so the whole name fits kMaxNameBytes; when
/// that name is taken, the first free one of "stem (2)", "stem (3)", ... (the stem cut shorter
/// where the number needs the room). `suffix` goes between stem and number (" (from Murmuro)").
std::string unique_file_name(std::string_view stem, std::string_view extension, const NameTaken& taken,
                             std::string_view suffix = {});

/// True when `name` is the name unique_file_name gives `stem` (with `extension`) when nothing
/// is taken, or that name with some " (n)": a file named so still fits its chat's title.
bool name_fits(std::string_view name, std::string_view stem, std::string_view extension);

}  // namespace murmuro::mirror
