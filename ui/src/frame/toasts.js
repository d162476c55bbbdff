// Toasts at the foot of the sidebar.

import { buildElement } from './dom.js';

export const TOAST_MS = 3500;
export const ERROR_TOAST_MS = 7000;

/** Shows a toast at the foot of the sidebar: 3.5 s, or 7 s for an error. */
export function toast(text, bad = false) {
  const box = document.getElementById('toasts');
  if (!box) return;
  const el = buildElement('div', { class: bad ? 'toast bad' : 'toast', role: bad ? 'alert' : 'status' }, [String(text)]);
  box.append(el);
  setTimeout(() => el.remove(), bad ? ERROR_TOAST_MS : TOAST_MS);
}
