// Importing a data export in Chromium against a recording host: the progress dialog while a long
// import runs, Cancel keeping what is done (saved, the host's import ended), and a refused file.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { SCREENSHOT_DIR, closeBrowser, fail, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const TOTAL = 3000;
const BATCH = 100;

// One batch of ChatGPT conversations as the host hands them over.
function batch(from) {
  const items = [];
  for (let n = from; n < Math.min(from + BATCH, TOTAL); n += 1) {
    items.push({
      site: 'chatgpt',
      conv: {
        conversation_id: `c${n}`, title: `Chat ${n}`, create_time: 1.7e9, update_time: 1.7e9 + n, current_node: 'a',
        mapping: {
          u: { parent: null, children: ['a'], message: { author: { role: 'user' }, content: { content_type: 'text', parts: [`Question ${n}`] } } },
          a: { parent: 'u', children: [], message: { author: { role: 'assistant' }, content: { content_type: 'text', parts: [`Answer ${n}`] } } },
        },
      },
    });
  }
  return JSON.stringify(items);
}

const toastTexts = (page) => page.locator('#toasts .toast').evaluateAll((els) => els.map((el) => ({ text: el.textContent, bad: el.classList.contains('bad') })));

async function openSettings(answers) {
  const s = await openPage({ library: libraryDoc({ settings: { onboarded: true, currentAi: 'claude' } }), answers });
  await s.page.locator('#tool-list [data-view="settings"]').click();
  await s.page.locator('.settings h1', { hasText: 'Settings' }).waitFor();
  return s;
}

describe('Importing a chat export', () => {
  test('shows its progress, and Cancel keeps and saves what is done', async () => {
    let next = 0;
    let session = null;
    const s = await openSettings({
      import_open: async () => {
        await session.emit('import-reading', { name: 'chatgpt-export.zip' });
        return { id: 5, name: 'chatgpt-export.zip', site: 'chatgpt', total: TOTAL, unreadable: 0 };
      },
      // Slow enough for the dialog to be seen and cancelled halfway.
      import_next: async () => {
        await new Promise((done) => setTimeout(done, 40));
        const text = batch(next);
        next += BATCH;
        return next > TOTAL + BATCH ? '[]' : text;
      },
    });
    session = s;
    try {
      const { page } = s;
      await page.getByRole('button', { name: 'Import chats from ChatGPT or Claude…' }).click();
      const title = page.locator('.import-dialog .progress-title');
      await page.waitForFunction(() => /^Importing [1-9][\d,]* of 3,000 chats…$/.test(document.querySelector('.import-dialog .progress-title')?.textContent ?? ''));
      assert.equal(await page.locator('.import-dialog .progress-name').textContent(), 'chatgpt-export.zip');
      mkdirSync(SCREENSHOT_DIR, { recursive: true });
      await page.screenshot({ path: join(SCREENSHOT_DIR, 'chat-import-progress.png') });
      // The dialog is pinned: Escape does not close it.
      await page.keyboard.press('Escape');
      assert.equal(await title.isVisible(), true);
      await page.locator('.import-dialog button', { hasText: 'Cancel' }).click();
      await page.locator('.import-dialog').waitFor({ state: 'detached' });
      const [summary] = await toastTexts(page);
      const match = /^Stopped after ([\d,]+) of 3,000 chats\. Imported ([\d,]+) chats$/.exec(summary.text);
      assert.ok(match && match[1] === match[2], summary.text);
      const kept = Number(match[1].replace(/,/g, ''));
      assert.ok(kept > 0 && kept < TOTAL, `${kept} chats were kept`);
      assert.deepEqual(s.callsOf('import_close').map((c) => c.args), [{ id: 5 }]);
      // A long document comes as the body itself, which the recorder reads as the arguments.
      const doc = (args) => (typeof args.data === 'string' ? JSON.parse(args.data) : args);
      const saved = await s.waitForCall('lib_save', (a) => doc(a).items.length === kept);
      const first = doc(saved.args).items[0].data;
      assert.deepEqual([first.id, first.source, first.messages.length], ['chatgpt:c0', 'import', 2]);
      assert.equal(await page.evaluate(() => window.__murmuro.store.index.search('Question').length), kept);
    } finally {
      await s.close();
    }
  });

  test('a file the host refuses is an error, and nothing is saved', async () => {
    const refusal = 'This .zip has no conversations.json in it, so it isn’t a ChatGPT or Claude data export.';
    const s = await openSettings({ import_open: () => fail(refusal) });
    try {
      const { page } = s;
      await page.getByRole('button', { name: 'Import chats from ChatGPT or Claude…' }).click();
      await page.locator('#toasts .toast.bad').waitFor();
      assert.deepEqual(await toastTexts(page), [{ text: refusal, bad: true }]);
      assert.equal(await page.locator('.import-dialog').count(), 0);
      await s.settle();
      assert.equal(s.callsOf('lib_save').length + s.callsOf('import_next').length, 0);
    } finally {
      await s.close();
    }
  });
});
