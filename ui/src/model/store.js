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
//
// How two captures of one chat are merged is merge.js; the host's storage is
// host/library_storage.js.

import { AI_IDS } from './catalogue.js';
import { conversationId, fingerprints, isSet, mergeConversation, mergeMessages, nonEmpty } from './merge.js';
import { SearchIndex } from './search.js';
import { deepFreeze, isPlainObject, timeAndLog } from './values.js';

/** Delay between the last change and the save it schedules. */
export const SAVE_DELAY_MS = 700;
/** How many Ask entries the history keeps. */
export const MAX_ASKS = 50;
/** How long one slice of the deferred index build may run, in ms. */
export const INDEX_SLICE_MS = 12;
/** The window event the page sends after each slice of the deferred index build. */
export const INDEX_PROGRESS_EVENT = 'murmuro:index-progress';

/** How the host's refusal of a patch begins when it does not hold the page's document. */
export const NOT_PATCHED = 'not patched: ';

const DOCUMENT_APP = 'Murmuro desktop';
const DOCUMENT_VERSION = 1;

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

/** One item as an entry of a patch's `put` list: the JSON text of the item's JSON text. */
export function encodedItem(item) {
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

/**
 * The in-memory library.
 *
 * Options: `storage` (a LibraryStorage), `index` (an object with add(record)
 * and remove(id); a new SearchIndex by default), `now` (clock in ms),
 * `setTimer` / `clearTimer` (the timer functions), `log` (where failed saves
 * are reported; console.error by default), `onSaveError(error)` (a save
 * failed) and `onSaved()` (a save reached the storage; `isSaved` tells up
 * to which change).
 *
 * Nothing is written before `init` has loaded the library, and nothing ever
 * when loading failed, so a library that could not be read is never
 * overwritten by an empty one.
 */
export class LibraryStore {
  constructor({
    storage = new MemoryLibraryStorage(),
    index = new SearchIndex(),
    onSaveError = () => {},
    onSaved = () => {},
    ...options
  } = {}) {
    const { now, setTimer, clearTimer, log } = timeAndLog(options);
    this.storage = storage;
    this.index = index;
    this.now = now;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.log = log;
    this.onSaveError = onSaveError;
    this.onSaved = onSaved;
    // Every change counts one up; `savedSeq` is the count the library on disk holds (see isSaved).
    this.changeSeq = 0;
    this.savedSeq = 0;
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

  // The storage answered a save that holds every change up to `upTo`: the library is on disk.
  saved(upTo) {
    if (upTo > this.savedSeq) this.savedSeq = upTo;
    this.onSaved();
  }

  async wipeNow() {
    // A library that did not load is never written, so nothing of it is deleted either.
    if (this.loadState !== 'loaded') throw new Error('the library did not load, so nothing was deleted');
    if (typeof this.storage.wipe !== 'function') return this.writeNow();
    const upTo = this.changeSeq;
    this.dirty = new Map();
    this.wholeSave = false;
    try {
      await this.storage.wipe(this.snapshot());
      this.saved(upTo);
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
    this.changeSeq += 1;
  }

  /**
   * True once the library on disk holds every change made up to `seq` (a
   * `changeSeq` read when the change was made).
   */
  isSaved(seq) {
    return this.savedSeq >= seq;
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
    this.changeSeq += 1;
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
    const upTo = this.changeSeq;
    const noted = this.dirty;
    this.dirty = new Map();
    let whole = this.wholeSave || typeof this.storage.patch !== 'function';
    this.wholeSave = false;
    try {
      if (!whole) {
        try {
          await this.storage.patch(this.changes(noted));
          this.saved(upTo);
          return;
        } catch (error) {
          if (!isNotPatched(error)) throw error;
          // The host does not hold this document (changed on disk, say): write it whole once.
          whole = true;
        }
      }
      await this.storage.save(this.snapshot());
      this.saved(upTo);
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
