// Ask several AIs: one question typed once, left waiting in the capture
// message hub for each picked AI, and each AI's new-chat page loaded at once.
// The capture script in every new page types the question into the site's
// own chat box (and presses send when asked); the grid below the ask box
// shows each AI view over its cell.

import { NEW_CHAT_PAGES, aiName, offeredAis } from '../model/catalogue.js';
import { composeQuestion } from '../model/memory.js';
import { newId } from '../model/store.js';
import { PENDING_PROMPT_TTL } from '../host/capture_hub.js';
import { loadAi } from '../host/commands.js';
import { openModal } from '../frame/dialogs.js';
import { aiDot, buildElement, copyToClipboard, switchControl } from '../frame/dom.js';
import { icon } from '../frame/icons.js';
import { schedulePlacement } from '../frame/placement.js';
import { openFullSize, render, showView } from '../frame/shell.js';
import { captureHub, libraryStore, memory, setSettings, settings, state } from '../frame/state.js';
import { toast } from '../frame/toasts.js';
import { unreachableCard } from '../frame/unreachable.js';
import { zoomIndicator } from '../frame/zoom.js';

export const ASK_PLACEHOLDER = 'Ask once, and every AI you pick answers side by side.  Ctrl+Enter sends.';
export const STAGE_NOTE = 'Answers show up here, side by side. Each AI uses your own account on its own site.';
export const NO_AI_PICKED = 'Pick at least one AI.';
/** How many AIs are picked on first use, before the user has chosen. */
export const DEFAULT_PICK_COUNT = 3;
/** Delay before the question box takes the focus, so the view is on screen first. */
const FOCUS_DELAY_MS = 30;
/** How often the waiting question is looked at: expiry, and retries of sites that could not be reached. */
export const OUTBOX_TICK_MS = 5000;
/** The wait before the first retry of a site that could not be reached; each retry waits once more, up to the last. */
export const RETRY_STEP_MS = 10000;
const RETRY_MAX_MS = 30000;

/**
 * Columns and rows of the Ask grid for n AIs: one row up to three AIs, two
 * rows beyond, and as many columns as the first row needs. The second row
 * may hold one AI fewer (5 are 3 + 2, 7 are 4 + 3); its cells are wider, so
 * both rows fill the width and no place stays empty.
 */
export function gridShape(n) {
  if (!(n > 0)) return { columns: 1, rows: 1, perRow: [1] };
  const rows = n > 3 ? 2 : 1;
  const columns = Math.ceil(n / rows);
  return { columns, rows, perRow: rows === 1 ? [n] : [columns, n - columns] };
}

/**
 * The grid's tracks and each cell's place: rows of different lengths share
 * one grid of (first row × second row) tracks, in which a cell spans its
 * row's share.
 */
export function gridPlaces(n) {
  const { rows, perRow } = gridShape(n);
  const tracks = perRow.length > 1 && perRow[0] !== perRow[1] ? perRow[0] * perRow[1] : perRow[0];
  const places = [];
  perRow.forEach((count, row) => {
    for (let i = 0; i < count; i += 1) places.push({ row: row + 1, span: tracks / count });
  });
  return { tracks, rows, places };
}

/**
 * The picked AIs as the view starts: the stored `askAis` that are offered, in
 * stored order, or else the first three offered AIs (not saved until the
 * user clicks a chip).
 */
export function startingPick(s = settings()) {
  const offered = offeredAis(s);
  const stored = Array.isArray(s.askAis) ? [...new Set(s.askAis)].filter((key) => offered.includes(key)) : [];
  return stored.length ? stored : offered.slice(0, DEFAULT_PICK_COUNT);
}

// The memory preamble an AI gets in front of an Ask question; `preambleFor`
// itself is empty until the memory has been looked at, for a never-send AI
// and for an empty memory.
function preambleOf(key) {
  const s = settings();
  if (s.memoryOn !== true || s.memoryInAsk !== true) return '';
  return memory()?.preambleFor(key)?.text ?? '';
}

/**
 * Sends the question to every AI in `keys`, in order: each gets its own text
 * (with its memory preamble when allowed) queued in the hub, and its new-chat
 * page loaded, all at once. Records the Ask entry and draws the grid.
 * @returns {boolean} false, sending nothing, for an empty question or no AI
 */
export function askSeveral(question, keys) {
  const q = String(question ?? '').trim();
  const list = [...new Set(keys ?? [])].filter((key) => Object.hasOwn(NEW_CHAT_PAGES, key));
  if (!q || list.length === 0) return false;
  const submit = settings().askAutoSend !== false;
  const hub = captureHub();
  hub.lastAsk = {};
  const now = hub.now();
  state.askOut = { q, submit, ais: {} };
  for (const key of list) {
    const text = composeQuestion(q, preambleOf(key));
    hub.lastAsk[key] = text;
    state.askOut.ais[key] = { text, status: 'waiting', reason: '', at: now, tries: 0, nextTry: now + RETRY_STEP_MS };
  }
  // Not awaited one by one: every AI starts loading at once.
  for (const key of list) deliver(key);
  libraryStore().addAsk({ id: newId(), q, ais: list, at: Date.now() });
  state.askKeys = list;
  state.askDraft = '';
  render();
  startOutboxClock();
  return true;
}

// Queues AI `key`'s text of the waiting question and loads its new-chat page.
// A refused load leaves the prompt queued for a later page of that AI, and
// the question says it was not sent there.
function deliver(key, { quiet = false } = {}) {
  const out = state.askOut;
  const entry = out?.ais[key];
  if (!entry) return;
  captureHub().queue(key, entry.text, out.submit);
  loadAi(key, NEW_CHAT_PAGES[key].newChat, { label: aiName(key), quiet }).then((answer) => {
    if (answer !== undefined || state.askOut !== out || entry.status !== 'waiting') return;
    entry.status = 'refused';
    drawOutbox();
  });
}

/** True while AI `key` has not taken the waiting question, for a reason the user can act on. */
function notSent(key, entry) {
  return entry.status !== 'waiting' || Boolean(state.unreachable[key]);
}

/** "Send again": the question waits anew for AI `key` and its new-chat page loads. */
export function sendAgain(key) {
  const entry = state.askOut?.ais[key];
  if (!entry) return;
  const now = captureHub().now();
  Object.assign(entry, { status: 'waiting', at: now, tries: 0, nextTry: now + RETRY_STEP_MS });
  delete state.unreachable[key];
  deliver(key);
  drawOutbox();
  startOutboxClock();
}

/**
 * The capture script's report on the waiting question (the hub's
 * `onPendingResult`): taken by AI `key`, or not typed in. When every AI took
 * it, the question leaves the screen.
 */
export function onAskResult(key, message) {
  const out = state.askOut;
  const entry = out?.ais[key];
  if (!entry || entry.status === 'sent') return;
  entry.status = message?.ok === true ? 'sent' : 'not-typed';
  if (Object.values(out.ais).every((e) => e.status === 'sent')) state.askOut = null;
  drawOutbox();
}

/**
 * One look at the waiting question: an AI that has not taken it within the
 * prompt's lifetime gets the clipboard fall-back; a site that could not be
 * reached is tried again, less often each time, until then.
 */
export function outboxTick() {
  const out = state.askOut;
  if (!out) return false;
  const hub = captureHub();
  const now = hub.now();
  let changed = false;
  let live = false;
  for (const [key, entry] of Object.entries(out.ais)) {
    if (entry.status === 'sent' || entry.status === 'expired' || entry.status === 'not-typed') continue;
    if (now - entry.at >= PENDING_PROMPT_TTL) {
      entry.status = 'expired';
      if (hub.pending.get(key)?.text === entry.text) hub.pending.delete(key);
      toast(aiName(key) + ': the question wasn’t sent. It’s on the clipboard to paste.', true);
      copyToClipboard(entry.text);
      changed = true;
      continue;
    }
    live = true;
    if (state.unreachable[key] && now >= entry.nextTry) {
      entry.tries += 1;
      entry.nextTry = now + Math.min(RETRY_MAX_MS, RETRY_STEP_MS * (entry.tries + 1));
      deliver(key, { quiet: true });
    }
  }
  if (changed) drawOutbox();
  return live;
}

let outboxClock = null;

function startOutboxClock() {
  if (outboxClock !== null) return;
  outboxClock = setInterval(() => {
    if (!outboxTick()) {
      clearInterval(outboxClock);
      outboxClock = null;
    }
  }, OUTBOX_TICK_MS);
}

function outboxRow(key, entry) {
  const name = aiName(key);
  let words;
  const actions = [];
  if (!notSent(key, entry)) {
    words = 'Sending to ' + name + '\u2026';
  } else {
    const why = {
      'not-typed': 'couldn\u2019t type it into the chat box. It\u2019s on the clipboard to paste.',
      expired: name + ' didn\u2019t take it in time.',
      refused: name + ' could not be opened.',
    }[entry.status] ?? 'can\u2019t reach the site. Trying again by itself.';
    words = 'Not sent to ' + name + ': ' + why;
    actions.push(buildElement('button', { class: 'btn small', type: 'button', onclick: () => sendAgain(key) }, ['Send again']));
    if (entry.status === 'expired') {
      actions.push(buildElement('button', {
        class: 'btn small',
        type: 'button',
        onclick: async () => toast((await copyToClipboard(entry.text)) ? 'Copied the question' : 'Couldn\u2019t copy'),
      }, ['Copy question']));
    }
  }
  return buildElement('div', { class: notSent(key, entry) ? 'out-ai not-sent' : 'out-ai', 'data-key': key }, [
    aiDot(key), buildElement('span', { class: 'words' }, [words]), ...actions,
  ]);
}

/** The question on its way, above the grid, until every AI took it; null when there is none. */
function outboxElement() {
  const out = state.askOut;
  if (!out) return buildElement('div', { class: 'ask-outbox', hidden: true });
  const rows = Object.entries(out.ais).filter(([, entry]) => entry.status !== 'sent').map(([key, entry]) => outboxRow(key, entry));
  return buildElement('div', { class: 'ask-outbox', role: 'status' }, [
    buildElement('div', { class: 'out-head' }, [
      buildElement('span', { class: 'muted' }, ['Your question']),
      buildElement('span', { class: 'spacer' }),
      buildElement('button', {
        class: 'btn small',
        type: 'button',
        title: 'Stop showing this question',
        onclick: () => {
          state.askOut = null;
          drawOutbox();
        },
      }, ['Dismiss']),
    ]),
    buildElement('div', { class: 'out-q', dir: 'auto' }, [out.q]),
    ...rows,
  ]);
}

// Redraws the waiting question in place (the typed text and the grid stay),
// then lays the AI views over their cells again, since the stage moved.
function drawOutbox() {
  const box = document.querySelector('.ask-view .ask-outbox');
  if (!box) return;
  box.replaceWith(outboxElement());
  schedulePlacement();
}

/** The dialog "Exactly what each AI gets": each AI's full text for the question in the box. */
export function showExactText(question, keys) {
  const q = String(question ?? '').trim() || '(your question)';
  return openModal((dialog, close) => {
    dialog.classList.add('exact-text');
    dialog.append(buildElement('h2', {}, ['Exactly what each AI gets']));
    for (const key of keys) {
      const preamble = preambleOf(key);
      dialog.append(
        buildElement('div', { class: 'exact-ai', 'data-key': key }, [
          aiDot(key), ' ', buildElement('b', {}, [aiName(key)]),
          preamble ? null : buildElement('span', { class: 'muted no-memory' }, ['  (no memory)']),
        ]),
        buildElement('div', { class: 'preview', dir: 'auto' }, [composeQuestion(q, preamble)]),
      );
    }
    dialog.append(buildElement('div', { class: 'row end' }, [
      buildElement('button', { class: 'btn', type: 'button', onclick: close }, ['Close']),
    ]));
  });
}

// A link that acts inside the page; "#" keeps the page-wide link handler off it.
function actionLink(text, action) {
  return buildElement('a', {
    href: '#',
    onclick: (event) => {
      event.preventDefault();
      action();
    },
  }, [text]);
}

/** The muted line under the question box that says where the memory goes. */
function memoryNote(picked, questionBox) {
  const s = settings();
  if (s.memoryOn !== true || s.memoryInAsk !== true) return [];
  if (s.memorySeen !== true) {
    return ['Memory is on. Nothing from it is sent until you\u2019ve looked at it. ', actionLink('Look now', () => showView('memory'))];
  }
  const mem = memory();
  if (!mem || mem.items().length === 0) return [];
  const getting = picked.filter((key) => mem.allowedFor(key));
  if (getting.length === 0) return [];
  return [
    'Your memory goes in front of the question to ' + getting.map(aiName).join(', ') + '. ',
    actionLink('See exact text', () => showExactText(questionBox.value, picked)),
  ];
}

function askGrid(keys) {
  const { tracks, rows, places } = gridPlaces(keys.length);
  return buildElement('div', {
    class: 'ask-grid',
    style: { gridTemplateColumns: 'repeat(' + tracks + ', 1fr)', gridTemplateRows: 'repeat(' + rows + ', 1fr)' },
  }, keys.map((key, i) => buildElement('div', {
    class: 'cell',
    style: { gridRow: String(places[i].row), gridColumn: 'span ' + places[i].span },
  }, [
    buildElement('div', { class: 'cell-head' }, [
      aiDot(key),
      buildElement('span', { class: 'name' }, [aiName(key)]),
      zoomIndicator(key),
      buildElement('span', { class: 'spacer' }),
      // In a narrow cell the words give way to the icon; the name and tooltip stay.
      buildElement('button', {
        class: 'btn small labelled full-size', type: 'button', title: 'Open full size', 'aria-label': 'Open full size',
        onclick: () => openFullSize(key),
      }, [icon('expand'), buildElement('span', { class: 'btn-label' }, ['Open full size'])]),
    ]),
    // The AI view covers the body once it shows; until then a quiet loading note, or the
    // card that says the site could not be reached.
    buildElement('div', { class: 'cell-body', 'data-key': key }, [
      unreachableCard(key) ?? buildElement('div', { class: 'stage-note loading' }, ['Loading ' + aiName(key) + '\u2026']),
    ]),
  ])));
}

/** Draws the Ask view into the main area. */
export function renderAskView(parent) {
  // The picked set lives for this drawing: chip clicks change it and save
  // it, so taking every AI off leaves none picked until the view is drawn again.
  const picked = startingPick();
  const questionBox = buildElement('textarea', {
    class: 'ask-input',
    dir: 'auto',
    placeholder: ASK_PLACEHOLDER,
    'aria-label': 'Your question',
    oninput: (event) => {
      state.askDraft = event.target.value;
    },
  });
  questionBox.value = state.askDraft;
  const chips = buildElement('span', { class: 'ask-chips' });
  const note = buildElement('div', { class: 'ask-memory muted' });

  function drawPicks() {
    chips.replaceChildren(...offeredAis(settings()).map((key) => buildElement('button', {
      class: picked.includes(key) ? 'chip on' : 'chip',
      type: 'button',
      'data-key': key,
      'aria-pressed': String(picked.includes(key)),
      onclick: () => {
        const at = picked.indexOf(key);
        if (at >= 0) picked.splice(at, 1);
        else picked.push(key);
        setSettings({ askAis: [...picked] });
        drawPicks();
      },
    }, [aiDot(key), aiName(key)])));
    note.replaceChildren(...memoryNote(picked, questionBox));
  }

  function send() {
    const question = questionBox.value.trim();
    if (!question) {
      questionBox.focus();
      return;
    }
    if (picked.length === 0) {
      toast(NO_AI_PICKED);
      return;
    }
    askSeveral(question, [...picked]);
  }

  questionBox.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    send();
  });
  const autoSend = switchControl({
    checked: settings().askAutoSend !== false,
    onchange: (on) => setSettings({ askAutoSend: on }),
  });
  drawPicks();

  const stage = buildElement('div', { id: 'stage', class: 'ask-stage' }, [
    state.askKeys.length ? askGrid(state.askKeys) : buildElement('div', { class: 'stage-note' }, [STAGE_NOTE]),
  ]);
  parent.append(buildElement('div', { class: 'view ask-view' }, [
    buildElement('div', { class: 'topbar' }, [buildElement('span', { class: 'title' }, ['Ask several AIs'])]),
    buildElement('div', { class: 'ask-box' }, [
      questionBox,
      buildElement('div', { class: 'row ask-row' }, [
        chips,
        buildElement('span', { class: 'spacer' }),
        buildElement('label', { class: 'check' }, ['Send for me', autoSend]),
        buildElement('button', { class: 'btn primary', type: 'button', onclick: send }, ['Ask']),
      ]),
      note,
    ]),
    outboxElement(),
    stage,
  ]));
  setTimeout(() => {
    if (questionBox.isConnected) questionBox.focus();
  }, FOCUS_DELAY_MS);
}
