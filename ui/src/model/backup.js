// Backup files: the user's chats, folders and saved prompts as one JSON file.
//
// A backup may be password-protected (here when the user gives a password on
// saving, or by the Chrome extension): an AES-GCM ciphertext of the backup's JSON text under
// a key derived with PBKDF2 (HMAC-SHA-256) from the password, with the salt,
// iteration count and IV in the wrapper. Merging a backup into the library is
// the store's `importBackup`.

import { conversationId } from './merge.js';
import { isoDay } from './markdown.js';

/** Shown when an encrypted backup cannot be opened, whatever the cause. */
export const WRONG_PASSWORD = 'Wrong password, or the file is damaged.';
/** Shown for a JSON file that holds no chats list. */
export const NOT_A_BACKUP = 'This isn’t a Murmuro backup file.';
/** Shown for a backup of a format this build cannot read. */
export const NEWER_BACKUP = 'This backup was made by a newer Murmuro. Update Murmuro to open it.';

/**
 * The key derivation rounds a protected backup may ask for. Fewer give a key anyone could guess;
 * many more would hold the page for minutes (100 million take over 20 s) with no way out.
 */
export const MIN_ITERATIONS = 1000;
export const MAX_ITERATIONS = 10_000_000;

const BACKUP_APP = 'Murmuro';
const BACKUP_FORMAT = 1;
const KEY_BITS = 256;
const TAG_BITS = 128;
// The standard Base64 alphabet with optional padding; nothing else, not even
// white space, is accepted.
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}(?:==)?|[A-Za-z0-9+/]{3}=?)?$/;

/**
 * A backup document.
 * @returns {{app: string, format: number, exportedAt: number, conversations: object[],
 *   folders: object[], prompts: object[], settings: object}}
 */
export function makeBackup(conversations, folders, prompts, settings, now = Date.now()) {
  return {
    app: BACKUP_APP,
    format: BACKUP_FORMAT,
    exportedAt: now,
    conversations: [...(conversations ?? [])],
    folders: [...(folders ?? [])],
    prompts: [...(prompts ?? [])],
    settings: settings ?? {},
  };
}

/**
 * The backup of a library: its visible chats, whole (the messages of chats the host holds are
 * read from it), folders and prompts; no memory, asks or settings.
 */
export async function backupOfStore(store, now = Date.now()) {
  const convs = typeof store.wholeRecords === 'function' ? await store.wholeRecords(store.visibleConvs()) : store.visibleConvs();
  return makeBackup(convs, [...store.folders.values()], [...store.prompts.values()], {}, now);
}

/** The file name of a backup saved at `now`: the UTC date, so it never depends on the time zone. */
export function backupFileName(now = Date.now()) {
  return `murmuro-backup-${isoDay(now)}.json`;
}

/** The file "Save a backup" writes to the Downloads folder: `{ name, data }` (compact JSON). */
export async function backupFile(store, now = Date.now()) {
  return { name: backupFileName(now), data: JSON.stringify(await backupOfStore(store, now)) };
}

/** Key derivation rounds of a backup protected here (PBKDF2-HMAC-SHA-256, as advised for passwords today). */
export const SAVE_ITERATIONS = 600_000;
const SALT_BYTES = 16;
const IV_BYTES = 12;

function base64Of(bytes) {
  let binary = '';
  for (const byte of new Uint8Array(bytes)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/**
 * The password-protected wrapper of a backup document: its JSON text under
 * AES-256-GCM with a key derived from `password` over a fresh salt, and a
 * fresh IV.
 */
export async function encryptBackup(doc, password, iterations = SAVE_ITERATIONS) {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const key = await deriveBackupKey(password, salt, iterations, ['encrypt']);
  const data = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: TAG_BITS }, key, new TextEncoder().encode(JSON.stringify(doc)));
  return {
    app: BACKUP_APP, format: BACKUP_FORMAT, encrypted: true, salt: base64Of(salt), iterations, iv: base64Of(iv), data: base64Of(data),
  };
}

/** The file "Save a backup" writes when given a password: `{ name, data }` (the wrapper as compact JSON). */
export async function protectedBackupFile(store, password, now = Date.now()) {
  return { name: backupFileName(now), data: JSON.stringify(await encryptBackup(await backupOfStore(store, now), password)) };
}

/** True when a parsed file is a password-protected wrapper. */
export function isEncryptedBackup(doc) {
  return doc !== null && typeof doc === 'object' && !!doc.encrypted;
}

/**
 * Fails with a clear message for a protected backup whose key derivation count is outside what
 * this build accepts, before any password is asked for or any work is done. A count that is no
 * number at all is a damaged file, which decrypting reports.
 */
export function checkBackupWrapper(wrapper) {
  const rounds = wrapper?.iterations;
  if (typeof rounds !== 'number') return wrapper;
  if (!Number.isInteger(rounds) || rounds < MIN_ITERATIONS || rounds > MAX_ITERATIONS) {
    throw new Error(`This backup's password protection asks for ${rounds} rounds, and Murmuro opens backups with `
      + `${MIN_ITERATIONS.toLocaleString('en-US')} to ${MAX_ITERATIONS.toLocaleString('en-US')}. The file may be damaged.`);
  }
  return wrapper;
}

function base64Bytes(text) {
  if (typeof text !== 'string' || !BASE64.test(text)) throw new Error('not Base64');
  const unpadded = text.replace(/=+$/, '');
  const binary = atob(unpadded + '='.repeat((4 - (unpadded.length % 4)) % 4));
  return Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
}

/**
 * The AES-GCM key for a password: PBKDF2 with HMAC-SHA-256 over the
 * password's UTF-8 bytes, with the given salt and iteration count.
 * @returns {Promise<CryptoKey>} a 256-bit key for `usages` (decryption unless told)
 */
export async function deriveBackupKey(password, salt, iterations, usages = ['decrypt']) {
  const material = await crypto.subtle.importKey(
    'raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey'],
  );
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    { name: 'AES-GCM', length: KEY_BITS },
    false,
    usages,
  );
}

/**
 * Decrypts a parsed password-protected wrapper with `password`. Any failure
 * (undecodable fields, a wrong password, a damaged file, a plaintext that is
 * not JSON) fails with "Wrong password, or the file is damaged.".
 * @returns {Promise<any>} the backup document inside
 */
export async function decryptBackup(wrapper, password) {
  checkBackupWrapper(wrapper);
  try {
    const key = await deriveBackupKey(password, base64Bytes(wrapper.salt), wrapper.iterations);
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: base64Bytes(wrapper.iv), tagLength: TAG_BITS }, key, base64Bytes(wrapper.data),
    );
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plain));
  } catch {
    throw new Error(WRONG_PASSWORD);
  }
}

/**
 * Reads a backup file's text. A file that is not JSON fails with the JSON
 * reader's own error; an encrypted one is decrypted with `password`, and any
 * failure doing so fails with "Wrong password, or the file is damaged.".
 * @returns {Promise<object>} the backup document
 */
export async function openBackup(text, password) {
  const doc = JSON.parse(text);
  return isEncryptedBackup(doc) ? decryptBackup(doc, password) : doc;
}

/**
 * Fails with "This isn’t a Murmuro backup file." unless the document holds a chats list, and
 * with "made by a newer Murmuro" for a format newer than this build reads (a backup without a
 * format number, as other tools write them, is read as the first format).
 */
export function checkBackup(doc) {
  if (doc === null || typeof doc !== 'object' || !Array.isArray(doc.conversations)) throw new Error(NOT_A_BACKUP);
  if (typeof doc.format === 'number' && doc.format > BACKUP_FORMAT) throw new Error(NEWER_BACKUP);
  return doc;
}

/** A message a backup may bring: an object whose role and text are strings. */
function isBackupMessage(message) {
  return message !== null && typeof message === 'object' && typeof message.role === 'string'
    && typeof message.text === 'string';
}

/**
 * Leaves out of a checked backup's chats every message whose role or text is not a string
 * (`null`, `{role: {}, text: 7}`), which would otherwise be stored and drawn as "[object
 * Object]". The document is changed in place.
 * @returns {number} how many messages were left out
 */
export function dropBadMessages(doc) {
  let dropped = 0;
  for (const conversation of doc.conversations) {
    if (!Array.isArray(conversation?.messages)) continue;
    const kept = conversation.messages.filter(isBackupMessage);
    dropped += conversation.messages.length - kept.length;
    conversation.messages = kept;
  }
  return dropped;
}

/** The toast after a backup was merged: how many chats came in, and how many messages did not. */
export function importedText(count, dropped) {
  const chats = `Added ${count} ${count === 1 ? 'chat' : 'chats'} from the backup`;
  if (!dropped) return chats;
  return `${chats}; ${dropped} ${dropped === 1 ? 'message was' : 'messages were'} left out (no role or text)`;
}

/**
 * The whole reading of a chosen file: parse it, ask for the password when it
 * is protected (`askPassword` gives the password, or "" / null when the user
 * cancels), decrypt it and check that it holds chats. The text is parsed once.
 * @returns {Promise<object|null>} the backup document, or null when cancelled
 */
export async function readBackupFile(text, askPassword) {
  let doc = JSON.parse(text);
  if (isEncryptedBackup(doc)) {
    checkBackupWrapper(doc);
    const password = await askPassword();
    if (!password) return null;
    doc = await decryptBackup(doc, password);
  }
  return checkBackup(doc);
}

/** Chats merged between two pauses when a backup is merged in slices. */
export const IMPORT_SLICE = 200;

/**
 * Merges a backup into the store a slice of chats at a time, awaiting
 * `pause()` between slices so the page can draw and take input while a large
 * backup goes in. Gives the same library and count as one `importBackup` of
 * the whole document: chats are merged in order, and folders and prompts
 * come with the last slice.
 * @returns {Promise<number>} the number of chats added or changed
 */
export async function importBackupInSlices(store, doc, {
  sliceSize = IMPORT_SLICE, pause = () => new Promise((done) => setTimeout(done, 0)),
} = {}) {
  const conversations = doc.conversations;
  let count = 0;
  for (let at = 0; ; at += sliceSize) {
    const last = at + sliceSize >= conversations.length;
    // The stored copies of these chats are merged whole, so those the host holds are read first.
    if (typeof store.keepMessages === 'function') {
      await store.keepMessages(conversations.slice(at, at + sliceSize)
        .filter((c) => typeof c?.platform === 'string' && typeof c?.remoteId === 'string')
        .map((c) => conversationId(c.platform, c.remoteId)));
    }
    count += store.importBackup({
      conversations: conversations.slice(at, at + sliceSize),
      folders: last ? doc.folders : [],
      prompts: last ? doc.prompts : [],
    });
    if (last) return count;
    await pause();
  }
}
