// Ask several AIs: one question typed once, left waiting in the capture
// message hub for each picked AI, and each AI's new-chat page loaded at once.
// The capture script in every new page types the question into the site's
// own chat box (and presses send when asked); the grid below the ask box
// shows each AI view over its cell.

import { NEW_CHAT_PAGES, aiName, offeredAis } from '../model/catalogue.js';
import { composeQuestion } from '../model/memory.js';
import { newId } from '../model/store.js';
import { loadAi } from '../host/commands.js';
import { openModal } from '../frame/dialogs.js';
import { aiDot, buildElement } from '../frame/dom.js';
import { openAi, render, showView } from '../frame/shell.js';
import { captureHub, libraryStore, memory, setSettings, settings, state } from '../frame/state.js';
import { toast } from '../frame/toasts.js';
import { unreachableCard } from '../frame/unreachable.js';

export const ASK_PLACEHOLDER = 'Ask once, and every AI you pick answers side by side.  Ctrl+Enter sends.';
export const STAGE_NOTE = 'Answers show up here, side by side. Each AI uses your own account on its own site.';
export const NO_AI_PICKED = 'Pick at least one AI.';
/** How many AIs are picked on first use, before the user has chosen. */
export const DEFAULT_PICK_COUNT = 3;
/** Delay before the question box takes the focus, so the view is on screen first. */
const FOCUS_DELAY_MS = 30;

/**
 * Columns and rows of the Ask grid for n AIs: one row up to three AIs, two
 * rows beyond, and as many columns as the rows need.
 */
export function gridShape(n) {
  if (!(n > 0)) return { columns: 1, rows: 1 };
  const rows = n > 3 ? 2 : 1;
  return { columns: Math.ceil(n / rows), rows };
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
  for (const key of list) {
    const text = composeQuestion(q, preambleOf(key));
    hub.lastAsk[key] = text;
    hub.queue(key, text, submit);
    // Not awaited one by one: every AI starts loading at once. A refused load
    // leaves the prompt queued for a later page of that AI.
    loadAi(key, NEW_CHAT_PAGES[key].newChat, { label: aiName(key) });
  }
  libraryStore().addAsk({ id: newId(), q, ais: list, at: Date.now() });
  state.askKeys = list;
  render();
  return true;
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
        buildElement('div', { class: 'preview' }, [composeQuestion(q, preamble)]),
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
  const { columns, rows } = gridShape(keys.length);
  return buildElement('div', {
    class: 'ask-grid',
    style: { gridTemplateColumns: 'repeat(' + columns + ', 1fr)', gridTemplateRows: 'repeat(' + rows + ', 1fr)' },
  }, keys.map((key) => buildElement('div', { class: 'cell' }, [
    buildElement('div', { class: 'cell-head' }, [
      aiDot(key),
      buildElement('span', { class: 'name' }, [aiName(key)]),
      buildElement('span', { class: 'spacer' }),
      buildElement('button', { class: 'btn small', type: 'button', onclick: () => openAi(key) }, ['Open full size']),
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
  const questionBox = buildElement('textarea', { class: 'ask-input', placeholder: ASK_PLACEHOLDER, 'aria-label': 'Your question' });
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
  const autoSend = buildElement('input', {
    type: 'checkbox',
    checked: settings().askAutoSend !== false,
    onchange: (event) => setSettings({ askAutoSend: event.target.checked }),
  });
  drawPicks();

  const stage = buildElement('div', { id: 'stage', class: 'ask-stage' }, [
    state.askKeys.length ? askGrid(state.askKeys) : buildElement('div', { class: 'stage-note' }, [STAGE_NOTE]),
  ]);
  parent.append(buildElement('div', { class: 'view ask-view' }, [
    buildElement('div', { class: 'ask-box' }, [
      questionBox,
      buildElement('div', { class: 'row ask-row' }, [
        chips,
        buildElement('span', { class: 'spacer' }),
        buildElement('label', { class: 'check' }, [autoSend, 'Send for me']),
        buildElement('button', { class: 'btn primary', type: 'button', onclick: send }, ['Ask']),
      ]),
      note,
    ]),
    stage,
  ]));
  setTimeout(() => {
    if (questionBox.isConnected) questionBox.focus();
  }, FOCUS_DELAY_MS);
}
