// The chat view: the top bar of the current AI over the stage on which the
// host shows that AI's own site.

import { HOME_PAGES, NEW_CHAT_PAGES, aiName } from '../model/catalogue.js';
import { aiUrl, loadAi, openExternal, runInAi } from '../host/commands.js';
import { dialogActions, openModal } from '../frame/dialogs.js';
import { aiDot, buildElement, copyToClipboard } from '../frame/dom.js';
import { icon } from '../frame/icons.js';
import { zoomIndicator } from '../frame/zoom.js';
import { googleBlockedBanner, googleGate, showsGoogleGate } from '../frame/google_gate.js';
import { showView } from '../frame/shell.js';
import { captureHub, libraryStore, memory, state } from '../frame/state.js';
import { canRetrySave, retryButton, topStatusText } from '../frame/status.js';
import { toast } from '../frame/toasts.js';
import { unreachableCard } from '../frame/unreachable.js';

export const SAVE_NOW_TIMEOUT_MS = 15000;
const WEB_ADDRESS = /^https?:/i;

/** Draws the chat view of `state.ai` into the main area. */
export function renderChatView(parent) {
  const key = state.ai;
  const stage = buildElement('div', { id: 'stage' }, [
    showsGoogleGate(key)
      ? googleGate(key)
      : unreachableCard(key)
        ?? buildElement('div', { class: 'stage-note loading' }, ['Loading ' + aiName(key) + '\u2026']),
  ]);
  parent.append(buildElement('div', { class: 'view chat-view' }, [
    chatTopBar(key),
    googleBlockedBanner(key),
    stage,
  ]));
}

function runInView(key, js) {
  runInAi(key, js);
}

function iconButton(name, title, onclick) {
  return buildElement('button', { class: 'btn icon', type: 'button', title, 'aria-label': title, onclick }, [icon(name)]);
}

// A bar button with an icon and its words; where the bar is narrow the words
// give way and the button keeps its name for assistive technology.
function labelledButton(name, label, title, onclick) {
  return buildElement('button', { class: 'btn labelled', type: 'button', title: title ?? label, 'aria-label': label, onclick }, [
    icon(name),
    buildElement('span', { class: 'btn-label' }, [label]),
  ]);
}

/** The chat view's top bar for one AI. */
export function chatTopBar(key) {
  return buildElement('div', { class: 'topbar' }, [
    state.fullSizeOf === key ? labelledButton('grid', 'Back to all answers', null, () => showView('ask')) : null,
    buildElement('span', { class: 'title' }, [aiDot(key), aiName(key)]),
    iconButton('back', 'Back', () => runInView(key, 'history.back()')),
    iconButton('forward', 'Forward', () => runInView(key, 'history.forward()')),
    iconButton('reload', 'Reload', () => runInView(key, 'location.reload()')),
    labelledButton('compose', 'New chat', null, () => newChat(key)),
    zoomIndicator(key),
    buildElement('span', { class: 'status', id: 'top-status', dir: 'auto', title: topStatusText(key) }, [topStatusText(key)]),
    canRetrySave(key) ? retryButton() : null,
    buildElement('span', { class: 'spacer' }),
    labelledButton('memory', 'Memory', 'Put your memory into this chat\u2019s box', () => offerMemoryInsert(key)),
    labelledButton('save', 'Save now', 'Save this chat now', () => saveNow(key)),
    labelledButton('external', 'Open in browser', 'Open this page in your web browser', () => openInBrowser(key)),
  ]);
}

function newChat(key) {
  const url = NEW_CHAT_PAGES[key]?.newChat ?? HOME_PAGES[key];
  loadAi(key, url);
}

async function saveNow(key) {
  const answer = await captureHub().dispatch(key, { type: 'capture-now' }, SAVE_NOW_TIMEOUT_MS);
  toast(answer !== null && answer !== undefined ? 'Checked this chat' : 'Nothing to save on this page');
}

async function openInBrowser(key) {
  const home = HOME_PAGES[key];
  const current = await aiUrl(key);
  const address = typeof current === 'string' && current ? current : home;
  const url = WEB_ADDRESS.test(address) ? address : home;
  openExternal(url);
}

/** Offers to put the memory preamble into the AI's chat box, after showing it. */
export async function offerMemoryInsert(key) {
  const settings = libraryStore().settings;
  if (settings.memoryOn !== true) {
    toast('Memory is off. Switch it on in Memory.');
    return;
  }
  if (settings.memorySeen !== true) {
    toast('Have a look at your memory first. Nothing is sent until you have.');
    showView('memory');
    return;
  }
  const mem = memory();
  const name = aiName(key);
  const preamble = mem?.preambleFor(key)?.text ?? '';
  if (!preamble) {
    const items = mem?.items() ?? [];
    toast(items.length ? 'Memory is switched off for ' + name + '.' : 'Your memory is empty so far.');
    return;
  }
  openModal((dialog, close) => {
    dialog.append(
      buildElement('h2', {}, ['Put your memory into ' + name]),
      buildElement('p', { class: 'muted' }, ['This exact text goes into the chat box. Nothing is sent until you press send on the site.']),
      buildElement('div', { class: 'preview', dir: 'auto' }, [preamble]),
      dialogActions(close, buildElement('button', {
        class: 'btn primary',
        type: 'button',
        onclick: () => {
          close();
          insertPreamble(key, preamble);
        },
      }, ['Put it in the chat box']), 'actions'),
    );
  });
}

async function insertPreamble(key, preamble) {
  const answer = await captureHub().dispatch(key, { type: 'insert-prompt', text: preamble + '\n\n' });
  if (answer?.ok === true) return;
  await copyToClipboard(preamble);
  toast("Couldn't reach the chat box. It's on the clipboard to paste.", true);
}
