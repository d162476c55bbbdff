// Merging captures of one chat: a capture is a window onto the chat (sites
// draw only the turns on screen), so it is lined up with the stored messages
// on the longest run both hold, by message fingerprints, and the stored
// messages outside the window stay. Also the record fields a merge settles
// (title, dates, source).

import { UNTITLED_TITLE } from './capture_facts.js';

/** Characters of a message's folded text that count for its fingerprint. */
export const FINGERPRINT_CHARS = 400;
// How much of a long message is folded first when making its fingerprint.
const FINGERPRINT_PREFIX = 4 * FINGERPRINT_CHARS;
/** Longest title derived from a chat's first user message. */
export const MAX_DERIVED_TITLE = 80;

const WHITE_SPACE_RUN = /\s+/g;

/** The conversation id of a platform and a site id. */
export function conversationId(platform, remoteId) {
  return `${platform}:${remoteId}`;
}

function foldSpace(text) {
  return String(text ?? '').replace(WHITE_SPACE_RUN, ' ').trim();
}

/**
 * The key by which two messages count as the same: role, a colon and the
 * first 400 characters of the white-space-folded text. Times and anything
 * past those characters do not count.
 */
export function messageFingerprint(message) {
  const text = String(message?.text ?? '');
  // Folding is local, so when a prefix of the text folds to more than the
  // characters that count, those are the whole text's too; a long message
  // is then not folded whole on every capture.
  if (text.length > FINGERPRINT_PREFIX) {
    const head = text.slice(0, FINGERPRINT_PREFIX).replace(WHITE_SPACE_RUN, ' ').trimStart();
    if (head.length > FINGERPRINT_CHARS) return `${message?.role}:${head.slice(0, FINGERPRINT_CHARS)}`;
  }
  return `${message?.role}:${foldSpace(text).slice(0, FINGERPRINT_CHARS)}`;
}

// Fingerprints of the message objects already folded once. Stored messages
// are never changed in place, and each merge keeps the objects it takes, so a
// long chat's stored side is folded only when it first arrives.
const FOLDED = new WeakMap();

/** The fingerprints of a message list, each message folded once. */
export function fingerprints(messages) {
  return messages.map((message) => {
    if (message === null || typeof message !== 'object') return messageFingerprint(message);
    let print = FOLDED.get(message);
    if (print === undefined) {
      print = messageFingerprint(message);
      FOLDED.set(message, print);
    }
    return print;
  });
}

// Two 32-bit polynomial hashes of every window of `length` ids, combined
// into one exact number per window (52 bits), calling visit(start, key).
function eachWindow(ids, length, visit) {
  const B1 = 0x01000193;
  const B2 = 0x5bd1e995;
  let p1 = 1;
  let p2 = 1;
  for (let k = 1; k < length; k++) {
    p1 = Math.imul(p1, B1);
    p2 = Math.imul(p2, B2);
  }
  let h1 = 0;
  let h2 = 0;
  for (let k = 0; k < ids.length; k++) {
    if (k >= length) {
      h1 = (h1 - Math.imul(ids[k - length], p1)) | 0;
      h2 = (h2 - Math.imul(ids[k - length], p2)) | 0;
    }
    h1 = (Math.imul(h1, B1) + ids[k]) | 0;
    h2 = (Math.imul(h2, B2) + ids[k]) | 0;
    if (k >= length - 1) visit(k - length + 1, (h1 >>> 0) * 0x100000 + (h2 & 0xfffff));
  }
}

// A shared run of `length` messages, as the latest start in the stored list
// and its start in the incoming list, or null when there is none.
function runOfLength(oldIds, newIds, length) {
  const starts = new Map();
  eachWindow(oldIds, length, (i, key) => starts.set(key, i));
  let best = null;
  eachWindow(newIds, length, (j, key) => {
    const i = starts.get(key);
    if (i !== undefined && (best === null || i > best.i)) best = { i, j };
  });
  return best;
}

/**
 * The longest run of consecutive messages that both lists hold, as its start
 * in the stored list (`i`), its start in the incoming list (`j`) and its
 * length; of two runs as long, the one later in the stored list, since new
 * turns come at the end of a chat. Length 0 when nothing is shared. Found by
 * halving the length on window hashes, so chats with many repeated short
 * messages stay fast.
 */
function longestRun(fo, fn) {
  const ids = new Map();
  const idOf = (f) => {
    let id = ids.get(f);
    if (id === undefined) ids.set(f, id = ids.size + 1);
    return id;
  };
  const oldIds = Int32Array.from(fo, idOf);
  const newIds = Int32Array.from(fn, idOf);
  const most = Math.min(oldIds.length, newIds.length);
  // The usual case: the capture starts where the stored list starts and
  // agrees with it as far as both go.
  let same = 0;
  while (same < most && oldIds[same] === newIds[same]) same++;
  if (same === most) return { i: 0, j: 0, length: most };
  let low = 0;
  let high = most;
  let found = null;
  while (low < high) {
    const length = Math.ceil((low + high) / 2);
    const run = runOfLength(oldIds, newIds, length);
    if (run) {
      low = length;
      found = run;
    } else {
      high = length - 1;
    }
  }
  if (low === 0) return { i: 0, j: 0, length: 0 };
  if (!found || runOfLength(oldIds, newIds, low).i !== found.i) found = runOfLength(oldIds, newIds, low);
  return { ...found, length: low };
}

/**
 * Merges a stored message list with an incoming capture of the same chat.
 * Sites often draw only the turns on screen, so a capture is a window onto
 * the chat: it is lined up on the longest run of messages that both lists
 * share, and the stored messages before and after the window stay. Where the
 * window ends on a message that differs from the stored one at that place,
 * the chat was edited or branched there, and the capture's ending wins.
 * With nothing shared, a capture at least as long as the stored list
 * replaces it; a shorter one is set aside. With `keepStored` (the stored
 * list came from the site's own data and the capture from the drawn page),
 * a result shorter than the stored list keeps the stored list.
 * Always returns a new array; the inputs are not changed.
 */
export function mergeMessages(stored, incoming, { keepStored = false } = {}) {
  const oldList = Array.isArray(stored) ? stored : [];
  const newList = Array.isArray(incoming) ? incoming : [];
  if (oldList.length === 0) return [...newList];
  if (newList.length === 0) return [...oldList];
  const fo = fingerprints(oldList);
  const fn = fingerprints(newList);
  const run = longestRun(fo, fn);
  if (run.length === 0) return newList.length >= oldList.length ? [...newList] : [...oldList];
  // Where the capture's first message falls in the stored list (negative when
  // the capture shows earlier history than was stored).
  const offset = run.i - run.j;
  const end = offset + newList.length;
  const keepTail = end < oldList.length && fn[fn.length - 1] === fo[end - 1];
  const list = [...oldList.slice(0, Math.max(offset, 0)), ...newList, ...(keepTail ? oldList.slice(end) : [])];
  // A capture known to show less than the stored list never shortens it.
  if (keepStored && list.length < oldList.length) return [...oldList];
  return list;
}

// True when two lists hold the same messages to the last character of their
// white-space-folded texts; times do not count.
function sameMessages(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i] === b[i]) continue;
    if (a[i]?.role !== b[i]?.role) return false;
    const x = String(a[i]?.text ?? '');
    const y = String(b[i]?.text ?? '');
    if (x !== y && foldSpace(x) !== foldSpace(y)) return false;
  }
  return true;
}

/** True for a value that is there: not missing and not "". */
export function nonEmpty(value) {
  return value !== undefined && value !== null && value !== '';
}

/** True for a value that is set: not missing, empty or zero. */
export function isSet(value) {
  return nonEmpty(value) && value !== 0;
}

/**
 * The title a chat is shown with: its own title when it has one, else its
 * first user message (white space folded, cut to 80 characters with "…"),
 * else UNTITLED_TITLE ("Untitled chat").
 */
export function displayTitle(record) {
  const title = record?.title;
  if (typeof title === 'string' && title.trim() !== '') return title;
  const messages = Array.isArray(record?.messages) ? record.messages : [];
  const firstUser = messages.find((m) => m && m.role === 'user');
  const derived = firstUser ? foldSpace(firstUser.text) : '';
  if (derived === '') return UNTITLED_TITLE;
  if (derived.length > MAX_DERIVED_TITLE) return `${derived.slice(0, MAX_DERIVED_TITLE - 3)}…`;
  return derived;
}

/**
 * Merges an incoming conversation into the stored record (or none).
 * @param {object|undefined|null} stored
 * @param {object} incoming a conversation with `platform`, `remoteId`, `messages`...
 * @param {number} now
 * @param {{keepStored?: boolean}} [options] `keepStored`: the capture may not
 *   shorten the stored message list (see `mergeMessages`)
 * @returns {{record: object, changed: boolean, retitled: boolean}} `changed`
 *   when any message differs in its full folded text (this moves `updatedAt`);
 *   `retitled` when only the title, address or model differ
 
 */
export function mergeConversation(stored, incoming, now, { keepStored = false } = {}) {
  const id = conversationId(incoming.platform, incoming.remoteId);
  const storedMessages = Array.isArray(stored?.messages) ? stored.messages : [];
  const messages = mergeMessages(storedMessages, incoming.messages, { keepStored });
  const changed = !stored || !sameMessages(storedMessages, messages);
  const base = stored ?? {
    id,
    platform: incoming.platform,
    remoteId: incoming.remoteId,
    folderId: null,
    tags: [],
    pinned: false,
    note: '',
    capturedAt: now,
  };
  const record = { ...base };
  record.url = nonEmpty(incoming.url) ? incoming.url : (base.url ?? null);
  record.title = nonEmpty(incoming.title) ? incoming.title : (nonEmpty(base.title) ? base.title : null);
  record.model = nonEmpty(incoming.model) ? incoming.model : (nonEmpty(base.model) ? base.model : null);
  if (isSet(base.createdAt)) record.createdAt = base.createdAt;
  else if (isSet(incoming.createdAt)) record.createdAt = incoming.createdAt;
  else if (isSet(messages[0]?.ts)) record.createdAt = messages[0].ts;
  else record.createdAt = now;
  record.messages = messages;
  record.messageCount = messages.length;
  if (base.source === 'import' && incoming.source !== 'import') record.source = 'live';
  else if (nonEmpty(incoming.source)) record.source = incoming.source;
  else if (nonEmpty(base.source)) record.source = base.source;
  else record.source = 'live';
  record.title = displayTitle(record);
  // A title the user gave the chat stays over the site's.
  if (nonEmpty(base.userTitle)) record.title = base.userTitle;
  if (changed) {
    record.updatedAt = incoming.source === 'import' && isSet(incoming.updatedAt) ? incoming.updatedAt : now;
  } else if (isSet(base.updatedAt)) {
    record.updatedAt = base.updatedAt;
  } else {
    record.updatedAt = isSet(incoming.updatedAt) ? incoming.updatedAt : now;
  }
  record.lastSeenAt = now;
  const retitled = !!stored && !changed && ['title', 'url', 'model'].some((key) => record[key] !== (stored[key] ?? null));
  return { record, changed, retitled };
}
