// The order of the Library's list (pinned chats first, then by date) and
// the date groups its rows stand under.

import { lastActivity } from '../../model/search_query.js';
import { state } from '../../frame/state.js';

// The date the list is ordered and grouped by: last activity, or when the chat was made.
export function listDate(conv) {
  return state.libSort === 'created' ? Number(conv.createdAt || conv.capturedAt) || 0 : lastActivity(conv);
}

export function newestFirst(a, b) {
  const pins = (b.pinned === true) - (a.pinned === true);
  return pins || listDate(b) - listDate(a);
}

// The same order as one number, larger first: a pin outweighs any date.
const PINNED_KEY = 2 ** 52;

export function listKey(conv) {
  return (conv.pinned === true ? PINNED_KEY : 0) + listDate(conv);
}

let monthFormat = null;

/**
 * The heading of the date group a time falls in, seen from `now`: "Today",
 * "Yesterday", "This week" (the last seven days), else the month ("March
 * 2025"); "" for no time.
 */
export function dateGroup(ms, now = Date.now()) {
  if (!ms) return '';
  const today = new Date(now);
  today.setHours(0, 0, 0, 0);
  const start = today.getTime();
  if (ms >= start) return 'Today';
  const yesterday = new Date(start);
  yesterday.setDate(yesterday.getDate() - 1);
  if (ms >= yesterday.getTime()) return 'Yesterday';
  const week = new Date(start);
  week.setDate(week.getDate() - 6);
  if (ms >= week.getTime()) return 'This week';
  monthFormat ??= new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });
  return monthFormat.format(new Date(ms));
}
