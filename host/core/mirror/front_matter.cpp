/*
 * Finds a chat's id by reading the front matter line by line, without a full YAML parser. The
 * entry function checks the opening marker, then takes lines until the key or a closing marker
 * turns up, and hands what follows the colon to the scalar reader. That reader picks one of three
 * forms by the first character. Malformed input comes back as nothing, never as a partial value.
 */
#include "core/mirror/front_matter.hpp"

namespace murmuro::mirror {

namespace {

// The next line of `text` from `at`, without its line break; `at` moves past the break.
std::string_view next_line(std::string_view text, std::size_t& at) {
  const std::size_t from = at;
  std::size_t end = text.find('\n', from);
  if (end == std::string_view::npos) end = text.size();
  // On a last line without a break this lands on the text's size, which ends the caller's loop.
  at = end < text.size() ? end + 1 : end;
  std::string_view line = text.substr(from, end - from);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Encodes by range: U+00E9 becomes C3 A9. Nothing is checked here, so the caller must keep `c` at
// or below U+10FFFF.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// At most eight digits fit the 32-bit value; a longer run would lose its top bits.
std::optional<char32_t> hex_value(std::string_view digits) {
  char32_t value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= char32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= char32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= char32_t(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// A YAML double-quoted scalar on one line, from after its opening quote.
std::optional<std::string> double_quoted(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Whatever follows the closing quote is ignored, such as a comment.
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    // Stays 0 for escapes finished inside the switch; otherwise it is the number of hex digits
    // still to read.
    std::size_t digits = 0;
    switch (s[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '0':
        out += '\0';
        break;
      case ' ':
        out += ' ';
        break;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return std::nullopt;
    }
    if (digits == 0) continue;
    if (i + digits >= s.size()) return std::nullopt;
    auto value = hex_value(s.substr(i + 1, digits));
    if (!value || *value > 0x10FFFF) return std::nullopt;
    append_code_point(out, *value);
    i += digits;
  }
  return std::nullopt;  // no closing quote on the line
}

// A doubled quote stands for one and a lone quote ends the value: `it''s'` gives `it's`.
std::optional<std::string> single_quoted(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\'') {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '\'') {
      out += '\'';
      ++i;
    } else {
      return out;
    }
  }
  return std::nullopt;
}

std::optional<std::string> scalar(std::string_view value) {
  value = trim(value);
  if (value.empty()) return std::nullopt;
  std::optional<std::string> read;
  if (value.front() == '"') {
    read = double_quoted(value.substr(1));
  } else if (value.front() == '\'') {
    read = single_quoted(value.substr(1));
  } else {
    // The space is required, so `a#b` stays whole while `a #b` gives `a`.
    const std::size_t comment = value.find(" #");
    read = std::string(trim(value.substr(0, comment)));
  }
  if (!read || read->empty()) return std::nullopt;
  return read;
}

}  // namespace

std::optional<std::string> front_matter_id(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t at = 0;
  if (trim(next_line(text, at)) != "---") return std::nullopt;
  while (at < text.size()) {
    const std::string_view line = next_line(text, at);
    const std::string_view bare = trim(line);
    if (bare == "---" || bare == "...") return std::nullopt;
    // Only a top-level key counts; an indented one belongs to another value.
    if (!line.starts_with(kIdKey)) continue;
    std::string_view rest = trim(line.substr(kIdKey.size()));
    // Skips longer keys that merely begin with the same letters.
    if (rest.empty() || rest.front() != ':') continue;
    // The first matching key decides, even if its value is unusable. No closing marker is needed
    // by then, so a text cut off after this line still yields its id.
    return scalar(rest.substr(1));
  }
  return std::nullopt;
}

}  // namespace murmuro::mirror
