// The keyboard shortcuts window (Ctrl+?): every shortcut the program has, in
// groups, with its keys drawn as key caps. The window's own shortcuts are
// kept by the program (host/platform/gtk/shortcuts.cpp names each by the
// same `name`), the page's own here; a test holds both lists to this one.

import { openModal } from './dialogs.js';
import { buildElement } from './dom.js';

/**
 * Groups of { keys: alternatives, each a list of key caps; what; name: the
 * program's or the page's name for it; join: 'to' for a range }.
 */
export const SHORTCUT_GROUPS = [
  {
    title: 'General',
    items: [
      { keys: [['Ctrl', 'K']], what: 'Library: find a chat', name: 'library' },
      { keys: [['Ctrl', 'Shift', 'A']], what: 'Ask several AIs', name: 'ask' },
      { keys: [['Ctrl', '1'], ['Ctrl', '7']], what: 'Open the first to seventh AI of the sidebar', name: 'ai-1…ai-7', join: 'to' },
      { keys: [['F6']], what: 'Move between the AI\u2019s site and the sidebar', name: 'switch-focus' },
      { keys: [['Ctrl', '?']], what: 'Keyboard shortcuts', name: 'shortcuts' },
      { keys: [['Ctrl', 'Q']], what: 'Quit', name: 'quit' },
    ],
  },
  {
    title: 'The AI on screen',
    items: [
      { keys: [['Alt', '\u2190']], what: 'Back', name: 'back' },
      { keys: [['Alt', '\u2192']], what: 'Forward', name: 'forward' },
      { keys: [['Ctrl', 'R'], ['F5']], what: 'Reload', name: 'reload' },
      { keys: [['Ctrl', '+']], what: 'Zoom in', name: 'zoom-in' },
      { keys: [['Ctrl', '\u2212']], what: 'Zoom out', name: 'zoom-out' },
      { keys: [['Ctrl', '0']], what: 'Actual size', name: 'zoom-reset' },
    ],
  },
  {
    title: 'Ask several AIs and dialogs',
    items: [
      { keys: [['Ctrl', 'Enter']], what: 'Send the question', name: 'ask-send' },
      { keys: [['Escape']], what: 'Close the dialog', name: 'close-dialog' },
    ],
  },
];

// The key caps of one shortcut: alternatives joined by "or" (or "to" for a range).
function keyCaps({ keys, join = 'or' }) {
  const parts = [];
  keys.forEach((caps, i) => {
    if (i > 0) parts.push(buildElement('span', { class: 'muted key-or' }, [join]));
    caps.forEach((cap, j) => {
      if (j > 0) parts.push(buildElement('span', { class: 'key-plus', 'aria-hidden': 'true' }, ['+']));
      parts.push(buildElement('kbd', {}, [cap]));
    });
  });
  return buildElement('span', { class: 'keys' }, parts);
}

let open = null;

/** Opens the shortcuts window, or closes it when it is already open. */
export function toggleShortcutsWindow() {
  if (open) {
    open();
    return;
  }
  open = openModal((dialog, close) => {
    dialog.classList.add('shortcuts-window');
    dialog.setAttribute('aria-label', 'Keyboard shortcuts');
    dialog.append(
      buildElement('div', { class: 'row shortcuts-head' }, [
        buildElement('h2', {}, ['Keyboard shortcuts']),
        buildElement('span', { class: 'spacer' }),
        buildElement('button', { class: 'btn', type: 'button', onclick: close }, ['Close']),
      ]),
      buildElement('div', { class: 'shortcut-groups' }, SHORTCUT_GROUPS.map((group) => buildElement('section', { class: 'shortcut-group' }, [
        buildElement('h3', {}, [group.title]),
        ...group.items.map((item) => buildElement('div', { class: 'shortcut', 'data-name': item.name }, [
          buildElement('span', { class: 'what' }, [item.what]),
          keyCaps(item),
        ])),
      ]))),
    );
    dialog.querySelector('button')?.focus();
  }, { onClose: () => { open = null; } });
}
