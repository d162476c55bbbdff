// UTS #46 domain-to-ASCII for the URL parser's host parsing: ICU on Linux (the library the web
// engine uses), the system's IdnToAscii with NormalizeString on Windows. Where the two answer
// differently for the URL conformance data, tests/data/url/windows-differences.json lists it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/url/percent.hpp"

namespace murmuro::platform {

/// ToASCII of a well-formed UTF-8 domain as the URL Standard asks for it: nontransitional, bidi
/// and joiner rules checked, hyphen rules not; the ASCII-only rules (UseSTD3ASCIIRules) and the
/// DNS lengths only when `be_strict`. Every "xn--" label must decode to a label that is not
/// ASCII. Nothing when the domain fails.
std::optional<std::string> idna_to_ascii(std::string_view domain, bool be_strict);

/// `domain` (well-formed UTF-8) with the code points whose UTS #46 mapping changed in Unicode
/// 15.1 rewritten to their new mapping, for IDNA implementations with older Unicode data.
std::string apply_unicode_15_1_mappings(std::string_view domain);

/// True when `test(label)` holds for some label of `domain`, the parts between its dots.
template <typename Test>
bool any_label(std::string_view domain, Test test) {
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    if (test(domain.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

/// True when `label` starts with "xn--" in any letter case.
inline bool is_punycode_label(std::string_view label) {
  return label.size() >= 4 && url::detail::ascii_lower(label[0]) == 'x' && url::detail::ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

/// True when some label of `domain` starts with "xn--" in any letter case.
inline bool has_punycode_label(std::string_view domain) { return any_label(domain, is_punycode_label); }

/// True when `text` has no byte above 0x7F.
inline bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace murmuro::platform
