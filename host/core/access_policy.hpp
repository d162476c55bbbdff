// Who may call commands. The main UI is the app's own code and may call every command but
// `bridge`; an AI view shows an outside site and may call `bridge` only, and only while its page
// is on one of the services' own https origins. Each command's row in the command table names its
// callers (commands.hpp); this file says who each kind of caller is. The shell checks every call
// before the command's handler sees it.
#pragma once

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

/// The kinds of page that may call commands, as named in the command table.
enum class Callers {
  main_ui,   // "main-ui": web view main in window main, on the app's own origin
  ai_sites,  // "ai-sites": the AI views in window main, on a service origin over https
};

/// The exact https hosts whose pages may call `bridge` (no subdomains, no other scheme or port).
/// Every service's bridge origins from services/services.json.
using services::kServiceOriginHosts;

/// True when the caller's window, view and page fit `callers`.
bool caller_fits(Callers callers, const Caller& caller);

/// Glob match where "*" stands for any run of characters and everything else matches exactly.
bool glob_matches(std::string_view pattern, std::string_view text);

/// True when `url` is on the app's own local origin, murmuro://app.
bool is_app_origin(std::string_view url);

/// True when `url` is on one of the service origins over https.
bool is_service_origin(std::string_view url);

/// The error a refused call gets.
std::string refusal_text(std::string_view command);

}  // namespace murmuro
