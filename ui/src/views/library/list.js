// The Library's list: the saved chats (or the Code or Recently deleted tab)
// for the query, tab and AI filter, drawn as one HTML string whose rows are
// handled by one delegated listener, and the status line's counts.

import { UNTITLED_TITLE } from '../../model/capture_facts.js';
import { aiName } from '../../model/catalogue.js';
import { escapeHtml, plainText } from '../../model/markdown.js';
import { messageCount, shownMessages } from '../../model/search_query.js';
import { firstByKey } from '../../model/selection.js';
import { makeSnippet } from '../../model/snippet.js';
import { isDeletedChat } from '../../model/store.js';
import { importButton } from '../../frame/chat_import.js';
import { buildElement, formatDate } from '../../frame/dom.js';
import { libraryStore, state } from '../../frame/state.js';
import { codeListHtml, copyCode, drawHeldCode, shownBlocks, showBlock } from './code_list.js';
import { deletedListHtml, onDeletedClick } from './deleted.js';
import { dateGroup, listDate, listKey, newestFirst } from './order.js';
import { rebuildReader } from './reader.js';
import {
  dotHtml, emptyHtml, LATE_ROWS_MS, listGeneration, matchedForms, nextListGeneration, query, view,
} from './view.js';

/** Rows the chat list shows at most. */
export const MAX_LIST_ROWS = 400;

/** Characters of the first user message a row shows without a query. */
export const FIRST_MESSAGE_CHARS = 160;
/** Rows a new query's list draws at most at once; the rest follow once the typing pauses. */
export const FIRST_ROWS = 30;

// The rest of the rows come once no key came for LATE_ROWS_MS, this many in
// each task.
const LATE_ROWS_BATCH = 60;
// A page that draws no frames (a hidden window) runs work meant for after
// the next frame this long after asking all the same.
const NO_FRAME_MS = 100;

export const NO_CHATS_TEXT = 'No chats yet. Open an AI on the left and chat as usual: each conversation is saved here.';
const PINNED_MARK = '\u2605 ';

export function listElement() {
  return buildElement('div', {
    class: 'lib-items', tabindex: '0', 'aria-label': 'Chats', onclick: onListClick, onscroll: () => lateRows.flush(),
  });
}

// How many chats the query found, for the status; null without a query.
let foundCount = null;

// The number of saved chats the status shows, counted again on a full
// redraw of the status and whenever the store holds more or fewer records;
// a key's redraw of the count found reuses it.
const saved = { store: null, records: -1, count: 0 };

function savedCount(recount) {
  const store = libraryStore();
  if (recount || saved.store !== store || saved.records !== store.convs.size) {
    let count = 0;
    for (const record of store.convs.values()) if (!isDeletedChat(record)) count++;
    Object.assign(saved, { store, records: store.convs.size, count });
  }
  return saved.count;
}

export function rebuildStatus({ recount = true } = {}) {
  const store = libraryStore();
  const n = savedCount(recount);
  let text = foundCount === null
    ? n + (n === 1 ? ' chat' : ' chats') + ', all on this computer'
    : foundCount + ' of ' + n + (n === 1 ? ' chat' : ' chats');
  // While a large library is still being indexed, a search answers from the
  // chats indexed so far; the status says so.
  if (store.indexComplete === false) {
    const { done, total } = store.indexProgress();
    text += ' · indexing for search: ' + done + ' of ' + total;
  }
  view.status.textContent = text;
}

/**
 * The conversations the list shows, in their order: the first `limit` of
 * them, and `total`, how many there are in all (`exact` false when a phrase
 * or substring search stopped checking at `limit`: then at most that many).
 */
export function listedConversations(q = query(), limit = Infinity) {
  const store = libraryStore();
  const ai = state.libAi;
  const shown = (conv) => (!ai || conv.platform === ai) && !isDeletedChat(conv);
  if (q) {
    // The search keeps only the best `limit` results, so the AI filter goes
    // into it rather than after it.
    // The index never holds a Deleted-chat record, so without an AI filter
    // no hit needs testing; the few shown are checked below all the same.
    const { results, total, exact } = store.index.searchTop(q, limit, ai ? shown : null);
    const convs = [];
    for (const result of results) {
      const conv = store.convs.get(result.id);
      if (conv && !isDeletedChat(conv)) convs.push(conv);
    }
    return { convs, total, exact };
  }
  const all = [];
  for (const conv of store.convs.values()) if (shown(conv)) all.push(conv);
  // Pinned chats first, then the newest: only the rows shown are sorted.
  const convs = limit >= all.length ? all.sort(newestFirst) : firstByKey(all, listKey, limit);
  return { convs, total: all.length, exact: true };
}

/** A snippet (text and sorted ranges) as HTML with the matched ranges marked; overlapping ranges are skipped. */
export function snippetHtml(snippet) {
  const text = snippet?.text;
  if (typeof text !== 'string' || text === '') return '';
  let html = '';
  let last = 0;
  for (const range of Array.isArray(snippet.ranges) ? snippet.ranges : []) {
    const [start, end] = range;
    if (start < last) continue;
    html += escapeHtml(text.slice(last, start)) + '<mark>' + escapeHtml(text.slice(start, end)) + '</mark>';
    last = end;
  }
  return html + escapeHtml(text.slice(last));
}

function firstUserText(conv) {
  const first = shownMessages(conv).find((m) => m?.role === 'user');
  return String(first?.text ?? '').slice(0, FIRST_MESSAGE_CHARS);
}

function rowHtml(conv, q, selected, extra) {
  const title = (conv.pinned === true ? PINNED_MARK : '') + (conv.title || UNTITLED_TITLE);
  const date = formatDate(listDate(conv));
  const meta = [escapeHtml(aiName(conv.platform)), escapeHtml(date), messageCount(conv) + ' messages'].filter(Boolean);
  const snippet = q ? snippetHtml(makeSnippet(conv, q, undefined, extra)) : escapeHtml(plainText(firstUserText(conv)));
  return `<div class="lib-item${selected ? ' on' : ''}" data-id="${escapeHtml(conv.id)}">`
    + `<div class="t" dir="auto">${escapeHtml(title)}</div>`
    + `<div class="m">${dotHtml(conv.platform)} ${meta.join(' \u00b7 ')}</div>`
    + (snippet ? `<div class="s" dir="auto">${snippet}</div>` : '')
    + '</div>';
}

/**
 * Rebuilds the list (chats or code) for the current query, tab and AI
 * filter. With `progressive` (a key in the search box, whose list starts at
 * its top) only the rows in sight (`inSight`, at most FIRST_ROWS) are drawn
 * at once, so the key's frame does not wait for 400 snippets; the rest
 * follow once the typing pauses, and whether the open chat is still found
 * is checked after the frame. A newer rebuild drops what is pending.
 */
export function rebuildList({ progressive = false, inSight = FIRST_ROWS } = {}) {
  if (!view.items) return;
  const items = view.items;
  const generation = nextListGeneration();
  lateRows.cancel();
  const q = query();
  if (state.libTab === 'code') {
    const { convs } = listedConversations(q);
    items.innerHTML = codeListHtml(convs);
    drawHeldCode(convs, generation);
    return;
  }
  if (state.libTab === 'deleted') {
    items.innerHTML = deletedListHtml();
    return;
  }
  const { convs, total, exact } = listedConversations(q, MAX_LIST_ROWS);
  // A count the search could only bound says so.
  const counted = q ? (exact === false ? 'More than ' + MAX_LIST_ROWS : total) : null;
  if (counted !== foundCount) {
    foundCount = counted;
    rebuildStatus({ recount: !progressive });
  }
  if (!progressive) {
    dropUnlisted(q, convs);
  } else if (q && state.libSel !== null) {
    afterNextFrame(() => {
      if (generation === listGeneration && items.isConnected) dropUnlisted(q, convs);
    });
  }
  const extra = q ? matchedForms(q) : [];
  if (total === 0) {
    items.innerHTML = emptyHtml(q ? 'Nothing matches.' : NO_CHATS_TEXT);
    // An empty library offers the chats the user already has on the sites.
    if (!q && libraryStore().visibleConvs().length === 0) items.append(buildElement('div', { class: 'row center empty-actions' }, [importButton()]));
    return;
  }
  let closing = '';
  if (!exact) closing = emptyHtml('Showing the best ' + MAX_LIST_ROWS + '. Search to narrow it down.');
  else if (total > MAX_LIST_ROWS) closing = emptyHtml('Showing ' + MAX_LIST_ROWS + ' of ' + total + '. Search to narrow it down.');
  // Without a query the rows are grouped by date under headings (pinned chats first, on their own).
  const groupOf = (conv) => (q ? '' : conv.pinned === true ? 'Pinned' : dateGroup(listDate(conv)));
  const rowsHtml = (part, from = 0) => part.map((conv, i) => {
    const group = groupOf(conv);
    const before = from + i > 0 ? groupOf(convs[from + i - 1]) : null;
    const heading = group && group !== before ? `<div class="lib-group" role="heading" aria-level="3">${escapeHtml(group)}</div>` : '';
    return heading + rowHtml(conv, q, conv.id === state.libSel, extra);
  }).join('');
  const first = Math.max(1, Math.min(FIRST_ROWS, inSight));
  if (!progressive || convs.length <= first) {
    items.innerHTML = rowsHtml(convs) + closing;
    return;
  }
  // A fresh list takes the old one's place: the old rows leave in one piece,
  // which costs less than taking out each of up to 400 of them.
  const fresh = listElement();
  fresh.innerHTML = rowsHtml(convs.slice(0, first));
  const focused = document.activeElement === items;
  items.replaceWith(fresh);
  view.items = fresh;
  if (focused) fresh.focus({ preventScroll: true });
  lateRows.start(first, (from, to) => {
    if (generation !== listGeneration || !fresh.isConnected) return false;
    fresh.insertAdjacentHTML('beforeend', rowsHtml(convs.slice(from, to), from) + (to >= convs.length ? closing : ''));
    return to < convs.length;
  });
}

/**
 * The rows a key left to draw: `start(from, add)` asks for them, and
 * `add(from, to)` draws rows [from, to) and says whether more are left. They
 * come in batches, each its own task, once no key came for LATE_ROWS_MS, so
 * a key typed meanwhile waits for one batch at most; `flush` draws them all
 * at once (the list is scrolled or moved through), `cancel` drops them.
 */
export const lateRows = {
  timer: null,
  next: 0,
  add: null,
  start(from, add) {
    this.cancel();
    this.next = from;
    this.add = add;
    this.timer = setTimeout(() => this.batch(), LATE_ROWS_MS);
  },
  batch() {
    this.timer = null;
    const from = this.next;
    this.next += LATE_ROWS_BATCH;
    if (this.add?.(from, this.next)) this.timer = setTimeout(() => this.batch(), 0);
    else this.add = null;
  },
  flush() {
    if (this.add === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    const add = this.add;
    this.add = null;
    add(this.next, Infinity);
  },
  cancel() {
    clearTimeout(this.timer);
    this.timer = null;
    this.add = null;
  },
};

// The reader shows only a chat the search lists: one the query no longer
// finds leaves it.
function dropUnlisted(q, convs) {
  const sel = state.libSel;
  if (!q || sel === null || state.libTab !== 'chats') return;
  if (convs.some((conv) => conv.id === sel)) return;
  // Not among the first rows: still a result when the search finds it alone.
  const { total } = libraryStore().index.searchTop(q, 1, (conv) => conv.id === sel && (!state.libAi || conv.platform === state.libAi));
  if (total > 0) return;
  state.libSel = null;
  rebuildReader();
}

// Runs `fn` once, in a task after the next frame has been drawn; a page that
// draws no frames (a hidden window) runs it a little later all the same.
function afterNextFrame(fn) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    fn();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, NO_FRAME_MS);
}

function onListClick(event) {
  const deletedRow = event.target instanceof Element ? event.target.closest('.lib-item[data-deleted]') : null;
  if (deletedRow) {
    onDeletedClick(deletedRow, event.target.closest('button[data-action]')?.dataset.action);
    return;
  }
  const row = event.target instanceof Element ? event.target.closest('.lib-item[data-id]') : null;
  if (!row || !view.items.contains(row)) return;
  if (row.dataset.code) {
    const n = Number(row.dataset.code);
    if (event.target.closest('.copy-code')) copyCode(shownBlocks[n]?.code ?? '');
    else showBlock(n);
    return;
  }
  // The list's rows stay as they are (only the mark moves), so it keeps its place.
  markSelected(row);
  select(row.dataset.id);
}

// Selects a chat of the list and shows it in the reader, from its top.
function select(id) {
  state.libSel = id;
  rebuildReader();
}

// Moves the selection in place (the rows stay as they are), keeps the
// selected row in view, and shows its chat.
export function moveSelection(row) {
  markSelected(row);
  row.scrollIntoView({ block: 'nearest' });
  select(row.dataset.id);
}

function markSelected(row) {
  for (const on of view.items.querySelectorAll('.lib-item.on')) on.classList.remove('on');
  row.classList.add('on');
}

export function chatRows() {
  return view.items ? [...view.items.querySelectorAll('.lib-item[data-id]:not([data-code])')] : [];
}
