#include "core/mirror/file_names.hpp"

#include <array>

#include "core/platform/unicode.hpp"
#include "core/utf8.hpp"

namespace murmuro::mirror {

namespace {

// What one code point of a title becomes in a file name.
enum class Fate { keep, space, drop };

// Unicode's White_Space property, which no new version has changed since 6.3.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

Fate fate_of(char32_t c) {
  // Windows refuses these in names; "/" is the separator everywhere and ":" on old macOS.
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return Fate::space;
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return Fate::space;  // control characters
  // Marks that reorder text or hide in it: a name holding them can show as another name.
  if (c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF) {
    return Fate::drop;
  }
  if (c == 0xFFFE || c == 0xFFFF) return Fate::space;  // never characters
  if (is_white_space(c)) return Fate::space;
  return Fate::keep;
}

bool is_trimmed(char c) { return c == ' ' || c == '.'; }

}  // namespace

std::string clean_name_part(std::string_view text) {
  // Each ill-formed sequence counts as one U+FFFD.
  const std::string decoded = replace_invalid_utf8(text);
  std::string kept;
  bool pending_space = false;
  for (std::size_t at = 0; at < decoded.size();) {
    const std::size_t length = utf8_sequence_length(std::string_view(decoded).substr(at));
    const char32_t c = utf8_code_point(std::string_view(decoded).substr(at), length);
    switch (fate_of(c)) {
      case Fate::drop:
        break;
      case Fate::space:
        pending_space = true;
        break;
      case Fate::keep:
        if (pending_space && !kept.empty()) kept += ' ';
        pending_space = false;
        kept.append(decoded, at, length);
        break;
    }
    at += length;
  }
  std::string name = platform::to_nfc(kept);
  // A leading dot hides the file; Windows drops trailing dots and spaces.
  std::size_t from = 0;
  while (from < name.size() && is_trimmed(name[from])) ++from;
  std::size_t to = name.size();
  while (to > from && is_trimmed(name[to - 1])) --to;
  return name.substr(from, to - from);
}

std::string cut_at_character(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t length = utf8_sequence_length(text.substr(end));
    if (length == 0) length = 1;
    if (end + length > max_bytes) break;
    end += length;
  }
  while (end > 0 && is_trimmed(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

bool is_reserved_device_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto reserved : kPlain) {
    if (upper == reserved) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

namespace {

// The name of `stem` (already cleaned, non-empty) with the number part, cut to fit.
std::string compose(const std::string& stem, std::string_view suffix, unsigned number, std::string_view extension) {
  std::string tail(suffix);
  if (number > 1) tail += " (" + std::to_string(number) + ")";
  tail += extension;
  const std::size_t room = kMaxNameBytes > tail.size() ? kMaxNameBytes - tail.size() : 0;
  std::string cut = cut_at_character(stem, room);
  if (cut.empty()) cut = "chat";
  return cut + tail;
}

std::string ready_stem(std::string_view stem) {
  std::string clean = clean_name_part(stem);
  if (clean.empty()) clean = "chat";
  if (is_reserved_device_name(clean)) clean += "_";
  return clean;
}

}  // namespace

std::string unique_file_name(std::string_view stem, std::string_view extension, const NameTaken& taken,
                             std::string_view suffix) {
  const std::string clean = ready_stem(stem);
  for (unsigned number = 1;; ++number) {
    std::string name = compose(clean, suffix, number, extension);
    if (!taken || !taken(name)) return name;
  }
}

bool name_fits(std::string_view name, std::string_view stem, std::string_view extension) {
  const std::string clean = ready_stem(stem);
  if (name == compose(clean, {}, 1, extension)) return true;
  // "stem (n).ext" for some n from 2: the number read back gives the same name.
  if (!name.ends_with(extension)) return false;
  std::string_view body = name.substr(0, name.size() - extension.size());
  if (!body.ends_with(")")) return false;
  const std::size_t open = body.rfind(" (");
  if (open == std::string_view::npos) return false;
  const std::string_view digits = body.substr(open + 2, body.size() - open - 3);
  if (digits.empty() || digits.size() > 6 || digits.front() == '0') return false;
  unsigned number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + unsigned(c - '0');
  }
  return number >= 2 && name == compose(clean, {}, number, extension);
}

}  // namespace murmuro::mirror
