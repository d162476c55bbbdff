// "Import chats from ChatGPT or Claude…": the desktop's file chooser (asked by
// the host, which reads the file), then a progress dialog with Cancel while
// the chats are merged, one save at the end, and a summary toast.

import { importOpened, importSummary, progressText } from '../host/chat_import.js';
import { openImport } from '../host/commands.js';
import { errorText, listen } from '../host/page_api.js';
import { openModal } from './dialogs.js';
import { buildElement } from './dom.js';
import { render, scheduleMemoryRefresh } from './shell.js';
import { libraryStore } from './state.js';
import { toast } from './toasts.js';

export const IMPORT_LABEL = 'Import chats from ChatGPT or Claude\u2026';

let running = false;

/** The button that starts an import. */
export function importButton() {
  return buildElement('button', { class: 'btn import-chats', type: 'button', onclick: () => importChats() },
    [IMPORT_LABEL]);
}

/**
 * The progress dialog: a line of text, a bar and, once merging has begun, a
 * Cancel button. It is pinned: only Cancel (or the end) closes it.
 */
function progressDialog() {
  let title = null;
  let name = null;
  let bar = null;
  let cancel = null;
  let cancelled = false;
  const close = openModal((dialog) => {
    dialog.classList.add('progress-dialog', 'import-dialog');
    dialog.setAttribute('aria-busy', 'true');
    title = buildElement('div', { class: 'progress-title', role: 'status' }, ['Reading the export\u2026']);
    name = buildElement('div', { class: 'muted progress-name', dir: 'auto' }, ['']);
    bar = buildElement('progress', { class: 'import-bar', max: '1', value: '0' });
    cancel = buildElement('button', {
      class: 'btn', type: 'button', hidden: true,
      onclick: () => {
        cancelled = true;
        cancel.disabled = true;
        title.textContent = 'Stopping\u2026';
      },
    }, ['Cancel']);
    dialog.append(
      buildElement('div', { class: 'spinner', 'aria-hidden': 'true' }),
      buildElement('div', { class: 'import-body' }, [title, name, bar, buildElement('div', { class: 'row end' }, [cancel])]),
    );
  }, { pinned: true });
  return {
    close,
    isCancelled: () => cancelled,
    reading(fileName) {
      name.textContent = fileName;
    },
    merging(done, total) {
      cancel.hidden = false;
      if (!cancelled) title.textContent = progressText(done, total);
      bar.max = String(Math.max(total, 1));
      bar.value = String(done);
    },
  };
}

/**
 * Asks for an export, imports it and tells the user what came of it. Never
 * rejects; a second start while one runs does nothing.
 */
export async function importChats() {
  const store = libraryStore();
  if (running || !store) return;
  running = true;
  let progress = null;
  // The dialog shows once the user has chosen a file and the host starts reading it.
  const stopListening = listen('import-reading', (payload) => {
    progress ??= progressDialog();
    progress.reading(String(payload?.name ?? ''));
  });
  try {
    // Undefined when the host refused (already told), null when the user chose no file.
    const opened = await openImport();
    stopListening();
    if (!opened) return;
    progress ??= progressDialog();
    progress.reading(opened.name);
    progress.merging(0, opened.total);
    let result;
    try {
      result = await importOpened(store, opened, {
        onProgress: (counts) => progress.merging(counts.done, counts.total),
        isCancelled: progress.isCancelled,
      });
    } finally {
      // Whatever was merged is saved, at once and in one go, also when stopped or failed; an
      // import that changed nothing writes nothing.
      if (store.dirty.size > 0) store.flush();
      scheduleMemoryRefresh();
      render();
    }
    progress.close();
    toast(importSummary(result.counts, result.cancelled));
  } catch (error) {
    toast(errorText(error), true);
  } finally {
    stopListening();
    progress?.close();
    running = false;
  }
}
