// Importing a ChatGPT or Claude data export. The host reads and checks the
// chosen file (`import_open`) and hands its conversations over in batches
// (`import_next`), each as the site's own JSON; here every one is read by the
// capture script's own site-data readers, checked like a capture, and merged
// into the library a slice at a time, so the page keeps drawing and a large
// export can be stopped halfway with what is done kept.

import '../../../capture/parsers.js';
import { sanitizeCapture } from './capture_hub.js';
import { invoke } from './page_api.js';
import { nextTask } from '../model/values.js';

const { parseChatGPT, parseClaude } = globalThis.Murmuro.parsers;
const READERS = { chatgpt: parseChatGPT, claude: parseClaude };

/** Merged chats are saved whenever this many bytes of them wait. */
export const IMPORT_SAVE_BYTES = 16 * 1024 * 1024;

/** Merging works for at most this long before the page may draw again. */
export const IMPORT_SLICE_MS = 12;

/**
 * The conversation the live capture makes from this export entry's JSON
 * (`site` as the host recognised it, `conv` the site's object), checked as
 * the hub checks captures; null when it holds no chat that can be read.
 */
export function exportConversation(item) {
  const read = READERS[item?.site];
  if (!read) return null;
  let record;
  try {
    record = read(item.conv);
  } catch {
    return null;
  }
  return record ? sanitizeCapture(item.site, record) : null;
}

/**
 * Merges the conversations of the open import `opened` ({id, total,
 * unreadable} from `import_open`) into `store`, batch by batch. Between
 * slices of at most `sliceMs` it reports the counts to `onProgress` and
 * waits for `pause`; once `isCancelled()` is true it stops there. The import
 * is ended in the host however this ends. Every `saveBytes` of merged chats
 * are saved on the way (flush never fails: the store reports a failed save);
 * the rest is the caller's to save.
 * @returns {Promise<{counts: object, cancelled: boolean}>} counts of chats
 *   `added`, `updated`, `same` (already here unchanged), `deleted` (deleted
 *   here, left so), `duplicates` (listed again in the file), `unreadable`,
 *   and `done` of `total`
 */
export async function importConversations(invoke, store, opened, {
  onProgress = () => {}, isCancelled = () => false, sliceMs = IMPORT_SLICE_MS, saveBytes = IMPORT_SAVE_BYTES,
  pause = nextTask, clock = () => performance.now(),
} = {}) {
  const counts = {
    added: 0, updated: 0, same: 0, deleted: 0, duplicates: 0,
    unreadable: opened.unreadable ?? 0, done: 0, total: opened.total ?? 0,
  };
  const seen = new Set();
  // Bytes of merged chats not saved yet: past `saveBytes` they are saved while the import goes
  // on, so no single save is large enough to hold the page, and a stopped import has kept them.
  let pending = 0;
  const take = () => invoke('import_next', { id: opened.id });
  const handle = (conv) => {
    counts.done += 1;
    if (!conv) {
      counts.unreadable += 1;
      return;
    }
    const key = `${conv.platform}:${conv.remoteId}`;
    const outcome = store.importChat(conv);
    // Encoded for the save at the end now, within this slice, so that save holds the page no
    // longer than a small one.
    if (outcome === 'added' || outcome === 'updated') pending += store.encode([key]);
    if (seen.has(key)) counts.duplicates += 1;
    else counts[outcome] += 1;
    seen.add(key);
  };
  let next = take();
  try {
    for (;;) {
      const items = JSON.parse(await next);
      if (!Array.isArray(items) || items.length === 0) return { counts, cancelled: false };
      // The host reads the next batch while this one is merged.
      next = take();
      next.catch(() => {});
      const batch = items.map(exportConversation);
      // Chats already stored are merged whole, so those the host holds are read first.
      if (typeof store.keepMessages === 'function') {
        await store.keepMessages(batch.filter(Boolean).map((conv) => `${conv.platform}:${conv.remoteId}`));
      }
      let at = 0;
      while (at < batch.length) {
        const until = clock() + sliceMs;
        do handle(batch[at++]); while (at < batch.length && clock() < until);
        onProgress({ ...counts });
        if (pending >= saveBytes) {
          pending = 0;
          store.flush().catch(() => {});
        }
        await pause();
        if (isCancelled()) return { counts, cancelled: true };
      }
    }
  } finally {
    invoke('import_close', { id: opened.id }).catch(() => {});
  }
}

function formatCount(n) {
  return n.toLocaleString('en-US');
}

function chats(n) {
  return `${formatCount(n)} ${n === 1 ? 'chat' : 'chats'}`;
}

/** "Importing 3,400 of 12,000 chats…" */
export function progressText(done, total) {
  return `Importing ${formatCount(done)} of ${chats(total)}\u2026`;
}

/**
 * What an import did, for the user: "Imported 1,234 chats; 56 were already
 * here; 3 could not be read", prefixed with where it stopped when cancelled.
 */
export function importSummary(counts, cancelled = false) {
  const already = counts.updated + counts.same + counts.deleted;
  const parts = [`Imported ${chats(counts.added)}`];
  if (already > 0) {
    const refreshed = counts.updated > 0 ? ` (${formatCount(counts.updated)} brought up to date)` : '';
    parts.push(`${formatCount(already)} ${already === 1 ? 'was' : 'were'} already here${refreshed}`);
  }
  if (counts.unreadable > 0) parts.push(`${formatCount(counts.unreadable)} could not be read`);
  if (counts.duplicates > 0) {
    parts.push(`${formatCount(counts.duplicates)} ${counts.duplicates === 1 ? 'was' : 'were'} in the file twice`);
  }
  const summary = parts.join('; ');
  return cancelled ? `Stopped after ${formatCount(counts.done)} of ${chats(counts.total)}. ${summary}` : summary;
}

/** `importConversations` through the host's own page API. */
export function importOpened(store, opened, options) {
  return importConversations(invoke, store, opened, options);
}
