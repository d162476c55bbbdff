// The per-AI status line and the capture message hub's hooks, which turn
// capture and health reports into it. Nothing fails in silence: every
// reason a capture was not saved has its words in the status line and a
// mark on the AI in the sidebar (state.marks) until a capture succeeds, and
// "Saved: …" is said only once the library holding the chat is on disk; a
// save that failed says why, with "Try again".

import { aiName } from '../model/catalogue.js';
import { READ_ONLY_TEXT } from '../model/store.js';
import { errorText } from '../host/page_api.js';
import { buildElement, copyToClipboard } from './dom.js';
import { renderSidebar, scheduleMemoryRefresh } from './shell.js';
import { captureHub, libraryStore, setSettings, settings, state } from './state.js';
import { toast } from './toasts.js';

/** Sent on `window` with `{ id }` after a capture changed the library, for views that list chats. */
export const CAPTURED_EVENT = 'murmuro-captured';

export const CANT_READ_TEXT = 'Not saving: Murmuro can\u2019t read this page';
export const STILL_WRITING_TEXT = 'Not saved yet: the answer is still being written';
export const NOT_SAVED_TEXT = 'Couldn\u2019t save this chat';
export const PAUSED_TEXT = 'Paused: saving is off';
export const IDLE_TEXT = 'Open or start a chat and Murmuro saves it';
export const SAVE_FAILED_PREFIX = 'Not saved: ';

/** A capture script's reason for not saving → the words the user reads. */
const REASON_TEXTS = Object.freeze({
  'no-messages-found': CANT_READ_TEXT,
  'one-role-only': CANT_READ_TEXT,
  'still-writing': STILL_WRITING_TEXT,
  'not-saved': NOT_SAVED_TEXT,
  'no-answer': NOT_SAVED_TEXT,
});

/** The words of a capture script's reason, or null for a reason it does not report as a failure. */
export function reasonText(reason) {
  return Object.hasOwn(REASON_TEXTS, reason) ? REASON_TEXTS[reason] : null;
}

/**
 * The status line of an AI's chat view. A library that cannot be written says so in place of
 * "Saved": nothing is; with capturing switched off, that it is paused.
 */
export function topStatusText(key) {
  if (libraryStore()?.readOnly) return READ_ONLY_TEXT;
  if (settings().captureOn === false) return PAUSED_TEXT;
  return state.status[key] ?? '';
}

/** True when AI `key`'s last capture is in the library but its save failed: "Try again" shows. */
export function canRetrySave(key) {
  return state.saveFailed !== '' && Object.hasOwn(state.awaitingDisk, key);
}

/** Saves the library again after a failed save. */
export function retrySave() {
  libraryStore()?.flush();
}

/** The "Try again" beside the status line of a save that failed; it is in the page only then. */
export function retryButton() {
  return buildElement('button', { class: 'btn small', type: 'button', id: 'status-retry', onclick: retrySave }, ['Try again']);
}

/** Writes the status of the chat view's AI into `#top-status`, with its "Try again", if on screen. */
export function renderTopStatus() {
  const el = document.getElementById('top-status');
  if (!el) return;
  const text = topStatusText(state.ai);
  el.textContent = text;
  el.title = text;
  const retry = document.getElementById('status-retry');
  if (canRetrySave(state.ai)) {
    if (!retry) el.after(retryButton());
  } else {
    retry?.remove();
  }
}

function renderStatus() {
  renderTopStatus();
  renderSidebar();
}

// A health report comes from the site's page, so its count is only shown
// when it is one: any other value would put the site's own words into the
// app's status line.
function isMessageCount(count) {
  return Number.isSafeInteger(count) && count > 0;
}

// The status line says "Saved"/"Updated"/"Saving" of a chat: a count of messages does not replace it.
const NAMES_A_CHAT = /^(?:Saved|Updated|Saving): /;

/**
 * The store's `onSaved`: every capture the save holds is now on disk, so its AI's status line
 * says "Saved: …" (or "Updated: …").
 */
export function onLibrarySaved() {
  const store = libraryStore();
  state.saveFailed = '';
  for (const [key, { seq, text }] of Object.entries(state.awaitingDisk)) {
    if (!store?.isSaved(seq)) continue;
    delete state.awaitingDisk[key];
    state.status[key] = text;
    if (state.marks[key]?.startsWith(SAVE_FAILED_PREFIX)) delete state.marks[key];
  }
  renderStatus();
}

/** The store's `onSaveError`: every capture waiting for the disk says it is not saved, and why. */
export function onLibrarySaveFailed(error) {
  state.saveFailed = errorText(error) || 'the library could not be written';
  for (const key of Object.keys(state.awaitingDisk)) {
    state.status[key] = SAVE_FAILED_PREFIX + state.saveFailed;
    state.marks[key] = state.status[key];
  }
  renderStatus();
}

/**
 * The capture message hub's hooks: they turn capture and health reports into
 * the per-AI status line and sidebar mark, and offer a question that could
 * not be typed on the clipboard.
 */
export function captureHooks() {
  return {
    onCaptured(id, isNew, key, method = 'page') {
      const store = libraryStore();
      const title = store?.convs?.get(id)?.title || 'chat';
      // When and how it saved, written in the same save as the chat.
      setSettings({ lastSaves: { ...(settings().lastSaves ?? {}), [key]: { at: Date.now(), method } } });
      delete state.marks[key];
      state.status[key] = 'Saving: ' + title;
      state.awaitingDisk[key] = { seq: store?.changeSeq ?? 0, text: (isNew ? 'Saved: ' : 'Updated: ') + title };
      renderStatus();
      scheduleMemoryRefresh();
      window.dispatchEvent(new CustomEvent(CAPTURED_EVENT, { detail: { id } }));
    },
    onHealth(key, health) {
      const current = state.status[key] ?? '';
      const failure = health?.ok === false ? reasonText(health.reason) : null;
      if (failure) {
        state.status[key] = failure;
        state.marks[key] = failure;
      } else if (health?.idle === true) {
        state.status[key] = IDLE_TEXT;
        delete state.marks[key];
      } else if (health?.ok === true && isMessageCount(health.count)) {
        // A capture worked: whatever failed before is over.
        if (!state.marks[key]?.startsWith(SAVE_FAILED_PREFIX)) delete state.marks[key];
        if (!NAMES_A_CHAT.test(current) && !current.startsWith(SAVE_FAILED_PREFIX)) {
          state.status[key] = 'Saving this chat (' + health.count + ' messages)';
        }
      }
      renderStatus();
    },
    onPendingResult(key, message) {
      if (message?.ok === true) return;
      toast(aiName(key) + ": couldn't type the question in. It's on the clipboard to paste.", true);
      const last = captureHub()?.lastAsk;
      copyToClipboard((typeof last?.get === 'function' ? last.get(key) : last?.[key]) ?? '');
    },
  };
}
