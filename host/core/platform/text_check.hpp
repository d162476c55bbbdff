// The UTF-8 check and the fast JSON reader. Linux has simdjson's vectorised ones; a build
// without simdjson (Windows) has the portable check here and leaves reading to nlohmann/json.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace murmuro::platform {

/// True when `text` is well-formed UTF-8, by the fastest check this build has.
bool valid_utf8(std::string_view text);

/// The same answer by plain C++, eight ASCII bytes at a time; what valid_utf8 is without simdjson.
bool portable_valid_utf8(std::string_view text);

/// `text` read by the fast reader, or nothing when it refuses it or this build has none (the
/// general parser then decides and describes the fault).
std::optional<nlohmann::json> fast_parse_json(std::string_view text);

}  // namespace murmuro::platform
