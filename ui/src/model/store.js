// The library store: every chat, folder, prompt, memory line and setting the
// user owns, held in memory and written to disk as one JSON document through
// a storage adapter (the host's `lib_load`, `lib_patch` and `lib_save` in the
// app).
//
// Stored records are never changed in place: each change stores a new copy,
// re-indexes it for search, marks the item changed and schedules a debounced
// save.
//
// How two captures of one chat are merged is merge.js; how the document is
// written (debounced, by changes, chained) is library_document.js; the host's
// storage is host/library_storage.js.

import { AI_IDS } from './catalogue.js';
import { MemoryLibraryStorage, SavedLibrary, itemKey } from './library_document.js';
import { conversationId, fingerprints, isSet, mergeConversation, mergeMessages, nonEmpty } from './merge.js';
import { SearchIndex } from './search.js';
import { isHeld } from './search_query.js';
import { deepFreeze, isPlainObject, nextTask, timeAndLog } from './values.js';

export { MemoryLibraryStorage, NOT_PATCHED, SAVE_DELAY_MS, encodedItem } from './library_document.js';
export { isHeld } from './search_query.js';

/** How many Ask entries the history keeps. */
export const MAX_ASKS = 50;
/** How long one slice of the deferred index build may run, in ms. */
export const INDEX_SLICE_MS = 12;
/** The window event the page sends after each slice of the deferred index build. */
export const INDEX_PROGRESS_EVENT = 'murmuro:index-progress';

/** How many chats' messages are asked of the storage at once. */
export const CHAT_BATCH = 200;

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

// A held record with its messages in place of their count.
function wholeOf(record, messages) {
  const { heldMessages: _count, ...rest } = record;
  return { ...rest, messages: Array.isArray(messages) ? messages : [] };
}

// A merge needs the stored chat whole; a held one must first be given its messages.
function mustBeWhole(record) {
  if (isHeld(record)) throw new Error(`the messages of chat ${record.id} are not in memory`);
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
export class LibraryStore extends SavedLibrary {
  constructor({
    storage = new MemoryLibraryStorage(),
    index = new SearchIndex(),
    onSaveError = () => {},
    onSaved = () => {},
    ...options
  } = {}) {
    const { now, setTimer, clearTimer, log } = timeAndLog(options);
    super({ storage, setTimer, clearTimer, log, onSaveError, onSaved });
    this.index = index;
    this.now = now;
    this.convs = new Map();
    this.folders = new Map();
    this.prompts = new Map();
    this.other = new Map();
    this.settings = defaultSettings();
    this.asks = [];
    // Ids of the chats whose stored messages came from the site's own data
    // in this session: a capture of the drawn page may not shorten them.
    this.fromSiteData = new Set();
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
    } else if ([...this.convs.values()].some(isHeld)) {
      this.unindexed = [...this.convs.keys()];
      this.indexTotal = this.unindexed.length;
      await this.indexInSlices({ yieldNow: async () => {} });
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
    // last in the document, so they are searchable first. Chats held without
    // their messages are read from the storage a batch at a time, indexed and
    // let go: the index keeps their words and a brief of them.
    while (this.unindexed.length) {
      const batch = this.unindexed.slice(-CHAT_BATCH);
      const held = batch.filter((id) => isHeld(this.convs.get(id)) && !isDeletedChat(this.convs.get(id)));
      const fetched = held.length ? await this.readChats(held) : new Map();
      let left = batch.length;
      while (left > 0) {
        const until = clock() + sliceMs;
        do {
          const id = this.unindexed.pop();
          left -= 1;
          const record = this.convs.get(id);
          if (record && !isDeletedChat(record)) this.index.add(record, isHeld(record) ? fetched.get(id) ?? undefined : undefined);
        } while (left > 0 && clock() < until);
        onProgress(this.indexProgress());
        if (this.unindexed.length) await yieldNow();
      }
    }
  }

  // The messages of chats held without them, by id (null for one the storage does not hold);
  // an empty map, logged, when the storage cannot answer.
  async readChats(ids) {
    try {
      return await this.storage.chats(ids);
    } catch (error) {
      this.log('reading chats failed', error);
      return new Map();
    }
  }

  /**
   * The record of chat `id` whole, with its messages: as stored, or for a chat held without them
   * a copy with the messages the storage answers (nothing kept of it). Undefined for no such chat.
   * Rejects when the storage cannot answer.
   */
  async whole(id) {
    const [record] = await this.wholeRecords([this.convs.get(id)].filter(Boolean));
    return record;
  }

  /**
   * The records given, whole (see `whole`), in their order, asked of the storage a batch at a
   * time. A chat the storage does not hold comes with no messages.
   */
  async wholeRecords(records) {
    const out = [];
    await this.forEachWhole(records, (batch) => out.push(...batch));
    return out;
  }

  /**
   * Calls `visit(batch)` with the records given, whole, up to CHAT_BATCH at a time and awaited
   * between batches, so a pass over every chat holds only one batch's messages at once.
   */
  async forEachWhole(records, visit) {
    for (let at = 0; at < records.length; at += CHAT_BATCH) {
      const batch = records.slice(at, at + CHAT_BATCH);
      const held = batch.filter(isHeld).map((record) => record.id);
      const fetched = held.length ? await this.storage.chats(held) : null;
      await visit(batch.map((record) => (isHeld(record) ? wholeOf(record, fetched.get(record.id)) : record)));
    }
  }

  /**
   * Has the chats of `ids` that are held without their messages keep them from now on, read
   * from the storage, so they can be merged or changed whole (a capture, an import). Nothing is
   * saved: the messages are the ones on disk. Rejects when the storage cannot answer.
   */
  async keepMessages(ids) {
    const held = [...new Set(ids)].filter((id) => isHeld(this.convs.get(id)));
    for (let at = 0; at < held.length; at += CHAT_BATCH) {
      const batch = held.slice(at, at + CHAT_BATCH);
      const fetched = await this.storage.chats(batch);
      for (const id of batch) {
        const record = this.convs.get(id);
        const messages = fetched.get(id);
        // Changed meanwhile, or not held by the storage: saving it completes it there.
        if (!isHeld(record) || !Array.isArray(messages)) continue;
        const whole = wholeOf(record, messages);
        this.convs.set(id, whole);
        if (!isDeletedChat(whole)) this.index.add(whole);
      }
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
    mustBeWhole(stored);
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
    mustBeWhole(stored);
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
      mustBeWhole(stored);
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
}
