// The Library's Code tab: the code blocks of the listed chats (each one
// once), filtered by language, with Copy on each and a click that opens the
// block in its chat.

import { UNTITLED_TITLE } from '../../model/capture_facts.js';
import { escapeHtml, extractCodeBlocks } from '../../model/markdown.js';
import { hasCode, isHeld } from '../../model/search_query.js';
import { copyToClipboard } from '../../frame/dom.js';
import { libraryStore, state } from '../../frame/state.js';
import { toast } from '../../frame/toasts.js';
import { emptyHtml, filterSelect, listGeneration, rebuildReader, view } from './view.js';

/** Code blocks the code list shows at most. */
export const MAX_CODE_ROWS = 300;
/** Characters of code each code row previews. */
export const CODE_PREVIEW_CHARS = 400;

// The code blocks the code list shows, by their position in it, for Copy and for finding a
// block in the reader.
export let shownBlocks = [];

// Chats listed in the code tab whose messages the host holds: those with code are read from it
// (the first MAX_CODE_ROWS of them) and the list is drawn again with their blocks.
export async function drawHeldCode(convs, generation) {
  const wanted = convs.filter((conv) => isHeld(conv) && hasCode(conv)).slice(0, MAX_CODE_ROWS);
  if (!wanted.length) return;
  let whole;
  try {
    whole = new Map((await libraryStore().wholeRecords(wanted)).map((conv) => [conv.id, conv]));
  } catch (error) {
    toast('Couldn\u2019t read the chats\u2019 code: ' + (error?.message ?? error));
    return;
  }
  if (generation !== listGeneration || state.libTab !== 'code' || !view.items) return;
  view.items.innerHTML = codeListHtml(convs.map((conv) => whole.get(conv.id) ?? conv));
}

export function codeListHtml(convs) {
  const blocks = [];
  const seen = new Set();
  const languages = new Set();
  // Blocks are gathered conversation by conversation only until the list is
  // full; a block that is the same code as one listed already is listed once.
  for (const conv of convs) {
    for (const block of extractCodeBlocks(conv)) {
      if (blocks.length === MAX_CODE_ROWS) break;
      languages.add(block.lang);
      if (state.libLang && block.lang !== state.libLang) continue;
      const same = block.code.trim();
      if (seen.has(same)) continue;
      seen.add(same);
      blocks.push(block);
    }
    if (blocks.length === MAX_CODE_ROWS) break;
  }
  drawLanguageFilter(languages);
  shownBlocks = blocks;
  if (blocks.length === 0) return emptyHtml(state.libLang ? 'No ' + state.libLang + ' code in these chats.' : 'No code in these chats yet.');
  return blocks.map((block, n) => `<div class="lib-item code-item" data-id="${escapeHtml(block.convId)}" data-code="${n}">`
    + `<div class="m"><span class="tag">${escapeHtml(block.lang || 'code')}</span> <span class="code-title" dir="auto">${escapeHtml(block.title || UNTITLED_TITLE)}</span>`
    + '<button class="btn small copy-code" type="button">Copy</button></div>'
    + `<pre dir="ltr">${escapeHtml(block.code.slice(0, CODE_PREVIEW_CHARS))}</pre>`
    + '</div>').join('');
}

// The Code tab's language filter: every language found in the listed chats.
function drawLanguageFilter(languages) {
  const holder = view.filters?.querySelector('.lib-lang-holder');
  if (!holder) return;
  const names = [...languages].filter(Boolean).sort();
  if (state.libLang && !names.includes(state.libLang)) names.unshift(state.libLang);
  const select = filterSelect('lib-lang', 'Language', 'libLang', [['', 'All languages'], ...names.map((name) => [name, name])]);
  holder.replaceChildren(select);
}

// Opens the chat of the code list's block `n`, scrolled to the block, which is marked.
export function showBlock(n) {
  const block = shownBlocks[n];
  if (!block) return;
  state.libSel = block.convId;
  // A chat read from the host is marked once its messages are drawn.
  blockToMark = block;
  rebuildReader();
  markBlock(block);
}

// The block the reader is to mark once its chat's messages are drawn.
export let blockToMark = null;

export function markBlock(block) {
  const message = view.reader?.querySelectorAll('.reader-messages .msg')[block.msgIndex];
  const pre = [...(message?.querySelectorAll('pre') ?? [])].find((el) => el.querySelector('code')?.textContent.trimEnd() === block.code);
  if (!pre) return;
  blockToMark = null;
  for (const old of view.reader.querySelectorAll('pre.found')) old.classList.remove('found');
  pre.classList.add('found');
  pre.scrollIntoView({ block: 'center' });
}

export async function copyCode(text) {
  toast((await copyToClipboard(text)) ? 'Copied the code' : 'Couldn\u2019t copy');
}
