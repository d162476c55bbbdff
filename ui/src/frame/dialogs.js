// Modal dialogs over the page.

import { buildElement } from './dom.js';
import { placeAiViews, schedulePlacement } from './placement.js';
import { state } from './state.js';

const openDialogs = [];

/**
 * Opens a modal dialog. The builder gets the dialog element and the close
 * function. Every AI view is hidden at once, since the host draws them above
 * the page; closing brings them back through the usual placement. `onClose`,
 * when given, runs once the dialog has closed, however it was closed. A
 * `pinned` dialog (progress of work that cannot be stopped) closes only
 * through its close function, not on Escape or a click on the backdrop.
 * @returns {() => void} the close function
 */
export function openModal(builder, { onClose, pinned = false } = {}) {
  const back = buildElement('div', { class: 'modal-back' });
  const dialog = buildElement('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true' });
  back.append(dialog);
  let closed = false;
  const entry = { close, pinned };
  function close() {
    if (closed) return;
    closed = true;
    back.remove();
    openDialogs.splice(openDialogs.indexOf(entry), 1);
    state.modalOpen = openDialogs.length > 0;
    schedulePlacement();
    onClose?.();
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
    if (event.target === back && fromBack && !pinned) close();
  });
  openDialogs.push(entry);
  state.modalOpen = true;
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

/**
 * Closes the dialog on top (the Escape key) unless it is pinned; true when a
 * dialog was on top, so the key goes no further.
 */
export function closeTopDialog() {
  const top = openDialogs[openDialogs.length - 1];
  if (!top) return false;
  if (!top.pinned) top.close();
  return true;
}

/**
 * The button row at the foot of a dialog: Cancel, which closes it, then the
 * dialog's one action. `extraClass` adds classes to the row.
 * @returns {HTMLElement}
 */
export function dialogActions(close, action, extraClass = '') {
  return buildElement('div', { class: extraClass ? 'row end ' + extraClass : 'row end' }, [
    buildElement('button', { class: 'btn', type: 'button', onclick: close }, ['Cancel']),
    action,
  ]);
}
