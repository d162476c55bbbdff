// The welcome page: shown at start-up until the user has passed it once.

import { AI_IDS } from '../model/catalogue.js';
import { buildElement } from '../frame/dom.js';
import { openAi } from '../frame/shell.js';
import { libraryStore } from '../frame/state.js';

const POINTS = [
  ['Your AIs, in one window. ',
    'Pick one on the left. It\u2019s the AI\u2019s own website, so sign in there once, the same way you do in a browser. Murmuro never sees your password.'],
  ['Every chat saved and searchable. ',
    'As you chat, Murmuro keeps a copy on this computer. Find anything later in the Library, even by meaning.'],
  ['Ask several at once. ',
    'Type a question once and watch ChatGPT, Claude, Gemini and more answer side by side.'],
  ['Your memory, owned by you. ',
    'Murmuro can learn a few facts about you from what you type, so each AI doesn\u2019t need telling twice. It stays on this computer, and nothing is sent until you\u2019ve looked at it and see the exact text first.'],
];

/** The AI that "Get started" opens: the first sidebar AI in the fixed order. */
function firstEnabledAi(enabled) {
  const list = Array.isArray(enabled) ? enabled : [];
  return AI_IDS.find((key) => list.includes(key)) ?? list[0] ?? 'chatgpt';
}

function getStarted() {
  libraryStore().setSettings({ onboarded: true });
  openAi(firstEnabledAi(libraryStore().settings.enabledAis));
}

/** Draws the welcome page into the main area. */
export function renderWelcome(parent) {
  parent.append(buildElement('div', { class: 'topbar' }, [buildElement('span', { class: 'title' }, ['Welcome'])]));
  parent.append(buildElement('div', { class: 'page welcome' }, [
    buildElement('div', { class: 'welcome-inner' }, [
      buildElement('img', { class: 'welcome-mark', src: 'icon.png', alt: '' }),
      buildElement('h1', {}, ['Welcome to Murmuro']),
      buildElement('p', { class: 'muted lead' }, ['One home for the AIs you already pay for, and it remembers everything.']),
      buildElement('div', { class: 'card points' }, POINTS.map(([lead, text]) =>
        buildElement('p', {}, [buildElement('b', {}, [lead]), text]))),
      buildElement('p', { class: 'muted note' }, [
        'Signing in with Google: Google sometimes refuses sign-ins inside apps. If it does, use the site\u2019s email sign-in, or open that AI in your browser.',
      ]),
      buildElement('div', { class: 'row' }, [
        buildElement('button', { class: 'btn primary', type: 'button', onclick: getStarted }, ['Get started']),
      ]),
    ]),
  ]));
}
