// The menu of an AI's sidebar mark, shown while its chat is not being saved:
// "Save what's on screen" has the capture script take the page as it
// stands (read by its structure when the site's own marks are not found),
// and "Make a report" writes a file into Downloads holding the page's
// outline without any of its text, for the user to send when a site changed
// its page. After a failed save, "Try again" saves the library again.

import { aiName } from '../model/catalogue.js';
import { isoDay } from '../model/markdown.js';
import { exportFile } from '../host/commands.js';
import { openModal } from './dialogs.js';
import { buildElement } from './dom.js';
import { captureHub, state } from './state.js';
import { NOT_SAVED_TEXT, canRetrySave, reasonText, retrySave } from './status.js';
import { toast } from './toasts.js';

/** How long "Save what's on screen" waits for the page's answer (it may wait for the save's answer too). */
export const SCREEN_TIMEOUT_MS = 20000;
/** How long "Make a report" waits for the page's answer. */
export const REPORT_TIMEOUT_MS = 10000;

/** The file name of a page report of AI `key` made at `now`. */
export function reportFileName(key, now = Date.now()) {
  return `murmuro-page-report-${key}-${isoDay(now)}.txt`;
}

/** "Save what's on screen" for AI `key`; tells the user what came of it. */
export async function saveScreen(key) {
  const answer = await captureHub()?.dispatch(key, { type: 'capture-screen' }, SCREEN_TIMEOUT_MS);
  if (answer?.ok === true) {
    toast(answer.r?.changed === false ? 'What\u2019s on screen is saved already' : 'Saving what\u2019s on screen');
  } else if (answer?.reason === 'paused') {
    toast('Saving is off: switch it on in Settings', true);
  } else {
    toast(aiName(key) + ': ' + (reasonText(answer?.reason) ?? NOT_SAVED_TEXT), true);
  }
}

/** "Make a report" for AI `key`: the page's outline, without its text, as a file in Downloads. */
export async function makeReport(key) {
  const answer = await captureHub()?.dispatch(key, { type: 'page-report' }, REPORT_TIMEOUT_MS);
  if (answer?.ok !== true || typeof answer.report !== 'string') {
    toast(aiName(key) + ': couldn\u2019t make a report, the page did not answer', true);
    return;
  }
  const path = await exportFile(reportFileName(key), answer.report);
  if (path !== undefined) toast('Saved to', false, { path });
}

/** Opens the menu of AI `key`'s sidebar mark. */
export function openMarkMenu(key) {
  const words = state.marks[key] ?? '';
  openModal((dialog, close) => {
    const item = (label, action, primary = false) => buildElement('button', {
      class: primary ? 'btn primary' : 'btn',
      type: 'button',
      onclick: () => {
        close();
        action(key);
      },
    }, [label]);
    dialog.classList.add('mark-menu');
    dialog.append(
      buildElement('h2', {}, [aiName(key)]),
      buildElement('p', { class: 'mark-words' }, [words]),
      buildElement('div', { class: 'row end actions' }, [
        canRetrySave(key) ? item('Try again', retrySave, true) : null,
        item('Save what\u2019s on screen', saveScreen, !canRetrySave(key)),
        item('Make a report', makeReport),
        buildElement('button', { class: 'btn', type: 'button', onclick: close }, ['Close']),
      ]),
    );
  });
}
