// The facts of a captured chat that the main UI shares with the host and the capture script,
// from the "capture" section of services/services.json (the host is built from the same table,
// and the capture script's join writes it in).

import TABLE from '../../../services/services.json' with { type: 'json' };

/** The title shown for a chat that has none. */
export const UNTITLED_TITLE = TABLE.capture.untitledTitle;
/** Longest message text kept, in UTF-16 code units. */
export const MAX_MESSAGE_CHARS = TABLE.capture.maxMessageChars;
