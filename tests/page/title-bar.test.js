// The top bar as the window's title bar, in Chromium against a recording host: the room kept
// for the window's buttons, and a drag, a double click and a right click on the bar's empty
// parts (and only there) asking the window to move, maximize and show its menu; the chat
// bar's buttons giving way to their icons where the window is narrow.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const ONBOARDED = { onboarded: true, currentAi: 'claude' };
const actions = (s) => s.callsOf('window_action').map((c) => c.args.action);

describe('the top bar is the title bar', () => {
  test('the window\'s buttons get their room, at start and when it changes', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }), answers: { window_controls: () => ({ start: 0, end: 104 }) } });
    try {
      const { page } = s;
      const room = () => page.locator('#main .topbar').evaluate((el) => [getComputedStyle(el).paddingLeft, getComputedStyle(el).paddingRight]);
      await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--controls-end') === '104px');
      assert.deepEqual(await room(), ['12px', '116px']);
      // A layout with the buttons on the left moves the room to the sidebar's head.
      await s.emit('window-controls', { start: 80, end: 0 });
      assert.deepEqual(await room(), ['12px', '12px']);
      assert.equal(await page.locator('.brand').evaluate((el) => getComputedStyle(el).paddingLeft), '98px');
      // "Murmuro" is written once: the sidebar's head.
      assert.equal((await page.locator('body').innerText()).match(/Murmuro/g).length, 1);
    } finally {
      await s.close();
    }
  });

  test('a drag, a double click and a right click on the empty bar; never on its buttons', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }) });
    try {
      const { page } = s;
      const title = await page.locator('#main .topbar .title').boundingBox();
      const bar = await page.locator('#main .topbar').boundingBox();
      const empty = { x: bar.x + bar.width * 0.62, y: bar.y + 6 };
      // A press that does not move far is a click, not a drag.
      await page.mouse.move(empty.x, empty.y);
      await page.mouse.down();
      await page.mouse.move(empty.x + 2, empty.y + 1);
      await page.mouse.up();
      assert.deepEqual(actions(s), []);
      await page.mouse.down();
      await page.mouse.move(empty.x + 20, empty.y + 5, { steps: 4 });
      await page.mouse.up();
      await s.waitForCall('window_action');
      assert.deepEqual(actions(s), ['move'], 'one move per drag');
      await page.mouse.dblclick(title.x + 4, title.y + 4);
      await s.waitForCall('window_action', (a) => a.action === 'maximize');
      await page.mouse.click(empty.x, empty.y, { button: 'right' });
      await s.waitForCall('window_action', (a) => a.action === 'menu');
      // The bar's buttons are buttons: dragging or double-clicking one asks nothing of the window.
      const reload = await page.getByRole('button', { name: 'Reload' }).boundingBox();
      await page.mouse.move(reload.x + 5, reload.y + 5);
      await page.mouse.down();
      await page.mouse.move(reload.x + 40, reload.y + 5, { steps: 4 });
      await page.mouse.up();
      await page.mouse.dblclick(reload.x + 5, reload.y + 5);
      await page.waitForTimeout(100);
      assert.deepEqual(actions(s), ['move', 'maximize', 'menu']);
    } finally {
      await s.close();
    }
  });

  test('every view has the bar, with its title', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { ...ONBOARDED, onboarded: false } }) });
    try {
      const { page } = s;
      const title = () => page.locator('#main .topbar .title').innerText();
      assert.equal(await title(), 'Welcome');
      for (const [view, want] of [['ask', 'Ask several AIs'], ['library', 'Library'], ['memory', 'Memory'], ['settings', 'Settings']]) {
        await page.locator(`#tool-list [data-view=${view}]`).click();
        assert.equal(await title(), want);
      }
    } finally {
      await s.close();
    }
  });

  test('at 800 × 600 the chat bar fits: its labelled buttons keep their icons and names', async () => {
    const s = await openPage({
      library: libraryDoc({ settings: ONBOARDED }), viewport: { width: 800, height: 600 },
      answers: { window_controls: () => ({ start: 0, end: 104 }) },
    });
    try {
      const { page } = s;
      await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--controls-end') === '104px');
      const bar = await page.locator('#main .topbar').evaluate((el) => ({ scroll: el.scrollWidth, width: el.clientWidth }));
      assert.ok(bar.scroll <= bar.width, `the bar's content fits: ${bar.scroll} of ${bar.width}`);
      const last = await page.getByRole('button', { name: 'Open in browser' }).boundingBox();
      assert.ok(last.x + last.width <= 800 - 104, 'clear of the window\'s buttons');
      for (const name of ['New chat', 'Memory', 'Save now', 'Open in browser']) {
        assert.equal(await page.locator('#main .topbar').getByRole('button', { name, exact: true }).count(), 1, name);
      }
    } finally {
      await s.close();
    }
  });
});
