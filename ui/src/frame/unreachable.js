// The app's own card for an AI site that cannot be reached (no network, a
// refused or failed connection, a certificate that cannot be trusted, no
// answer). The program stops such a load instead of showing the engine's
// error page and names it with `ai-unreachable`; the AI's view stays hidden
// while the card stands in for it, until a load of the site succeeds.

import { HOME_PAGES, aiName } from '../model/catalogue.js';
import { loadAi, openExternal } from '../host/commands.js';
import { buildElement } from './dom.js';
import { render } from './shell.js';
import { state } from './state.js';

const WEB_ADDRESS = /^https?:\/\//i;

function onScreen(key) {
  return (state.view === 'chat' && state.ai === key) || state.view === 'ask';
}

/** The `ai-unreachable` listener: { key, url, reason }. */
export function onAiUnreachable(payload) {
  const key = typeof payload?.key === 'string' ? payload.key : '';
  if (!key) return;
  const url = typeof payload.url === 'string' && WEB_ADDRESS.test(payload.url) ? payload.url : '';
  state.unreachable[key] = { reason: String(payload.reason ?? ''), url };
  if (onScreen(key)) render();
}

/** The `ai-loaded` listener: a site that loaded is reachable again. */
export function onAiLoaded(payload) {
  const key = typeof payload?.key === 'string' ? payload.key : '';
  if (!key || !state.unreachable[key]) return;
  delete state.unreachable[key];
  if (onScreen(key)) render();
}

function tryAgain(key) {
  const url = state.unreachable[key]?.url || HOME_PAGES[key];
  delete state.unreachable[key];
  loadAi(key, url);
  render();
}

function openInBrowser(key) {
  const url = state.unreachable[key]?.url || HOME_PAGES[key];
  openExternal(url);
}

/** The card shown on the stage in place of an unreachable AI's view, or null. */
export function unreachableCard(key) {
  const failure = state.unreachable[key];
  if (!failure) return null;
  const name = aiName(key);
  return buildElement('div', { class: 'stage-note unreachable', role: 'alert' }, [
    buildElement('h2', {}, ['Can\u2019t reach ' + name]),
    buildElement('p', { class: 'muted' }, [failure.reason || 'The page could not be loaded.']),
    buildElement('div', { class: 'row center' }, [
      buildElement('button', { class: 'btn primary', type: 'button', onclick: () => tryAgain(key) }, ['Try again']),
      buildElement('button', { class: 'btn', type: 'button', onclick: () => openInBrowser(key) }, ['Open in browser']),
    ]),
  ]);
}
