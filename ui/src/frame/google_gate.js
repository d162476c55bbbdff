// The page's side of a Google sign-in refused inside an AI view: a banner
// for every service, and a gate in place of the view for a service that can
// only sign in with Google.

import { GOOGLE_ONLY_AIS, HOME_PAGES, aiName } from '../model/catalogue.js';
import { loadAi, openExternal } from '../host/commands.js';
import { buildElement } from './dom.js';
import { isGated } from './placement.js';
import { render } from './shell.js';
import { state } from './state.js';

/** The `google-blocked` listener: the payload is the AI identifier. */
export function onGoogleBlocked(key) {
  if (typeof key !== 'string' || !key) return;
  state.googleBlocked[key] = GOOGLE_ONLY_AIS.has(key) ? 'gate' : true;
  if (state.view === 'chat' && state.ai === key) render();
}

function openHome(key) {
  openExternal(HOME_PAGES[key]);
}

function tryAgain(key) {
  delete state.googleBlocked[key];
  loadAi(key);
  render();
}

/** The banner shown above an AI's stage after a refused Google sign-in, or null. */
export function googleBlockedBanner(key) {
  if (!state.googleBlocked[key]) return null;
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
