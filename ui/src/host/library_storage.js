// The library's storage through the host: the document is read with
// `lib_load`, written whole with `lib_save`, and by its changes with
// `lib_patch`.

import { encodedItem } from '../model/store.js';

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
