// Where the AI views go. The host draws each AI view above the page, so the
// page cannot draw over one: after every layout change it sends the whole
// wanted set of rectangles with `ai_place`, and while a dialog is open it
// sends none. Also the page's side of a Google sign-in refused inside an AI
// view: a banner for every service, and a gate in place of the view for a
// service that can only sign in with Google.

import { GOOGLE_ONLY_AIS, HOME_PAGES, aiName } from './catalogue.js';
import { hasShell, invoke } from './host.js';
import { buildElement, render, ui } from './shell.js';

export const PLACEMENT_DELAY_MS = 16;
/** A measured box this wide (or, for Ask cells, this high) or less is not placed. */
const MIN_PLACED_PX = 10;

let placementTimer = null;

/** Runs `placeAiViews` 16 ms from now, replacing any run already waiting. */
export function schedulePlacement() {
  clearTimeout(placementTimer);
  placementTimer = setTimeout(() => {
    placementTimer = null;
    placeAiViews();
  }, PLACEMENT_DELAY_MS);
}

function isGated(key) {
  return GOOGLE_ONLY_AIS.has(key) && ui.googleBlocked[key] === 'gate';
}

function placementOf(key, el) {
  const box = el.getBoundingClientRect();
  return { key, x: box.x, y: box.y, w: box.width, h: box.height };
}

/** The AI view rectangles wanted right now, in the page's CSS pixels. */
export function computePlacements() {
  if (ui.modalOpen) return [];
  if (ui.view === 'chat') {
    if (isGated(ui.ai)) return [];
    const stage = document.getElementById('stage');
    if (!stage) return [];
    const placement = placementOf(ui.ai, stage);
    // The stage's height is not tested: the view keeps its place while the
    // window is briefly squeezed, and the host raises it to its minimum.
    return placement.w > MIN_PLACED_PX ? [placement] : [];
  }
  if (ui.view === 'ask') {
    return [...document.querySelectorAll('.cell-body[data-key]')]
      .map((cell) => placementOf(cell.getAttribute('data-key'), cell))
      .filter((p) => p.w > MIN_PLACED_PX && p.h > MIN_PLACED_PX);
  }
  return [];
}

/**
 * Sends the wanted placements to the host; settles once it has answered. A
 * failure is only logged: the next run sends the whole list again.
 */
export async function placeAiViews() {
  if (!hasShell) return;
  try {
    await invoke('ai_place', { placements: computePlacements() });
  } catch (error) {
    console.error('ai_place failed:', error);
  }
}

/** The `google-blocked` listener: the payload is the AI identifier. */
export function onGoogleBlocked(key) {
  if (typeof key !== 'string' || !key) return;
  ui.googleBlocked[key] = GOOGLE_ONLY_AIS.has(key) ? 'gate' : true;
  if (ui.view === 'chat' && ui.ai === key) render();
}

function openHome(key) {
  invoke('open_external', { url: HOME_PAGES[key] }).catch((error) => console.error('open_external failed:', error));
}

function tryAgain(key) {
  delete ui.googleBlocked[key];
  invoke('ai_load', { key }).catch((error) => console.error('ai_load failed:', error));
  render();
}

/** The banner shown above an AI's stage after a refused Google sign-in, or null. */
export function googleBlockedBanner(key) {
  if (!ui.googleBlocked[key]) return null;
  const name = aiName(key);
  return buildElement('div', { class: 'banner', role: 'status' }, [
    buildElement('span', { class: 'banner-text' }, [
      'Google turned away the sign-in inside Murmuro. Try the site\u2019s email sign-in instead, or open '
        + name + ' in your browser.',
    ]),
    buildElement('span', { class: 'spacer' }),
    buildElement('button', { class: 'btn small', type: 'button', onclick: () => openHome(key) }, ['Open in browser']),
    buildElement('button', { class: 'btn small', type: 'button', onclick: () => tryAgain(key) }, ['Try again']),
  ]);
}

/** True when the AI's stage shows the Google sign-in gate instead of its view. */
export function showsGoogleGate(key) {
  return isGated(key);
}

/** The gate that stands in for a Google-only AI's view after a refused sign-in. */
export function googleGate(key) {
  const name = aiName(key);
  return buildElement('div', { class: 'stage-note gate' }, [
    buildElement('p', {}, [name + ' only signs in with a Google account, and Google refused the sign-in inside Murmuro.']),
    buildElement('div', { class: 'row center' }, [
      buildElement('button', { class: 'btn primary', type: 'button', onclick: () => openHome(key) }, [
        'Open ' + name + ' in your browser',
      ]),
      buildElement('button', { class: 'btn', type: 'button', onclick: () => tryAgain(key) }, ['Try inside Murmuro again']),
    ]),
  ]);
}
