// Reading and writing the JSON that crosses between pages and the host. A whole library document
// travels this way, so both directions take a fast path for large texts.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace murmuro {

/// Parses one JSON value. Uses a vectorised parser and falls back to the general one, whose
/// description of the fault (with its position) is the error text. Refuses a raw NUL byte
/// anywhere, and a number beyond a double; never throws.
Result<nlohmann::json> parse_json(std::string_view text);

/// Writes a JSON value as compact text. Bytes that are not UTF-8 become U+FFFD rather than
/// failing the answer.
std::string write_json(const nlohmann::json& value);

/// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace murmuro
