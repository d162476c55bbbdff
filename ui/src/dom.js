// The DOM helpers every view builds with, plus the clipboard.

import { AI_COLORS } from './catalogue.js';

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

// U+E000 is escaped too: the Markdown renderer uses it to mark stashed
// pieces, so a message that holds it must not be able to forge one.
const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '\uE000': '&#57344;' };
const ESCAPED_CHARS = /[&<>"'\uE000]/g;

/** The text with the HTML-special characters written as character references. */
export function escapeHtml(text) {
  return String(text ?? '').replace(ESCAPED_CHARS, (ch) => HTML_ESCAPES[ch]);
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
