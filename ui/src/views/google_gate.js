// The page's side of a Google sign-in refused inside an AI view: a banner
// for every service, and a gate in place of the view for a service that can
// only sign in with Google.

import { GOOGLE_ONLY_AIS, HOME_PAGES, aiName } from '../catalogue.js';
import { buildElement } from '../dom.js';
import { invoke } from '../host.js';
import { isGated } from '../placement.js';
import { render } from '../shell.js';
import { ui } from '../state.js';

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
