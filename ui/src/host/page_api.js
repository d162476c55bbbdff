// The page API: how the main UI calls the native host and hears its events.
//
// Inside the app the page is served from the murmuro: scheme. A command is a
// POST of its JSON arguments to "/__ipc/<command>" on the page's origin, marked
// with the header "X-Murmuro-Call" (no form or link can send it); the host
// answers 200 with the JSON text of the result (or, marked by the header
// "X-Murmuro-Answer: text", with a text result as it stands), or any other
// status with its error text. A long text answer may instead be handed to the
// page directly, as `window.__murmuroDelivered(token, text)`, before the call is
// answered with that token (marked "X-Murmuro-Answer: page"); calls allow that
// with "X-Murmuro-Deliver: page". Events arrive the other way: the host runs
// `window.__murmuroEvent(name, payload)` in the main view.
//
// Opened anywhere else (preview mode) there is no host: every command answers
// null except `app_info`, and listening does nothing.

const IPC_PATH = '/__ipc/';

/** The `app_info` answer of preview mode. */
export const PREVIEW_APP_INFO = Object.freeze({ version: 'preview', os: 'web', dataDir: '' });

/**
 * True when the page runs inside the app's main view. A page served from
 * another origin can opt in before this script loads by setting
 * `window.__murmuroShell = true`; the page tests do that to drive the real
 * transport against a recording host. Opting in grants nothing: the host
 * checks every command against its own access policy.
 */
export const hasShell =
  (typeof location !== 'undefined' && location.protocol === 'murmuro:') ||
  (typeof window !== 'undefined' && window.__murmuroShell === true);

const handlers = new Map();

// Long text answers the host has handed over, by token, until their call's answer claims them.
const delivered = new Map();
if (hasShell) {
  window.__murmuroDelivered = (token, text) => {
    delivered.set(String(token), text);
  };
}

/**
 * Calls a host command.
 * @param {string} command
 * @param {object} [args]
 * @returns {Promise<any>} the command's JSON answer; rejects with the host's
 *   error text (a string), or with a text saying the host could not be reached
 */
export function invoke(command, args) {
  return hasShell ? shellInvoke(command, args) : previewInvoke(command);
}

async function shellInvoke(command, args) {
  let response;
  try {
    response = await fetch(IPC_PATH + encodeURIComponent(command), requestFor(await withBytes(args ?? {})));
  } catch (error) {
    throw `the app did not answer ${command}: ${error?.message || error}`;
  }
  const text = await response.text();
  if (response.status !== 200) throw text || `${command} failed (${response.status})`;
  // A text answer (a whole library, say) comes as the text itself, sparing a JSON pass on
  // each side.
  const kind = response.headers.get('X-Murmuro-Answer');
  if (kind === 'text') return text;
  if (kind === 'page') {
    const handed = delivered.get(text);
    delivered.delete(text);
    if (handed === undefined) throw `the app's answer to ${command} did not arrive`;
    return handed;
  }
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    throw `the app's answer to ${command} is not JSON`;
  }
}

/**
 * Headers of every call. The host runs no call without "X-Murmuro-Call", which a form, a link
 * or an image cannot send.
 */
const CALL_HEADERS = Object.freeze({ 'X-Murmuro-Call': '1', 'X-Murmuro-Deliver': 'page' });

/**
 * The arguments with each Blob (text put together from pieces encoded beforehand, such as a large
 * save) read into bytes, which the engine reads without holding the page; the engine hands the
 * app's scheme no body for a Blob itself.
 */
async function withBytes(args) {
  if (typeof Blob === 'undefined' || !args || typeof args !== 'object' || !Object.values(args).some((v) => v instanceof Blob)) {
    return args;
  }
  const out = { ...args };
  for (const [name, value] of Object.entries(args)) if (value instanceof Blob) out[name] = new Uint8Array(await value.arrayBuffer());
  return out;
}

/** Arguments this long travel as the body itself rather than inside JSON. */
const TEXT_ARG_MIN = 64 * 1024;

/**
 * The request for one call. Normally the body is the arguments' JSON. When one argument is a
 * long text (a whole library document), that text is the body as it stands, named by the
 * header "X-Murmuro-Text-Arg", and the other arguments ride as JSON in "X-Murmuro-Args": this
 * spares escaping and parsing tens of megabytes on each side.
 */
function requestFor(args) {
  const json = { method: 'POST', headers: { ...CALL_HEADERS, 'Content-Type': 'application/json' } };
  if (args && typeof args === 'object' && !Array.isArray(args)) {
    let longest = null;
    const size = (value) => (typeof value === 'string' ? value.length : value.byteLength);
    for (const [name, value] of Object.entries(args)) {
      // Bytes are text already encoded as UTF-8 (see withBytes): they always go as the body.
      if ((value instanceof Uint8Array || (typeof value === 'string' && value.length >= TEXT_ARG_MIN))
        && (!longest || size(value) > size(args[longest]))) {
        longest = name;
      }
    }
    if (longest !== null) {
      const rest = { ...args };
      delete rest[longest];
      return {
        method: 'POST',
        headers: {
          'Content-Type': 'text/plain; charset=utf-8',
          'X-Murmuro-Text-Arg': encodeURIComponent(longest),
          'X-Murmuro-Args': encodeURIComponent(JSON.stringify(rest)),
          ...CALL_HEADERS,
        },
        body: args[longest],
      };
    }
  }
  return { ...json, body: JSON.stringify(args) };
}

async function previewInvoke(command) {
  return command === 'app_info' ? { ...PREVIEW_APP_INFO } : null;
}

/**
 * Subscribes to a host event.
 * @param {string} event
 * @param {(payload: any) => void} handler
 * @returns {() => void} a function that removes the subscription
 */
export function listen(event, handler) {
  if (!hasShell) return () => {};
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  // Wrap so that the same handler listened twice gets two subscriptions.
  const entry = (payload) => handler(payload);
  set.add(entry);
  return () => set.delete(entry);
}

/**
 * Hands one host event to its listeners. A throwing listener is logged and
 * does not keep the others from running.
 */
export function deliverEvent(name, payload) {
  const set = handlers.get(name);
  if (!set) return;
  for (const entry of [...set]) {
    try {
      const result = entry(payload);
      if (result && typeof result.catch === 'function') {
        result.catch((error) => console.error(`${name} handler failed:`, error));
      }
    } catch (error) {
      console.error(`${name} handler failed:`, error);
    }
  }
}

if (hasShell && typeof window !== 'undefined') {
  window.__murmuroEvent = deliverEvent;
}

/** The text of a rejected command or a thrown error, for toasts and logs. */
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
