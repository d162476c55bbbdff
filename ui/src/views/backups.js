// The Backups section of Settings: "Save a backup" writes the library's chats,
// folders and prompts to the Downloads folder; "Open a backup file" reads one
// (asking for its password when it has one) and merges its chats.

import {
  checkBackup, decryptBackup, importBackupInSlices, isEncryptedBackup, saveBackup,
} from '../backup.js';
import { openModal, toast } from '../dialogs.js';
import { buildElement } from '../dom.js';
import { errorText, invoke } from '../host.js';
import { render, scheduleMemoryRefresh } from '../shell.js';
import { app } from '../state.js';

/** A backup file at least this large shows the progress dialog before it is read. */
export const LARGE_BACKUP_BYTES = 4 * 1024 * 1024;
/** Work that takes longer than this shows the progress dialog. */
export const PROGRESS_DELAY_MS = 300;

const PASSWORD_LABEL = 'This backup has a password. Type it to open it:';

/** The section's buttons and the hidden file input behind "Open a backup file". */
export function backupButtons() {
  const input = buildElement('input', {
    type: 'file',
    accept: '.json,application/json',
    hidden: true,
    class: 'backup-file',
    onchange: () => {
      const file = input.files?.[0];
      if (!file) return;
      openBackupFile(file).finally(() => {
        // Cleared so that the same file can be chosen again.
        input.value = '';
      });
    },
  });
  return buildElement('div', { class: 'row' }, [
    buildElement('button', { class: 'btn', type: 'button', onclick: () => input.click() }, ['Open a backup file']),
    buildElement('button', { class: 'btn', type: 'button', onclick: saveBackupNow }, ['Save a backup']),
    input,
  ]);
}

async function saveBackupNow() {
  try {
    const path = await saveBackup(app.store, invoke);
    toast('Saved to ' + path);
  } catch (error) {
    toast(errorText(error), true);
  }
}

/**
 * Reads a chosen backup file and merges it into the library, telling the
 * user how many chats came in or why nothing did. Never rejects.
 */
export async function openBackupFile(file) {
  let progress = startProgress(file.name, file.size >= LARGE_BACKUP_BYTES);
  try {
    // Drawn before the text is parsed, which holds the page for a moment on a large file.
    await progress.drawn;
    let doc = JSON.parse(await file.text());
    if (isEncryptedBackup(doc)) {
      progress.close();
      const password = await askPassword();
      if (!password) return;
      progress = startProgress(file.name, false);
      doc = await decryptBackup(doc, password);
    }
    checkBackup(doc);
    const count = await importBackupInSlices(app.store, doc);
    scheduleMemoryRefresh();
    progress.close();
    toast(`Added ${count} ${count === 1 ? 'chat' : 'chats'} from the backup`);
    render();
  } catch (error) {
    toast(errorText(error), true);
  } finally {
    progress.close();
  }
}

/**
 * Asks for a backup's password in a dialog whose field hides what is typed.
 * @returns {Promise<string|null>} the password ("" when none was typed), or null when cancelled
 */
function askPassword() {
  return new Promise((resolve) => {
    let answer = null;
    openModal((dialog, close) => {
      const field = buildElement('input', {
        type: 'password', class: 'field', id: 'backup-password', autocomplete: 'off', spellcheck: 'false',
      });
      const submit = (event) => {
        event.preventDefault();
        answer = field.value;
        close();
      };
      dialog.classList.add('password-dialog');
      dialog.append(buildElement('form', { onsubmit: submit }, [
        buildElement('label', { for: 'backup-password' }, [PASSWORD_LABEL]),
        field,
        buildElement('div', { class: 'row end' }, [
          buildElement('button', { class: 'btn', type: 'button', onclick: close }, ['Cancel']),
          buildElement('button', { class: 'btn primary', type: 'submit' }, ['Open']),
        ]),
      ]));
      queueMicrotask(() => field.focus());
    }, { onClose: () => resolve(answer) });
  });
}

/**
 * The progress dialog of a backup being read, decrypted or merged: a spinner
 * and the file's name. It stays until the work ends, since the work cannot be
 * stopped halfway. It shows at once when `now` is set, else only once the
 * work has taken `PROGRESS_DELAY_MS`; `drawn` settles once a dialog shown at
 * once has been painted.
 */
function startProgress(name, now) {
  let close = null;
  let done = false;
  const show = () => {
    if (done || close) return;
    close = openModal((dialog) => {
      dialog.classList.add('progress-dialog');
      dialog.setAttribute('aria-busy', 'true');
      dialog.append(
        buildElement('div', { class: 'spinner', 'aria-hidden': 'true' }),
        buildElement('div', {}, [
          buildElement('div', { class: 'progress-title' }, ['Opening the backup…']),
          buildElement('div', { class: 'muted progress-name' }, [name]),
        ]),
      );
    }, { pinned: true });
  };
  let drawn = Promise.resolve();
  let timer = null;
  if (now) {
    show();
    // The dialog is painted before any long synchronous step; a window that
    // draws no frames (minimised) waits no longer than a moment.
    drawn = new Promise((resolve) => {
      requestAnimationFrame(() => setTimeout(resolve, 0));
      setTimeout(resolve, 100);
    });
  } else {
    timer = setTimeout(show, PROGRESS_DELAY_MS);
  }
  return {
    drawn,
    close() {
      done = true;
      clearTimeout(timer);
      close?.();
    },
  };
}
