// The library document and how it is written: one JSON document of a head
// (settings, Ask history) and items, saved through a storage adapter a
// moment after the last change. A storage that can patch gets only the
// changed items and the head; otherwise the whole document is written.
// Saves are chained so that two never run at once, and each save records up
// to which change it holds, so the page can say "Saved" only once a change
// is on disk. LibraryStore (store.js) builds on this with the items
// themselves: its convs, folders, prompts and other items, settings and asks.

/** Delay between the last change and the save it schedules. */
export const SAVE_DELAY_MS = 700;

/** How the host's refusal of a patch begins when it does not hold the page's document. */
export const NOT_PATCHED = 'not patched: ';

const DOCUMENT_APP = 'Murmuro desktop';
const DOCUMENT_VERSION = 1;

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
export function itemKey(kind, id) {
  return kind.includes(':') || kind.startsWith(ESCAPED_KEY) ? ESCAPED_KEY + JSON.stringify([kind, id]) : `${kind}:${id}`;
}

/** The [kind, id] of an `itemKey`. */
function kindAndId(key) {
  if (key.startsWith(ESCAPED_KEY)) return JSON.parse(key.slice(ESCAPED_KEY.length));
  const colon = key.indexOf(':');
  return [key.slice(0, colon), key.slice(colon + 1)];
}

/** The saving half of the library store; `LibraryStore` holds what is saved. */
export class SavedLibrary {
  /**
   * `storage` (a LibraryStorage), `setTimer` / `clearTimer`, `log`, and the hooks
   * `onSaveError(error)` and `onSaved()`.
   */
  constructor({ storage, setTimer, clearTimer, log, onSaveError, onSaved }) {
    Object.assign(this, { storage, setTimer, clearTimer, log, onSaveError, onSaved });
    // Every change counts one up; `savedSeq` is the count the library on disk holds (see isSaved).
    this.changeSeq = 0;
    this.savedSeq = 0;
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
    // 'new' until init has loaded, then 'loaded'; 'failed' when loading failed.
    this.loadState = 'new';
    // Items encoded for the next patch ahead of it, by kind, a colon and id: the data
    // encoded, and its entry (a Blob) as the storage's patch sends it.
    this.encoded = new Map();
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
