// The capture message hub: the main UI's end of the conversation with the
// capture scripts in the AI views.
//
// Every `ai-msg` event carries one Bridge envelope from one AI view, with the
// view's AI identifier, its current address and the ticket under which the
// host keeps the script's bridge call waiting. The hub acts on the Capture
// message inside it (saves a chat, records health, answers the settings
// question, hands out the waiting prompt) and answers every event once, with
// `bridge_reply` under its ticket: the answer becomes the bridge call's own
// reply in the view. In the other direction it sends a message to a view's
// script and waits for the "reply" envelope (dispatch).
//
// Everything a capture script sends comes from a web site and is treated as
// hostile: the sender must be on its own AI's https site for anything that
// touches the library or the waiting prompts, and captures are checked and
// bounded before the store sees them.

import { MAX_MESSAGE_CHARS } from '../model/capture_facts.js';
import { AI_SITE_HOSTS } from '../model/catalogue.js';
import { conversationId } from '../model/merge.js';
import { isHeld } from '../model/search_query.js';
import { isPlainObject, timeAndLog } from '../model/values.js';

/** Most messages kept from one capture. */
export const MAX_CAPTURED_MESSAGES = 5000;
/** How long a queued prompt waits to be picked up. */
export const PENDING_PROMPT_TTL = 90000;
/** Default time a dispatch waits for the script's reply. */
export const DISPATCH_TIMEOUT_MS = 6000;
/** The sequence number before the first dispatch's. */
export const FIRST_SEQ = 100000;

/** How a capture script reads a chat: the site's own data, the page by its adapter, or by its structure. */
export const CAPTURE_METHODS = Object.freeze(['site-data', 'page', 'structure']);

const MAX_REMOTE_ID = 200;
const MAX_TITLE = 300;
const MAX_URL = 2000;
const MAX_MODEL = 100;

// Sign-in pages live on such hosts; a view showing one is not on its AI's
// own site even when the domain is the service's.
const SIGN_IN_LABELS = ['auth.', 'auth0.', 'accounts.', 'login.', 'appleid.'];


/**
 * True when `address` is on the AI's own site: https, a host that is not a
 * sign-in host, and equal to one of the hosts of the AI's catalogue patterns.
 * Path and port play no part.
 */
export function isAiSiteAddress(key, address) {
  if (!Object.hasOwn(AI_SITE_HOSTS, key)) return false;
  const hosts = AI_SITE_HOSTS[key];
  let url;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:') return false;
  const host = url.hostname;
  if (SIGN_IN_LABELS.some((label) => host.startsWith(label))) return false;
  return hosts.includes(host);
}

// A number from a captured time field; null when missing, zero or not a number.
function toTime(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
  const n = Number(value);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

function cutOrNull(value, max) {
  return typeof value === 'string' ? value.slice(0, max) : null;
}

/**
 * Checks and bounds a captured conversation from the view of AI `key`.
 * @returns {object|null} the cleaned conversation, or null when it is refused:
 *   missing, another AI's, without a string `remoteId`, or without any
 *   message that has text.
 */
export function sanitizeCapture(key, conv) {
  if (!conv || typeof conv !== 'object' || conv.platform !== key) return null;
  if (typeof conv.remoteId !== 'string' || conv.remoteId === '') return null;
  const source = Array.isArray(conv.messages) ? conv.messages : [];
  const messages = [];
  for (const entry of source) {
    if (messages.length >= MAX_CAPTURED_MESSAGES) break;
    if (!entry || typeof entry.text !== 'string' || !/\S/.test(entry.text)) continue;
    const message = { role: entry.role === 'user' ? 'user' : 'assistant', text: entry.text.slice(0, MAX_MESSAGE_CHARS) };
    const ts = toTime(entry.ts);
    if (ts !== null) message.ts = ts;
    messages.push(message);
  }
  if (messages.length === 0) return null;
  return {
    platform: key,
    remoteId: conv.remoteId.slice(0, MAX_REMOTE_ID),
    title: typeof conv.title === 'string' ? conv.title.slice(0, MAX_TITLE) : '',
    url: cutOrNull(conv.url, MAX_URL),
    model: cutOrNull(conv.model, MAX_MODEL),
    createdAt: toTime(conv.createdAt),
    updatedAt: toTime(conv.updatedAt),
    messages,
  };
}

/** The script that hands Capture message `msg` to an AI view's script under `seq`. */
export function dispatchScript(msg, seq) {
  return `window.__murmuroDispatch && window.__murmuroDispatch(${JSON.stringify(msg)}, ${Number(seq)});`;
}

/**
 * The hub. `invoke` is the shell's invoke function (used for `ai_eval`),
 * `store` the library store, `hooks` the optional callbacks `onCaptured`,
 * `onHealth` and `onPendingResult`. `options` may supply `now`, `setTimer`,
 * `clearTimer` and `log` (tests give a clock and timers).
 */
export class CaptureHub {
  constructor(invoke, store, hooks = {}, options = {}) {
    const { now, setTimer, clearTimer, log } = timeAndLog(options);
    this.invoke = invoke;
    this.store = store;
    this.hooks = hooks ?? {};
    this.pending = new Map();
    this.replies = new Map();
    this.seq = FIRST_SEQ;
    // AI identifier → the full text last queued for it; Ask and Carry on
    // replace the whole object, so it holds only the latest question.
    this.lastAsk = {};
    this.now = now;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.log = log;
  }

  /**
   * Handles one `ai-msg` payload ({key, url, data, ticket}). Completes after
   * the answer has been handed to the host; never rejects.
   */
  async onMessage(payload) {
    let answer = null;
    try {
      answer = await this.answerFor(payload);
    } catch (error) {
      this.log('capture message failed', error);
    }
    // Every event is answered, null included, so the host holds no call
    // longer than needed. Without a ticket there is no call to answer.
    const ticket = payload?.ticket;
    if (!Number.isSafeInteger(ticket) || ticket < 1) return;
    try {
      await this.invoke('bridge_reply', { ticket, value: answer ?? null });
    } catch (error) {
      // Not retried: the host answers the script with null by itself.
      this.log('answer not delivered', error);
    }
  }

  // The answer to one `ai-msg` payload: the answer to its Capture message,
  // or null for a "reply" envelope (which settles a dispatch instead) and for
  // anything that is not an envelope.
  answerFor(payload) {
    const key = payload?.key;
    let envelope;
    try {
      envelope = JSON.parse(payload?.data);
    } catch {
      return null;
    }
    if (!isPlainObject(envelope) || !envelope.__mr) return null;
    if (envelope.__mr === 'reply') {
      // Every AI view sees the sequence numbers go by, so a reply settles a
      // dispatch only when it comes from the view that the dispatch went to.
      const waiting = this.replies.get(envelope.id);
      if (waiting && waiting.key === key) waiting.settle(envelope.value);
      return null;
    }
    if (envelope.__mr !== 'msg') return null;
    const msg = isPlainObject(envelope.msg) ? envelope.msg : {};
    return this.handle(key, msg, isAiSiteAddress(key, payload?.url), this.store.settings);
  }

  // The answer to one Capture message from the view of AI `key`.
  handle(key, msg, siteOk, settings) {
    const captureOn = !!settings?.captureOn;
    switch (msg.type) {
      case 'get-settings':
        return { paused: captureOn ? {} : { [key]: true } };
      case 'capture': {
        if (!siteOk || !captureOn) return null;
        const conv = sanitizeCapture(key, msg.conv);
        if (!conv) return null;
        const method = CAPTURE_METHODS.includes(msg.method) ? msg.method : 'page';
        // A chat whose stored messages the host holds is merged once they are read.
        const stored = this.store.convs?.get(conversationId(conv.platform, conv.remoteId));
        if (isHeld(stored)) {
          return this.store.keepMessages([stored.id]).then(() => this.saveCapture(key, conv, method));
        }
        return this.saveCapture(key, conv, method);
      }
      case 'health':
        this.callHook('onHealth', key, { ...msg, at: this.now() });
        return { ok: true };
      case 'peek-pending': {
        if (!siteOk) return null;
        const prompt = this.pending.get(key);
        if (!prompt) return null;
        if (this.now() - prompt.at < PENDING_PROMPT_TTL) return { text: prompt.text, submit: prompt.submit };
        this.pending.delete(key);
        return null;
      }
      case 'pending-result':
        if (!siteOk) return null;
        this.pending.delete(key);
        this.callHook('onPendingResult', key, msg);
        return { ok: true };
      default:
        return null;
    }
  }

  saveCapture(key, conv, method) {
    const result = this.store.saveCapture(conv, method === 'site-data' ? 'site-data' : 'page');
    if (result.changed) this.callHook('onCaptured', result.id, result.isNew, key, method);
    return { id: result.id, changed: result.changed };
  }

  // A failing hook is logged; it must not keep the script from its answer.
  callHook(name, ...args) {
    const hook = this.hooks[name];
    if (typeof hook !== 'function') return;
    try {
      hook(...args);
    } catch (error) {
      this.log(`${name} failed`, error);
    }
  }

  /** Makes `text` the prompt waiting for AI `key`, replacing any earlier one. */
  queue(key, text, submit) {
    this.pending.set(key, { text: String(text), submit: !!submit, at: this.now() });
  }

  /**
   * Sends a Capture message to AI `key`'s script.
   * @returns {Promise<any>} the script's answer; null when the AI has no
   *   view, `ai_eval` fails, or no reply comes within `timeoutMs`
   */
  dispatch(key, msg, timeoutMs = DISPATCH_TIMEOUT_MS) {
    this.seq += 1;
    const seq = this.seq;
    return new Promise((resolve) => {
      let timer = null;
      const settle = (value) => {
        if (this.replies.get(seq)?.settle !== settle) return;
        this.replies.delete(seq);
        if (timer !== null) this.clearTimer(timer);
        resolve(value === undefined ? null : value);
      };
      this.replies.set(seq, { key, settle });
      timer = this.setTimer(() => settle(null), timeoutMs);
      let call;
      try {
        call = Promise.resolve(this.invoke('ai_eval', { key, js: dispatchScript(msg, seq) }));
      } catch (error) {
        call = Promise.reject(error);
      }
      call.then((ok) => {
        if (ok === false) settle(null);
      }, () => settle(null));
    });
  }
}
