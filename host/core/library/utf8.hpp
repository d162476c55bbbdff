// UTF-8 decoding shared by the JSON check, the export file names and the paths answered to the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmuro::library {

/// The length (1 to 4) of the well-formed UTF-8 sequence at the start of `s`, or 0 when the bytes
/// there are not one: a stray continuation byte, an overlong form, an encoded surrogate, a code
/// point above U+10FFFF or a sequence cut short.
inline std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  // The lead byte fixes the length and the allowed range of the second byte; the remaining
  // bytes are plain continuation bytes.
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // below would be overlong
    if (lead == 0xED) high = 0x9F;  // above would be a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // below would be overlong
    if (lead == 0xF4) high = 0x8F;  // above would pass U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return length;
}

/// The code point of a well-formed sequence of `length` bytes at the start of `s`.
inline char32_t utf8_code_point(std::string_view s, std::size_t length) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (length) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

/// `s` with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
inline std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t length = utf8_sequence_length(s);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      length = 1;
    } else {
      out.append(s.substr(0, length));
    }
    s.remove_prefix(length);
  }
  return out;
}

}  // namespace murmuro::library
