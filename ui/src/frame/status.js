// The per-AI status line and the capture message hub's hooks, which turn
// capture and health reports into it.

import { aiName } from '../model/catalogue.js';
import { READ_ONLY_TEXT } from '../model/store.js';
import { copyToClipboard } from './dom.js';
import { renderSidebar, scheduleMemoryRefresh } from './shell.js';
import { captureHub, libraryStore, state } from './state.js';
import { toast } from './toasts.js';

/** Sent on `window` with `{ id }` after a capture changed the library, for views that list chats. */
export const CAPTURED_EVENT = 'murmuro-captured';

/**
 * The status line of an AI's chat view. A library that cannot be written says so in place of
 * "Saved": nothing is.
 */
export function topStatusText(key) {
  return libraryStore()?.readOnly ? READ_ONLY_TEXT : state.status[key] ?? '';
}

/** Writes the status of the chat view's AI into `#top-status`, if it is on screen. */
export function renderTopStatus() {
  const el = document.getElementById('top-status');
  if (!el) return;
  const text = topStatusText(state.ai);
  el.textContent = text;
  el.title = text;
}

// A health report comes from the site's page, so its count is only shown
// when it is one: any other value would put the site's own words into the
// app's status line.
function isMessageCount(count) {
  return Number.isSafeInteger(count) && count > 0;
}

/**
 * The capture message hub's hooks: they turn capture and health reports into
 * the per-AI status line, and offer a question that could not be typed on
 * the clipboard.
 */
export function captureHooks() {
  return {
    onCaptured(id, isNew, key) {
      const title = libraryStore()?.convs?.get(id)?.title || 'chat';
      state.status[key] = (isNew ? 'Saved: ' : 'Updated: ') + title;
      renderTopStatus();
      renderSidebar();
      scheduleMemoryRefresh();
      window.dispatchEvent(new CustomEvent(CAPTURED_EVENT, { detail: { id } }));
    },
    onHealth(key, health) {
      const current = state.status[key] ?? '';
      if (health?.ok === false && health.reason === 'no-messages-found') {
        state.status[key] = "Can't read this chat yet";
      } else if (health?.idle === true) {
        state.status[key] = 'Open or start a chat and Murmuro saves it';
      } else if (health?.ok === true && isMessageCount(health.count)) {
        if (!current.startsWith('Saved') && !current.startsWith('Updated')) {
          state.status[key] = 'Saving this chat (' + health.count + ' messages)';
        }
      }
      renderTopStatus();
    },
    onPendingResult(key, message) {
      if (message?.ok === true) return;
      toast(aiName(key) + ": couldn't type the question in. It's on the clipboard to paste.", true);
      const last = captureHub()?.lastAsk;
      copyToClipboard((typeof last?.get === 'function' ? last.get(key) : last?.[key]) ?? '');
    },
  };
}
