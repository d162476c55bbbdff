// The UI state every view reads and changes, and the page's long-lived
// objects. Each view declares its own slice of `ui` with `defineViewState`
// in its module, so the frame holds only what the frame itself uses.

/** The UI state. The frame's own fields; views add theirs. */
export const ui = {
  view: 'welcome',
  ai: 'chatgpt',
  status: {},
  googleBlocked: {},
  // AI identifier → why its site cannot be reached just now ({ reason, url }).
  unreachable: {},
  modalOpen: false,
};

/**
 * The page's long-lived objects, set once at start-up: `store`, `hub`, `mem`, `idle` and
 * `mirror` (the Markdown folder).
 */
export const app = { store: null, hub: null, mem: null, idle: null, mirror: null };

/**
 * Adds a view's fields to `ui` with their start values. A field that is
 * already there keeps its value, so a view module loaded twice (a test
 * bundle and the app) never resets another's state.
 */
export function defineViewState(fields) {
  for (const [name, value] of Object.entries(fields)) {
    if (!Object.hasOwn(ui, name)) ui[name] = value;
  }
  return ui;
}

/** The settings of the library, or an empty object before it is loaded. */
export function settings() {
  return app.store?.settings ?? {};
}

/** Changes settings through the store (which saves them). */
export function setSettings(patch) {
  app.store?.setSettings(patch);
}
