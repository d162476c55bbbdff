#include <algorithm>

#include "core/platform/idna.hpp"

namespace murmuro::platform {

namespace {

// Code points whose UTS #46 treatment changed with Unicode 15.1: each is rewritten to what the
// newer mapping table gives (0 means the code point is ignored).
struct Remap {
  char32_t from;
  char32_t to;
};
// clang-format off
constexpr Remap kNewerMappings[] = {
    {0x04C0, 0x04CF},   // CYRILLIC LETTER PALOCHKA, to its lower-case form
    {0x180E, 0},        // MONGOLIAN VOWEL SEPARATOR, now default-ignorable
    {0x1E9E, 0x00DF},   // LATIN CAPITAL LETTER SHARP S, to sharp s rather than "ss"
    {0x206A, 0}, {0x206B, 0}, {0x206C, 0}, {0x206D, 0}, {0x206E, 0}, {0x206F, 0},
    {0x2183, 0x2184},   // ROMAN NUMERAL REVERSED ONE HUNDRED, to its lower-case form
    {0x2F868, 0x36FC},  // CJK compatibility ideographs, to their canonical forms
    {0x2F874, 0x5F53},  {0x2F91F, 0x243AB}, {0x2F95F, 0x7AEE}, {0x2F9BF, 0x45D7},
};
// clang-format on

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string apply_unicode_15_1_mappings(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    auto b = static_cast<unsigned char>(domain[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    len = std::min(len, domain.size() - i);
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(domain[i + k]) & 0x3F);
    }
    const Remap* remap = nullptr;
    for (const auto& r : kNewerMappings) {
      if (r.from == cp) remap = &r;
    }
    if (remap == nullptr) {
      out.append(domain.substr(i, len));
    } else if (remap->to != 0) {
      append_utf8(out, remap->to);
    }
    i += len;
  }
  return out;
}

}  // namespace murmuro::platform
