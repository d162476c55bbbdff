// The top bar is the window's title bar: the window draws no title row of
// its own, only its buttons, over the bar's corners. The bar keeps their
// room free (the host says how wide they are), and its empty parts act as a
// title bar does: a drag moves the window, a double click maximizes or
// restores it, a right click opens the window's menu.

import { windowAction, windowControls } from '../host/commands.js';
import { listen } from '../host/page_api.js';

/** What the bars are: the view's top bar and the sidebar's own head. */
const BAR = '.topbar, .brand';
/** Parts of a bar that do something of their own when pressed. */
const INTERACTIVE = 'button, a, input, select, textarea, label, [role=switch], [tabindex]';
/** How far the pointer moves with the button down before the window goes with it, in CSS pixels. */
export const DRAG_THRESHOLD_PX = 4;

/** Keeps the window's buttons' room free at the bars' ends: { start, end } in CSS pixels. */
export function setControlsRoom(room) {
  const px = (value) => (Number.isFinite(value) && value > 0 ? `${Math.round(value)}px` : '0px');
  document.documentElement.style.setProperty('--controls-start', px(Number(room?.start)));
  document.documentElement.style.setProperty('--controls-end', px(Number(room?.end)));
}

function emptyBarPart(target) {
  if (!(target instanceof Element)) return false;
  return Boolean(target.closest(BAR)) && !target.closest(INTERACTIVE);
}

let pressed = null;

function onMouseDown(event) {
  pressed = event.button === 0 && emptyBarPart(event.target) ? { x: event.clientX, y: event.clientY } : null;
}

function onMouseMove(event) {
  if (!pressed) return;
  if ((event.buttons & 1) === 0) {
    pressed = null;
    return;
  }
  if (Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) < DRAG_THRESHOLD_PX) return;
  pressed = null;
  windowAction('move');
}

function onDoubleClick(event) {
  if (event.button === 0 && emptyBarPart(event.target)) windowAction('maximize');
}

function onContextMenu(event) {
  if (!emptyBarPart(event.target)) return;
  event.preventDefault();
  windowAction('menu');
}

/** Makes the bars the window's title bar. */
export async function installTitleBar() {
  document.addEventListener('mousedown', onMouseDown);
  document.addEventListener('mousemove', onMouseMove);
  document.addEventListener('mouseup', () => { pressed = null; });
  document.addEventListener('dblclick', onDoubleClick);
  document.addEventListener('contextmenu', onContextMenu);
  listen('window-controls', setControlsRoom);
  const room = await windowControls();
  if (room) setControlsRoom(room);
}
