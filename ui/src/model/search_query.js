// Search queries and the searchable text of a chat: a query is parsed into
// words, quoted phrases and filters (in:, tag:, folder:, is:pinned), and a
// chat's messages are read the same way by the index and the snippets.

import { foldText, tokenize } from './text.js';
import { DAY_MS } from './values.js';

const FILTER_PATTERN = /\b(in|tag|folder|is|before|after):("[^"]*"|\S+)/gi;
export const FILTER_STRIP_PATTERN = /\b(?:in|tag|folder|is|before|after):\S*/gi;

/**
 * The start of a day written as year-month-day ("2025-03-01", or "2025-03"
 * for the month's first day), in local time; null for anything else.
 */
export function dayStart(text) {
  const m = /^(\d{4})-(\d{1,2})(?:-(\d{1,2}))?$/.exec(text);
  if (!m) return null;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, m[3] ? Number(m[3]) : 1);
  return Number.isNaN(date.getTime()) || date.getMonth() !== Number(m[2]) - 1 ? null : date.getTime();
}
const PHRASE_PATTERN = /"([^"]+)"/g;
export const WHITE_SPACE_RUN = /\s+/g;

/**
 * Parses a query into `terms` (tokens), `phrases` (folded quoted stretches)
 * and `filters` (`platform`, `tag`, `folder` lists and `pinned`).
 */
export function parseQuery(query) {
  const filters = { platform: [], tag: [], folder: [], pinned: false, before: null, after: null };
  let rest = String(query ?? '').replace(FILTER_PATTERN, (_, key, raw) => {
    const value = raw.replace(/^"/, '').replace(/"$/, '').toLowerCase();
    switch (key.toLowerCase()) {
      case 'in': filters.platform.push(value); break;
      case 'tag': filters.tag.push(value); break;
      case 'folder': filters.folder.push(value); break;
      // before:DAY is up to that day's start; after:DAY from the end of that day on. A value that
      // is no day is dropped.
      case 'before': filters.before = dayStart(value) ?? filters.before; break;
      case 'after': {
        const day = dayStart(value);
        if (day !== null) filters.after = day + (/-\d{1,2}-\d{1,2}$/.test(value) ? DAY_MS : 0);
        break;
      }
      default: if (value === 'pinned') filters.pinned = true;
    }
    return ' ';
  });
  const phrases = [];
  rest = rest.replace(PHRASE_PATTERN, (_, inside) => {
    phrases.push(foldText(inside).trim());
    return ' ' + inside + ' ';
  });
  return { terms: tokenize(rest), phrases, filters };
}

/** Whether a conversation passes the parsed query's filters. */
export function passesFilters(conv, filters) {
  if (filters.platform.length && !filters.platform.includes(conv.platform)) return false;
  if (filters.pinned && conv.pinned !== true) return false;
  if (filters.tag.length) {
    const tags = Array.isArray(conv.tags) ? conv.tags.map((t) => String(t).toLowerCase()) : [];
    if (!filters.tag.every((t) => tags.includes(t))) return false;
  }
  // Filter values are lower-cased when parsed, so folder ids compare without case.
  if (filters.folder.length && !filters.folder.includes(String(conv.folderId ?? '').toLowerCase())) return false;
  const at = lastActivity(conv);
  if (filters.before !== null && filters.before !== undefined && !(at < filters.before)) return false;
  if (filters.after !== null && filters.after !== undefined && !(at >= filters.after)) return false;
  return true;
}

/** When a chat last changed: its `updatedAt`, else when it was first kept or made. */
export function lastActivity(conv) {
  return Number(conv.updatedAt || conv.capturedAt || conv.createdAt) || 0;
}

export function messageText(m) {
  return m && typeof m.text === 'string' ? m.text : '';
}

export function messagesOf(conv) {
  return Array.isArray(conv?.messages) ? conv.messages : [];
}

/**
 * True for a chat the page holds without its messages: the host keeps them
 * (`heldMessages` is their count) and answers them by id when they are needed.
 */
export function isHeld(conv) {
  return !!conv && !Array.isArray(conv.messages) && Number.isInteger(conv.heldMessages);
}

/** How many messages a chat has, whether the page holds them or the host does. */
export function messageCount(conv) {
  if (Array.isArray(conv?.messages)) return conv.messages.length;
  if (Number.isInteger(conv?.heldMessages)) return conv.heldMessages;
  return Number(conv?.messageCount) || 0;
}

/** How much of each message of a held chat the index keeps for snippets and the list's rows. */
export const BRIEF_CHARS = 120;
const BRIEF_END = '\u0000';
const BRIEF_ROLES = { user: 'u', assistant: 'a' };
const BRIEF_ROLE_OF = { u: 'user', a: 'assistant', o: '' };

// What the index kept of held chats, by record: each message's role and the start of its text
// as one string, and whether a message holds a code fence. Kept by record so a record's later
// copies take it over (see SearchIndex.add).
const briefs = new WeakMap();
const CODE_FENCE = /^\s*(```|~~~)/m;

/**
 * The brief of `messages`: each one's role and its first BRIEF_CHARS characters as one string,
 * and whether any holds code.
 */
export function makeBrief(messages) {
  const parts = [];
  let code = false;
  for (const m of messages) {
    const whole = messageText(m);
    parts.push(BRIEF_ROLES[m?.role] ?? 'o', whole.slice(0, BRIEF_CHARS), BRIEF_END);
    code ||= CODE_FENCE.test(whole);
  }
  // Joined into a string of its own: a slice, or a string built by +=, keeps the messages'
  // whole texts alive, which is the memory the brief is there to save.
  return { text: parts.join(''), code };
}

export function setBrief(conv, brief) {
  if (brief) briefs.set(conv, brief);
}

export function briefOf(conv) {
  return briefs.get(conv);
}

/** Whether a chat may hold code: its own messages are looked at; a held chat's brief says. */
export function hasCode(conv) {
  if (Array.isArray(conv?.messages)) return conv.messages.some((m) => CODE_FENCE.test(messageText(m)));
  return briefs.get(conv)?.code === true;
}

/**
 * The messages to show of a chat in lists and snippets: its own, or for a held chat the start of
 * each as the index kept it ({role, text}); never for export or reading, which ask the host.
 */
export function shownMessages(conv) {
  if (Array.isArray(conv?.messages)) return conv.messages;
  const brief = briefs.get(conv)?.text;
  if (!brief) return [];
  const out = [];
  for (let at = 0; at < brief.length;) {
    const end = brief.indexOf(BRIEF_END, at);
    out.push({ role: BRIEF_ROLE_OF[brief[at]] ?? '', text: brief.slice(at + 1, end) });
    at = end + 1;
  }
  return out;
}

export function joinedMessageText(conv) {
  return messagesOf(conv).map(messageText).join('\n');
}

