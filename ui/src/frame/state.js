// The main UI's state, declared in one place. Views are rebuilt from scratch
// on every render, so what must outlive a render lives here: what is on
// screen, each AI's status line and stand-ins, and each view's own choices.
// The object is sealed: a module that wants another field declares it here.
//
// The page's long-lived objects (the library store, the capture message hub,
// the memory, the idle clock of the AI views and the Markdown folder) are set once at start-up
// and read through the functions below.

/** The UI state. */
export const state = Object.seal({
  /** The view in the main area: 'welcome', 'chat', 'ask', 'library', 'memory' or 'settings'. */
  view: 'welcome',
  /** The chat view's AI. */
  ai: 'chatgpt',
  /** The AI opened full size from the Ask grid (its chat view offers the way back), or null. */
  fullSizeOf: null,
  /** AI identifier → the text of its status line. */
  status: {},
  /** AI identifier → 'gate' (a Google-only AI shows the sign-in gate) or true (the banner). */
  googleBlocked: {},
  /** AI identifier → why its site cannot be reached just now ({ reason, url }). */
  unreachable: {},
  /** AI identifier → the words of its sidebar mark: a capture failed or was partial, until one succeeds. */
  marks: {},
  /**
   * AI identifier → { seq, text }: a capture is in the library but not yet on disk; once the
   * store's save holds change `seq`, the status line says `text` ("Saved: …").
   */
  awaitingDisk: {},
  /** Why the last save of the library failed; '' once a save has worked. */
  saveFailed: '',
  /** True while a modal dialog is open (the AI views are hidden then). */
  modalOpen: false,
  /** The AIs of the Ask grid, in grid order. */
  askKeys: [],
  /** What is typed in the Ask box, kept across redraws until it is sent. */
  askDraft: '',
  /**
   * The last Ask question until every AI took it: { q, at, ais: AI identifier →
   * { text, status, reason, tries, nextTry } }, or null.
   */
  askOut: null,
  /** The Library's search box, tab ('chats', 'code' or 'deleted'), AI filter and selected chat id. */
  libQuery: '',
  libTab: 'chats',
  libAi: '',
  libSel: null,
  /** The Code tab's language filter ('' for every language). */
  libLang: '',
  /** The Library's order without a query: 'updated' (last activity) or 'created'. */
  libSort: 'updated',
});

const objects = { store: null, hub: null, mem: null, idle: null, mirror: null };

/** Sets the page's long-lived objects: any of `store`, `hub`, `mem`, `idle`, `mirror`. */
export function setPageObjects(given) {
  for (const name of Object.keys(objects)) {
    if (Object.hasOwn(given, name)) objects[name] = given[name];
  }
}

/** The library store, or null before start-up. */
export function libraryStore() {
  return objects.store;
}

/** The capture message hub, or null before start-up. */
export function captureHub() {
  return objects.hub;
}

/** The memory (facts learned from the chats), or null before start-up. */
export function memory() {
  return objects.mem;
}

/** The idle clock of the AI views, or null before start-up. */
export function idleViews() {
  return objects.idle;
}

/** The Markdown folder (a copy of every chat as a file), or null before start-up. */
export function markdownMirror() {
  return objects.mirror;
}

/** The settings of the library, or an empty object before it is loaded. */
export function settings() {
  return objects.store?.settings ?? {};
}

/** Changes settings through the store (which saves them). */
export function setSettings(patch) {
  objects.store?.setSettings(patch);
}
