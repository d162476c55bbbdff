// The Library: a search box and the list of saved chats (or of the code in
// them) on the left, and a reader for the selected chat on the right.
//
// The list and the reader are rebuilt in place, never by a full render: the
// list on every keystroke of the search box, so it is written as one HTML
// string (every piece of text escaped) and its rows are handled by one
// delegated listener. With 400 rows that is several times faster than
// building each row's elements one by one.
//
// A key answers with the cheap part first: the search and the rows in sight.
// The rest of the rows and the reader's marks wait until the typing pauses
// (the rows come at once when the list is scrolled or moved through), and
// the check that the open chat is still found waits for the frame after the
// key; a newer key drops what an older one left pending.

import { UNTITLED_TITLE } from '../model/capture_facts.js';
import { AI_COLORS, AI_IDS, aiName } from '../model/catalogue.js';
import { conversationToMarkdown, escapeHtml, extractCodeBlocks, markdownToHtml, plainText } from '../model/markdown.js';
import {
  hasCode, isHeld, lastActivity, messageCount, parseQuery, shownMessages,
} from '../model/search_query.js';
import { firstByKey } from '../model/selection.js';
import { makeSnippet } from '../model/snippet.js';
import { INDEX_PROGRESS_EVENT, isDeletedChat } from '../model/store.js';
import { deletedRecord, forgetChat, recentlyDeleted, restoreChat } from '../model/trash.js';
import { saveFileAs } from '../host/commands.js';
import { importButton } from '../frame/chat_import.js';
import { openModal } from '../frame/dialogs.js';
import { aiDot, buildElement, copyToClipboard, formatDate } from '../frame/dom.js';
import { openAi, renderSidebar, scheduleMemoryRefresh } from '../frame/shell.js';
import { libraryStore, memory, state } from '../frame/state.js';
import { CAPTURED_EVENT } from '../frame/status.js';
import { toast } from '../frame/toasts.js';

/** Rows the chat list shows at most. */
export const MAX_LIST_ROWS = 400;
/** Code blocks the code list shows at most. */
export const MAX_CODE_ROWS = 300;
/** Characters of code each code row previews. */
export const CODE_PREVIEW_CHARS = 400;
/** Characters of the first user message a row shows without a query. */
export const FIRST_MESSAGE_CHARS = 160;
/** Rows a new query's list draws at most at once; the rest follow once the typing pauses. */
export const FIRST_ROWS = 30;
// A row is at least this high, so this many fill the list's height.
const ROW_MIN_PX = 50;
// The rest of the rows come once no key came for this long, this many in
// each task.
const LATE_ROWS_MS = 120;
const LATE_ROWS_BATCH = 60;
// A page that draws no frames (a hidden window) runs work meant for after
// the next frame this long after asking all the same.
const NO_FRAME_MS = 100;
/** The search box takes the focus this long after the view is built. */
export const FOCUS_DELAY_MS = 30;

export const SEARCH_PLACEHOLDER = 'Search every chat';
/** The search syntax the help next to the search box explains: [what to type, what it finds]. */
export const SEARCH_HELP = [
  ['tides moon', 'chats with these words, or words like them'],
  ['"spring tide"', 'this exact phrase'],
  ['in:claude', 'chats with one AI'],
  ['tag:travel', 'chats with a tag'],
  ['folder:work', 'chats in a folder'],
  ['is:pinned', 'pinned chats'],
  ['after:2025-03-01', 'chats active after that day (before: too)'],
];
export const NO_CHATS_TEXT = 'No chats yet. Open an AI on the left and chat as usual: each conversation is saved here.';
const PINNED_MARK = '\u2605 ';
const MEMORY_TOOLTIP = 'Memory won\u2019t learn from this chat';

// The elements of the view on screen, replaced on every full render.
const view = { status: null, filters: null, items: null, reader: null };

// The carry-on dialog, once that feature is wired in (`setCarryOn`).
let carryOn = null;

/** Gives the reader its "Carry on in another AI" button, which calls `open(conv)`. */
export function setCarryOn(open) {
  carryOn = typeof open === 'function' ? open : null;
}

/** Builds the whole Library view into the main area. */
export function renderLibraryView(parent) {
  view.status = buildElement('span', { class: 'status' });
  const search = buildElement('input', {
    class: 'lib-search',
    type: 'search',
    placeholder: SEARCH_PLACEHOLDER,
    dir: 'auto',
    'aria-label': 'Search every chat',
    spellcheck: 'false',
    autocomplete: 'off',
    oninput: (event) => queryChanged(event.target.value),
    onkeydown: onSearchKey,
  });
  search.value = state.libQuery;
  view.filters = buildElement('div', { class: 'lib-filters row' });
  const help = buildElement('div', { class: 'search-help', role: 'dialog', 'aria-label': 'How to search', hidden: true }, [
    buildElement('div', { class: 'help-title' }, ['How to search']),
    buildElement('table', {}, [buildElement('tbody', {}, SEARCH_HELP.map(([typed, finds]) => buildElement('tr', {}, [
      buildElement('td', {}, [buildElement('code', {}, [typed])]), buildElement('td', { class: 'muted' }, [finds]),
    ])))]),
  ]);
  const helpButton = buildElement('button', {
    class: 'btn small search-help-button',
    type: 'button',
    title: 'How to search',
    'aria-label': 'How to search',
    'aria-expanded': 'false',
    onclick: () => {
      help.hidden = !help.hidden;
      helpButton.setAttribute('aria-expanded', String(!help.hidden));
    },
  }, ['?']);
  const row = buildElement('div', { class: 'lib-search-row' }, [search, helpButton, help]);
  // Escape closes an open help first (before the search box would clear its query).
  row.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || help.hidden) return;
    event.preventDefault();
    event.stopPropagation();
    help.hidden = true;
    helpButton.setAttribute('aria-expanded', 'false');
  }, true);
  view.items = listElement();
  view.reader = buildElement('div', { class: 'reader' });
  parent.append(buildElement('div', { class: 'view library-view' }, [
    buildElement('div', { class: 'topbar' }, [buildElement('span', { class: 'title' }, ['Library']), view.status]),
    buildElement('div', { class: 'lib', onkeydown: onArrowKey }, [
      buildElement('div', { class: 'lib-list' }, [
        row, view.filters, view.items,
      ]),
      view.reader,
    ]),
  ]));
  rebuildStatus();
  rebuildFilters();
  // The list starts at its top: the first rows come at once, the rest after a pause.
  rebuildList({ progressive: true });
  rebuildReader();
  setTimeout(() => {
    if (search.isConnected) search.focus();
  }, FOCUS_DELAY_MS);
}

function listElement() {
  return buildElement('div', {
    class: 'lib-items', tabindex: '0', 'aria-label': 'Chats', onclick: onListClick, onscroll: () => lateRows.flush(),
  });
}

// A new query: the list is rebuilt at once and starts from its top; the open
// chat is redrawn with the new words marked once the typing pauses, so a
// long chat never holds up a key, and a burst of keys costs one redraw.
function queryChanged(value) {
  state.libQuery = value;
  if (!view.items) return;
  // Read while the layout is still clean; setting it is needed only when scrolled.
  const { scrollTop, clientHeight } = view.items;
  if (scrollTop !== 0) view.items.scrollTop = 0;
  rebuildList({ progressive: true, inSight: Math.ceil(clientHeight / ROW_MIN_PX) + 1 });
  clearTimeout(readerTimer);
  readerTimer = state.libSel === null ? null : setTimeout(() => {
    readerTimer = null;
    rebuildReader({ keepScroll: true });
  }, LATE_ROWS_MS);
}

let readerTimer = null;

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

function rebuildStatus({ recount = true } = {}) {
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

// How often a query's list is redrawn while the index grows.
const INDEXING_REDRAW_MS = 1000;
let lastIndexingRedraw = 0;

// The deferred index build reports after each slice: keep the status up to
// date, and redraw a query's list now and then (and once at the end), since
// it finds more as more chats are indexed.
if (typeof window === 'object') {
  window.addEventListener(INDEX_PROGRESS_EVENT, () => {
    if (!view.status?.isConnected) return;
    rebuildStatus();
    const now = Date.now();
    if (query() && (libraryStore().indexComplete || now - lastIndexingRedraw >= INDEXING_REDRAW_MS)) {
      lastIndexingRedraw = now;
      rebuildList();
    }
  });
}

// A chat captured while the Library is open (an AI view goes on working
// behind it) shows up at once: the status and the list are redrawn in
// place, and the open chat too when it is the one that changed.
if (typeof window === 'object') {
  window.addEventListener(CAPTURED_EVENT, (event) => {
    if (!view.status?.isConnected) return;
    rebuildStatus();
    rebuildList();
    if (event.detail?.id === state.libSel) rebuildReader({ keepScroll: true });
  });
}

function rebuildFilters() {
  const chip = (tab, label) => buildElement('button', {
    class: state.libTab === tab ? 'chip on' : 'chip',
    type: 'button',
    'data-tab': tab,
    onclick: () => {
      state.libTab = tab;
      rebuildFilters();
      rebuildList();
    },
  }, [label]);
  const select = buildElement('select', {
    class: 'lib-ai',
    'aria-label': 'AI',
    onchange: (event) => {
      state.libAi = event.target.value;
      rebuildList();
    },
  }, [
    buildElement('option', { value: '' }, ['All AIs']),
    ...AI_IDS.map((key) => buildElement('option', { value: key }, [aiName(key)])),
  ]);
  select.value = state.libAi;
  // The deleted chats' tab is there only while there are some (or it is open).
  const deleted = recentlyDeleted(libraryStore()).length;
  view.filters.replaceChildren(...[
    chip('chats', 'Chats'), chip('code', 'Code'),
    deleted || state.libTab === 'deleted' ? chip('deleted', 'Recently deleted' + (deleted ? ' (' + deleted + ')' : '')) : null,
    state.libTab === 'code' ? buildElement('span', { class: 'lib-lang-holder' }) : null,
    select,
    state.libTab === 'chats' ? sortSelect() : null,
  ].filter(Boolean));
}

function query() {
  return String(state.libQuery ?? '').trim();
}

// The date the list is ordered and grouped by: last activity, or when the chat was made.
function listDate(conv) {
  return state.libSort === 'created' ? Number(conv.createdAt || conv.capturedAt) || 0 : lastActivity(conv);
}

function newestFirst(a, b) {
  const pins = (b.pinned === true) - (a.pinned === true);
  return pins || listDate(b) - listDate(a);
}

// The same order as one number, larger first: a pin outweighs any date.
const PINNED_KEY = 2 ** 52;

function listKey(conv) {
  return (conv.pinned === true ? PINNED_KEY : 0) + listDate(conv);
}

let monthFormat = null;

/**
 * The heading of the date group a time falls in, seen from `now`: "Today",
 * "Yesterday", "This week" (the last seven days), else the month ("March
 * 2025"); "" for no time.
 */
export function dateGroup(ms, now = Date.now()) {
  if (!ms) return '';
  const today = new Date(now);
  today.setHours(0, 0, 0, 0);
  const start = today.getTime();
  if (ms >= start) return 'Today';
  const yesterday = new Date(start);
  yesterday.setDate(yesterday.getDate() - 1);
  if (ms >= yesterday.getTime()) return 'Yesterday';
  const week = new Date(start);
  week.setDate(week.getDate() - 6);
  if (ms >= week.getTime()) return 'This week';
  monthFormat ??= new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });
  return monthFormat.format(new Date(ms));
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

function dotHtml(key) {
  return `<span class="dot" style="background:${escapeHtml(AI_COLORS[key])}" aria-hidden="true"></span>`;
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

function emptyHtml(text) {
  return `<div class="empty">${escapeHtml(text)}</div>`;
}

/**
 * Rebuilds the list (chats or code) for the current query, tab and AI
 * filter. With `progressive` (a key in the search box, whose list starts at
 * its top) only the rows in sight (`inSight`, at most FIRST_ROWS) are drawn
 * at once, so the key's frame does not wait for 400 snippets; the rest
 * follow once the typing pauses, and whether the open chat is still found
 * is checked after the frame. A newer rebuild drops what is pending.
 */
function rebuildList({ progressive = false, inSight = FIRST_ROWS } = {}) {
  if (!view.items) return;
  const items = view.items;
  const generation = ++listGeneration;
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

let listGeneration = 0;

/**
 * The rows a key left to draw: `start(from, add)` asks for them, and
 * `add(from, to)` draws rows [from, to) and says whether more are left. They
 * come in batches, each its own task, once no key came for LATE_ROWS_MS, so
 * a key typed meanwhile waits for one batch at most; `flush` draws them all
 * at once (the list is scrolled or moved through), `cancel` drops them.
 */
const lateRows = {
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

/**
 * The forms of the query's words that the search matched them through (the
 * same stem, a synonym, one typo), for marking: prefixes of a word mark by
 * themselves.
 */
function matchedForms(q) {
  const index = libraryStore().index;
  if (typeof index?.expandSmart !== 'function') return [];
  const words = parseQuery(q).terms.filter((t) => t.length > 1);
  const forms = new Set();
  for (const word of words) {
    for (const { token } of index.expandSmart(word)) if (!token.startsWith(word)) forms.add(token);
  }
  return [...forms];
}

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

// The code blocks the code list shows, by their position in it, for Copy and for finding a
// block in the reader.
let shownBlocks = [];

// Chats listed in the code tab whose messages the host holds: those with code are read from it
// (the first MAX_CODE_ROWS of them) and the list is drawn again with their blocks.
async function drawHeldCode(convs, generation) {
  const wanted = convs.filter((conv) => isHeld(conv) && hasCode(conv)).slice(0, MAX_CODE_ROWS);
  if (!wanted.length) return;
  let whole;
  try {
    whole = new Map((await libraryStore().wholeRecords(wanted)).map((conv) => [conv.id, conv]));
  } catch (error) {
    toast('Couldn\u2019t read the chats\u2019 code: ' + (error?.message ?? error));
    return;
  }
  if (generation !== listGeneration || state.libTab !== 'code' || !view.items) return;
  view.items.innerHTML = codeListHtml(convs.map((conv) => whole.get(conv.id) ?? conv));
}

function codeListHtml(convs) {
  const blocks = [];
  const seen = new Set();
  const languages = new Set();
  // Blocks are gathered conversation by conversation only until the list is
  // full; a block that is the same code as one listed already is listed once.
  for (const conv of convs) {
    for (const block of extractCodeBlocks(conv)) {
      if (blocks.length === MAX_CODE_ROWS) break;
      languages.add(block.lang);
      if (state.libLang && block.lang !== state.libLang) continue;
      const same = block.code.trim();
      if (seen.has(same)) continue;
      seen.add(same);
      blocks.push(block);
    }
    if (blocks.length === MAX_CODE_ROWS) break;
  }
  drawLanguageFilter(languages);
  shownBlocks = blocks;
  if (blocks.length === 0) return emptyHtml(state.libLang ? 'No ' + state.libLang + ' code in these chats.' : 'No code in these chats yet.');
  return blocks.map((block, n) => `<div class="lib-item code-item" data-id="${escapeHtml(block.convId)}" data-code="${n}">`
    + `<div class="m"><span class="tag">${escapeHtml(block.lang || 'code')}</span> <span class="code-title" dir="auto">${escapeHtml(block.title || UNTITLED_TITLE)}</span>`
    + '<button class="btn small copy-code" type="button">Copy</button></div>'
    + `<pre dir="ltr">${escapeHtml(block.code.slice(0, CODE_PREVIEW_CHARS))}</pre>`
    + '</div>').join('');
}

// The order of the list without a query.
function sortSelect() {
  const select = buildElement('select', {
    class: 'lib-sort',
    'aria-label': 'Order',
    onchange: (event) => {
      state.libSort = event.target.value;
      rebuildList();
    },
  }, [
    buildElement('option', { value: 'updated' }, ['Last activity']),
    buildElement('option', { value: 'created' }, ['Date created']),
  ]);
  select.value = state.libSort;
  return select;
}

// The Code tab's language filter: every language found in the listed chats.
function drawLanguageFilter(languages) {
  const holder = view.filters?.querySelector('.lib-lang-holder');
  if (!holder) return;
  const names = [...languages].filter(Boolean).sort();
  if (state.libLang && !names.includes(state.libLang)) names.unshift(state.libLang);
  const select = buildElement('select', {
    class: 'lib-lang',
    'aria-label': 'Language',
    onchange: (event) => {
      state.libLang = event.target.value;
      rebuildList();
    },
  }, [buildElement('option', { value: '' }, ['All languages']), ...names.map((name) => buildElement('option', { value: name }, [name]))]);
  select.value = state.libLang;
  holder.replaceChildren(select);
}

// Opens the chat of the code list's block `n`, scrolled to the block, which is marked.
function showBlock(n) {
  const block = shownBlocks[n];
  if (!block) return;
  state.libSel = block.convId;
  // A chat read from the host is marked once its messages are drawn.
  blockToMark = block;
  rebuildReader();
  markBlock(block);
}

// The block the reader is to mark once its chat's messages are drawn.
let blockToMark = null;

function markBlock(block) {
  const message = view.reader?.querySelectorAll('.reader-messages .msg')[block.msgIndex];
  const pre = [...(message?.querySelectorAll('pre') ?? [])].find((el) => el.querySelector('code')?.textContent.trimEnd() === block.code);
  if (!pre) return;
  blockToMark = null;
  for (const old of view.reader.querySelectorAll('pre.found')) old.classList.remove('found');
  pre.classList.add('found');
  pre.scrollIntoView({ block: 'center' });
}

async function copyCode(text) {
  toast((await copyToClipboard(text)) ? 'Copied the code' : 'Couldn\u2019t copy');
}

// The deleted chats the user can still restore, newest first.
function deletedListHtml() {
  const records = recentlyDeleted(libraryStore());
  const note = '<div class="lib-note muted">Deleted chats can be restored for 30 days.</div>';
  if (records.length === 0) return note + emptyHtml('No recently deleted chats.');
  return note + records.map((record) => {
    const conv = record.kept;
    return `<div class="lib-item deleted-item" data-deleted="${escapeHtml(record.id)}">`
      + `<div class="what"><div class="t" dir="auto">${escapeHtml(conv.title || UNTITLED_TITLE)}</div>`
      + `<div class="m">${dotHtml(conv.platform)} ${escapeHtml(aiName(conv.platform))} \u00b7 deleted ${escapeHtml(formatDate(record.deletedAt))}</div></div>`
      + '<button class="btn small" type="button" data-action="restore">Restore</button>'
      + '<button class="btn small danger" type="button" data-action="forget">Delete for good</button>'
      + '</div>';
  }).join('');
}

// Restore or "Delete for good" on a row of the deleted chats.
function onDeletedClick(row, action) {
  const id = row.dataset.deleted;
  if (action === 'restore') {
    restoreChat(libraryStore(), id);
    toast('Restored: ' + (libraryStore().convs.get(id)?.title || UNTITLED_TITLE));
  } else if (action === 'forget') {
    forgetChat(libraryStore(), id);
  } else {
    return;
  }
  afterDeletion();
}

// Everything that counts chats is redrawn after a chat is deleted or restored.
function afterDeletion() {
  // A restored chat is the memory's to learn from again.
  scheduleMemoryRefresh();
  if (!view.status?.isConnected) {
    renderSidebar();
    return;
  }
  rebuildStatus();
  renderSidebar();
  rebuildFilters();
  rebuildList();
  rebuildReader();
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
function moveSelection(row) {
  markSelected(row);
  row.scrollIntoView({ block: 'nearest' });
  select(row.dataset.id);
}

function markSelected(row) {
  for (const on of view.items.querySelectorAll('.lib-item.on')) on.classList.remove('on');
  row.classList.add('on');
}

function chatRows() {
  return view.items ? [...view.items.querySelectorAll('.lib-item[data-id]:not([data-code])')] : [];
}

function onSearchKey(event) {
  if (event.isComposing) return;
  if (event.key === 'Enter') {
    event.preventDefault();
    const first = view.items?.querySelector('.lib-item[data-id]');
    if (!first) return;
    if (first.dataset.code) {
      showBlock(Number(first.dataset.code));
    } else {
      moveSelection(first);
    }
  } else if (event.key === 'Escape' && event.target.value !== '') {
    // The query goes first; an Escape on an empty box is left to the page.
    event.preventDefault();
    event.stopPropagation();
    event.target.value = '';
    queryChanged('');
  }
}

function onArrowKey(event) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  if (event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return;
  const target = event.target;
  // The select and the reader keep their own arrow keys.
  if (!(target instanceof Element) || !(target.classList.contains('lib-search') || target === view.items)) return;
  // Moving through the list reaches rows a key left for later.
  lateRows.flush();
  const rows = chatRows();
  if (rows.length === 0) return;
  event.preventDefault();
  const at = rows.findIndex((row) => row.dataset.id === state.libSel);
  let next;
  if (at === -1) next = event.key === 'ArrowDown' ? 0 : rows.length - 1;
  else next = Math.max(0, Math.min(rows.length - 1, at + (event.key === 'ArrowDown' ? 1 : -1)));
  if (next !== at) moveSelection(rows[next]);
}

/** The words the reader marks: those of the query without a colon, with double quotes removed. */
export function highlightWords(q) {
  if (!q) return [];
  return q.split(/\s+/).filter((w) => w && !w.includes(':')).map((w) => w.replace(/"/g, '')).filter(Boolean);
}

function button(label, onclick, attrs = {}) {
  return buildElement('button', { class: 'btn small', type: 'button', onclick, ...attrs }, [label]);
}

/**
 * Rebuilds the reader. It starts at the top for a newly shown chat; with
 * `keepScroll`, or when the same chat is shown again, its place is kept.
 */
function rebuildReader({ keepScroll = false } = {}) {
  // A redraw asked for after a key is this one.
  clearTimeout(readerTimer);
  readerTimer = null;
  const reader = view.reader;
  if (!reader) return;
  const store = libraryStore();
  const id = state.libSel;
  const conv = id === null || id === undefined ? undefined : store.convs.get(id);
  // Reading the scroll position lays the page out; only a kept place needs it.
  const keep = keepScroll || reader.dataset.shows === String(id);
  const scroll = keep ? reader.scrollTop : 0;
  if (!conv || isDeletedChat(conv)) {
    delete reader.dataset.shows;
    reader.replaceChildren(buildElement('div', { class: 'empty' }, [store.convs.size > 0 ? 'Pick a chat to read it.' : '']));
    return;
  }
  const name = aiName(conv.platform);
  const q = query();
  const words = q ? [...highlightWords(q), ...matchedForms(q)] : [];
  const tags = Array.isArray(conv.tags) ? conv.tags.filter((t) => typeof t === 'string' && t) : [];
  const meta = [
    formatDate(conv.createdAt || conv.capturedAt), conv.model,
    typeof conv.folderId === 'string' && conv.folderId ? 'Folder: ' + conv.folderId : '',
    tags.length ? 'Tags: ' + tags.join(', ') : '',
  ].filter(Boolean);
  // A chat whose messages the host holds is drawn without them first, then again once read.
  const messages = readerMessages(conv);
  let body = messages === null ? '<div class="empty">Loading the chat\u2026</div>' : '';
  for (const message of messages ?? []) {
    const user = message?.role === 'user';
    body += `<div class="msg ${user ? 'user' : 'ai'}"><div class="who">${escapeHtml(user ? 'You' : name)}</div>`
      + `<div class="body" dir="auto">${markdownToHtml(message?.text ?? '', words)}</div></div>`;
  }
  reader.replaceChildren(
    buildElement('h1', { class: 'reader-title', dir: 'auto' }, [conv.title || UNTITLED_TITLE]),
    buildElement('div', { class: 'reader-meta' }, [aiDot(conv.platform), name, ...meta.map((part) => ' \u00b7 ' + part)]),
    buildElement('div', { class: 'reader-actions row' }, readerButtons(conv)),
    buildElement('div', { class: 'reader-messages', html: body }),
  );
  // Every code block gets a Copy button of its own.
  for (const pre of reader.querySelectorAll('.reader-messages pre')) {
    const code = pre.querySelector('code')?.textContent ?? pre.textContent;
    pre.prepend(buildElement('button', { class: 'btn small copy-code', type: 'button', onclick: () => copyCode(code) }, ['Copy']));
  }
  reader.dataset.shows = conv.id;
  reader.scrollTop = scroll;
}

// The chat the reader shows, read whole from the host: { record, whole }, for the record as stored.
let readerChat = null;

// The messages the reader shows of `conv`, or null while they are read from the host (the reader
// is drawn again once they are).
function readerMessages(conv) {
  if (!isHeld(conv)) return Array.isArray(conv.messages) ? conv.messages : [];
  if (readerChat?.record === conv) return readerChat.whole?.messages ?? [];
  readerChat = { record: conv, whole: null };
  const asked = readerChat;
  libraryStore().whole(conv.id).then((whole) => {
    if (readerChat !== asked) return;
    asked.whole = whole ?? { messages: [] };
    if (state.libSel !== conv.id) return;
    rebuildReader({ keepScroll: true });
    if (blockToMark?.convId === conv.id) markBlock(blockToMark);
  }, (error) => {
    if (readerChat === asked) readerChat = null;
    toast('Couldn\u2019t read this chat: ' + (error?.message ?? error));
  });
  return null;
}

// `conv` whole, messages included (read from the host for a chat it holds); null, with a toast,
// when they cannot be read.
async function wholeChat(conv) {
  if (!isHeld(conv)) return conv;
  if (readerChat?.record === conv && readerChat.whole) return readerChat.whole;
  try {
    return (await libraryStore().whole(conv.id)) ?? null;
  } catch (error) {
    toast('Couldn\u2019t read this chat: ' + (error?.message ?? error));
    return null;
  }
}

function readerButtons(conv) {
  const name = aiName(conv.platform);
  const left = conv.excludeFromMemory === true;
  return [
    conv.url ? button('Open in ' + name, () => openAi(conv.platform, conv.url)) : null,
    carryOn ? button('Carry on in another AI', async () => {
      const whole = await wholeChat(conv);
      if (whole) carryOn(whole);
    }) : null,
    button('Copy', () => copyConversation(conv)),
    button('Save as file', () => saveConversation(conv)),
    button(conv.pinned === true ? 'Unpin' : 'Pin', () => togglePin(conv.id)),
    button('Rename', () => renameChat(conv.id)),
    button('Tags', () => editTags(conv.id)),
    button('Folder', () => moveToFolder(conv.id)),
    button(left ? 'Let memory use it' : 'Leave out of memory', () => toggleMemory(conv.id), { title: MEMORY_TOOLTIP }),
    buildElement('button', { class: 'btn small danger', type: 'button', onclick: () => deleteConversation(conv.id) }, ['Delete']),
  ];
}

async function copyConversation(conv) {
  const whole = await wholeChat(conv);
  if (!whole) return;
  const ok = await copyToClipboard(conversationToMarkdown(whole));
  toast(ok ? 'Copied as Markdown' : "Couldn't copy");
}

async function saveConversation(conv) {
  const whole = await wholeChat(conv);
  if (!whole) return;
  // The desktop's save dialog starts in Downloads with the title as a safe file name; it asks
  // before replacing a file.
  const path = await saveFileAs(`${conv.title || 'chat'}.md`, conversationToMarkdown(whole));
  if (typeof path === 'string') toast('Saved to', false, { path });
}

/**
 * A small dialog with one field: `label`, starting at `value`, with
 * `choices` offered as the user types; `save(text)` gets the trimmed text.
 */
function askText({ heading, label, value, choices = [], save }) {
  openModal((dialog, close) => {
    const listId = 'field-choices';
    const field = buildElement('input', {
      class: 'field', id: 'edit-field', dir: 'auto', autocomplete: 'off', list: choices.length ? listId : null,
    });
    field.value = value;
    const submit = (event) => {
      event.preventDefault();
      close();
      save(field.value.trim());
    };
    dialog.classList.add('edit-dialog');
    dialog.append(buildElement('form', { onsubmit: submit }, [
      buildElement('h2', {}, [heading]),
      buildElement('label', { for: 'edit-field' }, [label]),
      field,
      choices.length ? buildElement('datalist', { id: listId }, choices.map((c) => buildElement('option', { value: c }))) : null,
      buildElement('div', { class: 'row end' }, [
        buildElement('button', { class: 'btn', type: 'button', onclick: close }, ['Cancel']),
        buildElement('button', { class: 'btn primary', type: 'submit' }, ['Save']),
      ]),
    ]));
    queueMicrotask(() => field.select());
  });
}

// A change made from the reader: the list and the reader show it at once.
function changeChat(id, fields) {
  if (!libraryStore().convs.get(id)) return;
  libraryStore().updateConv(id, fields);
  rebuildList();
  rebuildReader({ keepScroll: true });
}

function renameChat(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  askText({
    heading: 'Rename this chat',
    label: 'Title',
    value: conv.title || '',
    // An empty title gives the chat back the site's own.
    save: (title) => changeChat(id, title ? { title, userTitle: title } : { userTitle: null }),
  });
}

function editTags(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  const known = new Set();
  for (const c of libraryStore().visibleConvs()) for (const t of Array.isArray(c.tags) ? c.tags : []) known.add(t);
  askText({
    heading: 'Tags',
    label: 'Tags, separated by commas (search them with tag:name)',
    value: (Array.isArray(conv.tags) ? conv.tags : []).join(', '),
    choices: [...known].sort(),
    save: (text) => changeChat(id, { tags: [...new Set(text.split(',').map((t) => t.trim().replace(/\s+/g, '-')).filter(Boolean))] }),
  });
}

function moveToFolder(id) {
  const store = libraryStore();
  const conv = store.convs.get(id);
  if (!conv) return;
  const known = new Set([...store.folders.keys()]);
  for (const c of store.visibleConvs()) if (typeof c.folderId === 'string' && c.folderId) known.add(c.folderId);
  askText({
    heading: 'Move to a folder',
    label: 'Folder (search it with folder:name; empty takes it out of its folder)',
    value: typeof conv.folderId === 'string' ? conv.folderId : '',
    choices: [...known].sort(),
    save: (text) => {
      // Folder names are searched as one word in lower case.
      const folder = text.toLowerCase().replace(/\s+/g, '-');
      if (folder && !store.folders.has(folder)) store.put('folder', folder, { id: folder, name: text });
      changeChat(id, { folderId: folder || null });
    },
  });
}

function togglePin(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  libraryStore().updateConv(id, { pinned: conv.pinned !== true });
  rebuildList();
  rebuildReader();
}

function toggleMemory(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  const leaveOut = conv.excludeFromMemory !== true;
  libraryStore().updateConv(id, { excludeFromMemory: leaveOut });
  if (leaveOut) pruneMemory(id);
  rebuildReader();
}

function pruneMemory(id) {
  try {
    memory()?.pruneForChat?.(id);
  } catch (error) {
    console.error('memory prune failed:', error);
  }
}

/**
 * Deletes a chat at once, with "Undo" in a toast; it stays under "Recently
 * deleted" in the Library for a while. Murmuro does not save it again.
 */
async function deleteConversation(id) {
  const store = libraryStore();
  let conv = store.convs.get(id);
  if (!conv || isDeletedChat(conv)) return;
  // The deleted record keeps the chat whole, for Undo and Recently deleted.
  if (isHeld(conv)) {
    conv = await wholeChat(conv);
    if (!conv || store.convs.get(id) === undefined || isDeletedChat(store.convs.get(id))) return;
  }
  store.put('conv', id, deletedRecord(conv));
  pruneMemory(id);
  state.libSel = null;
  afterDeletion();
  toast('Deleted \u201c' + (conv.title || UNTITLED_TITLE) + '\u201d. It stays on ' + aiName(conv.platform) + ' itself.', false, {
    action: {
      label: 'Undo',
      run: () => {
        if (!restoreChat(store, id)) return;
        if (state.libSel === null) state.libSel = id;
        afterDeletion();
      },
    },
  });
}
