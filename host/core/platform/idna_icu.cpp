#include <unicode/uidna.h>
#include <unicode/uvernum.h>

#include <cstdint>
#include <memory>

#include "core/platform/idna.hpp"

namespace murmuro::platform {

namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The two UTS #46 processors, built once; ICU's UIDNA objects are safe to share across threads.
const UIDNA* idna_processor(bool be_strict) {
  auto open = [](bool strict) {
    uint32_t options =
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    if (strict) options |= UIDNA_USE_STD3_RULES;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(options, &status));
    if (U_FAILURE(status)) idna.reset();
    return idna;
  };
  static const std::unique_ptr<UIDNA, IdnaCloser> lenient = open(false);
  static const std::unique_ptr<UIDNA, IdnaCloser> strict = open(true);
  return be_strict ? strict.get() : lenient.get();
}

// Every "xn--" label of an ASCII result must be Punycode that decodes to a valid label with at
// least one code point outside ASCII, as UTS #46 now requires (an empty or all-ASCII decoding is
// an error). Older ICU versions accept "xn--" and "xn--a" as they are, so it is checked here.
bool punycode_labels_valid(const UIDNA* idna, std::string_view ascii, uint32_t ignored) {
  return !any_label(ascii, [&](std::string_view label) {
    if (!is_punycode_label(label)) return false;
    std::string decoded(label.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_labelToUnicodeUTF8(idna, label.data(), static_cast<int32_t>(label.size()), decoded.data(),
                                 static_cast<int32_t>(decoded.size()), &info, &status);
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return true;
    decoded.resize(static_cast<std::size_t>(length));
    return is_ascii(decoded);
  });
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = idna_processor(be_strict);
  if (idna == nullptr) return std::nullopt;
  // The hyphen rules are off, and the DNS length rules (which include empty labels) apply only
  // when strict; ICU always reports them, so those bits are masked out here.
  uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (!be_strict) {
    ignored |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  }
#if U_ICU_VERSION_MAJOR_NUM < 74
  const std::string mapped = apply_unicode_15_1_mappings(domain);
#else
  const std::string mapped(domain);  // ICU 74 and later know Unicode 15.1's mappings themselves
#endif
  std::string result(mapped.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, mapped.data(), static_cast<int32_t>(mapped.size()), result.data(),
                                            static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      result.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    result.resize(static_cast<std::size_t>(length));
    break;
  }
  if (!punycode_labels_valid(idna, result, ignored)) return std::nullopt;
  return result;
}

}  // namespace murmuro::platform
