/*
 * Normalises in UTF-16 between widen and narrow, growing the buffer over at most four attempts;
 * text that is empty, malformed or cannot be normalised comes back as it was.
 */
#include <windows.h>
#include <winnls.h>

#include "core/platform/unicode.hpp"
#include "core/platform/windows_text.hpp"

namespace murmuro::platform {

std::string to_nfc(std::string_view text) {
  const auto wide = widen(text);
  if (!wide || wide->empty()) return std::string(text);
  const int size = static_cast<int>(wide->size());
  // Without a buffer the call only estimates the length, so the real one may need more.
  int capacity = ::NormalizeString(NormalizationC, wide->data(), size, nullptr, 0);
  for (int attempt = 0; attempt < 4 && capacity > 0; ++attempt) {
    std::wstring out(static_cast<std::size_t>(capacity), L'\0');
    const int length = ::NormalizeString(NormalizationC, wide->data(), size, out.data(), capacity);
    if (length > 0) {
      out.resize(static_cast<std::size_t>(length));
      return narrow(out);
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    // Capacity grows each time: from 10, an answer of -14 gives 14, but -8 gives 20.
    capacity = -length > capacity ? -length : capacity * 2;  // a negative answer estimates the size
  }
  return std::string(text);
}

}  // namespace murmuro::platform
