// The keyboard shortcuts window and the zoom level in the bars, in Chromium against a recording
// host: Ctrl+? (typed in the page, or named by the window when a site has the focus) opens the
// window and Escape closes it; a zoom shortcut shows the AI's level in its bar until it is back
// to 100 %.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const ONBOARDED = { onboarded: true, currentAi: 'claude' };

describe('keyboard shortcuts window', () => {
  test('Ctrl+? and the window\'s "shortcuts" open it; Escape closes it; AI views hide under it', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }) });
    try {
      const { page } = s;
      const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
      await page.keyboard.press('Control+Shift+Slash');
      await dialog.waitFor();
      assert.deepEqual(await dialog.locator('h3').allInnerTexts(), ['General', 'The AI on screen', 'Ask several AIs and dialogs']);
      assert.equal(await dialog.locator('.shortcut', { hasText: 'Reload' }).innerText(), 'Reload\nCtrl\n+\nR\nor\nF5');
      assert.deepEqual(await page.evaluate(() => window.__murmuro.ui.modalOpen), true);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await s.emit('shortcut', { name: 'shortcuts', view: 'ai-claude' });
      await dialog.waitFor();
      await s.emit('shortcut', { name: 'shortcuts', view: null });
      await dialog.waitFor({ state: 'detached' });
    } finally {
      await s.close();
    }
  });
});

describe('zoom level', () => {
  test('shows in the chat bar while it is not 100 %, and sets it back when clicked', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }) });
    try {
      const { page } = s;
      const level = page.locator('#main .topbar .zoom-level');
      assert.equal(await level.count(), 0, 'nothing at 100 %');
      await s.emit('shortcut', { name: 'zoom-in', view: 'ai-claude' });
      assert.equal(await level.innerText(), '110\u00A0%');
      await s.emit('shortcut', { name: 'zoom-in', view: 'ai-claude' });
      assert.equal(await level.innerText(), '125\u00A0%');
      await level.click();
      assert.equal(await level.count(), 0);
      assert.deepEqual(s.callsOf('ai_zoom').map((c) => c.args), [
        { key: 'claude', level: 1.1 }, { key: 'claude', level: 1.25 }, { key: 'claude', level: 1 },
      ]);
      // Another AI's level is not this bar's.
      await s.emit('shortcut', { name: 'zoom-out', view: 'ai-gemini' });
      assert.equal(await level.count(), 0);
    } finally {
      await s.close();
    }
  });
});
