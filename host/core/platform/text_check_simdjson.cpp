/*
 * Backs the UTF-8 check with simdjson's validator and the fast JSON read with its DOM parser. A
 * parsed document is copied node by node into an nlohmann::json value that owns its data, so the
 * parser and padded text can be dropped when the call returns.
 */
#include <simdjson.h>

#include "core/platform/text_check.hpp"

namespace murmuro::platform {

namespace {

nlohmann::json convert(simdjson::dom::element element) {
  switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
      nlohmann::json list = nlohmann::json::array();
      for (simdjson::dom::element item : element.get_array()) list.push_back(convert(item));
      return list;
    }
    case simdjson::dom::element_type::OBJECT: {
      nlohmann::json object = nlohmann::json::object();
      // Assigning by key lets a repeated key's last value win: {"a":1,"a":2} gives a = 2.
      for (auto field : element.get_object()) object[std::string(field.key)] = convert(field.value);
      return object;
    }
    case simdjson::dom::element_type::INT64:
      return element.get_int64().value();
    // Integers too large for int64, from 9223372036854775808 up, arrive here and stay exact.
    case simdjson::dom::element_type::UINT64:
      return element.get_uint64().value();
    case simdjson::dom::element_type::DOUBLE:
      return element.get_double().value();
    case simdjson::dom::element_type::STRING:
      return std::string(element.get_string().value());
    case simdjson::dom::element_type::BOOL:
      return element.get_bool().value();
    case simdjson::dom::element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

bool valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::optional<nlohmann::json> fast_parse_json(std::string_view text) {
  simdjson::dom::parser parser;
  // The parser may read beyond the text's end, so it gets a copy with padding.
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  return convert(root);
}

}  // namespace murmuro::platform
