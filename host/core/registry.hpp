// The AI service registry: the seven services, their home pages and the hosts that count as
// each service's own site, from services/services.json. All lookups are pure functions over one
// constant table and may be called from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated/services_table.hpp"

namespace murmuro {

/// How many services there are (seven), as services/services.json lists them.
inline constexpr std::size_t kAiCount = services::kServiceCount;

/// One row of the registry.
struct AiService {
  std::string_view id;                      // lower-case identifier, e.g. "claude"
  std::string_view home;                    // absolute https address opened when no address is given
  std::vector<std::string_view> own_hosts;  // each entry also covers its subdomains
};

/// The services in their fixed order (the order lookups walk and views are hidden in).
const std::array<AiService, kAiCount>& ai_registry();

/// True exactly when `text` is one of the seven identifiers, byte for byte.
bool is_known_ai(std::string_view text);

/// The home address of a known identifier; empty for any other text.
std::string_view home_address_of(std::string_view id);

/// True when `host` equals `entry` or ends with "." followed by `entry`. Bytes are compared
/// exactly: the caller lower-cases the host first.
bool host_matches(std::string_view host, std::string_view entry);

/// Copy of `text` with the ASCII letters A to Z lower-cased and every other byte kept.
std::string ascii_lower(std::string_view text);

/// The identifier of the service whose own hosts cover `host` (matched after ASCII
/// lower-casing, first row and first entry win), or nothing. An empty host belongs to none.
std::optional<std::string_view> service_of_host(std::string_view host);

}  // namespace murmuro
