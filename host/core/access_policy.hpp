// Which page may call which command. The main UI is the app's own code and may call every
// command but `bridge`; an AI view shows an outside site and may call `bridge` only, and only
// while its page is on one of the services' own https origins. The shell checks every call here
// before the command table sees it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "generated/services_table.hpp"

namespace murmuro {

/// The calling web view as the platform saw it (never as the page claims).
struct Caller {
  std::string window_label;
  std::string view_label;
  std::string url;  // the calling page's current address
};

/// One compiled-in access-policy entry.
struct AccessEntry {
  std::string_view name;            // "main-ui" or "ai-sites"
  std::string_view window_pattern;  // glob: "*" is any run of characters
  std::string_view view_pattern;
  bool (*origin_fits)(std::string_view url);
  std::array<std::string_view, 24> grants;  // commands and event operations; unused slots empty
};

/// The exact https hosts whose pages may call `bridge` (no subdomains, no other scheme or port).
/// Every service's bridge origins from services/services.json.
using services::kServiceOriginHosts;

/// The two entries, "main-ui" then "ai-sites".
const std::array<AccessEntry, 2>& access_policy();

/// Glob match where "*" stands for any run of characters and everything else matches exactly.
bool glob_matches(std::string_view pattern, std::string_view text);

/// True when `url` is on the app's own local origin, murmuro://app.
bool is_app_origin(std::string_view url);

/// True when `url` is on one of the service origins over https.
bool is_service_origin(std::string_view url);

/// True when some entry grants `operation` (a command name, or one of the event operations
/// "listen", "unlisten", "emit", "emit-to") and the caller's window, view and page fit it.
bool call_allowed(std::string_view operation, const Caller& caller);

/// The error a refused call gets.
std::string refusal_text(std::string_view operation);

}  // namespace murmuro
