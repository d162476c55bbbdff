// Text on coloured fills (primary and danger buttons, chips marked on, the
// "new" badge) keeps a contrast ratio of at least 4.5:1 in both themes, at
// rest and under the pointer.

import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { closeBrowser, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const MIN_RATIO = 4.5;
const FILLED = ['.btn.primary', '.btn.danger', '.chip.on', '.count.badge-new'];

// The element's text colour and the colour under it (its own background
// composited over its ancestors'), each [r, g, b] in 0..1, and the ratio.
function measure(page, selector) {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const parse = (text) => {
      let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(text);
      if (m) return [m[1] / 255, m[2] / 255, m[3] / 255, m[4] === undefined ? 1 : Number(m[4])];
      m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(text);
      if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
      throw new Error(`unreadable colour ${text}`);
    };
    const layers = [];
    for (let at = el; at; at = at.parentElement) {
      const layer = parse(getComputedStyle(at).backgroundColor);
      layers.push(layer);
      if (layer[3] === 1) break;
    }
    let under = [1, 1, 1];
    for (const [r, g, b, a] of layers.reverse()) under = [r * a + under[0] * (1 - a), g * a + under[1] * (1 - a), b * a + under[2] * (1 - a)];
    const [r, g, b, a] = parse(getComputedStyle(el).color);
    const text = [r * a + under[0] * (1 - a), g * a + under[1] * (1 - a), b * a + under[2] * (1 - a)];
    const channel = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    const luminance = ([x, y, z]) => 0.2126 * channel(x) + 0.7152 * channel(y) + 0.0722 * channel(z);
    const [light, dark] = [luminance(text), luminance(under)].sort((p, q) => q - p);
    return (light + 0.05) / (dark + 0.05);
  }, selector);
}

test('text on coloured fills reaches 4.5:1 in both themes', async () => {
  const low = [];
  for (const theme of ['dark', 'light']) {
    // The sidebar shows the "new" badge beside Memory until it is opened.
    const s = await openPage({ library: libraryDoc({ settings: { theme, onboarded: true } }) });
    try {
      // Colours are read at once, not part-way through a hover's transition.
      await s.page.addStyleTag({ content: '* { transition: none !important; }' });
      await s.page.evaluate(() => {
        const box = document.createElement('div');
        box.className = 'row';
        box.innerHTML = '<button class="btn primary">Ask</button><button class="btn danger">Clear</button>'
          + '<button class="chip on">Claude</button>';
        document.getElementById('main').prepend(box);
      });
      for (const selector of FILLED) {
        await s.page.mouse.move(0, 0);
        const states = { rest: await measure(s.page, selector) };
        if (selector.startsWith('.btn')) {
          await s.page.hover(selector);
          states.hover = await measure(s.page, selector);
        }
        for (const [state, ratio] of Object.entries(states)) {
          if (!(ratio >= MIN_RATIO)) low.push(`${theme} ${selector} ${state}: ${ratio.toFixed(2)}:1`);
        }
      }
    } finally {
      await s.close();
    }
  }
  assert.deepEqual(low, []);
});
