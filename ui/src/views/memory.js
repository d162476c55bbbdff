// The Memory view: everything memory holds, its switches, the AIs it never
// goes to, adding, editing and deleting facts, the words kept out, and the
// exact text an AI would get. It draws the state of `mem` and calls its
// operations; every change is saved through `mem` or `setSettings` and then
// the whole UI is drawn again. Nothing here is sent to any AI.

import { AI_IDS, aiName } from '../model/catalogue.js';
import { MEMORY_CATEGORIES, MEMORY_CATEGORY_LABELS, hasKeptOutWord, looksSecret } from '../model/memory.js';
import { errorText } from '../host/page_api.js';
import { aiDot, buildElement, onEnterKey, switchControl } from '../frame/dom.js';
import { render } from '../frame/shell.js';
import { memory, setSettings, settings } from '../frame/state.js';
import { toast } from '../frame/toasts.js';

export const MEMORY_INTRO =
  'A few facts Murmuro has picked up from what you typed (never from the AIs\u2019 answers), so you don\u2019t have to tell ' +
  'each AI twice. It stays on this computer. It never keeps passwords, codes, card numbers, emails or phone numbers. ' +
  'Before anything goes to an AI you see the exact text.';
const EMPTY_ON = 'Nothing yet. As you chat, Murmuro picks up facts you mention about yourself, your work and how you like answers.';
const EMPTY_OFF = 'Memory is off.';
const PREVIEW_OFF = '(nothing: memory is off)';
const PREVIEW_EMPTY = '(empty)';
const CLEAR_QUESTION = 'Clear everything in your memory?';
// Facts whose category is none of the six (a hand-edited library file) are
// still sent, so they are shown too, last, under this heading.
const OTHER_LABEL = 'Other';

/** The toast after "Learn from my chats now" found n new facts. */
export function learnedText(n) {
  if (!n) return 'Nothing new to learn right now';
  return 'Learned ' + n + ' new line' + (n > 1 ? 's' : '');
}

/** The AI whose preamble the preview shows: the first in the fixed order that memory may go to. */
export function previewAi(offAis) {
  const off = Array.isArray(offAis) ? offAis : [];
  return AI_IDS.find((key) => !off.includes(key)) ?? 'chatgpt';
}

/** The kept-out words typed in the field: split at commas, trimmed, empty pieces dropped. */
export function parseKeepOut(text) {
  return String(text ?? '').split(',').map((w) => w.trim()).filter((w) => w !== '');
}

// Runs `refresh` and gives the number of facts it stored.
async function refreshNow() {
  const n = await memory().refresh();
  return Number.isFinite(n) ? n : 0;
}

// Learning after a switch was turned on: a failure leaves memory as it was
// and goes to the console, as a scheduled refresh's does.
async function refreshQuietly() {
  try {
    await refreshNow();
  } catch (error) {
    console.error('memory refresh failed:', error);
  }
}

function button(text, cls, onclick, title) {
  return buildElement('button', { class: cls, type: 'button', title, onclick }, [text]);
}

/** A switch with its label and, when given, a muted second line. */
function switchRow(label, second, checked, onchange) {
  return buildElement('label', { class: 'mem-switch' }, [
    buildElement('span', { class: 'mem-switch-text' }, [
      buildElement('span', {}, [label]),
      second ? buildElement('span', { class: 'muted mem-second' }, [second]) : null,
    ]),
    switchControl({ checked, onchange }),
  ]);
}

function switchesCard(s) {
  const offAis = Array.isArray(s.memoryOffAis) ? s.memoryOffAis : [];
  const toggleAi = (key) => {
    setSettings({ memoryOffAis: offAis.includes(key) ? offAis.filter((k) => k !== key) : [...offAis, key] });
    render();
  };
  return buildElement('div', { class: 'card mem-switches' }, [
    switchRow('Memory on', null, s.memoryOn === true, async (on) => {
      setSettings({ memoryOn: on });
      if (on) await refreshQuietly();
      render();
    }),
    switchRow('Add it to questions from \u201CAsk several AIs\u201D', 'You can always see the exact text first.',
      s.memoryInAsk === true, (on) => {
        setSettings({ memoryInAsk: on });
        render();
      }),
    switchRow('Include health, money and beliefs', 'Off unless you switch it on.', s.memorySensitive === true, async (on) => {
      setSettings({ memorySensitive: on });
      if (on) await refreshQuietly();
      render();
    }),
    buildElement('div', { class: 'row mem-never' }, [
      buildElement('span', { class: 'muted' }, ['Never send to:']),
      ...AI_IDS.map((key) => buildElement('button', {
        class: offAis.includes(key) ? 'chip on' : 'chip',
        type: 'button',
        'data-key': key,
        'aria-pressed': offAis.includes(key) ? 'true' : 'false',
        onclick: () => toggleAi(key),
      }, [aiDot(key), aiName(key)])),
    ]),
  ]);
}

function addRow() {
  const field = buildElement('input', {
    type: 'text', class: 'mem-field', placeholder: 'Add a line, like \u201CI\u2019m a sales manager in Sydney\u201D',
    'aria-label': 'A line to add to your memory',
  });
  const category = buildElement('select', { class: 'mem-cat', 'aria-label': 'Category' },
    MEMORY_CATEGORIES.map((cat) => buildElement('option', { value: cat }, [MEMORY_CATEGORY_LABELS[cat]])));
  const add = () => {
    if (field.value.trim() === '') return;
    memory().add(field.value, category.value);
    render();
  };
  onEnterKey(field, add);
  const learn = async () => {
    try {
      toast(learnedText(await refreshNow()));
    } catch (error) {
      console.error('memory refresh failed:', error);
      toast(errorText(error), true);
    }
    render();
  };
  return buildElement('div', { class: 'row mem-add' }, [
    field, category, button('Add', 'btn primary', add), button('Learn from my chats now', 'btn', learn),
  ]);
}

/** The facts grouped by category, in category order, each group in `items` order. */
function groups(items) {
  const out = MEMORY_CATEGORIES.map((cat) => ({ label: MEMORY_CATEGORY_LABELS[cat], facts: items.filter((f) => f.cat === cat) }));
  out.push({ label: OTHER_LABEL, facts: items.filter((f) => !MEMORY_CATEGORIES.includes(f.cat)) });
  return out.filter((g) => g.facts.length > 0);
}

// Why a stored line never goes into a preamble, or null when it may: a
// line the user typed is kept as typed even when it looks secret or holds a
// kept-out word, and the row says so rather than leaving it out unexplained.
function neverSentReason(fact, keptOut) {
  if (looksSecret(fact.text)) return 'This looks like a password, a code, a number or an address, so it never goes to an AI.';
  if (hasKeptOutWord(fact.text, keptOut)) return 'This holds a word you keep out, so it never goes to an AI.';
  return null;
}

function factRow(fact, keptOut) {
  const row = buildElement('div', { class: 'mem-fact', 'data-id': fact.id });
  const reason = neverSentReason(fact, keptOut);
  row.append(
    buildElement('span', { class: 'mem-text', dir: 'auto' }, [String(fact.text ?? '')]),
    ...(fact.source === 'auto' ? [buildElement('span', { class: 'tag' }, ['learned'])] : []),
    ...(reason ? [buildElement('span', { class: 'tag never-sent', title: reason }, ['never sent'])] : []),
    buildElement('span', { class: 'spacer' }),
    button('Edit', 'btn small', startEdit),
    button('Delete', 'btn small', () => {
      memory().remove(fact);
      render();
    }),
  );
  // Editing changes only this row; anything that draws the view again ends it.
  function startEdit() {
    const field = buildElement('input', { type: 'text', class: 'mem-field', value: String(fact.text ?? ''), 'aria-label': 'Edit this line' });
    const save = () => {
      memory().edit(fact, field.value);
      render();
    };
    onEnterKey(field, save, render);
    row.classList.add('editing');
    row.replaceChildren(field, button('Save', 'btn small primary', save), button('Cancel', 'btn small', () => render()));
    field.focus();
  }
  return row;
}

function factsSection(items, s) {
  const keptOut = Array.isArray(s.memoryExclude) ? s.memoryExclude : [];
  if (items.length === 0) {
    return buildElement('p', { class: 'muted mem-empty' }, [s.memoryOn === true ? EMPTY_ON : EMPTY_OFF]);
  }
  return buildElement('div', { class: 'mem-facts' }, groups(items).map((g) => buildElement('section', { class: 'mem-group' }, [
    buildElement('h3', {}, [g.label]),
    ...g.facts.map((fact) => factRow(fact, keptOut)),
  ])));
}

function keepOutSection(s) {
  const words = Array.isArray(s.memoryExclude) ? s.memoryExclude : [];
  const field = buildElement('input', {
    type: 'text', class: 'mem-field', value: words.join(', '), placeholder: 'Words to keep out, like a client\u2019s name',
    'aria-label': 'Words to keep out',
  });
  const save = () => {
    memory().setExcludeWords(parseKeepOut(field.value));
    toast('Saved');
    render();
  };
  onEnterKey(field, save);
  return buildElement('section', { class: 'mem-section mem-keep-out' }, [
    buildElement('h3', {}, ['Keep out']),
    buildElement('div', { class: 'row' }, [field, button('Save', 'btn', save)]),
  ]);
}

function previewText(items, s) {
  if (items.length === 0) return PREVIEW_EMPTY;
  return memory().preambleFor(previewAi(s.memoryOffAis))?.text || PREVIEW_OFF;
}

function clearMemory() {
  if (!window.confirm(CLEAR_QUESTION)) return;
  memory().clear(false);
  render();
}

/** Draws the Memory view into the main area. */
export function renderMemoryView(parent) {
  const s = settings();
  const items = memory() ? memory().items() : [];
  parent.append(buildElement('div', { class: 'view memory-view' }, [
    buildElement('div', { class: 'topbar' }, [buildElement('span', { class: 'title' }, ['Memory'])]),
    buildElement('div', { class: 'page' }, [
      buildElement('div', { class: 'mem-inner' }, [
        buildElement('h2', {}, ['Your memory, owned by you']),
        buildElement('p', { class: 'muted' }, [MEMORY_INTRO]),
        switchesCard(s),
        addRow(),
        factsSection(items, s),
        keepOutSection(s),
        buildElement('section', { class: 'mem-section' }, [
          buildElement('h3', {}, ['Exactly what gets sent']),
          buildElement('div', { class: 'preview mem-preview', dir: 'auto' }, [previewText(items, s)]),
        ]),
        buildElement('div', { class: 'row' }, [button('Clear my memory', 'btn', clearMemory)]),
      ]),
    ]),
  ]));
}
