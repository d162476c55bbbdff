// The frame of the main UI: the render loop, the sidebar, and switching
// between views. Views register themselves by name and are rebuilt from
// scratch on every render.

import { AI_IDS, aiName } from '../model/catalogue.js';
import { MEMORY_REFRESH_DELAY_MS } from '../model/memory.js';
import { loadAi, setAppTheme } from '../host/commands.js';
import { aiDot, buildElement } from './dom.js';
import { icon } from './icons.js';
import { schedulePlacement } from './placement.js';
import { libraryStore, memory, setSettings, settings, state } from './state.js';

/** Renderer per view name, each given the main area to draw into. */
const RENDERERS = new Map();

/** The sidebar's tools: view, icon, label. */
const TOOLS = [
  { view: 'ask', icon: 'ask', label: 'Ask several AIs' },
  { view: 'library', icon: 'library', label: 'Library' },
  { view: 'memory', icon: 'memory', label: 'Memory' },
  { view: 'settings', icon: 'settings', label: 'Settings' },
];

// What a click on an AI's sidebar mark opens (the mark's menu, set at start-up).
let markMenu = null;

/** Sets what a click on an AI's sidebar mark opens: `open(key)`. */
export function setMarkMenu(open) {
  markMenu = open;
}

/** Registers the renderer of a view; `render` calls it with `#main`. */
export function registerView(name, renderer) {
  RENDERERS.set(name, renderer);
}

function prefersLight() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: light)').matches;
}

// The theme the window's native parts were last told.
let nativeTheme = null;

/**
 * Sets the root element's `light` class from the theme setting; with "system"
 * the operating system's colour-scheme preference at this moment decides.
 * The window's own title bar and dialogs are told the choice when it changes.
 */
export function applyTheme() {
  const theme = settings().theme;
  const light = theme === 'light' || (theme === 'system' && prefersLight());
  document.documentElement.classList.toggle('light', light);
  const native = theme === 'dark' || theme === 'light' ? theme : 'system';
  if (libraryStore() && native !== nativeTheme) {
    nativeTheme = native;
    setAppTheme(native);
  }
}

/** Redraws the sidebar and the whole main area for `state.view`. */
export function render() {
  applyTheme();
  renderSidebar();
  const main = document.getElementById('main');
  if (main) {
    main.replaceChildren();
    const renderer = RENDERERS.get(state.view) ?? RENDERERS.get('chat');
    renderer?.(main);
  }
  schedulePlacement();
}

function countsByAi() {
  const counts = new Map();
  const convs = libraryStore()?.visibleConvs() ?? [];
  for (const conv of convs) counts.set(conv.platform, (counts.get(conv.platform) ?? 0) + 1);
  return { counts, total: convs.length };
}

/** Rebuilds both sidebar lists: the AIs with their chat counts, and the tools. */
export function renderSidebar() {
  const aiList = document.getElementById('ai-list');
  const toolList = document.getElementById('tool-list');
  if (!aiList || !toolList) return;
  const { counts, total } = countsByAi();
  const enabled = Array.isArray(settings().enabledAis) ? settings().enabledAis : AI_IDS;

  aiList.replaceChildren(...enabled.map((key) => {
    const count = counts.get(key) ?? 0;
    const mark = state.marks[key];
    return buildElement('button', {
      class: navClass(state.view === 'chat' && state.ai === key),
      type: 'button',
      title: 'Open ' + aiName(key),
      'data-key': key,
      onclick: () => openAi(key),
    }, [
      aiDot(key),
      buildElement('span', { class: 'label' }, [aiName(key)]),
      mark ? healthMark(key, mark) : null,
      count ? buildElement('span', { class: 'count' }, [String(count)]) : null,
    ]);
  }));

  const s = settings();
  toolList.replaceChildren(...TOOLS.map((tool) => {
    let badge = null;
    if (tool.view === 'library' && total) badge = buildElement('span', { class: 'count' }, [String(total)]);
    if (tool.view === 'memory' && s.memoryOn === true && s.memorySeen === false) {
      badge = buildElement('span', { class: 'count badge-new' }, ['new']);
    }
    return buildElement('button', {
      class: navClass(state.view === tool.view),
      type: 'button',
      'data-view': tool.view,
      onclick: () => showView(tool.view),
    }, [
      buildElement('span', { class: 'ico', 'aria-hidden': 'true' }, [icon(tool.icon)]),
      buildElement('span', { class: 'label' }, [tool.label]),
      badge,
    ]);
  }));
}

// The small mark on an AI whose chat is not being saved; a click opens its menu, not the AI.
function healthMark(key, words) {
  return buildElement('span', {
    class: 'health-mark',
    role: 'button',
    title: words,
    'aria-label': aiName(key) + ': ' + words,
    onclick: (event) => {
      event.stopPropagation();
      markMenu?.(key);
    },
  }, ['!']);
}

function navClass(on) {
  return on ? 'nav-item on' : 'nav-item';
}

/** Switches to a tool view; the Memory view counts as seen once opened. */
export function showView(view) {
  state.view = view;
  state.fullSizeOf = null;
  if (view === 'memory' && settings().memorySeen !== true) setSettings({ memorySeen: true });
  render();
}

/**
 * Switches to an AI's chat view, remembering it as the current AI. With an
 * address, the AI's view is sent there first; a refusal shows as an error
 * toast. Returns a promise that settles once that load has answered.
 */
export function openAi(key, url) {
  state.view = 'chat';
  state.ai = key;
  state.fullSizeOf = null;
  setSettings({ currentAi: key });
  const loaded = url ? loadAi(key, url).then((answer) => answer !== undefined) : Promise.resolve(true);
  render();
  return loaded;
}

/** Shows an AI of the Ask grid full size; its chat view offers "Back to all answers". */
export function openFullSize(key) {
  state.view = 'chat';
  state.ai = key;
  state.fullSizeOf = key;
  setSettings({ currentAi: key });
  render();
}

let memoryTimer = null;

/** Runs `mem.refresh` 2.5 s after the last call; each call restarts the wait. */
export function scheduleMemoryRefresh() {
  clearTimeout(memoryTimer);
  memoryTimer = setTimeout(async () => {
    memoryTimer = null;
    const mem = memory();
    if (!mem || typeof mem.refresh !== 'function') return;
    try {
      await mem.refresh();
    } catch (error) {
      console.error('memory refresh failed:', error);
    }
  }, MEMORY_REFRESH_DELAY_MS);
}
