// The zoom of the AI views: Ctrl+plus, Ctrl+minus and Ctrl+0 step it the
// way a browser does, and each AI keeps its own level in the settings
// (`zoom: { claude: 1.1 }`). The host is told every kept level at start-up
// and creates each AI's view at its level, so a site never draws at 100 %
// first.

import { aiName } from '../model/catalogue.js';
import { zoomAi } from '../host/commands.js';
import { buildElement } from './dom.js';
import { render } from './shell.js';
import { setSettings, settings, state } from './state.js';
import { showLevel } from './toasts.js';

/** The levels the zoom steps through, smallest to largest. */
export const ZOOM_STEPS = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3];

const SHORTCUTS = new Set(['zoom-in', 'zoom-out', 'zoom-reset']);

/** The remembered level of an AI; 1 when none is kept or it is out of range. */
export function zoomOf(key) {
  const level = settings().zoom?.[key];
  return typeof level === 'number' && level >= ZOOM_STEPS[0] && level <= ZOOM_STEPS.at(-1) ? level : 1;
}

/** The level one step in `direction` (+1 larger, -1 smaller) from `level`, kept in range. */
export function nextZoom(level, direction) {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > level + 1e-9) ?? ZOOM_STEPS.at(-1);
  return ZOOM_STEPS.findLast((step) => step < level - 1e-9) ?? ZOOM_STEPS[0];
}

/** True when `name` is a zoom shortcut. */
export function isZoomShortcut(name) {
  return SHORTCUTS.has(name);
}

/** Carries out a zoom shortcut on the AI `key`: sets its view's level and remembers it. */
export function zoomShortcut(name, key) {
  const level = name === 'zoom-reset' ? 1 : nextZoom(zoomOf(key), name === 'zoom-in' ? 1 : -1);
  const kept = { ...(settings().zoom ?? {}) };
  if (level === 1) delete kept[key];
  else kept[key] = level;
  setSettings({ zoom: kept });
  zoomAi(key, level);
  // The bars show the new level, and it shows for a moment over the view, as GNOME apps show it.
  render();
  showLevel(state.view === 'chat' && state.ai === key ? zoomText(level) : `${aiName(key)} ${zoomText(level)}`);
}

/** The level as the bars show it: "110 %". */
export function zoomText(level) {
  return `${Math.round(level * 100)}\u00A0%`;
}

/**
 * The zoom level of AI `key`'s view for its bar, while it is not 100 %: a
 * button that sets it back. Null at 100 %.
 */
export function zoomIndicator(key) {
  const level = zoomOf(key);
  if (level === 1) return null;
  return buildElement('button', {
    class: 'btn small zoom-level',
    type: 'button',
    title: 'Zoom: back to 100 % (Ctrl+0)',
    'aria-label': `Zoom ${zoomText(level)}, back to 100 %`,
    onclick: () => zoomShortcut('zoom-reset', key),
  }, [zoomText(level)]);
}

/** Tells the host every kept level, for the views it creates from now on. */
export function sendKeptZooms() {
  for (const key of Object.keys(settings().zoom ?? {})) {
    const level = zoomOf(key);
    if (level !== 1) zoomAi(key, level);
  }
}
