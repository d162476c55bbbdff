// One function per host command the page's views and frame use, each with
// the same handling of a failure: the promise resolves to the command's
// answer (a JSON value, never undefined), or, when the host refused the call
// or could not be reached, to undefined once the failure has been reported.
// A command the user asked for (a click) reports in words to the user,
// through the reporter the frame installs (an error toast); upkeep the page
// does by itself (placing and zooming views, reading an address) is logged.
//
// The library's own commands are behind host/library_storage.js, and the
// capture hub and the idle clock get `invoke` itself, since they handle each
// answer as part of their own protocol.

import { errorText, invoke } from './page_api.js';

let tellUser = (text) => console.error(text);

/** Sets how a failed command the user asked for is told: `report(text)`. */
export function reportFailuresWith(report) {
  tellUser = report;
}

/**
 * Runs one command. `user`: the user asked for it, so a failure is told to
 * them, led by `label` when given (the AI's name when several load at once).
 */
function run(command, args, { user = false, label = '' } = {}) {
  return invoke(command, args).catch((error) => {
    const text = errorText(error);
    if (user) tellUser(label ? `${label}: ${text}` : text);
    else console.error(`${command} failed:`, text);
    return undefined;
  });
}

/**
 * Loads `url` in AI `key`'s view, or its last address when `url` is not given.
 * `quiet`: a retry the page makes by itself, whose failure is only logged.
 */
export function loadAi(key, url, { label = '', quiet = false } = {}) {
  return run('ai_load', url === undefined ? { key } : { key, url }, { user: !quiet, label });
}

/**
 * Hands an address to the user's browser or mail program. `quiet`: a failure
 * is only logged (a mail link: the user may have no mail program, and the
 * link's address is on screen for them to copy).
 */
export function openExternal(url, { quiet = false } = {}) {
  return run('open_external', { url }, { user: !quiet });
}

/** Opens the folder of the app's data in the file manager. */
export function openDataDir() {
  return run('open_data_dir', undefined, { user: true });
}

/** Opens the folder holding a file the program saved (its path as the save answered). */
export function openSavedFolder(path) {
  return run('open_saved_folder', { path }, { user: true });
}

/**
 * Writes a file into the Downloads folder; answers its path. With `id` (a
 * chat's), the host never replaces another chat's file of the same name.
 */
export function exportFile(name, data, { id } = {}) {
  return run('lib_export', id === undefined ? { name, data } : { name, data, id }, { user: true });
}

/**
 * Asks where to save a file in the desktop's save dialog (starting in the
 * Downloads folder, offering `name`) and writes it there; answers its path,
 * or null when the user cancelled.
 */
export function saveFileAs(name, data) {
  return run('lib_save_as', { name, data }, { user: true });
}

/**
 * Asks the user for a chat export in the desktop's file chooser and opens it:
 * { id, name, total, unreadable }, or null when no file was chosen.
 */
export function openImport() {
  return run('import_open', {}, { user: true });
}

/** Signs out of every AI: deletes the AI views' cookies and site data. */
export function clearAiData({ label = '' } = {}) {
  return run('ai_clear_data', undefined, { user: true, label });
}

/** Asks the user for the Markdown folder in the desktop's chooser: { folder, ... }, or null. */
export function chooseMirror() {
  return run('mirror_choose', undefined, { user: true });
}

/** Opens the Markdown folder in the file manager. */
export function openMirrorFolder(folder) {
  return run('mirror_open', { folder }, { user: true });
}

/** Empties the Markdown folder but for the files the user changed: { kept }. */
export function emptyMirrorFolder(folder, { label = '' } = {}) {
  return run('mirror_empty', { folder }, { user: true, label });
}

/** Runs a script in AI `key`'s view (back, forward, reload). */
export function runInAi(key, js) {
  return run('ai_eval', { key, js });
}

/** The address AI `key`'s view shows. */
export function aiUrl(key) {
  return run('ai_url', { key });
}

/** The app's version and system: { version, os, dataDir }. */
export function appInfo() {
  return run('app_info');
}

/** Tells the window's native parts the theme: 'system' (the desktop's), 'dark' or 'light'. */
export function setAppTheme(theme) {
  return run('app_theme', { theme });
}

/** The room the window's own buttons take over the top bar's corners: { start, end }. */
export function windowControls() {
  return run('window_controls');
}

/** Does what a title bar does: 'move' (follow the pointer), 'maximize' (or restore) or 'menu'. */
export function windowAction(action) {
  return run('window_action', { action });
}

/**
 * Has the window draw `toasts` ({id, text, bad, buttons: [labels]}) over the
 * AI views, in a column centred on `x` whose foot is at `bottom`; [] takes
 * them away.
 */
export function showToastsOverViews(toasts, x, bottom) {
  return run('toasts_show', { toasts, x, bottom });
}

/** Sends the whole wanted set of AI view rectangles. */
export function placeAis(placements) {
  return run('ai_place', { placements });
}

/** Sets AI `key`'s view to the zoom `level`. */
export function zoomAi(key, level) {
  return run('ai_zoom', { key, level });
}

/**
 * The display name of the operating system `app_info` reports, for texts
 * that name it ("Murmuro for Linux").
 */
export function osDisplayName(os) {
  switch (os) {
    case 'windows': return 'Windows';
    case 'linux': return 'Linux';
    case 'macos': return 'macOS';
    case 'web': return 'the browser';
    default: return 'your system';
  }
}
