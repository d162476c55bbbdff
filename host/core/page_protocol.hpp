// The page protocol as the host speaks it, for every platform: the scripts the host runs in the
// main UI, and the decoding of the calls pages make on the command channel and through the page
// API's long-text form. A platform only evaluates these scripts and moves bytes; every decision
// about what a call means, and every error text, is made here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace murmuro::protocol {

/// The script world the capture script and its command channel live in.
inline constexpr std::string_view kCaptureWorld = "murmuro-capture";
/// The script message handler pages post command calls to.
inline constexpr std::string_view kCommandHandler = "murmuro";

/// Headers of the page API: a long text argument may come as the request body itself, named by
/// `kTextArgHeader`, with the other arguments as JSON in `kArgsHeader` (both percent-encoded);
/// an answer that is a text is sent as that text, marked by `kTextAnswerHeader: text`.
inline constexpr std::string_view kTextArgHeader = "X-Murmuro-Text-Arg";
inline constexpr std::string_view kArgsHeader = "X-Murmuro-Args";
inline constexpr std::string_view kTextAnswerHeader = "X-Murmuro-Answer";
/// A call marked `kDeliverHeader: page` may get a long text answer handed to the page directly
/// (see the GTK shell's page delivery); the answer is then the delivery's token, marked
/// `kTextAnswerHeader: page`.
inline constexpr std::string_view kDeliverHeader = "X-Murmuro-Deliver";

/// Every page API call carries this header (any value). A form, a link, a frame or an image can
/// send no header of its own choosing, so a call without it did not come from the main UI's
/// script, and nothing of it runs: a form posted at the page API from the main view (its
/// text/plain body shaped as JSON) would otherwise act for the user.
inline constexpr std::string_view kCallHeader = "X-Murmuro-Call";

/// The refusal of a page API call, or nothing when it may go on: `call_header` is the value of
/// `kCallHeader` in the request, absent when it has none.
std::optional<std::string> refusal_of_unmarked_call(std::optional<std::string_view> call_header);

/// The async function body the window runs in the main UI before it closes, so the page can
/// write its last changes (the engine runs no unload handler when the view goes).
inline constexpr std::string_view kBeforeCloseScript =
    "if (typeof window.__murmuroBeforeClose === 'function') await window.__murmuroBeforeClose();";

/// The script that hands `event` and `payload` to the main UI's window.__murmuroEvent, if the page
/// has one. Bytes of the payload that are not UTF-8 become U+FFFD rather than breaking the event.
std::string event_script(std::string_view event, const nlohmann::json& payload);

/// One call posted on the command channel.
struct ChannelCall {
  std::string command;
  nlohmann::json args;
};

/// Reads a message posted on the command channel: an object with a string `command` and any
/// `args` (an empty object when absent). Anything else is the error "invalid call: expected
/// {command, args}", so the page's promise still settles.
Result<ChannelCall> decode_channel_call(nlohmann::json message);

/// Decodes one percent-encoded header value. Nothing for a "%" not followed by two hex digits
/// or for a NUL byte, escaped or raw.
std::optional<std::string> decode_header_value(std::string_view value);

/// The argument object of a page API call whose text argument came as the body: `name_header`
/// and `args_header` are the raw (percent-encoded) header values, `args_header` absent meaning no
/// other arguments. The errors are the command table's argument errors: badly encoded headers,
/// other arguments that are not an object of JSON, a body that is not UTF-8 or holds a NUL byte.
Result<nlohmann::json> text_call_arguments(std::string_view command, std::string_view name_header,
                                           std::optional<std::string_view> args_header, std::string body);

}  // namespace murmuro::protocol
