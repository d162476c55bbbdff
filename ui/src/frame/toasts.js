// Toasts, centred at the foot of the content. The AI views are drawn above
// the page, so while toasts show the views placed over them stop above the
// toasts (placement reads the toasts' top).

import { openSavedFolder } from '../host/commands.js';
import { buildElement } from './dom.js';
import { schedulePlacement } from './placement.js';

export const TOAST_MS = 3500;
export const ERROR_TOAST_MS = 7000;
/** A toast with an action (such as "Undo") stays this long, so there is time to reach it. */
export const ACTION_TOAST_MS = 8000;

/**
 * Shows a toast at the foot of the content: 3.5 s, or 7 s for an error.
 * `action` ({ label, run }) adds a button that runs it and closes the toast,
 * which then stays 8 s. `path` (a file the program saved) follows the text
 * as a link that opens the folder holding it. Returns a function that closes
 * the toast.
 */
export function toast(text, bad = false, { action = null, path = null } = {}) {
  const box = document.getElementById('toasts');
  if (!box) return () => {};
  // The words may hold a chat's title or a file's name: they take their own direction.
  const el = buildElement('div', { class: bad ? 'toast bad' : 'toast', role: bad ? 'alert' : 'status' }, [
    buildElement('span', { class: 'toast-text', dir: 'auto' }, [String(text)]),
  ]);
  const close = () => {
    if (!el.isConnected) return;
    el.remove();
    schedulePlacement();
  };
  if (typeof path === 'string' && path) {
    el.append(' ', buildElement('button', {
      class: 'toast-path',
      type: 'button',
      title: 'Open the folder',
      dir: 'auto',
      onclick: () => openSavedFolder(path),
    }, [path]));
  }
  if (action) {
    el.classList.add('with-action');
    el.append(buildElement('button', {
      class: 'btn small toast-action',
      type: 'button',
      onclick: () => {
        close();
        action.run();
      },
    }, [action.label]));
  }
  box.append(el);
  schedulePlacement();
  setTimeout(close, action ? ACTION_TOAST_MS : bad ? ERROR_TOAST_MS : TOAST_MS);
  return close;
}
