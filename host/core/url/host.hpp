// The URL host parser: domains through UTS #46, IPv4 in all its legacy forms, IPv6, and the
// opaque hosts of non-special schemes. Hosts come back already serialised.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace murmuro::url::detail {

/// Parses a host as it stands between "//" (and any credentials) and the port or path.
/// `is_opaque` is true for non-special schemes, whose hosts are only percent-encoded.
/// Returns the serialised host: a lower-case ASCII domain, dotted IPv4, "[v6]" or opaque text.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace murmuro::url::detail
