// The library store: every chat, folder, prompt, memory line and setting the
// user owns, held in memory and written to disk as one JSON document through
// a storage adapter (the host's `lib_load`, `lib_patch` and `lib_save` in the
// app).
//
// Stored records are never changed in place: each change stores a new copy,
// re-indexes it for search, marks the item changed and schedules a debounced
// save. A storage that can patch gets only the changed items and the small
// rest of the document; otherwise the whole document is written. Saves are
// chained so that two never run at once.

import { SearchIndex } from './search.js';
import { AI_IDS } from './catalogue.js';
import { deepFreeze, isPlainObject } from './values.js';

/** Delay between the last change and the save it schedules. */
export const SAVE_DELAY_MS = 700;
/** How many Ask entries the history keeps. */
export const MAX_ASKS = 50;
/** How long one slice of the deferred index build may run, in ms. */
export const INDEX_SLICE_MS = 12;
/** The window event the page sends after each slice of the deferred index build. */
export const INDEX_PROGRESS_EVENT = 'murmuro:index-progress';
/** Characters of a message's folded text that count for its fingerprint. */
export const FINGERPRINT_CHARS = 400;
// How much of a long message is folded first when making its fingerprint.
const FINGERPRINT_PREFIX = 4 * FINGERPRINT_CHARS;
/** Longest title derived from a chat's first user message. */
export const MAX_DERIVED_TITLE = 80;

/** How the host's refusal of a patch begins when it does not hold the page's document. */
export const NOT_PATCHED = 'not patched: ';

const DOCUMENT_APP = 'Murmuro desktop';
const DOCUMENT_VERSION = 1;
const UNTITLED = 'Untitled chat';
const WHITE_SPACE_RUN = /\s+/g;

/** What the app says while the library cannot be written. */
export const READ_ONLY_TEXT = 'This library is read-only: new chats are not saved';

/** The settings keys and their defaults. Read-only; copy before changing. */
export const DEFAULT_SETTINGS = deepFreeze({
  theme: 'system',
  currentAi: 'chatgpt',
  enabledAis: [...AI_IDS],
  captureOn: true,
  askAutoSend: true,
  askAis: ['chatgpt', 'claude', 'gemini'],
  onboarded: false,
  memoryOn: true,
  memorySeen: false,
  memoryInAsk: true,
  memoryOffAis: [],
  memoryExclude: [],
  memorySensitive: false,
  freeIdleAis: true,
  mirrorOn: false,
  mirrorFolder: null,
});

/** A fresh, changeable copy of the default settings. */
export function defaultSettings() {
  return structuredClone(DEFAULT_SETTINGS);
}

/**
 * An id for Memory items and Ask entries: the time in base 36 followed by up
 * to six base-36 characters of a random fraction.
 */
export function newId(now = Date.now(), random = Math.random) {
  const fraction = random().toString(36);
  const tail = fraction.startsWith('0.') ? fraction.slice(2, 8) : '';
  return now.toString(36) + tail;
}

/** True for a Deleted-chat record, which is kept only so the chat is never saved again. */
export function isDeletedChat(record) {
  return !!record && record.ignored === true;
}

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

function fingerprints(messages) {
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

function nonEmpty(value) {
  return value !== undefined && value !== null && value !== '';
}

function isSet(value) {
  return nonEmpty(value) && value !== 0;
}

/**
 * The title a chat is shown with: its own title when it has one, else its
 * first user message (white space folded, cut to 80 characters with "…"),
 * else "Untitled chat".
 */
export function displayTitle(record) {
  const title = record?.title;
  if (typeof title === 'string' && title.trim() !== '') return title;
  const messages = Array.isArray(record?.messages) ? record.messages : [];
  const firstUser = messages.find((m) => m && m.role === 'user');
  const derived = firstUser ? foldSpace(firstUser.text) : '';
  if (derived === '') return UNTITLED;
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

// Fields that a backup brings to a chat only where the library has none:
// the user's own settings of the chat, whether memory may learn from it, and
// when it was first kept.
const BACKUP_ONLY_IF_MISSING = ['tags', 'folderId', 'pinned', 'note', 'highlights', 'summary', 'excludeFromMemory', 'capturedAt'];
// Of those, the ones read as a given kind of value; another kind is passed over.
const BACKUP_FIELD_KINDS = { excludeFromMemory: (v) => typeof v === 'boolean', capturedAt: Number.isFinite };

// Waits for the next macrotask, so input and drawing can run first.
function nextTask() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * Storage through the host: `lib_load` gives the document text (null or ""
 * when there is none yet), `lib_save` takes it as `data`, and `lib_patch`
 * takes only the changes: the head (the document without its items) and each
 * changed item as JSON texts, and the [kind, id] of each removed item.
 */
export class NativeLibraryStorage {
  /** @param {(command: string, args?: object) => Promise<any>} invoke */
  constructor(invoke) {
    this.invoke = invoke;
  }

  async load() {
    const text = await this.invoke('lib_load');
    if (text === null || text === undefined || text === '') return null;
    return JSON.parse(text);
  }

  async save(doc) {
    await this.invoke('lib_save', { data: JSON.stringify(doc) });
  }

  /** Saves `doc` (the emptied library) and deletes every other copy of the library the host keeps. */
  async wipe(doc) {
    await this.invoke('lib_wipe', { data: JSON.stringify(doc) });
  }

  /** Lets the host split its copy of the document now, so the first save is as fast as later ones. */
  async prepare() {
    await this.invoke('lib_patch', { data: '{"prepare":true}' });
  }

  /**
   * @param {{head: object, put: object[], remove: string[][]}} changes an item of `put` may
   *   come with `encoded`, its entry of the request already made (see `LibraryStore.encode`)
   */
  async patch({ head, put, remove }) {
    if (!put.some((item) => item.encoded)) {
      const data = JSON.stringify({ head: JSON.stringify(head), put: put.map((item) => JSON.stringify(item)), remove });
      await this.invoke('lib_patch', { data });
      return;
    }
    // The same text, put together from the pieces made beforehand, without one long pass here.
    const parts = ['{"head":', JSON.stringify(JSON.stringify(head)), ',"put":['];
    put.forEach(({ encoded, ...item }, n) => {
      if (n > 0) parts.push(',');
      parts.push(encoded ?? encodedItem(item));
    });
    parts.push('],"remove":', JSON.stringify(remove), '}');
    await this.invoke('lib_patch', { data: new Blob(parts) });
  }
}

// One item as an entry of a patch's `put` list: the JSON text of the item's JSON text.
function encodedItem(item) {
  return JSON.stringify(JSON.stringify(item));
}

function isNotPatched(error) {
  return String(error?.message ?? error).startsWith(NOT_PATCHED);
}

/** Storage in memory, for the page's preview mode and for tests. */
export class MemoryLibraryStorage {
  constructor() {
    this.text = '';
  }

  async load() {
    return this.text === '' ? null : JSON.parse(this.text);
  }

  async save(doc) {
    this.text = JSON.stringify(doc);
  }

  async wipe(doc) {
    this.text = JSON.stringify(doc);
  }
}

/**
 * The in-memory library.
 *
 * Options: `storage` (a LibraryStorage), `index` (an object with add(record)
 * and remove(id); a new SearchIndex by default), `now` (clock in ms),
 * `setTimer` / `clearTimer` (the timer functions), `log` (where failed saves
 * are reported; console.error by default).
 *
 * Nothing is written before `init` has loaded the library, and nothing ever
 * when loading failed, so a library that could not be read is never
 * overwritten by an empty one.
 */
// Items of the other kinds are kept by kind, a colon and id ("memory:m1"), which the memory
// reads by prefix. A kind that holds a colon (or starts like an escaped key) is kept under its
// JSON instead, so "x:y" with "z" and "x" with "y:z" never share a key.
const ESCAPED_KEY = '\u0000';

/** The key an item of any kind is kept and noted by. */
function itemKey(kind, id) {
  return kind.includes(':') || kind.startsWith(ESCAPED_KEY) ? ESCAPED_KEY + JSON.stringify([kind, id]) : `${kind}:${id}`;
}

/** The [kind, id] of an `itemKey`. */
function kindAndId(key) {
  if (key.startsWith(ESCAPED_KEY)) return JSON.parse(key.slice(ESCAPED_KEY.length));
  const colon = key.indexOf(':');
  return [key.slice(0, colon), key.slice(colon + 1)];
}

export class LibraryStore {
  constructor({
    storage = new MemoryLibraryStorage(),
    index = new SearchIndex(),
    now = () => Date.now(),
    setTimer = (fn, ms) => setTimeout(fn, ms),
    clearTimer = (timer) => clearTimeout(timer),
    log = (...args) => console.error(...args),
    onSaveError = () => {},
    onSaved = () => {},
  } = {}) {
    this.storage = storage;
    this.index = index;
    this.now = now;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.log = log;
    this.onSaveError = onSaveError;
    this.onSaved = onSaved;
    this.convs = new Map();
    this.folders = new Map();
    this.prompts = new Map();
    this.other = new Map();
    this.settings = defaultSettings();
    this.asks = [];
    this.saveTimer = null;
    this.saving = null;
    this.saveDelay = SAVE_DELAY_MS;
    // Items changed since the last save, by `itemKey`: [kind, id].
    this.dirty = new Map();
    // True when the next save must write the whole document (after a wipe, or
    // when the storage does not hold the document the page holds).
    this.wholeSave = false;
    // True when the storage cannot be written: nothing is saved, and the views say so.
    this.readOnly = false;
    // Ids of the chats whose stored messages came from the site's own data
    // in this session: a capture of the drawn page may not shorten them.
    this.fromSiteData = new Set();
    // 'new' until init has loaded, then 'loaded'; 'failed' when loading failed.
    this.loadState = 'new';
    // Items encoded for the next patch ahead of it, by kind, a colon and id: the data
    // encoded, and its entry (a Blob) as the storage's patch sends it.
    this.encoded = new Map();
    // Ids of loaded chats not yet in the search index (see indexInSlices).
    this.unindexed = [];
    this.indexTotal = 0;
  }

  /**
   * Loads the document. Rejects, and leaves saving disabled for good, when
   * loading fails. With `deferIndex`, the chats are put into the search index
   * afterwards by `indexInSlices`, so the page can draw at once.
   */
  async init({ deferIndex = false } = {}) {
    let doc;
    try {
      doc = await this.storage.load();
    } catch (error) {
      this.loadState = 'failed';
      throw error;
    }
    if (isPlainObject(doc) && Array.isArray(doc.items)) {
      for (const item of doc.items) {
        if (!item || !nonEmpty(item.t) || !nonEmpty(item.id)) continue;
        this.storeItem(item.t, item.id, item.data, false);
      }
      this.settings = { ...defaultSettings(), ...(isPlainObject(doc.settings) ? doc.settings : {}) };
      this.asks = Array.isArray(doc.asks) ? [...doc.asks] : [];
    }
    if (deferIndex) {
      this.unindexed = [...this.convs.keys()];
      this.indexTotal = this.unindexed.length;
    } else {
      for (const record of this.convs.values()) {
        if (!isDeletedChat(record)) this.index.add(record);
      }
    }
    this.loadState = 'loaded';
  }

  /** True once every loaded chat is in the search index. */
  get indexComplete() {
    return this.unindexed.length === 0;
  }

  /** How far the deferred index build is: { done, total } chats. */
  indexProgress() {
    return { done: this.indexTotal - this.unindexed.length, total: this.indexTotal };
  }

  /**
   * Puts the chats that `init({ deferIndex: true })` left out into the search
   * index, a slice at a time: each slice works for at most `sliceMs` and then
   * `yieldNow` waits (the next macrotask by default), so typing and drawing
   * go on meanwhile; `clock` gives the time in ms. `onProgress` runs after
   * each slice. A chat changed or
   * removed meanwhile is indexed as it is by then (or not at all); one that
   * was already put in by a capture is indexed again, which replaces it.
   */
  async indexInSlices({
    sliceMs = INDEX_SLICE_MS, yieldNow = nextTask, onProgress = () => {}, clock = () => performance.now(),
  } = {}) {
    // Taken from the end so each slice is a cheap pop; the newest chats come
    // last in the document, so they are searchable first.
    while (this.unindexed.length) {
      const until = clock() + sliceMs;
      do {
        const record = this.convs.get(this.unindexed.pop());
        if (record && !isDeletedChat(record)) this.index.add(record);
      } while (this.unindexed.length && clock() < until);
      onProgress(this.indexProgress());
      if (this.unindexed.length) await yieldNow();
    }
  }

  // Stores one item by the rules of `put`; `indexIt` is false while loading,
  // when the index is filled in one pass afterwards.
  storeItem(kind, id, data, indexIt) {
    if (kind === 'conv' || kind === 'folder' || kind === 'prompt') {
      if (!isPlainObject(data)) return;
      const record = { ...data, id };
      if (kind === 'conv') {
        this.convs.set(id, record);
        if (indexIt) {
          if (isDeletedChat(record)) this.index.remove(id);
          else this.index.add(record);
        }
      } else {
        (kind === 'folder' ? this.folders : this.prompts).set(id, record);
      }
      return;
    }
    this.other.set(itemKey(kind, id), data);
  }

  /** Stores an item (a copy of `data` with its id, for the three record kinds) and schedules a save. */
  put(kind, id, data) {
    this.storeItem(kind, id, data, true);
    this.markChanged(kind, id);
    this.scheduleSave();
  }

  /** Removes an item (a conversation also from the search index) and schedules a save. */
  remove(kind, id) {
    if (kind === 'conv') {
      if (this.convs.delete(id)) this.index.remove(id);
    } else if (kind === 'folder') {
      this.folders.delete(id);
    } else if (kind === 'prompt') {
      this.prompts.delete(id);
    } else {
      this.other.delete(itemKey(kind, id));
    }
    this.markChanged(kind, id);
    this.scheduleSave();
  }

  /**
   * Merges a checked capture into the library. `method` is how the capture
   * script read it: "site-data" or "page".
   * @returns {{id: string, changed: boolean, isNew: boolean}} `changed` is
   *   true whenever the library changed, a new title alone included
   */
  saveCapture(conv, method = 'page') {
    const id = conversationId(conv.platform, conv.remoteId);
    const stored = this.convs.get(id);
    if (isDeletedChat(stored)) return { id, changed: false, isNew: false };
    const keepStored = method !== 'site-data' && this.fromSiteData.has(id);
    const { record, changed, retitled } = mergeConversation(stored, { ...conv, source: 'desktop' }, this.now(), { keepStored });
    delete record.lastSeenAt;
    const isNew = !stored;
    if (changed || isNew || retitled) this.put('conv', id, record);
    if (method === 'site-data') this.fromSiteData.add(id);
    return { id, changed: changed || retitled, isNew };
  }

  /**
   * Merges one chat of a site's data export (checked like a capture) without
   * scheduling a save: an import saves once, when it ends. A chat already in
   * the library is merged by the usual rules, except that a copy changed
   * after the export's last change keeps its own messages, title and model,
   * and the export adds only what that copy lacks; a chat the user deleted stays
   * deleted. Importing the same chat again changes nothing.
   * @returns {'added'|'updated'|'same'|'deleted'} what became of it
   */
  importChat(conv) {
    const id = conversationId(conv.platform, conv.remoteId);
    const stored = this.convs.get(id);
    if (isDeletedChat(stored)) return 'deleted';
    const incoming = { ...conv, source: 'import' };
    // A stored copy changed since the export's last change (captured later, or taken from a
    // later export) is the newer one.
    const storedIsNewer = !!stored && isSet(stored.updatedAt)
      && (!isSet(conv.updatedAt) || stored.updatedAt >= conv.updatedAt);
    if (storedIsNewer) {
      const messages = mergeMessages(conv.messages, stored.messages);
      // The later copy is never cut: a result without all of its messages leaves it as it is.
      const kept = new Set(fingerprints(messages));
      if (!fingerprints(stored.messages ?? []).every((f) => kept.has(f))) return 'same';
      Object.assign(incoming, {
        messages,
        title: nonEmpty(stored.title) ? stored.title : conv.title,
        model: nonEmpty(stored.model) ? stored.model : conv.model,
        url: nonEmpty(stored.url) ? stored.url : conv.url,
      });
    }
    const { record, changed, retitled } = mergeConversation(stored, incoming, this.now());
    delete record.lastSeenAt;
    // A chat first captured here stays one, however its messages were completed.
    if (stored && nonEmpty(stored.source)) record.source = stored.source;
    if (stored && !changed && !retitled) return 'same';
    this.storeItem('conv', id, record, true);
    this.markChanged('conv', id);
    return stored ? 'updated' : 'added';
  }

  /** Lays a patch (or the patch a function gives for the record) over a stored conversation. */
  updateConv(id, patch) {
    const record = this.convs.get(id);
    if (!record) return;
    const fields = typeof patch === 'function' ? patch(record) : patch;
    this.put('conv', id, { ...record, ...fields });
  }

  setSettings(patch) {
    this.settings = { ...this.settings, ...patch };
    this.scheduleSave();
  }

  /** Puts an Ask entry first, dropping older entries with the same question. */
  addAsk(entry) {
    this.asks = [entry, ...this.asks.filter((ask) => ask.q !== entry.q)].slice(0, MAX_ASKS);
    this.scheduleSave();
  }

  /** Every conversation that is not a Deleted-chat record, in stored order. */
  visibleConvs() {
    return [...this.convs.values()].filter((record) => !isDeletedChat(record));
  }

  /**
   * Merges a backup document's chats, folders and prompts.
   * @returns {number} the number of chats added or changed
   */
  importBackup(doc) {
    const now = this.now();
    let count = 0;
    const conversations = Array.isArray(doc?.conversations) ? doc.conversations : [];
    for (const element of conversations) {
      if (!isPlainObject(element) || !nonEmpty(element.platform) || !nonEmpty(element.remoteId)
        || !Array.isArray(element.messages)) continue;
      const id = conversationId(element.platform, element.remoteId);
      const stored = this.convs.get(id);
      const { record, changed } = mergeConversation(stored, element, now);
      for (const field of BACKUP_ONLY_IF_MISSING) {
        const valid = BACKUP_FIELD_KINDS[field]?.(element[field]) ?? true;
        if (Object.hasOwn(element, field) && valid && (!stored || !Object.hasOwn(stored, field))) {
          record[field] = element[field];
        }
      }
      if (changed || !stored) {
        this.storeItem('conv', id, record, true);
        this.markChanged('conv', id);
        count += 1;
      }
    }
    for (const [kind, list, map] of [['folder', doc?.folders, this.folders], ['prompt', doc?.prompts, this.prompts]]) {
      if (!Array.isArray(list)) continue;
      for (const element of list) {
        if (!isPlainObject(element) || !nonEmpty(element.id) || map.has(element.id)) continue;
        this.storeItem(kind, element.id, element, false);
        this.markChanged(kind, element.id);
      }
    }
    this.scheduleSave();
    return count;
  }

  /** Empties the library; the settings go back to their defaults, with the welcome page passed. */
  wipe() {
    for (const [id, record] of this.convs) {
      if (!isDeletedChat(record)) this.index.remove(id);
    }
    this.convs.clear();
    this.fromSiteData.clear();
    this.folders.clear();
    this.prompts.clear();
    this.other.clear();
    this.asks = [];
    this.settings = { ...defaultSettings(), onboarded: true };
    this.dirty.clear();
    this.encoded.clear();
    this.wholeSave = true;
    this.scheduleSave();
  }

  /**
   * "Delete everything": empties the library as `wipe` does and has the storage delete every
   * copy of it that it keeps (the backup, damaged copies kept aside), behind any save in
   * progress. Rejects with the storage's error; the emptied library is then saved as usual.
   */
  wipeEverything() {
    // Nothing of a read-only library can be deleted, so the page keeps showing it all.
    if (this.readOnly) return Promise.reject(new Error(READ_ONLY_TEXT));
    this.wipe();
    if (this.saveTimer !== null) {
      this.clearTimer(this.saveTimer);
      this.saveTimer = null;
    }
    const run = (this.saving ?? Promise.resolve()).then(() => this.wipeNow());
    // Later saves wait for this one without failing with it.
    const settled = run.catch(() => {});
    this.saving = settled;
    settled.then(() => {
      if (this.saving === settled) this.saving = null;
    });
    return run;
  }

  async wipeNow() {
    // A library that did not load is never written, so nothing of it is deleted either.
    if (this.loadState !== 'loaded') throw new Error('the library did not load, so nothing was deleted');
    if (typeof this.storage.wipe !== 'function') return this.writeNow();
    this.dirty = new Map();
    this.wholeSave = false;
    try {
      await this.storage.wipe(this.snapshot());
    } catch (error) {
      this.wholeSave = true;
      this.scheduleSave();
      throw error;
    }
  }

  /**
   * Readies the storage for saving by changes, where it can; meant for an idle moment after
   * start-up. A refusal is left to the first save, which then writes the whole document.
   */
  async prepareSaving() {
    if (this.loadState !== 'loaded' || this.wholeSave || typeof this.storage.prepare !== 'function') return;
    try {
      await this.storage.prepare();
    } catch (error) {
      if (!isNotPatched(error)) this.log('preparing to save failed', error);
    }
  }

  // Notes an item for the next save's patch.
  markChanged(kind, id) {
    this.dirty.set(itemKey(kind, id), [kind, id]);
  }

  // The document without its items, as of now.
  head() {
    return { app: DOCUMENT_APP, v: DOCUMENT_VERSION, savedAt: this.now(), settings: this.settings, asks: this.asks };
  }

  /**
   * Encodes changed chats for the next patch now, so that a save of many changes (an import)
   * does not hold the page for one long pass when it runs; the work is the caller's to spread.
   * Only where the storage patches; an entry is used only while its chat stays as encoded.
   * @returns {number} the bytes encoded
   */
  encode(ids) {
    if (typeof this.storage.patch !== 'function' || typeof Blob === 'undefined') return 0;
    let bytes = 0;
    for (const id of ids) {
      const data = this.convs.get(id);
      if (!data) continue;
      const part = new Blob([encodedItem({ t: 'conv', id, data })]);
      this.encoded.set(itemKey('conv', id), { data, part });
      bytes += part.size;
    }
    return bytes;
  }

  // The changes since the last save: each noted item as it is now, or its removal.
  changes(noted) {
    const put = [];
    const remove = [];
    for (const [key, [kind, id]] of noted) {
      const [map, mapKey] = kind === 'conv' ? [this.convs, id] : kind === 'folder' ? [this.folders, id]
        : kind === 'prompt' ? [this.prompts, id] : [this.other, itemKey(kind, id)];
      const early = this.encoded.get(key);
      this.encoded.delete(key);
      if (!map.has(mapKey)) {
        remove.push([kind, id]);
        continue;
      }
      const data = map.get(mapKey);
      put.push(early?.data === data ? { t: kind, id, data, encoded: early.part } : { t: kind, id, data });
    }
    return { head: this.head(), put, remove };
  }

  /** The library document of the current state. */
  snapshot() {
    const items = [];
    for (const [id, data] of this.convs) items.push({ t: 'conv', id, data });
    for (const [id, data] of this.folders) items.push({ t: 'folder', id, data });
    for (const [id, data] of this.prompts) items.push({ t: 'prompt', id, data });
    for (const [key, data] of this.other) {
      const [t, id] = kindAndId(key);
      items.push({ t, id, data });
    }
    return { ...this.head(), items };
  }

  /** Restarts the save timer, so a burst of changes is written once, `saveDelay` after the last. */
  scheduleSave() {
    if (this.saveTimer !== null) this.clearTimer(this.saveTimer);
    this.saveTimer = this.setTimer(() => {
      this.saveTimer = null;
      this.queueSave();
    }, this.saveDelay);
  }

  /** Saves now, behind any save in progress. Completes when this save has run. */
  flush() {
    if (this.saveTimer !== null) {
      this.clearTimer(this.saveTimer);
      this.saveTimer = null;
    }
    return this.queueSave();
  }

  /**
   * Resolves once nothing is left to write: a change still waiting for its save is saved now,
   * and a save already running is waited for. Nothing is written when nothing has changed. The
   * program calls this before its window closes, since closing does not run the page's
   * unload handlers.
   */
  settle() {
    if (this.saveTimer !== null) return this.flush();
    return this.saving ?? Promise.resolve();
  }

  // Chains one save behind the last one, so saves never overlap; each builds
  // its document only when its turn comes, so it writes the latest state.
  queueSave() {
    const previous = this.saving ?? Promise.resolve();
    const run = previous.then(() => this.writeNow());
    this.saving = run;
    run.then(() => {
      if (this.saving === run) this.saving = null;
    });
    return run;
  }

  async writeNow() {
    // A read-only library (its folder on a read-only disk) is kept in memory only.
    if (this.loadState !== 'loaded' || this.readOnly) return;
    // Changes made while this save runs are noted afresh for the next one.
    const noted = this.dirty;
    this.dirty = new Map();
    let whole = this.wholeSave || typeof this.storage.patch !== 'function';
    this.wholeSave = false;
    try {
      if (!whole) {
        try {
          await this.storage.patch(this.changes(noted));
          this.onSaved();
          return;
        } catch (error) {
          if (!isNotPatched(error)) throw error;
          // The host does not hold this document (changed on disk, say): write it whole once.
          whole = true;
        }
      }
      await this.storage.save(this.snapshot());
      this.onSaved();
    } catch (error) {
      // The library stays in memory and the next change schedules a new save,
      // which writes these changes too; the user is told, since an unsaved
      // library is lost when the app closes.
      for (const [key, entry] of noted) if (!this.dirty.has(key)) this.dirty.set(key, entry);
      if (whole) this.wholeSave = true;
      this.log('save failed', error);
      this.onSaveError(error);
    }
  }
}
