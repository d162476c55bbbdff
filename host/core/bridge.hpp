// The bridge: carries one opaque message from an AI view's capture script to the main UI as the
// event `ai-msg`, adding the two facts the page cannot choose: which AI the calling view belongs
// to (from its label) and the address it shows right now (from the shell).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/shell.hpp"

namespace murmuro {

/// The largest `data` forwarded, in UTF-8 bytes (12 MiB); exactly this many pass.
inline constexpr std::size_t kBridgeMaxBytes = 12582912;
inline constexpr std::string_view kAiMsgEvent = "ai-msg";

/// The `ai-msg` payload: {key, url, data}, with data exactly as received.
nlohmann::json ai_msg_payload(std::string_view key, std::string_view url, std::string_view data);

/// Checks the caller (label "ai-...", else "not an AI view") and the size ("too big"), in that
/// order, then sends `ai-msg` to the main UI; a failure to send is the shell's error text. The
/// message itself is never parsed.
Status bridge(Shell& shell, std::string_view view_label, std::string_view data);

}  // namespace murmuro
