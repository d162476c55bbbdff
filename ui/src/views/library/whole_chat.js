// The reader's chat read whole from the host, for a chat whose messages the
// host holds: drawn once read, and whole for Copy, Save, Carry on and Delete.

import { isHeld } from '../../model/search_query.js';
import { libraryStore, state } from '../../frame/state.js';
import { toast } from '../../frame/toasts.js';
import { blockToMark, markBlock } from './code_list.js';
import { rebuildReader } from './view.js';

// The chat the reader shows, read whole from the host: { record, whole }, for the record as stored.
let readerChat = null;

// The messages the reader shows of `conv`, or null while they are read from the host (the reader
// is drawn again once they are).
export function readerMessages(conv) {
  if (!isHeld(conv)) return Array.isArray(conv.messages) ? conv.messages : [];
  if (readerChat?.record === conv) return readerChat.whole?.messages ?? [];
  readerChat = { record: conv, whole: null };
  const asked = readerChat;
  libraryStore().whole(conv.id).then((whole) => {
    if (readerChat !== asked) return;
    asked.whole = whole ?? { messages: [] };
    if (state.libSel !== conv.id) return;
    rebuildReader({ keepScroll: true });
    if (blockToMark?.convId === conv.id) markBlock(blockToMark);
  }, (error) => {
    if (readerChat === asked) readerChat = null;
    toast('Couldn\u2019t read this chat: ' + (error?.message ?? error));
  });
  return null;
}

// `conv` whole, messages included (read from the host for a chat it holds); null, with a toast,
// when they cannot be read.
export async function wholeChat(conv) {
  if (!isHeld(conv)) return conv;
  if (readerChat?.record === conv && readerChat.whole) return readerChat.whole;
  try {
    return (await libraryStore().whole(conv.id)) ?? null;
  } catch (error) {
    toast('Couldn\u2019t read this chat: ' + (error?.message ?? error));
    return null;
  }
}
