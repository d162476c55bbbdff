// Toasts, centred at the foot of the content, and the brief zoom level.
// The AI views are native and drawn above the page, so where one covers the
// toasts' place the window draws the same toasts over it (`toasts_show`),
// and the view keeps its size: a site never reflows because a toast came or
// went. The page's own toasts stay in the document for assistive technology.

import { openSavedFolder, showToastsOverViews } from '../host/commands.js';
import { hasShell, listen } from '../host/page_api.js';
import { buildElement } from './dom.js';
import { computePlacements, setPlacementListener } from './placement.js';

export const TOAST_MS = 3500;
export const ERROR_TOAST_MS = 7000;
/** A toast with an action (such as "Undo") stays this long, so there is time to reach it. */
export const ACTION_TOAST_MS = 8000;
/** The zoom level shows this long after each change. */
export const LEVEL_MS = 1500;

// The toasts on screen, oldest first: { id, text, bad, buttons: [{ label, run }], el, close }.
const live = [];
let nextId = 1;
// What the window was last asked to draw, so an unchanged column is not sent again.
let sentOverViews = '[]';

function overlaps(a, b) {
  return a.left < b.x + b.w && b.x < a.right && a.top < b.y + b.h && b.y < a.bottom;
}

/**
 * Tells the window which toasts to draw over the AI views: all of them when
 * an AI view in `placements` lies under one, else none. The page's column is
 * then left see-through, so no toast shows twice.
 */
function syncOverViews(placements = computePlacements()) {
  const column = document.getElementById('toasts');
  if (!column || !hasShell) return;
  const covered = live.some(({ el }) => placements.some((p) => overlaps(el.getBoundingClientRect(), p)));
  column.classList.toggle('under-views', covered);
  const toasts = covered ? live.map(({ id, text, bad, buttons }) => ({ id, text, bad, buttons: buttons.map((b) => b.label) })) : [];
  const box = column.getBoundingClientRect();
  const x = box.left + box.width / 2;
  const wanted = JSON.stringify({ toasts, x, bottom: box.bottom });
  if (wanted === sentOverViews || (toasts.length === 0 && sentOverViews === '[]')) return;
  sentOverViews = toasts.length ? wanted : '[]';
  showToastsOverViews(toasts, x, box.bottom);
}

// A press on a button of a toast the window drew does what the page's button does.
function onToastButton(payload) {
  const entry = live.find((t) => t.id === payload?.id);
  entry?.buttons[payload?.button]?.run();
}

/** Listens for the window's toast buttons and follows the views' placements. */
export function installToasts() {
  listen('toast-button', onToastButton);
  setPlacementListener(syncOverViews);
}

function show({ text, bad, cls, buttons, ms, extra = [] }) {
  const box = document.getElementById('toasts');
  if (!box) return null;
  // The words may hold a chat's title or a file's name: they take their own direction.
  const el = buildElement('div', { class: cls, role: bad ? 'alert' : 'status' }, [
    buildElement('span', { class: 'toast-text', dir: 'auto' }, [String(text)]),
  ]);
  const entry = { id: nextId++, text: String(text), bad, buttons, el, close: null };
  // Closing drops the toast even when its element has already left the page,
  // else the window would go on drawing it over the AI views.
  entry.close = () => {
    const at = live.indexOf(entry);
    if (at < 0) return;
    el.remove();
    live.splice(at, 1);
    syncOverViews();
  };
  el.append(...extra.map((make) => make(entry)));
  box.append(el);
  live.push(entry);
  syncOverViews();
  setTimeout(entry.close, ms);
  return entry;
}

/**
 * Shows a toast at the foot of the content: 3.5 s, or 7 s for an error.
 * `action` ({ label, run }) adds a button that runs it and closes the toast,
 * which then stays 8 s. `path` (a file the program saved) follows the text
 * as a link that opens the folder holding it. Returns a function that closes
 * the toast.
 */
export function toast(text, bad = false, { action = null, path = null } = {}) {
  const buttons = [];
  const extra = [];
  if (typeof path === 'string' && path) {
    const open = { label: path, run: () => openSavedFolder(path) };
    buttons.push(open);
    extra.push(() => ' ', () => buildElement('button', {
      class: 'toast-path', type: 'button', title: 'Open the folder', dir: 'auto', onclick: open.run,
    }, [path]));
  }
  if (action) {
    const act = { label: action.label, run: null };
    buttons.push(act);
    extra.push((entry) => {
      act.run = () => {
        entry.close();
        action.run();
      };
      return buildElement('button', { class: 'btn small toast-action', type: 'button', onclick: act.run }, [action.label]);
    });
  }
  const cls = ['toast', bad ? 'bad' : '', action ? 'with-action' : ''].filter(Boolean).join(' ');
  const entry = show({ text, bad, cls, buttons, ms: action ? ACTION_TOAST_MS : bad ? ERROR_TOAST_MS : TOAST_MS, extra });
  return entry ? entry.close : () => {};
}

let level = null;

/** Shows `text` (a zoom level) briefly, in place of the level shown before. */
export function showLevel(text) {
  level?.close();
  level = show({ text, bad: false, cls: 'toast level', buttons: [], ms: LEVEL_MS });
}
