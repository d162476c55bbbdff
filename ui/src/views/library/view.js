// What the Library's parts share: the view's elements on screen, the query,
// a few pieces of HTML, and the redraws one part asks of another.

import { AI_COLORS } from '../../model/catalogue.js';
import { escapeHtml } from '../../model/markdown.js';
import { parseQuery } from '../../model/search_query.js';
import { buildElement } from '../../frame/dom.js';
import { libraryStore, state } from '../../frame/state.js';

/** The rest of the list's rows, and the open chat's marks, come once no key came for this long. */
export const LATE_ROWS_MS = 120;

// The elements of the view on screen, replaced on every full render.
export const view = { status: null, filters: null, items: null, reader: null };

export function query() {
  return String(state.libQuery ?? '').trim();
}

export function dotHtml(key) {
  return `<span class="dot" style="background:${escapeHtml(AI_COLORS[key])}" aria-hidden="true"></span>`;
}

export function emptyHtml(text) {
  return `<div class="empty">${escapeHtml(text)}</div>`;
}

/**
 * One of the list's filter menus: `options` are [value, label] pairs; the
 * choice is kept in `state[key]` and redraws the list.
 */
export function filterSelect(className, label, key, options) {
  const select = buildElement('select', {
    class: className,
    'aria-label': label,
    onchange: (event) => {
      state[key] = event.target.value;
      rebuildList();
    },
  }, options.map(([value, text]) => buildElement('option', { value }, [text])));
  select.value = state[key];
  return select;
}

// Counts the list's rebuilds, so work a rebuild left pending knows whether a newer one came.
export let listGeneration = 0;

export function nextListGeneration() {
  return ++listGeneration;
}

/**
 * The forms of the query's words that the search matched them through (the
 * same stem, a synonym, one typo), for marking: prefixes of a word mark by
 * themselves.
 */
export function matchedForms(q) {
  const index = libraryStore().index;
  if (typeof index?.expandSmart !== 'function') return [];
  const words = parseQuery(q).terms.filter((t) => t.length > 1);
  const forms = new Set();
  for (const word of words) {
    for (const { token } of index.expandSmart(word)) if (!token.startsWith(word)) forms.add(token);
  }
  return [...forms];
}

// The redraws of the view's parts, set by the view when it loads: a part
// asks another for a redraw through these, not by importing it, so the parts
// import no cycle (the reader's actions redraw the list, whose rows open the
// reader).
export const redraws = { list: null, reader: null, status: null, filters: null };

export function rebuildList(options) {
  redraws.list(options);
}

export function rebuildReader(options) {
  redraws.reader(options);
}

export function rebuildStatus(options) {
  redraws.status(options);
}

export function rebuildFilters() {
  redraws.filters();
}
