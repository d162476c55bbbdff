// UTF-8 decoding for the whole core: the JSON check, export file names, the URL parser and the
// paths answered to the page all read and repair UTF-8 here, so they agree byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmuro {

namespace utf8_detail {

/// What a lead byte allows: the sequence length (0 for a byte that cannot start one) and the
/// range of the second byte, which excludes overlong forms, surrogates and code points above
/// U+10FFFF. Later bytes are plain continuation bytes (0x80 to 0xBF).
struct Lead {
  std::size_t length;
  unsigned char low, high;
};

inline Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, 0x80, 0xBF};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

/// How many bytes at the start of `s` agree with a well-formed sequence: the whole length when
/// they form one, otherwise the length of its longest valid prefix (0 for a byte that starts none).
inline std::size_t valid_prefix(std::string_view s, Lead lead) {
  if (lead.length == 0) return 0;
  std::size_t good = 1;
  for (; good < lead.length && good < s.size(); ++good) {
    const auto c = static_cast<unsigned char>(s[good]);
    const unsigned char low = good == 1 ? lead.low : 0x80, high = good == 1 ? lead.high : 0xBF;
    if (c < low || c > high) break;
  }
  return good;
}

}  // namespace utf8_detail

/// The length (1 to 4) of the well-formed UTF-8 sequence at the start of `s`, or 0 when the bytes
/// there are not one: a stray continuation byte, an overlong form, an encoded surrogate, a code
/// point above U+10FFFF or a sequence cut short.
inline std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto lead = utf8_detail::lead_of(static_cast<unsigned char>(s[0]));
  return utf8_detail::valid_prefix(s, lead) == lead.length ? lead.length : 0;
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

/// `s` with each ill-formed UTF-8 sequence replaced by one U+FFFD, as the Encoding Standard's
/// decoder does: a maximal subpart (the longest prefix of a sequence that could still have become
/// well-formed) counts as one, so "a\xE2\x82b" becomes "a\uFFFDb". Well-formed text comes back
/// unchanged.
inline std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto lead = utf8_detail::lead_of(static_cast<unsigned char>(s[0]));
    const std::size_t good = utf8_detail::valid_prefix(s, lead);
    if (lead.length != 0 && good == lead.length) {
      out.append(s.substr(0, good));
    } else {
      out += "\xEF\xBF\xBD";
    }
    s.remove_prefix(good == 0 ? 1 : good);
  }
  return out;
}

}  // namespace murmuro
