// The page-wide link and keyboard handling, and the window's shortcuts,
// which the program names to the page whichever view has the focus.

import { AI_IDS } from '../model/catalogue.js';
import { openExternal, runInAi } from '../host/commands.js';
import { listen } from '../host/page_api.js';
import { closeTopDialog } from './dialogs.js';
import { toggleShortcutsWindow } from './shortcuts_window.js';
import { openAi, showView } from './shell.js';
import { settings, state } from './state.js';
import { toast } from './toasts.js';
import { isZoomShortcut, zoomShortcut } from './zoom.js';

const EXTERNAL_WEB = /^https?:\/\//i;
const EXTERNAL_MAIL = /^mailto:/i;

/** Hands a clicked link to the user's browser or mail program. */
function onLinkClick(event) {
  const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
  if (!link) return;
  const href = link.getAttribute('href');
  if (href === '#') return;
  event.preventDefault();
  if (EXTERNAL_WEB.test(href)) openExternal(href);
  else if (EXTERNAL_MAIL.test(href)) openExternal(href, { quiet: true });
  // Any other address (a relative path, file:, javascript:) would leave the
  // app's page or run script, so it does nothing.
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), '
  + 'select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Tab and Shift+Tab go round inside the page (or inside the dialog on top)
// instead of leaving it for the window's other widgets.
function wrapTab(event) {
  const scope = [...document.querySelectorAll('.modal')].at(-1) ?? document;
  const stops = [...scope.querySelectorAll(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
  if (!stops.length) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const at = document.activeElement;
  const outside = !stops.includes(at);
  if (event.shiftKey && (at === first || outside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === last || outside)) {
    event.preventDefault();
    first.focus();
  }
}

function onKeyDown(event) {
  if (event.key === 'Escape' && closeTopDialog()) {
    event.preventDefault();
    return;
  }
  if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
    wrapTab(event);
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
  } else if (key === '?' || (key === '/' && event.shiftKey)) {
    event.preventDefault();
    toggleShortcutsWindow();
  }
}

// The AI a shortcut for "the shown AI view" acts on: the one with the
// focus, else the chat view's.
function shownAi(view) {
  if (typeof view === 'string' && view.startsWith('ai-')) return view.slice(3);
  return state.view === 'chat' ? state.ai : null;
}

const IN_VIEW_SCRIPTS = { reload: 'location.reload()', back: 'history.back()', forward: 'history.forward()' };

/** Carries out a window shortcut named by the program: { name, view }. */
export function onShortcut(payload) {
  const name = String(payload?.name ?? '');
  if (name === 'library' || name === 'ask') {
    showView(name);
  } else if (/^ai-[1-7]$/.test(name)) {
    const enabled = Array.isArray(settings().enabledAis) ? settings().enabledAis : AI_IDS;
    const key = enabled[Number(name.slice(3)) - 1];
    if (key) openAi(key);
  } else if (IN_VIEW_SCRIPTS[name]) {
    const key = shownAi(payload?.view);
    if (key) runInAi(key, IN_VIEW_SCRIPTS[name]);
  } else if (isZoomShortcut(name)) {
    const key = shownAi(payload?.view);
    if (key) zoomShortcut(name, key);
  } else if (name === 'shortcuts') {
    toggleShortcutsWindow();
  } else if (name === 'focus-sidebar') {
    const target = document.querySelector('#ai-list .nav-item.on, #tool-list .nav-item.on') ?? document.querySelector('.nav-item');
    target?.focus();
  }
}

/** The `open-failed` listener: the desktop could not open an address ({ url, reason }). */
export function onOpenFailed(payload) {
  const url = String(payload?.url ?? '');
  const what = url.startsWith('file:') ? 'the folder' : url;
  const reason = String(payload?.reason ?? '').trim();
  toast(`Couldn\u2019t open ${what}${reason ? ': ' + reason : ''}`, true);
}

/** Installs the page-wide link and keyboard handling. */
export function installPageHandlers() {
  document.addEventListener('click', onLinkClick);
  document.addEventListener('keydown', onKeyDown);
  listen('shortcut', onShortcut);
  listen('open-failed', onOpenFailed);
}
