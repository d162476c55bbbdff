// The library's storage through the host: the document is read with
// `lib_load_lists` (each chat's messages left with the host, which answers
// them by id with `lib_chat`), written whole with `lib_save`, and by its
// changes with `lib_patch`; the host puts the messages it holds back into
// chats sent without them.

import { encodedItem } from '../model/store.js';
import { nextTask } from '../model/values.js';

/** The most chats one `lib_chat` call asks for (the host takes up to 500). */
export const CHATS_PER_CALL = 200;

/** Items of a whole document encoded between two pauses, so a large one never holds the page. */
export const SAVE_SLICE_ITEMS = 2000;

// The JSON text of a whole document: at once when it is small, else as a Blob of its parts,
// each slice of items encoded after a pause.
async function documentText(doc) {
  const items = Array.isArray(doc?.items) ? doc.items : [];
  if (items.length <= SAVE_SLICE_ITEMS || typeof Blob === 'undefined') return JSON.stringify(doc);
  const { items: _items, ...head } = doc;
  const open = JSON.stringify(head);
  const parts = [open.length > 2 ? `${open.slice(0, -1)},"items":[` : '{"items":['];
  for (let at = 0; at < items.length; at += SAVE_SLICE_ITEMS) {
    if (at > 0) await nextTask();
    const slice = JSON.stringify(items.slice(at, at + SAVE_SLICE_ITEMS));
    // Each slice is encoded into a Blob of its own here, so the whole is put together from
    // Blobs without encoding every slice again in one pass.
    parts.push(new Blob([at > 0 ? ',' : '', slice.slice(1, -1)]));
  }
  parts.push(']}');
  return new Blob(parts);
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
    const text = await this.invoke('lib_load_lists');
    if (text === null || text === undefined || text === '') return null;
    return JSON.parse(text);
  }

  /**
   * The messages of the chats `ids`, as a Map of id to the array the host holds (null for a chat
   * it does not hold). Asked in calls of at most CHATS_PER_CALL ids; the host answers as many as
   * fit in one answer and the rest are asked again.
   */
  async chats(ids) {
    const answered = new Map();
    let left = [...new Set(ids)];
    while (left.length) {
      const asked = left.slice(0, CHATS_PER_CALL);
      const answer = JSON.parse(await this.invoke('lib_chat', { ids: JSON.stringify(asked) }));
      for (const id of asked) if (Object.hasOwn(answer, id)) answered.set(id, answer[id]);
      const rest = asked.filter((id) => !Object.hasOwn(answer, id));
      // The host answers one chat at least; an answer of none would never end.
      if (rest.length === asked.length) throw new Error('the host answered none of the chats asked for');
      left = [...rest, ...left.slice(CHATS_PER_CALL)];
    }
    return answered;
  }

  async save(doc) {
    await this.invoke('lib_save', { data: await documentText(doc) });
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
