// Toasts and the zoom level over the AI views, in Chromium against a
// recording host: an AI view keeps its size while toasts come and go (the
// window draws the toasts over it), toasts over the page need no help from
// the window, and a button the window drew does what the page's does.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, lastPlacement, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const CHAT = { platform: 'claude', remoteId: 'plan', title: 'Trip plan' };

async function open() {
  const s = await openPage({ library: libraryDoc({ settings: { onboarded: true, currentAi: 'claude', memoryOn: false }, convs: [CHAT] }), clock: true });
  await s.page.locator('.chat-view #stage').waitFor();
  return s;
}

/** Lets the placement that waits on the (paused) clock run, then waits for the page's calls. */
async function flush(s) {
  await s.page.clock.runFor(20);
  await s.settle();
}

/** What the window was last asked to draw over the views: [text, bad, buttons] per toast. */
const overViews = (s) => (s.callsOf('toasts_show').at(-1)?.args.toasts ?? []).map((t) => [t.text, t.bad, t.buttons]);
const pageToasts = (page) => page.locator('#toasts .toast').allTextContents();
const stageBox = (page) => page.locator('#stage').evaluate((el) => {
  const b = el.getBoundingClientRect();
  return [{ key: 'claude', x: b.x, y: b.y, w: b.width, h: b.height }];
});

describe('toasts over an AI view', () => {
  test('the view keeps its size while toasts come and go; the window draws them over it, then takes them away', async () => {
    const s = await open();
    try {
      const { page } = s;
      const whole = await stageBox(page);
      assert.deepEqual(await lastPlacement(s), whole);
      const placed = s.callsOf('ai_place').length;

      await page.locator('.chat-view .topbar button[aria-label="Memory"]').click();
      await page.locator('#toasts .toast').waitFor();
      await flush(s);
      assert.deepEqual(overViews(s), [['Memory is off. Switch it on in Memory.', false, []]]);
      const shown = s.callsOf('toasts_show').at(-1).args;
      const column = await page.locator('#toasts').boundingBox();
      assert.deepEqual([shown.x, shown.bottom], [column.x + column.width / 2, column.y + column.height]);
      assert.equal(await page.locator('#toasts').evaluate((el) => getComputedStyle(el).opacity), '0',
        'the page\u2019s own copy under the view is not drawn twice');
      assert.deepEqual(await pageToasts(page), ['Memory is off. Switch it on in Memory.'], 'still in the page for screen readers');

      await page.clock.runFor(3600);
      await flush(s);
      assert.deepEqual(await pageToasts(page), []);
      assert.deepEqual(overViews(s), []);
      assert.ok(s.callsOf('ai_place').slice(placed).every((c) => JSON.stringify(c.args.placements) === JSON.stringify(whole)),
        'no placement made the view shorter');
    } finally {
      await s.close();
    }
  });

  test('a toast whose element has left the page still closes, and the window stops drawing it', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.locator('.chat-view .topbar button[aria-label="Memory"]').click();
      await page.locator('#toasts .toast').waitFor();
      await flush(s);
      assert.equal(overViews(s).length, 1);
      await page.locator('#toasts .toast').evaluate((el) => el.remove());
      await page.clock.runFor(3600);
      await flush(s);
      assert.deepEqual(overViews(s), []);
    } finally {
      await s.close();
    }
  });

  test('over the page the toast needs no window; it moves to the window when an AI view comes under it, and its buttons work from there', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.locator('#tool-list [data-view="library"]').click();
      await page.locator('.lib-item').click();
      await page.locator('.reader-actions button', { hasText: 'Delete' }).click();
      await page.locator('#toasts .toast', { hasText: 'Undo' }).waitFor();
      await flush(s);
      assert.equal(s.callsOf('toasts_show').length, 0, 'nothing covers a toast over the Library');
      assert.equal(await page.locator('#toasts').evaluate((el) => getComputedStyle(el).opacity), '1');

      await page.locator('#ai-list [data-key="claude"]').click();
      await flush(s);
      assert.deepEqual(overViews(s), [['Deleted \u201cTrip plan\u201d. It stays on Claude itself.', false, ['Undo']]]);
      const { id } = s.callsOf('toasts_show').at(-1).args.toasts[0];
      await s.emit('toast-button', { id, button: 0 });
      await flush(s);
      assert.deepEqual(await pageToasts(page), [], 'Undo closes the toast');
      assert.deepEqual(overViews(s), []);
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.visibleConvs().map((c) => c.title)), ['Trip plan'],
        'and brings the chat back');
      // A press for a toast that has gone does nothing.
      await s.emit('toast-button', { id, button: 0 });
      await s.emit('toast-button', { id: 999, button: 3 });
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });
});

describe('the zoom level', () => {
  test('shows for 1.5 s after each change, one at a time, over the view; another AI\u2019s level is named', async () => {
    const s = await open();
    try {
      const { page } = s;
      const level = page.locator('#toasts .toast.level');
      await s.emit('shortcut', { name: 'zoom-in', view: 'ai-claude' });
      assert.deepEqual(await level.allTextContents(), ['110\u00A0%']);
      await page.clock.runFor(1000);
      await s.emit('shortcut', { name: 'zoom-in', view: 'ai-claude' });
      assert.deepEqual(await level.allTextContents(), ['125\u00A0%'], 'the new level replaces the old one');
      await flush(s);
      assert.deepEqual(overViews(s), [['125\u00A0%', false, []]]);
      await page.clock.runFor(1000);
      assert.equal(await level.count(), 1, 'each change shows for its own 1.5 s');
      await page.clock.runFor(600);
      assert.equal(await level.count(), 0);
      await flush(s);
      assert.deepEqual(overViews(s), []);

      await s.emit('shortcut', { name: 'zoom-reset', view: 'ai-gemini' });
      assert.deepEqual(await level.allTextContents(), ['Gemini 100\u00A0%']);
    } finally {
      await s.close();
    }
  });
});
