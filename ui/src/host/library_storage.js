// The library's storage through the host: the document is read with
// `lib_load`, written whole with `lib_save`, and by its changes with
// `lib_patch`.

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

  /** Lets the host split its copy of the document now, so the first save is as fast as later ones. */
  async prepare() {
    await this.invoke('lib_patch', { data: '{"prepare":true}' });
  }

  /** @param {{head: object, put: object[], remove: string[][]}} changes */
  async patch({ head, put, remove }) {
    const data = JSON.stringify({ head: JSON.stringify(head), put: put.map((item) => JSON.stringify(item)), remove });
    await this.invoke('lib_patch', { data });
  }
}
