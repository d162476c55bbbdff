/*
 * Turns bytes into "%XX" and back. At compile time each encode set gets a 256-entry row, built
 * from its string below plus the control and non-ASCII ranges, and encoding looks each byte up in
 * the row that the EncodeSet value picks. As "%" is in no set, escapes already in the text are not
 * encoded twice.
 */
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
  // Rows are found by casting EncodeSet to an index, so this order must match the enum's.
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
    // A cut-off "%4" at the end is copied as it stands. Decoded bytes are not looked at again:
    // "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) && is_ascii_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace murmuro::url::detail
