// Toasts, centred at the foot of the content. The AI views are drawn above
// the page, so while toasts show the views placed over them stop above the
// toasts (placement reads the toasts' top).

import { buildElement } from './dom.js';
import { schedulePlacement } from './placement.js';

export const TOAST_MS = 3500;
export const ERROR_TOAST_MS = 7000;

/** Shows a toast at the foot of the content: 3.5 s, or 7 s for an error. */
export function toast(text, bad = false) {
  const box = document.getElementById('toasts');
  if (!box) return;
  const el = buildElement('div', { class: bad ? 'toast bad' : 'toast', role: bad ? 'alert' : 'status' }, [String(text)]);
  box.append(el);
  schedulePlacement();
  setTimeout(() => {
    el.remove();
    schedulePlacement();
  }, bad ? ERROR_TOAST_MS : TOAST_MS);
}
