// Recently deleted chats. Deleting a chat stores its Deleted-chat record (so
// a capture never saves it again) with the chat itself kept inside for a
// while, so it can be restored; "Delete for good", or the end of that while,
// leaves only the bare record.

import { isDeletedChat, isHeld } from './store.js';
import { DAY_MS } from './values.js';

/** How long a deleted chat can be restored. */
export const KEEP_DELETED_MS = 30 * DAY_MS;

/** The Deleted-chat record of `conv`, deleted at `now`, keeping the chat for restoring. */
export function deletedRecord(conv, now = Date.now()) {
  // The record keeps the chat whole; one held without its messages would keep them nowhere.
  if (isHeld(conv)) throw new Error(`the messages of chat ${conv.id} are not in memory`);
  const { id, platform, remoteId } = conv;
  return { id, platform, remoteId, title: '', messages: [], ignored: true, deletedAt: now, kept: { ...conv } };
}

/** True for a Deleted-chat record that still holds its chat. */
export function isRestorable(record) {
  return isDeletedChat(record) && record.kept !== null && typeof record.kept === 'object';
}

/** The bare Deleted-chat record: the chat gone for good, only its marker kept. */
export function forgottenRecord(record) {
  const { kept: _kept, deletedAt: _at, ...bare } = record;
  return bare;
}

/**
 * The recently deleted chats of a store, newest first; those kept longer
 * than `KEEP_DELETED_MS` are deleted for good on the way.
 */
export function recentlyDeleted(store, now = Date.now()) {
  const list = [];
  for (const record of store.convs.values()) {
    if (!isRestorable(record)) continue;
    if (!(now - Number(record.deletedAt) < KEEP_DELETED_MS)) {
      store.put('conv', record.id, forgottenRecord(record));
      continue;
    }
    list.push(record);
  }
  return list.sort((a, b) => b.deletedAt - a.deletedAt);
}

/** Puts a recently deleted chat back as it was; false when it holds no chat any more. */
export function restoreChat(store, id) {
  const record = store.convs.get(id);
  if (!isRestorable(record)) return false;
  store.put('conv', id, { ...record.kept, id });
  return true;
}

/** Deletes a recently deleted chat for good. */
export function forgetChat(store, id) {
  const record = store.convs.get(id);
  if (isRestorable(record)) store.put('conv', id, forgottenRecord(record));
}
