// The messages between the shell and its web-process extension, which stops a main frame's
// request to an address the navigation rule refuses before it leaves.
#pragma once

namespace murmuro::gtk {

/// Shell to every web process: an address (string, without its fragment) that is refused if the
/// main frame loads it. New web processes get the waiting addresses (an array of strings) as
/// their initialisation data.
inline constexpr const char* kRefuseInMainFrame = "murmuro-refuse-in-main-frame";
/// Web process to the shell: a main frame's request for this address (string) was stopped.
inline constexpr const char* kMainFrameStopped = "murmuro-main-frame-stopped";
/// Where the web process sends a stopped request instead: the shell answers it at once with an
/// empty page and refuses that page at its response.
inline constexpr const char* kStoppedScheme = "murmuro-stopped";
inline constexpr const char* kStoppedAddress = "murmuro-stopped:navigation";
/// Shell to the main UI's web page: a long text answer. The parameter is the answer's token
/// (string), the one descriptor of the message a sealed memory file holding the text; the reply's
/// parameter says (boolean) whether the page took it.
inline constexpr const char* kDeliverText = "murmuro-deliver-text";
/// The page's function that takes a delivered text: __murmuroDelivered(token, text).
inline constexpr const char* kDeliveredFunction = "__murmuroDelivered";
/// The folder, beside the program, that holds the extension.
inline constexpr const char* kExtensionFolder = "web-process-extension";

}  // namespace murmuro::gtk
