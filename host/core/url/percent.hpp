// Percent-encoding and ASCII helpers shared by the URL parser's states and its host parser, and
// by the host's other readers of hex digits (the page API's headers, JSON escapes).
#pragma once

#include <string>
#include <string_view>

namespace murmuro::url::detail {

/// The code point sets that decide which bytes of a URL component are written as "%XX". Every
/// set holds the C0 controls and everything above U+007E, so a set can be applied byte by byte
/// to UTF-8 text: each byte of a non-ASCII code point is encoded.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

/// True when the byte `c` is in `set`.
bool in_encode_set(unsigned char c, EncodeSet set);

/// Appends `text` to `out`, writing each byte in `set` as "%XX" with upper-case hex digits.
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);

/// Replaces each "%XX" (two hex digits) with its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
/// The value of the hex digit `c`, or -1 when it is none.
inline int hex_digit_value(int c) { return is_ascii_hex_digit(c) ? hex_value(c) : -1; }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace murmuro::url::detail
