/*
 * Normalises through ICU's UTF-16 strings, and hands back the input unchanged when ICU reports a
 * failure.
 */
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/platform/unicode.hpp"

namespace murmuro::platform {

std::string to_nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  const icu::UnicodeString normal = nfc->normalize(decoded, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

}  // namespace murmuro::platform
