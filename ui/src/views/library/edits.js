// What the reader's buttons change in a chat: its title, tags, folder, pin
// and memory switch, and deleting it (with Undo).

import { UNTITLED_TITLE } from '../../model/capture_facts.js';
import { aiName } from '../../model/catalogue.js';
import { isHeld } from '../../model/search_query.js';
import { isDeletedChat } from '../../model/store.js';
import { deletedRecord, restoreChat } from '../../model/trash.js';
import { dialogActions, openModal } from '../../frame/dialogs.js';
import { buildElement } from '../../frame/dom.js';
import { libraryStore, memory, state } from '../../frame/state.js';
import { toast } from '../../frame/toasts.js';
import { afterDeletion } from './deleted.js';
import { rebuildList, rebuildReader } from './view.js';
import { wholeChat } from './whole_chat.js';

/**
 * A small dialog with one field: `label`, starting at `value`, with
 * `choices` offered as the user types; `save(text)` gets the trimmed text.
 */
function askText({ heading, label, value, choices = [], save }) {
  openModal((dialog, close) => {
    const listId = 'field-choices';
    const field = buildElement('input', {
      class: 'field', id: 'edit-field', dir: 'auto', autocomplete: 'off', list: choices.length ? listId : null,
    });
    field.value = value;
    const submit = (event) => {
      event.preventDefault();
      close();
      save(field.value.trim());
    };
    dialog.classList.add('edit-dialog');
    dialog.append(buildElement('form', { onsubmit: submit }, [
      buildElement('h2', {}, [heading]),
      buildElement('label', { for: 'edit-field' }, [label]),
      field,
      choices.length ? buildElement('datalist', { id: listId }, choices.map((c) => buildElement('option', { value: c }))) : null,
      dialogActions(close, buildElement('button', { class: 'btn primary', type: 'submit' }, ['Save'])),
    ]));
    queueMicrotask(() => field.select());
  });
}

// A change made from the reader: the list and the reader show it at once.
function changeChat(id, fields) {
  if (!libraryStore().convs.get(id)) return;
  libraryStore().updateConv(id, fields);
  rebuildList();
  rebuildReader({ keepScroll: true });
}

export function renameChat(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  askText({
    heading: 'Rename this chat',
    label: 'Title',
    value: conv.title || '',
    // An empty title gives the chat back the site's own.
    save: (title) => changeChat(id, title ? { title, userTitle: title } : { userTitle: null }),
  });
}

export function editTags(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  const known = new Set();
  for (const c of libraryStore().visibleConvs()) for (const t of Array.isArray(c.tags) ? c.tags : []) known.add(t);
  askText({
    heading: 'Tags',
    label: 'Tags, separated by commas (search them with tag:name)',
    value: (Array.isArray(conv.tags) ? conv.tags : []).join(', '),
    choices: [...known].sort(),
    save: (text) => changeChat(id, { tags: [...new Set(text.split(',').map((t) => t.trim().replace(/\s+/g, '-')).filter(Boolean))] }),
  });
}

export function moveToFolder(id) {
  const store = libraryStore();
  const conv = store.convs.get(id);
  if (!conv) return;
  const known = new Set([...store.folders.keys()]);
  for (const c of store.visibleConvs()) if (typeof c.folderId === 'string' && c.folderId) known.add(c.folderId);
  askText({
    heading: 'Move to a folder',
    label: 'Folder (search it with folder:name; empty takes it out of its folder)',
    value: typeof conv.folderId === 'string' ? conv.folderId : '',
    choices: [...known].sort(),
    save: (text) => {
      // Folder names are searched as one word in lower case.
      const folder = text.toLowerCase().replace(/\s+/g, '-');
      if (folder && !store.folders.has(folder)) store.put('folder', folder, { id: folder, name: text });
      changeChat(id, { folderId: folder || null });
    },
  });
}

export function togglePin(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  libraryStore().updateConv(id, { pinned: conv.pinned !== true });
  rebuildList();
  rebuildReader();
}

export function toggleMemory(id) {
  const conv = libraryStore().convs.get(id);
  if (!conv) return;
  const leaveOut = conv.excludeFromMemory !== true;
  libraryStore().updateConv(id, { excludeFromMemory: leaveOut });
  if (leaveOut) pruneMemory(id);
  rebuildReader();
}

function pruneMemory(id) {
  try {
    memory()?.pruneForChat?.(id);
  } catch (error) {
    console.error('memory prune failed:', error);
  }
}

/**
 * Deletes a chat at once, with "Undo" in a toast; it stays under "Recently
 * deleted" in the Library for a while. Murmuro does not save it again.
 */
export async function deleteConversation(id) {
  const store = libraryStore();
  let conv = store.convs.get(id);
  if (!conv || isDeletedChat(conv)) return;
  // The deleted record keeps the chat whole, for Undo and Recently deleted.
  if (isHeld(conv)) {
    conv = await wholeChat(conv);
    if (!conv || store.convs.get(id) === undefined || isDeletedChat(store.convs.get(id))) return;
  }
  store.put('conv', id, deletedRecord(conv));
  pruneMemory(id);
  state.libSel = null;
  afterDeletion();
  toast('Deleted \u201c' + (conv.title || UNTITLED_TITLE) + '\u201d. It stays on ' + aiName(conv.platform) + ' itself.', false, {
    action: {
      label: 'Undo',
      run: () => {
        if (!restoreChat(store, id)) return;
        if (state.libSel === null) state.libSel = id;
        afterDeletion();
      },
    },
  });
}
