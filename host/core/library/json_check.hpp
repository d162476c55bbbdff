// Checks that a text is exactly one well-formed JSON value (RFC 8259) with nothing but JSON white
// space (space, tab, line feed, carriage return) around it, in well-formed UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmuro::library {

/// The extra bytes that must be readable after a text handed to `json_fault_padded`.
inline constexpr std::size_t kJsonPadding = 64;

/// A description of the first fault of `text` (what was expected, what was found, and the
/// 1-based line and column, columns counted in code points), e.g.
/// "expected ',' or '}' but found 'x' at line 2 column 7"; nullopt when `text` is well-formed.
std::optional<std::string> json_fault(std::string_view text);

/// The same check for a text followed by at least kJsonPadding readable bytes of any value,
/// which spares copying a large text first.
std::optional<std::string> json_fault_padded(std::string_view text);

namespace detail {
/// The fast validator alone: true when it accepts `text`. It refuses a few well-formed texts
/// (nesting deeper than it supports, numbers outside the double range, unpaired surrogate
/// escapes), which the exact reader then accepts.
bool fast_accepts(std::string_view text);
/// The exact reader alone: the first fault of `text`, or nullopt when it is well-formed.
std::optional<std::string> describe_fault(std::string_view text);
}  // namespace detail

}  // namespace murmuro::library
