// A stand-in for the tool views that are not built yet.

import { buildElement } from '../dom.js';

const TITLES = {
  ask: 'Ask several AIs',
  library: 'Library',
  memory: 'Memory',
  settings: 'Settings',
};

/** A renderer that draws a tool view's title bar over a plain "Coming soon" note. */
export function comingSoon(view) {
  return (parent) => {
    parent.append(
      buildElement('div', { class: 'topbar' }, [buildElement('span', { class: 'title' }, [TITLES[view] ?? view])]),
      buildElement('div', { class: 'empty' }, ['Coming soon']),
    );
  };
}
