// Checks that a text is exactly one well-formed JSON value (RFC 8259) with nothing but JSON white
// space (space, tab, line feed, carriage return) around it, in well-formed UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmuro::library {

/// A description of the first fault of `text` (what was expected, what was found, and the
/// 1-based line and column, columns counted in code points), e.g.
/// "expected ',' or '}' but found 'x' at line 2 column 7"; nullopt when `text` is well-formed.
std::optional<std::string> json_fault(std::string_view text);

struct JsonCheck {
  std::optional<std::string> fault;  // as json_fault gives it
  /// For a well-formed text: it is an object whose "items" member (the last one, where a key is
  /// repeated, as a JSON reader keeps it) is an array, the shape of a Library document.
  bool library_shape = false;
};

/// Checks `text` as json_fault does and also reports its shape, in the same single pass.
JsonCheck check_json(std::string_view text);

}  // namespace murmuro::library
