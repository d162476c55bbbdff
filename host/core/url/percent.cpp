#include "core/url/percent.hpp"

#include <array>

namespace murmuro::url::detail {
namespace {

// Each set's extra ASCII members beyond the C0 controls and non-ASCII bytes, as a string; the
// sets nest (query within special-query, path, userinfo), which the table spells out in full.
constexpr std::string_view kFragmentExtra = " \"<>`";
constexpr std::string_view kQueryExtra = " \"#<>";
constexpr std::string_view kSpecialQueryExtra = " \"#<>'";
constexpr std::string_view kPathExtra = " \"#<>?^`{}";
constexpr std::string_view kUserinfoExtra = " \"#<>?^`{}/:;=@[\\]|";

using Table = std::array<std::array<bool, 256>, 6>;

constexpr Table build_tables() {
  Table t{};
  constexpr std::array<std::string_view, 6> extras = {"",         kFragmentExtra, kQueryExtra, kSpecialQueryExtra,
                                                      kPathExtra, kUserinfoExtra};
  for (std::size_t s = 0; s < extras.size(); ++s) {
    for (int c = 0; c < 256; ++c) t[s][c] = c < 0x20 || c > 0x7E;
    for (char c : extras[s]) t[s][static_cast<unsigned char>(c)] = true;
  }
  return t;
}

constexpr Table kTables = build_tables();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) { return kTables[static_cast<std::size_t>(set)][c]; }

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
  const auto& table = kTables[static_cast<std::size_t>(set)];
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (table[c]) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) && is_ascii_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  // Fast path: most addresses are ASCII or already well-formed.
  std::string out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  bool copied = false;
  while (i < n) {
    unsigned char b = byte(i);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    // Count how many bytes of the sequence are valid; an ill-formed sequence's maximal valid
    // prefix becomes one U+FFFD, as the Encoding Standard's decoder does.
    std::size_t good = len == 0 ? 0 : 1;
    if (len > 1) {
      for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= n) break;
        unsigned char c = byte(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (c < l || c > h) break;
        ++good;
      }
    }
    if (len != 0 && good == len) {
      if (copied) out.append(text.substr(i, len));
      i += len;
      continue;
    }
    if (!copied) {
      out.assign(text.substr(0, i));
      copied = true;
    }
    out += "\xEF\xBF\xBD";
    i += good == 0 ? 1 : good;
  }
  return copied ? out : std::string(text);
}

}  // namespace murmuro::url::detail
