// The Markdown folder: a copy of every chat as a Markdown file in a folder the
// user chose, kept in step with the library. After each save of the library
// the chats whose records changed since they were last written are rendered
// (in slices, so the page never stops) and handed to the host in batches; the
// host names the files, writes only what changed and keeps the user's own
// edits. Records are never changed in place, so a chat is due exactly when its
// record is no longer the object last written.
//
// The mirror never changes the library: a failure (the folder gone, read-only
// or full) only stops it, says so in its status, and tries again later.

import { aiName } from '../model/catalogue.js';
import { conversationFileId, conversationToMarkdown, isoDay } from '../model/markdown.js';
import { CHAT_BATCH, isDeletedChat, isHeld } from '../model/store.js';

/** How long one slice of rendering may run, in ms. */
export const MIRROR_SLICE_MS = 8;
/** About how many bytes of Markdown go to the host in one call. */
export const MIRROR_BATCH_BYTES = 1024 * 1024;
/** Time between a library save and the pass that writes its chats, in ms. */
export const MIRROR_DELAY_MS = 200;
/** Batches sent to the host and not yet answered, at most. */
export const MIRROR_IN_FLIGHT = 3;
/** Time after a failure before the mirror tries again, in ms. */
export const MIRROR_RETRY_MS = 30_000;

// Stands in `written` for a chat whose file has been moved to the trash.
const TRASHED = Symbol('trashed');

// Waits for the next task, so input and drawing can run first. A message to itself is a task
// that no timer clamping delays (a chain of zero timeouts waits 4 ms each).
const channel = typeof MessageChannel === 'function' ? new MessageChannel() : null;
const waiting = [];
if (channel) {
  channel.port1.onmessage = () => waiting.shift()?.();
  // Outside a page (Node, for tests) an open port would keep the process alive.
  channel.port1.unref?.();
  channel.port2.unref?.();
}
function nextTask() {
  if (!channel) return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });
}

/** The entry of one chat in a batch for the host's `mirror_write`. */
export function mirrorEntry(record) {
  return {
    id: conversationFileId(record),
    ai: aiName(record.platform),
    day: isoDay(record.createdAt),
    title: String(record.title ?? ''),
    text: conversationToMarkdown(record),
  };
}

/**
 * The text of one `mirror_write` batch: a line of JSON naming the chats (each with its text's
 * length in UTF-16 code units) and the removed ids, then the texts one after another, so the
 * Markdown goes to the host as it is, not escaped inside JSON.
 */
export function batchText(chats, removed, last = true) {
  const header = JSON.stringify({
    chats: chats.map(({ text, ...fields }) => ({ ...fields, length: text.length })), removed, last,
  });
  return `${header}\n${chats.map((chat) => chat.text).join('')}`;
}

/** Reads a batch text back (for tests). */
export function readBatchText(data) {
  const end = data.indexOf('\n');
  const header = JSON.parse(data.slice(0, end));
  let at = end + 1;
  const chats = header.chats.map(({ length, ...fields }) => {
    const text = data.slice(at, at + length);
    at += length;
    return { ...fields, text };
  });
  return { ...header, chats };
}

export class MarkdownMirror {
  constructor({
    store, invoke, now = () => Date.now(), clock = () => performance.now(), yieldNow = nextTask,
    setTimer = (fn, ms) => setTimeout(fn, ms), clearTimer = (timer) => clearTimeout(timer), onChange = () => {},
  }) {
    Object.assign(this, { store, invoke, now, clock, yieldNow, setTimer, clearTimer, onChange });
    this.folder = null;
    // Id → the record last written (or TRASHED), for the current folder.
    this.written = new Map();
    this.timer = null;
    this.running = null;
    this.again = false;
    this.retryDelay = null;
    // What Settings shows.
    this.display = null;
    this.chats = null;
    this.lastWrittenAt = null;
    this.error = null;
    this.progress = null;
    this.notice = null;
  }

  /** True while the setting is on and a folder is chosen. */
  get on() {
    const { mirrorOn, mirrorFolder } = this.store.settings;
    return mirrorOn === true && typeof mirrorFolder === 'string' && mirrorFolder !== '';
  }

  /** Follows the settings: a new folder starts afresh; switching on writes what is due. */
  configure() {
    const folder = this.on ? this.store.settings.mirrorFolder : null;
    if (folder !== this.folder) {
      this.folder = folder;
      this.written = new Map();
      Object.assign(this, { chats: null, lastWrittenAt: null, error: null, progress: null, notice: null });
      this.display = folder;
    }
    if (folder) this.schedule(0);
    else this.cancel();
    this.onChange();
  }

  /** Takes the host's word for the chosen folder: how it names it and how many chats it holds. */
  chosen({ folder, display, chats }) {
    this.folder = null;
    this.configure();
    if (folder === this.folder) Object.assign(this, { display, chats });
    this.onChange();
  }

  /** Writes what is due after `delay` ms (MIRROR_DELAY_MS by default); a pass running then goes again. */
  schedule(delay = MIRROR_DELAY_MS) {
    if (!this.folder) return;
    if (this.running) {
      this.again = true;
      return;
    }
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.running = this.pass().finally(() => {
        this.running = null;
        const delay = this.retryDelay ?? (this.again ? MIRROR_DELAY_MS : null);
        this.again = false;
        this.retryDelay = null;
        if (delay !== null) this.schedule(delay);
      });
    }, delay);
  }

  cancel() {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
  }

  /** Resolves once nothing is being written. */
  async idle() {
    while (this.running || this.timer !== null) {
      if (this.running) await this.running;
      else await new Promise((resolve) => this.setTimer(resolve, 10));
    }
  }

  // The chats due: those whose record is not the one last written, and the
  // deleted ones whose file has not yet gone to the trash.
  due() {
    const changed = [];
    const removed = [];
    for (const [id, record] of this.store.convs) {
      const last = this.written.get(id);
      if (isDeletedChat(record)) {
        if (last !== TRASHED) removed.push(id);
      } else if (last !== record) {
        changed.push(record);
      }
    }
    for (const [id, last] of this.written) {
      if (last !== TRASHED && !this.store.convs.has(id)) removed.push(id);
    }
    return { changed, removed };
  }

  async pass() {
    const folder = this.folder;
    if (!folder) return;
    const { changed, removed } = this.due();
    const total = changed.length + removed.length;
    if (total === 0) return;
    let done = 0;
    // A long fill shows how far it is; a single saved chat does not flash a progress line.
    const showProgress = total > 20;
    if (showProgress) this.progress = { done, total };
    this.onChange();
    // Batches on their way to the host: one is written while the next crosses and a third is
    // rendered.
    const inflight = [];
    const send = (chats, records, gone, last) => this.invoke('mirror_write', {
      folder, data: batchText(chats, gone, last),
    }).then((answer) => {
      if (this.folder !== folder) return;
      records.forEach((record) => this.written.set(record.id, record));
      gone.forEach((id) => this.written.set(id, TRASHED));
      done += records.length + gone.length;
      this.took(answer);
      if (showProgress) this.progress = { done, total };
      this.onChange();
    });
    try {
      let next = 0;
      let gone = removed;
      let batches = 0;
      while (next < changed.length || gone.length) {
        const chats = [];
        const records = [];
        let bytes = 0;
        // Chats whose messages the host holds are read from it, a batch of them at a time.
        const window = Math.min(changed.length, next + CHAT_BATCH);
        const held = changed.slice(next, window).filter(isHeld);
        const whole = held.length ? new Map((await this.store.wholeRecords(held)).map((w) => [w.id, w])) : null;
        if (this.folder !== folder) return;
        const until = this.clock() + MIRROR_SLICE_MS;
        while (next < window && bytes < MIRROR_BATCH_BYTES && (chats.length === 0 || this.clock() < until)) {
          const record = changed[next++];
          const entry = mirrorEntry(whole?.get(record.id) ?? record);
          bytes += entry.text.length;
          chats.push(entry);
          records.push(record);
        }
        if (inflight.length >= MIRROR_IN_FLIGHT) await inflight.shift();
        if (this.folder !== folder) return;
        batches += 1;
        // A pass of one batch says it is the last; a longer one ends with an empty batch that
        // does, once all of its batches are written.
        const sent = send(chats, records, gone, batches === 1 && next >= changed.length);
        // A failure is taken up where the batch is awaited.
        sent.catch(() => {});
        inflight.push(sent);
        gone = [];
        await this.yieldNow();
      }
      while (inflight.length) await inflight.shift();
      if (batches > 1) await send([], [], [], true);
      this.error = null;
    } catch (error) {
      if (this.folder !== folder) return;
      this.error = typeof error === 'string' ? error : String(error?.message ?? error);
      this.retryDelay = MIRROR_RETRY_MS;
    } finally {
      if (this.folder === folder) {
        this.progress = null;
        this.onChange();
      }
    }
  }

  // Notes a host answer: the folder's name and count, the time, and any copy
  // written beside a file the user changed (said once).
  took(answer) {
    if (!answer || typeof answer !== 'object') return;
    if (typeof answer.display === 'string') this.display = answer.display;
    if (Number.isFinite(answer.chats)) this.chats = answer.chats;
    if (answer.written > 0 || answer.trashed > 0 || this.lastWrittenAt === null) this.lastWrittenAt = this.now();
    if (Array.isArray(answer.beside) && answer.beside.length) {
      const first = answer.beside[0];
      const more = answer.beside.length - 1;
      this.notice = `You changed ${more ? `${more + 1} files` : 'a file'} in the folder, so Murmuro's new version was written beside it: ${first}`
        + (more ? ` and ${more} more` : '');
    }
  }

  /** The status line for Settings. */
  statusText(now = this.now()) {
    if (!this.on) return this.store.settings.mirrorFolder ? 'Off.' : 'Choose a folder to start.';
    const where = this.display ?? this.folder;
    if (this.error) return `Stopped: ${this.error}. Murmuro tries again every ${MIRROR_RETRY_MS / 1000} seconds.`;
    if (this.progress) {
      return `Writing ${this.progress.done.toLocaleString('en-US')} of ${this.progress.total.toLocaleString('en-US')} chats to ${where}…`;
    }
    if (this.chats === null) return `Writing to ${where}…`;
    const count = `${this.chats.toLocaleString('en-US')} ${this.chats === 1 ? 'chat' : 'chats'} in ${where}`;
    return this.lastWrittenAt === null ? count : `${count}, last written ${timeAgo(now - this.lastWrittenAt)}`;
  }
}

/** "just now", "1 minute ago", "3 hours ago", "2 days ago". */
export function timeAgo(ms) {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 1) return 'just now';
  const [count, unit] = minutes < 60 ? [minutes, 'minute'] : minutes < 60 * 24 ? [Math.floor(minutes / 60), 'hour']
    : [Math.floor(minutes / (60 * 24)), 'day'];
  return `${count} ${unit}${count === 1 ? '' : 's'} ago`;
}
