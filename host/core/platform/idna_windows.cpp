// Domain-to-ASCII with the system's IDNA: NormalizeString to NFC, then IdnToAscii (which maps
// and checks by UTS #46 on Windows 8 and later). IdnToAscii always applies the DNS length rules,
// so outside strict mode every label goes alone and labels that are plain ASCII are only
// lower-cased, as UTS #46 would leave them.
#include <windows.h>
#include <winnls.h>

#include "core/platform/idna.hpp"
#include "core/platform/windows_text.hpp"

namespace murmuro::platform {

namespace {

std::optional<std::wstring> to_nfc(const std::wstring& text) {
  if (text.empty()) return text;
  int capacity = ::NormalizeString(NormalizationC, text.data(), static_cast<int>(text.size()), nullptr, 0);
  for (int attempt = 0; attempt < 4 && capacity > 0; ++attempt) {
    std::wstring out(static_cast<std::size_t>(capacity), L'\0');
    const int length =
        ::NormalizeString(NormalizationC, text.data(), static_cast<int>(text.size()), out.data(), capacity);
    if (length > 0) {
      out.resize(static_cast<std::size_t>(length));
      return out;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    capacity = -length > capacity ? -length : capacity * 2;  // a negative answer estimates the size
  }
  return std::nullopt;
}

std::optional<std::wstring> idn_to_ascii(const std::wstring& text, DWORD flags) {
  wchar_t out[256];  // IdnToAscii answers at most 255 characters
  const int length = ::IdnToAscii(flags, text.data(), static_cast<int>(text.size()), out, 256);
  if (length <= 0) return std::nullopt;
  return std::wstring(out, static_cast<std::size_t>(length));
}

// IdnToUnicode of one "xn--" label; nothing when it is no valid Punycode label.
std::optional<std::wstring> idn_to_unicode(const std::wstring& label) {
  wchar_t out[256];
  const int length = ::IdnToUnicode(0, label.data(), static_cast<int>(label.size()), out, 256);
  if (length <= 0) return std::nullopt;
  return std::wstring(out, static_cast<std::size_t>(length));
}

bool is_dot(wchar_t c) { return c == L'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// Every "xn--" label of the result must decode to a label with a character outside ASCII.
bool punycode_labels_valid(const std::string& ascii) {
  return !any_label(ascii, [](std::string_view label) {
    if (!is_punycode_label(label)) return false;
    auto decoded = idn_to_unicode(*widen(label));
    if (!decoded || decoded->empty()) return true;
    bool all_ascii = true;
    for (wchar_t c : *decoded) all_ascii = all_ascii && c < 0x80;
    return all_ascii;
  });
}

std::string ascii_lower(std::string text) {
  for (char& c : text) c = url::detail::ascii_lower(c);
  return text;
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain, bool be_strict) {
  // The system's Unicode data may be older than 15.1 (Wine's is).
  auto wide = widen(apply_unicode_15_1_mappings(domain));
  if (!wide) return std::nullopt;
  auto normal = to_nfc(*wide);
  if (!normal) return std::nullopt;
  std::string result;
  if (be_strict) {
    // The ASCII-only rules are checked on the result: every character of a UTS #46 mapping that
    // they refuse comes out as ASCII other than letters, digits and hyphens. (Wine's IdnToAscii
    // refuses every character outside ASCII under IDN_USE_STD3_ASCII_RULES.)
    auto ascii = idn_to_ascii(*normal, 0);
    if (!ascii) return std::nullopt;
    result = ascii_lower(narrow(*ascii));
    for (char c : result) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return std::nullopt;
    }
  } else {
    std::wstring label;
    for (std::size_t i = 0; i <= normal->size(); ++i) {
      if (i < normal->size() && !is_dot((*normal)[i])) {
        label += (*normal)[i];
        continue;
      }
      if (!label.empty()) {
        bool plain = true;
        for (wchar_t c : label) plain = plain && c < 0x80;
        if (plain && !has_punycode_label(narrow(label))) {
          result += ascii_lower(narrow(label));
        } else {
          auto ascii = idn_to_ascii(label, 0);
          if (!ascii) return std::nullopt;
          result += ascii_lower(narrow(*ascii));
        }
      }
      if (i < normal->size()) result += '.';
      label.clear();
    }
  }
  if (!punycode_labels_valid(result)) return std::nullopt;
  return result;
}

}  // namespace murmuro::platform
