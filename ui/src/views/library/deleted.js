// The Library's "Recently deleted" tab: the deleted chats the user can still
// restore or delete for good, and the redraw after a chat is deleted or
// restored.

import { UNTITLED_TITLE } from '../../model/capture_facts.js';
import { aiName } from '../../model/catalogue.js';
import { escapeHtml } from '../../model/markdown.js';
import { forgetChat, KEEP_DELETED_MS, recentlyDeleted, restoreChat } from '../../model/trash.js';
import { DAY_MS } from '../../model/values.js';
import { formatDate } from '../../frame/dom.js';
import { renderSidebar, scheduleMemoryRefresh } from '../../frame/shell.js';
import { libraryStore } from '../../frame/state.js';
import { toast } from '../../frame/toasts.js';
import {
  dotHtml, emptyHtml, rebuildFilters, rebuildList, rebuildReader, rebuildStatus, view,
} from './view.js';

// The deleted chats the user can still restore, newest first.
export function deletedListHtml() {
  const records = recentlyDeleted(libraryStore());
  const note = `<div class="lib-note muted">Deleted chats can be restored for ${KEEP_DELETED_MS / DAY_MS} days.</div>`;
  if (records.length === 0) return note + emptyHtml('No recently deleted chats.');
  return note + records.map((record) => {
    const conv = record.kept;
    return `<div class="lib-item deleted-item" data-deleted="${escapeHtml(record.id)}">`
      + `<div class="what"><div class="t" dir="auto">${escapeHtml(conv.title || UNTITLED_TITLE)}</div>`
      + `<div class="m">${dotHtml(conv.platform)} ${escapeHtml(aiName(conv.platform))} \u00b7 deleted ${escapeHtml(formatDate(record.deletedAt))}</div></div>`
      + '<button class="btn small" type="button" data-action="restore">Restore</button>'
      + '<button class="btn small danger" type="button" data-action="forget">Delete for good</button>'
      + '</div>';
  }).join('');
}

// Restore or "Delete for good" on a row of the deleted chats.
export function onDeletedClick(row, action) {
  const id = row.dataset.deleted;
  if (action === 'restore') {
    restoreChat(libraryStore(), id);
    toast('Restored: ' + (libraryStore().convs.get(id)?.title || UNTITLED_TITLE));
  } else if (action === 'forget') {
    forgetChat(libraryStore(), id);
  } else {
    return;
  }
  afterDeletion();
}

// Everything that counts chats is redrawn after a chat is deleted or restored.
export function afterDeletion() {
  // A restored chat is the memory's to learn from again.
  scheduleMemoryRefresh();
  if (!view.status?.isConnected) {
    renderSidebar();
    return;
  }
  rebuildStatus();
  renderSidebar();
  rebuildFilters();
  rebuildList();
  rebuildReader();
}
