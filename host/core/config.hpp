// The compiled-in application configuration. There are no command-line options, environment
// variables or settings files of the program's own: everything the host is configured with is here.
#pragma once

#include <string_view>

#include "generated/services_table.hpp"

namespace murmuro::config {

inline constexpr std::string_view kProductName = services::kProductName;
/// The project's version, set in the top-level CMakeLists.txt.
inline constexpr std::string_view kVersion = MURMURO_VERSION;
/// Names the per-user data directory.
inline constexpr std::string_view kIdentifier = services::kIdentifier;

/// The main UI is served from this scheme and host, e.g. "murmuro://app/index.html".
inline constexpr std::string_view kAppScheme = "murmuro";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "murmuro://app";
inline constexpr std::string_view kMainPage = "murmuro://app/index.html";
/// Page API calls arrive as POST requests under this path of the app origin.
inline constexpr std::string_view kIpcPath = "/__ipc/";

/// Labels of the only window and of the main UI web view inside it.
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kAiLabelPrefix = "ai-";

inline constexpr int kWindowWidth = 1320;
inline constexpr int kWindowHeight = 860;
// 800 wide, so the window can take half of a 1366-pixel screen.
inline constexpr int kWindowMinWidth = 800;
inline constexpr int kWindowMinHeight = 600;

/// Content security policy sent with every main UI response. The IPC endpoint is on the app's own
/// origin, so 'self' already covers it; it is named as well so the policy states it plainly. The
/// page submits no form, shows no frame, is framed by nothing and needs no <base>, so all four are
/// forbidden: none of them can then reach the page API or move the page's own addresses.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: https:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self' ipc: murmuro://app; "
    "form-action 'none'; frame-src 'none'; frame-ancestors 'none'; base-uri 'none'; object-src 'none'";

}  // namespace murmuro::config
