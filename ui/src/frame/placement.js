// Where the AI views go. The host draws each AI view above the page, so the
// page cannot draw over one: after every layout change it sends the whole
// wanted set of rectangles with `ai_place`, and while a dialog is open it
// sends none.

import { GOOGLE_ONLY_AIS } from '../model/catalogue.js';
import { placeAis } from '../host/commands.js';
import { hasShell } from '../host/page_api.js';
import { idleViews, state } from './state.js';

export const PLACEMENT_DELAY_MS = 16;
/** A measured box this wide (or, for Ask cells, this high) or less is not placed. */
const MIN_PLACED_PX = 10;

let placementTimer = null;
// Told every set of placements sent (the toasts, which the views may cover).
let onPlaced = null;

/** Sets what is told each set of placements once sent: `listener(placements)`. */
export function setPlacementListener(listener) {
  onPlaced = listener;
}

/** Runs `placeAiViews` 16 ms from now, replacing any run already waiting. */
export function schedulePlacement() {
  clearTimeout(placementTimer);
  placementTimer = setTimeout(() => {
    placementTimer = null;
    placeAiViews();
  }, PLACEMENT_DELAY_MS);
}

/** True when a Google-only AI shows the sign-in gate in place of its view. */
export function isGated(key) {
  return GOOGLE_ONLY_AIS.has(key) && state.googleBlocked[key] === 'gate';
}

/** True when the AI's view stays hidden: a gate or a "can't reach" card stands in for it. */
export function isStoodIn(key) {
  return isGated(key) || Boolean(state.unreachable[key]);
}

// The view's rectangle is its box's, whatever shows over it: toasts float above the views
// (toasts.js), so a site never reflows for one.
function placementOf(key, el) {
  const box = el.getBoundingClientRect();
  return { key, x: box.x, y: box.y, w: box.width, h: box.height };
}

/** The AI view rectangles wanted right now, in the page's CSS pixels. */
export function computePlacements() {
  if (state.modalOpen) return [];
  if (state.view === 'chat') {
    if (isStoodIn(state.ai)) return [];
    const stage = document.getElementById('stage');
    if (!stage) return [];
    const placement = placementOf(state.ai, stage);
    // The stage's height is not tested: the view keeps its place while the
    // window is briefly squeezed, and the host raises it to its minimum.
    return placement.w > MIN_PLACED_PX ? [placement] : [];
  }
  if (state.view === 'ask') {
    return [...document.querySelectorAll('.cell-body[data-key]')]
      .map((cell) => placementOf(cell.getAttribute('data-key'), cell))
      .filter((p) => p.w > MIN_PLACED_PX && p.h > MIN_PLACED_PX && !state.unreachable[p.key]);
  }
  return [];
}

/**
 * Sends the wanted placements to the host; settles once it has answered. A
 * failure is only logged: the next run sends the whole list again.
 */
export async function placeAiViews() {
  if (!hasShell) return;
  // What is on screen counts as used; a view placed again is loaded again.
  idleViews()?.noteShown();
  const placements = computePlacements();
  onPlaced?.(placements);
  await placeAis(placements);
}
