// The DOM helpers every view builds with, plus the clipboard.

import { AI_COLORS } from '../model/catalogue.js';

/**
 * Makes a DOM element. Attributes are applied in order: null and false are
 * skipped; "class" sets the class name, "html" the inner HTML (escape first),
 * "on…" adds a listener, "style" with an object sets those properties; any
 * other name becomes an attribute (true as an empty one). Children are
 * flattened one level; null and false are skipped, nodes appended as they
 * are and anything else as text. A text field (input or textarea) takes its
 * direction from what is typed (`dir="auto"`) unless `dir` is given, so
 * right-to-left text is written from the right.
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
  if (isTextField(el) && !el.hasAttribute('dir')) el.setAttribute('dir', 'auto');
  return el;
}

// Input types whose value is text someone types.
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'password', 'email', 'url', 'tel']);

function isTextField(el) {
  return el.localName === 'textarea' || (el.localName === 'input' && TEXT_INPUT_TYPES.has(el.type));
}

/**
 * Runs `action` when Enter is pressed in `field` (not while an input method
 * is composing), and `onEscape`, when given, on Escape; both keys go no
 * further.
 */
export function onEnterKey(field, action, onEscape = null) {
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      action();
    } else if (onEscape && event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onEscape();
    }
  });
}

/** A `.dot` in the AI's colour. */
export function aiDot(key) {
  return buildElement('span', { class: 'dot', style: { background: AI_COLORS[key] }, 'aria-hidden': 'true' });
}

// One formatter for every date: making one per call costs more than the
// formatting itself, and the Library formats a date for each of its rows.
let dateFormat = null;

/** The date in the user's locale (numeric day, short month, numeric year); "" for no time. */
export function formatDate(ms) {
  if (!ms || !Number.isFinite(Number(ms))) return '';
  const date = new Date(Number(ms));
  if (Number.isNaN(date.getTime())) return '';
  dateFormat ??= new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
  return dateFormat.format(date);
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

/**
 * An on/off switch: a button with the switch role, its state in
 * `aria-checked`, turned by a click, Space or Enter (a button's own keys) and
 * by a click on the label it sits in. `onchange(on)` gets the new state.
 * Other attributes (`data-setting`, `disabled`) are passed on.
 */
export function switchControl({ checked, onchange, ...attrs }) {
  const control = buildElement('button', {
    ...attrs,
    class: 'switch-control',
    type: 'button',
    role: 'switch',
    'aria-checked': checked ? 'true' : 'false',
    onclick: () => {
      const on = control.getAttribute('aria-checked') !== 'true';
      control.setAttribute('aria-checked', on ? 'true' : 'false');
      onchange?.(on);
    },
  }, [buildElement('span', { class: 'switch-knob', 'aria-hidden': 'true' })]);
  return control;
}
