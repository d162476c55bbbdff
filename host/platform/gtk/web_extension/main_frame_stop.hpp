// The web-process side of stopping a main frame's request for an address the navigation rule
// refuses (see main_frame_stop.cpp).
#pragma once

#include <webkit/webkit-web-process-extension.h>

namespace murmuro::gtk {

/// Starts watching the page's requests; `extension` carries the reports to the shell.
void attach_main_frame_stop(WebKitWebProcessExtension* extension, WebKitWebPage* page);

/// Takes the addresses the shell was waiting on when this web process started: the extension's
/// initialisation data, an array of strings (anything else is ignored).
void take_initial_refusals(const GVariant* data);

/// Takes a refused address the shell sends to every web process; false for any other message.
bool take_refusal_message(WebKitUserMessage* message);

}  // namespace murmuro::gtk
