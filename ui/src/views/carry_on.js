// Carry on in another AI: a saved chat goes to a new chat of another AI as
// a hand-off text (an introduction, the conversation so far as a plain
// transcript, and a request to sum up), which the capture script types into
// that AI's chat box. The user reads it and presses send; a hand-off is never
// sent on the user's behalf.

import { UNTITLED_TITLE } from '../model/capture_facts.js';
import { NEW_CHAT_PAGES, aiName, offeredAis } from '../model/catalogue.js';
import { openModal } from '../frame/dialogs.js';
import { aiDot, buildElement } from '../frame/dom.js';
import { openAi } from '../frame/shell.js';
import { captureHub, settings } from '../frame/state.js';
import { toast } from '../frame/toasts.js';

/** Most characters of transcript a hand-off carries. */
export const HANDOFF_MAX_CHARS = 12000;
/** A hand-off this long or longer is announced as the most recent part of a long chat. */
export const LONG_HANDOFF_CHARS = 11000;
/** Entries that are never dropped, however long they are. */
const KEPT_LAST_ENTRIES = 2;
const ENTRY_GAP = '\n\n';

export const LONG_CHAT_TOAST = 'Long chat: the most recent part was carried over.';

/**
 * The conversation as "Me: …" and "<AI name>: …" entries separated by empty
 * lines, at most HANDOFF_MAX_CHARS long: the oldest entries go first, but
 * never the last two; if those alone are too long, their last characters are
 * kept. `shortened` tells whether anything was left out.
 */
export function handoffTranscript(conv) {
  const name = aiName(conv?.platform);
  const messages = Array.isArray(conv?.messages) ? conv.messages : [];
  const entries = messages.map((m) => (m?.role === 'user' ? 'Me' : name) + ': ' + String(m?.text ?? '').trim());
  // The joined length is kept as a running sum, so dropping entries from a
  // chat of thousands of messages does not rejoin the rest each time.
  let first = 0;
  let length = entries.reduce((sum, entry) => sum + entry.length, 0) + ENTRY_GAP.length * Math.max(0, entries.length - 1);
  while (length > HANDOFF_MAX_CHARS && entries.length - first > KEPT_LAST_ENTRIES) {
    length -= entries[first].length + ENTRY_GAP.length;
    first += 1;
  }
  let text = entries.slice(first).join(ENTRY_GAP);
  let shortened = first > 0;
  if (text.length > HANDOFF_MAX_CHARS) {
    text = text.slice(text.length - HANDOFF_MAX_CHARS);
    shortened = true;
  }
  return { text, shortened };
}

/** The hand-off text for a Conversation record. */
export function buildHandoff(conv) {
  const { text, shortened } = handoffTranscript(conv);
  const title = typeof conv?.title === 'string' && conv.title !== '' ? ' titled "' + conv.title + '"' : '';
  return 'Here is a conversation I had with ' + aiName(conv?.platform) + title + '.' +
    (shortened ? ' Earlier parts were left out to keep it short.' : '') +
    ' Read it, then carry on helping me from where it ends.' +
    '\n\n---\n' + text + '\n---\n\n' +
    'First, briefly sum up where we got to, then ask me what I want to do next.';
}

/**
 * Leaves the hand-off waiting for AI `key` (typed, never sent) and opens
 * that AI's new-chat page in the chat view.
 */
function carryOnIn(conv, key) {
  const text = buildHandoff(conv);
  const hub = captureHub();
  hub.lastAsk = { [key]: text };
  hub.queue(key, text, false);
  openAi(key, NEW_CHAT_PAGES[key].newChat);
  if (text.length >= LONG_HANDOFF_CHARS) toast(LONG_CHAT_TOAST);
}

/** Opens the dialog that carries the chat on in another enabled AI. */
export function openCarryOn(conv) {
  const targets = offeredAis(settings()).filter((key) => key !== conv?.platform);
  return openModal((dialog, close) => {
    dialog.classList.add('carry-on');
    dialog.append(
      buildElement('h2', {}, ['Carry this chat on in another AI']),
      buildElement('p', { class: 'carry-title' }, [
        aiDot(conv?.platform), buildElement('span', { dir: 'auto' }, [conv?.title || UNTITLED_TITLE]),
      ]),
      buildElement('p', { class: 'muted' }, [
        'Murmuro opens a new chat there and types in the conversation so far (the most recent part, if it\u2019s long). You press send.',
      ]),
      buildElement('div', { class: 'row carry-chips' }, targets.map((key) => buildElement('button', {
        class: 'chip',
        type: 'button',
        'data-key': key,
        onclick: () => {
          close();
          carryOnIn(conv, key);
        },
      }, [aiDot(key), aiName(key)]))),
      buildElement('div', { class: 'row end' }, [
        buildElement('button', { class: 'btn', type: 'button', onclick: close }, ['Cancel']),
      ]),
    );
  });
}
