// The Library's reader: the selected chat with the query's words marked, a
// Copy button on each code block, and the chat's actions.

import { UNTITLED_TITLE } from '../../model/capture_facts.js';
import { aiName } from '../../model/catalogue.js';
import { conversationToMarkdown, escapeHtml, markdownToHtml } from '../../model/markdown.js';
import { isDeletedChat } from '../../model/store.js';
import { saveFileAs } from '../../host/commands.js';
import { aiDot, buildElement, copyToClipboard, formatDate } from '../../frame/dom.js';
import { openAi } from '../../frame/shell.js';
import { libraryStore, state } from '../../frame/state.js';
import { toast } from '../../frame/toasts.js';
import { copyCode } from './code_list.js';
import {
  deleteConversation, editTags, moveToFolder, renameChat, toggleMemory, togglePin,
} from './edits.js';
import { LATE_ROWS_MS, matchedForms, query, view } from './view.js';
import { readerMessages, wholeChat } from './whole_chat.js';

const MEMORY_TOOLTIP = 'Memory won\u2019t learn from this chat';

// The carry-on dialog, once that feature is wired in (`setCarryOn`).
let carryOn = null;

/** Gives the reader its "Carry on in another AI" button, which calls `open(conv)`. */
export function setCarryOn(open) {
  carryOn = typeof open === 'function' ? open : null;
}

let readerTimer = null;

// Redraws the open chat once the typing pauses (a key's redraw, see queryChanged); a newer key
// or any redraw of the reader drops it.
export function rebuildReaderLater() {
  clearTimeout(readerTimer);
  readerTimer = state.libSel === null ? null : setTimeout(() => {
    readerTimer = null;
    rebuildReader({ keepScroll: true });
  }, LATE_ROWS_MS);
}

/** The words the reader marks: those of the query without a colon, with double quotes removed. */
export function highlightWords(q) {
  if (!q) return [];
  return q.split(/\s+/).filter((w) => w && !w.includes(':')).map((w) => w.replace(/"/g, '')).filter(Boolean);
}

function button(label, onclick, attrs = {}) {
  return buildElement('button', { class: 'btn small', type: 'button', onclick, ...attrs }, [label]);
}

/**
 * Rebuilds the reader. It starts at the top for a newly shown chat; with
 * `keepScroll`, or when the same chat is shown again, its place is kept.
 */
export function rebuildReader({ keepScroll = false } = {}) {
  // A redraw asked for after a key is this one.
  clearTimeout(readerTimer);
  readerTimer = null;
  const reader = view.reader;
  if (!reader) return;
  const store = libraryStore();
  const id = state.libSel;
  const conv = id === null || id === undefined ? undefined : store.convs.get(id);
  // Reading the scroll position lays the page out; only a kept place needs it.
  const keep = keepScroll || reader.dataset.shows === String(id);
  const scroll = keep ? reader.scrollTop : 0;
  if (!conv || isDeletedChat(conv)) {
    delete reader.dataset.shows;
    reader.replaceChildren(buildElement('div', { class: 'empty' }, [store.convs.size > 0 ? 'Pick a chat to read it.' : '']));
    return;
  }
  const name = aiName(conv.platform);
  const q = query();
  const words = q ? [...highlightWords(q), ...matchedForms(q)] : [];
  const tags = Array.isArray(conv.tags) ? conv.tags.filter((t) => typeof t === 'string' && t) : [];
  const meta = [
    formatDate(conv.createdAt || conv.capturedAt), conv.model,
    typeof conv.folderId === 'string' && conv.folderId ? 'Folder: ' + conv.folderId : '',
    tags.length ? 'Tags: ' + tags.join(', ') : '',
  ].filter(Boolean);
  // A chat whose messages the host holds is drawn without them first, then again once read.
  const messages = readerMessages(conv);
  let body = messages === null ? '<div class="empty">Loading the chat\u2026</div>' : '';
  for (const message of messages ?? []) {
    const user = message?.role === 'user';
    body += `<div class="msg ${user ? 'user' : 'ai'}"><div class="who">${escapeHtml(user ? 'You' : name)}</div>`
      + `<div class="body" dir="auto">${markdownToHtml(message?.text ?? '', words)}</div></div>`;
  }
  reader.replaceChildren(
    buildElement('h1', { class: 'reader-title', dir: 'auto' }, [conv.title || UNTITLED_TITLE]),
    buildElement('div', { class: 'reader-meta' }, [aiDot(conv.platform), name, ...meta.map((part) => ' \u00b7 ' + part)]),
    buildElement('div', { class: 'reader-actions row' }, readerButtons(conv)),
    buildElement('div', { class: 'reader-messages', html: body }),
  );
  // Every code block gets a Copy button of its own.
  for (const pre of reader.querySelectorAll('.reader-messages pre')) {
    const code = pre.querySelector('code')?.textContent ?? pre.textContent;
    pre.prepend(buildElement('button', { class: 'btn small copy-code', type: 'button', onclick: () => copyCode(code) }, ['Copy']));
  }
  reader.dataset.shows = conv.id;
  reader.scrollTop = scroll;
}

function readerButtons(conv) {
  const name = aiName(conv.platform);
  const left = conv.excludeFromMemory === true;
  return [
    conv.url ? button('Open in ' + name, () => openAi(conv.platform, conv.url)) : null,
    carryOn ? button('Carry on in another AI', async () => {
      const whole = await wholeChat(conv);
      if (whole) carryOn(whole);
    }) : null,
    button('Copy', () => copyConversation(conv)),
    button('Save as file', () => saveConversation(conv)),
    button(conv.pinned === true ? 'Unpin' : 'Pin', () => togglePin(conv.id)),
    button('Rename', () => renameChat(conv.id)),
    button('Tags', () => editTags(conv.id)),
    button('Folder', () => moveToFolder(conv.id)),
    button(left ? 'Let memory use it' : 'Leave out of memory', () => toggleMemory(conv.id), { title: MEMORY_TOOLTIP }),
    buildElement('button', { class: 'btn small danger', type: 'button', onclick: () => deleteConversation(conv.id) }, ['Delete']),
  ];
}

async function copyConversation(conv) {
  const whole = await wholeChat(conv);
  if (!whole) return;
  const ok = await copyToClipboard(conversationToMarkdown(whole));
  toast(ok ? 'Copied as Markdown' : "Couldn't copy");
}

async function saveConversation(conv) {
  const whole = await wholeChat(conv);
  if (!whole) return;
  // The desktop's save dialog starts in Downloads with the title as a safe file name; it asks
  // before replacing a file.
  const path = await saveFileAs(`${conv.title || 'chat'}.md`, conversationToMarkdown(whole));
  if (typeof path === 'string') toast('Saved to', false, { path });
}
