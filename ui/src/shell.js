// The frame of the main UI: the UI state, the render loop, the sidebar,
// toasts, modal dialogs, small DOM helpers, and the page-wide link and key
// handling. Views register themselves by name and are rebuilt from scratch
// on every render.

import { AI_COLORS, AI_IDS, aiName } from './catalogue.js';
import { errorText, invoke } from './host.js';
import { placeAiViews, schedulePlacement } from './placement.js';

export const TOAST_MS = 3500;
export const ERROR_TOAST_MS = 7000;
export const MEMORY_REFRESH_DELAY_MS = 2500;

/** The UI state that every view reads and changes. */
export const ui = {
  view: 'welcome',
  ai: 'chatgpt',
  askKeys: [],
  libQuery: '',
  libAi: '',
  libTab: 'chats',
  libSel: null,
  status: {},
  googleBlocked: {},
  modalOpen: false,
};

/** The page's long-lived objects, set once at start-up: `store`, `hub`, `mem`. */
export const app = { store: null, hub: null, mem: null };

/** Renderer per view name, each given the main area to draw into. */
const RENDERERS = new Map();

/** The sidebar's tools: view, icon, label. */
const TOOLS = [
  { view: 'ask', icon: '\u2726', label: 'Ask several AIs' },
  { view: 'library', icon: '\u2630', label: 'Library' },
  { view: 'memory', icon: '\u25CE', label: 'Memory' },
  { view: 'settings', icon: '\u2699', label: 'Settings' },
];

/** Registers the renderer of a view; `render` calls it with `#main`. */
export function registerView(name, renderer) {
  RENDERERS.set(name, renderer);
}

function settings() {
  return app.store?.settings ?? {};
}

function setSettings(patch) {
  app.store?.setSettings(patch);
}

function prefersLight() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: light)').matches;
}

/** Redraws the sidebar and the whole main area for `ui.view`. */
export function render() {
  const theme = settings().theme;
  const light = theme === 'light' || (theme === 'system' && prefersLight());
  document.documentElement.classList.toggle('light', light);
  renderSidebar();
  const main = document.getElementById('main');
  if (main) {
    main.replaceChildren();
    const renderer = RENDERERS.get(ui.view) ?? RENDERERS.get('chat');
    renderer?.(main);
  }
  schedulePlacement();
}

function countsByAi() {
  const counts = new Map();
  const convs = app.store?.visibleConvs() ?? [];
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
    return buildElement('button', {
      class: navClass(ui.view === 'chat' && ui.ai === key),
      type: 'button',
      title: 'Open ' + aiName(key),
      'data-key': key,
      onclick: () => openAi(key),
    }, [
      aiDot(key),
      buildElement('span', { class: 'label' }, [aiName(key)]),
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
      class: navClass(ui.view === tool.view),
      type: 'button',
      'data-view': tool.view,
      onclick: () => showView(tool.view),
    }, [
      buildElement('span', { class: 'ico', 'aria-hidden': 'true' }, [tool.icon]),
      buildElement('span', { class: 'label' }, [tool.label]),
      badge,
    ]);
  }));
}

function navClass(on) {
  return on ? 'nav-item on' : 'nav-item';
}

/** Writes the status of the chat view's AI into `#top-status`, if it is on screen. */
export function renderTopStatus() {
  const el = document.getElementById('top-status');
  if (!el) return;
  const text = ui.status[ui.ai] ?? '';
  el.textContent = text;
  el.title = text;
}

/** Switches to a tool view; the Memory view counts as seen once opened. */
export function showView(view) {
  ui.view = view;
  if (view === 'memory' && settings().memorySeen !== true) setSettings({ memorySeen: true });
  render();
}

/**
 * Switches to an AI's chat view, remembering it as the current AI. With an
 * address, the AI's view is sent there first; a refusal shows as an error
 * toast. Returns a promise that settles once that load has answered.
 */
export function openAi(key, url) {
  ui.view = 'chat';
  ui.ai = key;
  setSettings({ currentAi: key });
  const loaded = url
    ? invoke('ai_load', { key, url }).then(() => true, (error) => {
      toast(errorText(error), true);
      return false;
    })
    : Promise.resolve(true);
  render();
  return loaded;
}

/** Shows a toast at the foot of the sidebar: 3.5 s, or 7 s for an error. */
export function toast(text, bad = false) {
  const box = document.getElementById('toasts');
  if (!box) return;
  const el = buildElement('div', { class: bad ? 'toast bad' : 'toast', role: bad ? 'alert' : 'status' }, [String(text)]);
  box.append(el);
  setTimeout(() => el.remove(), bad ? ERROR_TOAST_MS : TOAST_MS);
}

const openDialogs = [];

/**
 * Opens a modal dialog. The builder gets the dialog element and the close
 * function. Every AI view is hidden at once, since the host draws them above
 * the page; closing brings them back through the usual placement.
 * @returns {() => void} the close function
 */
export function openModal(builder) {
  const back = buildElement('div', { class: 'modal-back' });
  const dialog = buildElement('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true' });
  back.append(dialog);
  let closed = false;
  const entry = { close };
  function close() {
    if (closed) return;
    closed = true;
    back.remove();
    openDialogs.splice(openDialogs.indexOf(entry), 1);
    ui.modalOpen = openDialogs.length > 0;
    schedulePlacement();
  }
  // Only a click that both starts and ends on the backdrop closes the
  // dialog: a drag that starts inside it (selecting text in a preview) and is
  // let go outside also ends in a click on the backdrop.
  let pressedOnBack = false;
  back.addEventListener('pointerdown', (event) => {
    pressedOnBack = event.target === back;
  });
  back.addEventListener('click', (event) => {
    const fromBack = pressedOnBack;
    pressedOnBack = false;
    if (event.target === back && fromBack) close();
  });
  openDialogs.push(entry);
  ui.modalOpen = true;
  placeAiViews();
  // A builder that fails must not leave every AI view hidden behind a
  // dialog that never shows, and one that closes its dialog at once must
  // not leave it on screen with no way to close it.
  try {
    builder(dialog, close);
  } catch (error) {
    close();
    throw error;
  }
  if (!closed) document.body.append(back);
  return close;
}

/** Closes the dialog on top when Escape is pressed; true when one was closed. */
function closeTopDialog() {
  const top = openDialogs[openDialogs.length - 1];
  if (!top) return false;
  top.close();
  return true;
}

/**
 * Makes a DOM element. Attributes are applied in order: null and false are
 * skipped; "class" sets the class name, "html" the inner HTML (escape first),
 * "on…" adds a listener, "style" with an object sets those properties; any
 * other name becomes an attribute (true as an empty one). Children are
 * flattened one level; null and false are skipped, nodes appended as they
 * are and anything else as text.
 */
export function buildElement(tag, attrs = {}, children = []) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs ?? {})) {
    if (value === null || value === false || value === undefined) continue;
    if (name === 'class') el.className = value;
    else if (name === 'html') el.innerHTML = value;
    else if (name.startsWith('on') && typeof value === 'function') el.addEventListener(name.slice(2), value);
    else if (name === 'style' && typeof value === 'object') Object.assign(el.style, value);
    else el.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of [children ?? []].flat(2)) {
    if (child === null || child === false || child === undefined) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** The text made safe to put into HTML. */
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]);
}

/** A `.dot` in the AI's colour. */
export function aiDot(key) {
  return buildElement('span', { class: 'dot', style: { background: AI_COLORS[key] }, 'aria-hidden': 'true' });
}

/** The date in the user's locale (numeric day, short month, numeric year); "" for no time. */
export function formatDate(ms) {
  if (!ms || !Number.isFinite(Number(ms))) return '';
  const date = new Date(Number(ms));
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

/** Puts the text on the clipboard; resolves true when that worked. */
export async function copyToClipboard(text) {
  try {
    await navigator.clipboard.writeText(String(text));
    return true;
  } catch {
    // Older engines or a page without clipboard permission: try the
    // selection-based copy before giving up.
    try {
      const area = buildElement('textarea', { style: { position: 'fixed', opacity: '0' } }, [String(text)]);
      document.body.append(area);
      area.select();
      const ok = document.execCommand('copy');
      area.remove();
      return ok;
    } catch {
      return false;
    }
  }
}

let memoryTimer = null;

/** Runs `mem.refresh` 2.5 s after the last call; each call restarts the wait. */
export function scheduleMemoryRefresh() {
  clearTimeout(memoryTimer);
  memoryTimer = setTimeout(async () => {
    memoryTimer = null;
    const mem = app.mem;
    if (!mem || typeof mem.refresh !== 'function') return;
    try {
      await mem.refresh();
    } catch (error) {
      console.error('memory refresh failed:', error);
    }
  }, MEMORY_REFRESH_DELAY_MS);
}

const EXTERNAL_WEB = /^https?:\/\//i;
const EXTERNAL_MAIL = /^mailto:/i;

/** Hands a clicked link to the user's browser or mail program. */
function onLinkClick(event) {
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link) return;
  const href = link.getAttribute('href');
  if (href === '#') return;
  event.preventDefault();
  if (EXTERNAL_WEB.test(href)) {
    invoke('open_external', { url: href }).catch((error) => toast(errorText(error), true));
  } else if (EXTERNAL_MAIL.test(href)) {
    invoke('open_external', { url: href }).catch(() => {});
  }
  // Any other address (a relative path, file:, javascript:) would leave the
  // app's page or run script, so it does nothing.
}

function onKeyDown(event) {
  if (event.key === 'Escape' && closeTopDialog()) {
    event.preventDefault();
    return;
  }
  if (!event.ctrlKey || event.altKey || event.metaKey) return;
  const key = event.key.toLowerCase();
  if (key === 'k') {
    event.preventDefault();
    showView('library');
  } else if (key === 'a' && event.shiftKey) {
    event.preventDefault();
    showView('ask');
  }
}

/** Installs the page-wide link and keyboard handling. */
export function installPageHandlers() {
  document.addEventListener('click', onLinkClick);
  document.addEventListener('keydown', onKeyDown);
}

// A health report comes from the site's page, so its count is only shown
// when it is one: any other value would put the site's own words into the
// app's status line.
function isMessageCount(count) {
  return Number.isSafeInteger(count) && count > 0;
}

/**
 * The capture message hub's hooks: they turn capture and health reports into
 * the per-AI status line, and offer a question that could not be typed on
 * the clipboard.
 */
export function captureHooks() {
  return {
    onCaptured(id, isNew, key) {
      const title = app.store?.convs?.get(id)?.title || 'chat';
      ui.status[key] = (isNew ? 'Saved: ' : 'Updated: ') + title;
      renderTopStatus();
      renderSidebar();
      scheduleMemoryRefresh();
    },
    onHealth(key, health) {
      const current = ui.status[key] ?? '';
      if (health?.ok === false && health.reason === 'no-messages-found') {
        ui.status[key] = "Can't read this chat yet";
      } else if (health?.idle === true) {
        ui.status[key] = 'Open or start a chat and Murmuro saves it';
      } else if (health?.ok === true && isMessageCount(health.count)) {
        if (!current.startsWith('Saved') && !current.startsWith('Updated')) {
          ui.status[key] = 'Saving this chat (' + health.count + ' messages)';
        }
      }
      renderTopStatus();
    },
    onPendingResult(key, message) {
      if (message?.ok === true) return;
      toast(aiName(key) + ": couldn't type the question in. It's on the clipboard to paste.", true);
      const last = app.hub?.lastAsk;
      copyToClipboard((typeof last?.get === 'function' ? last.get(key) : last?.[key]) ?? '');
    },
  };
}
