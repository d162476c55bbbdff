// The Settings view: capturing and automatic sending, the theme, the sidebar's
// AIs, backups, deleting everything, and the version with where to get help.
//
// The Backups section: "Save a backup" writes the library's chats, folders and
// prompts where the user says in the save dialog (it starts in Downloads), with
// a password when the user gives one;
// "Open a backup file" reads one (asking for its password when it has one,
// again after a wrong one) and merges its chats.

import {
  backupFile, checkBackup, checkBackupWrapper, decryptBackup, dropBadMessages, importBackupInSlices, importedText,
  isEncryptedBackup, protectedBackupFile,
} from '../model/backup.js';
import { AI_IDS, PRODUCT_SITE, SUPPORT_EMAIL, aiName } from '../model/catalogue.js';
import { READ_ONLY_TEXT } from '../model/store.js';
import {
  appInfo as askAppInfo, chooseMirror, clearAiData, emptyMirrorFolder, openDataDir, openMirrorFolder, osDisplayName,
  saveFileAs,
} from '../host/commands.js';
import { errorText } from '../host/page_api.js';
import { importButton } from '../frame/chat_import.js';
import { dialogActions, openModal } from '../frame/dialogs.js';
import { aiDot, buildElement, formatDate, switchControl } from '../frame/dom.js';
import { icon } from '../frame/icons.js';
import { toggleShortcutsWindow } from '../frame/shortcuts_window.js';
import { applyTheme, render, scheduleMemoryRefresh } from '../frame/shell.js';
import { libraryStore, markdownMirror, setSettings, settings } from '../frame/state.js';
import { toast } from '../frame/toasts.js';

const BACKUPS_TEXT = 'A backup is one file holding every saved chat, folder and prompt, with a password if you give '
  + 'one. Keep it somewhere safe, or take it to Murmuro on another computer and open it there. Chats you already have '
  + 'are merged, not doubled.';
const IMPORT_TEXT = 'Bring in the chats you already have on ChatGPT or Claude: ask the site for a copy of your data '
  + '(ChatGPT: Settings > Data controls > Export data; Claude: Settings > Privacy > Export data), then choose the .zip '
  + 'it emails you. Chats you already have are merged, not doubled.';
const DATA_TEXT = 'Everything stays on this computer, in Murmuro\u2019s data folder. Murmuro has no account and no '
  + 'server; the AI sites see only what you type into them, as usual.';
const WIPE_TITLE = 'Delete everything Murmuro saved?';
const WIPE_GOES = 'Every saved chat, folder and prompt and your memory are deleted from this computer, with every '
  + 'copy Murmuro keeps of them in its data folder (the backup copy and any damaged copies kept aside).';
const WIPE_STAYS = 'What stays: your chats on the AI sites themselves, your sign-ins and site data of the AIs in '
  + 'Murmuro (unless you sign out below), and backup or Markdown files you saved to your Downloads folder.';
const WIPE_SIGN_OUT = 'Also sign out of every AI (deletes their sign-ins and site data in Murmuro)';
const MIRROR_TEXT = 'Keep every chat as a Markdown file in a folder of your own, for your notes app, file search or '
  + 'backup. A file you change there is never written over: Murmuro puts its new version beside it.';
// The folder's name keeps its own direction inside the sentence.
const wipeFolderChoice = (where) => [
  'Also empty the Markdown folder ', buildElement('span', { dir: 'auto' }, [where]),
  ' (files you changed there yourself are kept)',
];
const LINK_SEPARATOR = '  \u00B7  ';

// The last `app_info` answer: later renders name the system and version at once.
let appInfo = null;

/** The system the page runs on as the engine reports it, until `app_info` has answered. */
function guessedOs() {
  const agent = typeof navigator === 'object' ? navigator.userAgent : '';
  if (/Windows/.test(agent)) return 'windows';
  if (/Macintosh|Mac OS X/.test(agent)) return 'macos';
  if (/Linux|X11/.test(agent)) return 'linux';
  return '';
}

function osName() {
  return osDisplayName(appInfo?.os ?? guessedOs());
}

function aboutLine() {
  const base = 'Murmuro for ' + osName();
  return appInfo && typeof appInfo.version === 'string' ? `${base} ${appInfo.version}` : base;
}

/** Saves a settings change and draws the whole UI again, so it shows at once. */
function change(patch) {
  setSettings(patch);
  render();
}

/** A switch for a boolean setting; `isOn` reads its value (by default only true is on). */
function switchRow(key, label, isOn = (value) => value === true) {
  return buildElement('label', { class: 'switch' }, [
    buildElement('span', {}, [label]),
    switchControl({ 'data-setting': key, checked: isOn(settings()[key]), onchange: (on) => change({ [key]: on }) }),
  ]);
}

function themeRow() {
  const current = settings().theme;
  const options = [['system', 'Match ' + osName()], ['dark', 'Dark'], ['light', 'Light']];
  return buildElement('div', { class: 'row setting-row' }, [
    buildElement('label', { for: 'setting-theme' }, ['Look']),
    buildElement('select', { id: 'setting-theme', onchange: (event) => change({ theme: event.target.value }) },
      options.map(([value, text]) => buildElement('option', { value, selected: value === current }, [text]))),
  ]);
}

function enabledAis() {
  const list = settings().enabledAis;
  return Array.isArray(list) ? list : [...AI_IDS];
}

/**
 * The sidebar's AIs after a click on one chip: an enabled AI goes, another
 * one comes, always in the fixed order. Null when the list would be left
 * empty, so the last AI cannot be removed.
 */
export function toggledAis(enabled, key) {
  const next = enabled.includes(key)
    ? AI_IDS.filter((id) => id !== key && enabled.includes(id))
    : AI_IDS.filter((id) => id === key || enabled.includes(id));
  return next.length ? next : null;
}

/** How a capture read its chat, as the Settings list says it. */
const SAVED_HOW = Object.freeze({
  'site-data': 'from the site\u2019s own data',
  page: 'from the page',
  structure: 'from the page\u2019s structure',
});

/** "3 Jan 2027, 12:40": a time of the last save, in the user's locale. */
function savedAt(ms) {
  const date = new Date(ms);
  return formatDate(ms) + ', ' + date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

/** Per AI in the sidebar: when Murmuro last saved one of its chats, and how it read it. */
function lastSaves() {
  const saves = settings().lastSaves ?? {};
  return buildElement('ul', { class: 'last-saves' }, enabledAis().map((key) => {
    const save = saves[key];
    const known = save && Number.isFinite(save.at);
    const line = known ? [savedAt(save.at), SAVED_HOW[save.method]].filter(Boolean).join(', ') : 'Not saved yet';
    return buildElement('li', { 'data-key': key }, [
      aiDot(key), buildElement('b', {}, [aiName(key)]), buildElement('span', { class: 'muted' }, [line]),
    ]);
  }));
}

function aiChips() {
  const enabled = enabledAis();
  return buildElement('div', { class: 'row chips' }, AI_IDS.map((key) => {
    const on = enabled.includes(key);
    return buildElement('button', {
      class: on ? 'chip on' : 'chip',
      type: 'button',
      'data-key': key,
      'aria-pressed': on ? 'true' : 'false',
      onclick: () => {
        const next = toggledAis(enabledAis(), key);
        if (next) change({ enabledAis: next });
      },
    }, [aiDot(key), aiName(key)]);
  }));
}

/**
 * Asks what "Delete everything" is to delete, saying plainly what stays; with `mirrorWhere` (the
 * Markdown folder, when it is kept), also whether to empty that folder.
 * @returns {Promise<{signOut: boolean, emptyFolder: boolean}|null>} the choice, or null when cancelled
 */
function askWipe(mirrorWhere) {
  return new Promise((resolve) => {
    let answer = null;
    openModal((dialog, close) => {
      const signOut = buildElement('input', { type: 'checkbox', id: 'wipe-sign-out' });
      const emptyFolder = buildElement('input', { type: 'checkbox', id: 'wipe-empty-folder' });
      dialog.classList.add('wipe-dialog');
      dialog.append(
        buildElement('h2', {}, [WIPE_TITLE]),
        buildElement('p', {}, [WIPE_GOES]),
        buildElement('p', { class: 'muted' }, [WIPE_STAYS]),
        buildElement('label', { class: 'check' }, [signOut, WIPE_SIGN_OUT]),
        ...(mirrorWhere ? [buildElement('label', { class: 'check' }, [emptyFolder, wipeFolderChoice(mirrorWhere)])] : []),
        dialogActions(close, buildElement('button', {
          class: 'btn danger',
          type: 'button',
          onclick: () => {
            answer = { signOut: signOut.checked, emptyFolder: !!mirrorWhere && emptyFolder.checked };
            close();
          },
        }, ['Delete everything'])),
      );
    }, { onClose: () => resolve(answer) });
  });
}

async function wipeEverything() {
  const mirror = markdownMirror();
  const folder = mirror?.on ? settings().mirrorFolder : null;
  const choice = await askWipe(folder ? mirror.display ?? folder : null);
  if (!choice) return;
  try {
    await libraryStore().wipeEverything();
  } catch (error) {
    toast(`Couldn\u2019t delete everything: ${errorText(error)}`, true);
    render();
    return;
  }
  // The wipe switches the Markdown folder off with the other settings, so it moves no file
  // afterwards; the folder keeps its files unless the user asked to empty it.
  mirror?.configure();
  scheduleMemoryRefresh();
  let done = 'Deleted';
  if (choice.signOut) {
    const cleared = await clearAiData({ label: 'Deleted, but couldn\u2019t sign out of the AIs' });
    done = cleared === undefined ? null : 'Deleted, and signed out of every AI';
  }
  if (done) toast(done);
  render();
  if (choice.emptyFolder) {
    // A batch still being written would otherwise land after the folder was emptied.
    await mirror.idle();
    const emptied = await emptyMirrorFolder(folder, { label: "Couldn't empty the Markdown folder" });
    const kept = emptied?.kept ?? 0;
    if (kept > 0) toast(`Kept ${kept} ${kept === 1 ? 'file' : 'files'} you changed in the Markdown folder`);
  }
}

async function chooseMirrorFolder() {
  const chosen = await chooseMirror();
  if (!chosen || typeof chosen.folder !== 'string') return;
  setSettings({ mirrorFolder: chosen.folder, mirrorOn: true });
  markdownMirror()?.chosen(chosen);
  render();
}

/** Writes the mirror's state into the Settings view, where it still shows. */
export function showMirrorStatus() {
  const line = document.querySelector('.mirror-status');
  if (line?.isConnected && markdownMirror()) line.textContent = markdownMirror().statusText();
  const notice = document.querySelector('.mirror-notice');
  if (notice?.isConnected) notice.textContent = markdownMirror()?.notice ?? '';
}

function mirrorSection() {
  const folder = settings().mirrorFolder;
  const hasFolder = typeof folder === 'string' && folder !== '';
  return [
    buildElement('h2', {}, ['Markdown folder']),
    buildElement('p', { class: 'muted' }, [MIRROR_TEXT]),
    buildElement('div', { class: 'card mirror' }, [
      buildElement('label', { class: 'switch' }, [
        buildElement('span', {}, ['Keep a Markdown copy of every chat']),
        switchControl({
          'data-setting': 'mirrorOn',
          checked: hasFolder && settings().mirrorOn === true,
          disabled: !hasFolder,
          onchange: (on) => {
            change({ mirrorOn: on });
            markdownMirror()?.configure();
          },
        }),
      ]),
      buildElement('div', { class: 'row' }, [
        buildElement('button', { class: 'btn', type: 'button', onclick: chooseMirrorFolder }, ['Choose folder…']),
        buildElement('button', {
          class: 'btn',
          type: 'button',
          disabled: !hasFolder,
          onclick: () => openMirrorFolder(folder),
        }, ['Open folder']),
      ]),
      buildElement('p', { class: 'muted mirror-status', dir: 'auto', 'aria-live': 'polite' },
        [markdownMirror() ? markdownMirror().statusText() : '']),
      buildElement('p', { class: 'mirror-notice', dir: 'auto' }, [markdownMirror()?.notice ?? '']),
    ]),
  ];
}

function aboutSection() {
  const line = buildElement('p', { class: 'muted about-version' }, [aboutLine()]);
  const site = new URL(PRODUCT_SITE).hostname;
  return [
    buildElement('h2', {}, ['About']),
    line,
    buildElement('p', { class: 'muted about-help' }, [
      'Questions or problems: ',
      buildElement('a', { href: 'mailto:' + SUPPORT_EMAIL }, [SUPPORT_EMAIL]),
      buildElement('span', { class: 'sep' }, [LINK_SEPARATOR]),
      buildElement('a', { href: PRODUCT_SITE }, [site]),
    ]),
    buildElement('div', { class: 'row' }, [
      buildElement('button', { class: 'btn', type: 'button', onclick: toggleShortcutsWindow }, ['Keyboard shortcuts']),
    ]),
  ];
}

/** Asks the host for its version and system, and writes them in wherever this render still shows. */
function fillInAppInfo(parent) {
  askAppInfo().then((info) => {
    if (!info || typeof info !== 'object') return;
    appInfo = info;
    const line = parent.querySelector('.about-version');
    if (line?.isConnected) line.textContent = aboutLine();
    const dir = parent.querySelector('.data-dir');
    if (dir?.isConnected && typeof info.dataDir === 'string') dir.textContent = info.dataDir;
    const match = parent.querySelector('#setting-theme option[value="system"]');
    if (match?.isConnected) match.textContent = 'Match ' + osName();
  });
}

/** Draws the Settings view into the main area. */
export function renderSettingsView(parent) {
  parent.append(
    buildElement('div', { class: 'topbar' }, [buildElement('span', { class: 'title' }, ['Settings'])]),
    buildElement('div', { class: 'page settings' }, [
      buildElement('div', { class: 'settings-inner' }, [
        buildElement('h1', {}, ['Settings']),
        buildElement('div', { class: 'card' }, [
          switchRow('captureOn', 'Save my chats as I go'),
          switchRow('askAutoSend', 'Ask: press send for me'),
          // On unless switched off, as for a library saved before the setting existed.
          switchRow('freeIdleAis', "Free memory of AIs you haven't used for 30 minutes", (value) => value !== false),
          themeRow(),
        ]),
        buildElement('h2', {}, ['AIs in the sidebar']),
        aiChips(),
        buildElement('h2', {}, ['Last saved']),
        lastSaves(),
        ...mirrorSection(),
        buildElement('h2', {}, ['Backups']),
        buildElement('p', { class: 'muted' }, [BACKUPS_TEXT]),
        backupButtons(),
        buildElement('p', { class: 'muted' }, [IMPORT_TEXT]),
        buildElement('div', { class: 'row' }, [importButton()]),
        buildElement('h2', {}, ['Your data']),
        ...(libraryStore()?.readOnly ? [buildElement('p', { class: 'read-only-note', role: 'status' }, [READ_ONLY_TEXT])] : []),
        buildElement('p', { class: 'muted' }, [DATA_TEXT]),
        buildElement('div', { class: 'row data-folder' }, [
          icon('folder'),
          buildElement('code', { class: 'data-dir', dir: 'auto' }, [appInfo?.dataDir ?? '']),
          buildElement('button', { class: 'btn', type: 'button', onclick: () => openDataDir() }, ['Open folder']),
        ]),
        buildElement('div', { class: 'row' }, [
          // The dialog it opens holds the red button that deletes.
          buildElement('button', { class: 'btn', type: 'button', onclick: wipeEverything }, ['Delete everything Murmuro saved']),
        ]),
        ...aboutSection(),
      ]),
    ]),
  );
  fillInAppInfo(parent);
}

/**
 * Follows the operating system's colour-scheme preference while the app
 * runs: with the theme "Match …", a change of the preference recolours the
 * page at once.
 */
export function followSystemColorScheme() {
  if (typeof matchMedia !== 'function') return;
  matchMedia('(prefers-color-scheme: light)').addEventListener('change', () => {
    if (settings().theme === 'system') applyTheme();
  });
}

// The Backups section.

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

/**
 * "Save a backup": a dialog offers a password (none leaves the file plain
 * JSON, which anyone who finds the file can read), then the file is written.
 */
function saveBackupNow() {
  openModal((dialog, close) => {
    const first = buildElement('input', {
      type: 'password', class: 'field', id: 'backup-new-password', autocomplete: 'new-password', spellcheck: 'false',
    });
    const again = buildElement('input', {
      type: 'password', class: 'field', id: 'backup-new-password-again', autocomplete: 'new-password', spellcheck: 'false',
    });
    const error = buildElement('p', { class: 'field-error', role: 'alert' });
    const save = buildElement('button', { class: 'btn primary', type: 'submit' }, ['Save']);
    const submit = async (event) => {
      event.preventDefault();
      if (first.value !== again.value) {
        error.textContent = 'The two passwords are not the same.';
        again.select();
        return;
      }
      save.disabled = true;
      try {
        let file;
        try {
          file = first.value
            ? await protectedBackupFile(libraryStore(), first.value)
            : await backupFile(libraryStore());
        } catch (failure) {
          // The chats are read from the host to make the file; when that fails the dialog
          // stays, says why, and nothing is written.
          error.textContent = `Couldn't make the backup: ${errorText(failure)}`;
          return;
        }
        const { name, data } = file;
        close();
        const path = await saveFileAs(name, data);
        if (typeof path === 'string') toast('Saved to', false, { path });
      } finally {
        save.disabled = false;
      }
    };
    dialog.classList.add('password-dialog', 'save-backup-dialog');
    dialog.append(buildElement('form', { onsubmit: submit }, [
      buildElement('h2', {}, ['Save a backup']),
      buildElement('p', { class: 'muted' }, ['A backup holds every chat, folder and saved prompt. With a password, '
        + 'only someone who knows it can open the file; without one, anyone who finds the file can read your chats.']),
      buildElement('label', { for: 'backup-new-password' }, ['Password (optional)']),
      first,
      buildElement('label', { for: 'backup-new-password-again' }, ['The same password again']),
      again,
      error,
      dialogActions(close, save),
    ]));
    queueMicrotask(() => first.focus());
  });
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
      checkBackupWrapper(doc);
      const wrapper = doc;
      doc = await askPassword(async (password) => {
        const work = startProgress(file.name, false);
        try {
          return await decryptBackup(wrapper, password);
        } finally {
          work.close();
        }
      });
      if (!doc) return;
      progress = startProgress(file.name, false);
    }
    checkBackup(doc);
    const dropped = dropBadMessages(doc);
    const count = await importBackupInSlices(libraryStore(), doc);
    scheduleMemoryRefresh();
    progress.close();
    toast(importedText(count, dropped));
    render();
  } catch (error) {
    toast(errorText(error), true);
  } finally {
    progress.close();
  }
}

/**
 * Asks for a backup's password in a dialog whose field hides what is typed,
 * and opens the backup with `open(password)`. A wrong password is said in the
 * dialog, which stays open for another try.
 * @returns {Promise<object|null>} what `open` gave, or null when cancelled or no password was typed
 */
function askPassword(open) {
  return new Promise((resolve) => {
    let answer = null;
    openModal((dialog, close) => {
      const field = buildElement('input', {
        type: 'password', class: 'field', id: 'backup-password', autocomplete: 'off', spellcheck: 'false',
      });
      const error = buildElement('p', { class: 'field-error', role: 'alert' });
      const openButton = buildElement('button', { class: 'btn primary', type: 'submit' }, ['Open']);
      const submit = async (event) => {
        event.preventDefault();
        if (!field.value) {
          close();
          return;
        }
        openButton.disabled = true;
        try {
          answer = await open(field.value);
          close();
        } catch (failure) {
          error.textContent = errorText(failure);
          field.select();
          field.focus();
        } finally {
          openButton.disabled = false;
        }
      };
      dialog.classList.add('password-dialog');
      dialog.append(buildElement('form', { onsubmit: submit }, [
        buildElement('label', { for: 'backup-password' }, [PASSWORD_LABEL]),
        field,
        error,
        dialogActions(close, openButton),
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
          buildElement('div', { class: 'muted progress-name', dir: 'auto' }, [name]),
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
