// Windows builds have no simdjson (Debian builds it for Linux only): the portable UTF-8 check,
// and nlohmann/json reads every text.
#include "core/platform/text_check.hpp"

namespace murmuro::platform {

bool valid_utf8(std::string_view text) { return portable_valid_utf8(text); }

std::optional<nlohmann::json> fast_parse_json(std::string_view) { return std::nullopt; }

}  // namespace murmuro::platform
