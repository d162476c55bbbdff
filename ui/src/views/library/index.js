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
//
// This module is the view; its parts are the list (list.js, with its order
// and date groups in order.js), the reader (reader.js, whole_chat.js), the
// reader's actions (edits.js), the Code tab (code_list.js) and Recently
// deleted (deleted.js). What they share is in view.js, and they ask one
// another for redraws through it.

import { AI_IDS, aiName } from '../../model/catalogue.js';
import { INDEX_PROGRESS_EVENT } from '../../model/store.js';
import { recentlyDeleted } from '../../model/trash.js';
import { buildElement } from '../../frame/dom.js';
import { libraryStore, state } from '../../frame/state.js';
import { CAPTURED_EVENT } from '../../frame/status.js';
import { showBlock } from './code_list.js';
import {
  chatRows, lateRows, listElement, moveSelection, rebuildList, rebuildStatus,
} from './list.js';
import { rebuildReader, rebuildReaderLater } from './reader.js';
import { filterSelect, query, redraws, view } from './view.js';

export { setCarryOn } from './reader.js';

Object.assign(redraws, {
  list: rebuildList, reader: rebuildReader, status: rebuildStatus, filters: rebuildFilters,
});

// A row is at least this high, so this many fill the list's height.
const ROW_MIN_PX = 50;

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
  rebuildReaderLater();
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

export function rebuildFilters() {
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
  const select = filterSelect('lib-ai', 'AI', 'libAi', [['', 'All AIs'], ...AI_IDS.map((key) => [key, aiName(key)])]);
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

// The order of the list without a query.
function sortSelect() {
  return filterSelect('lib-sort', 'Order', 'libSort', [['updated', 'Last activity'], ['created', 'Date created']]);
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
