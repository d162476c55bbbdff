// Screenshots of the welcome page and the chat view in both themes at the
// window's default and minimum sizes, kept as artifacts, and a check that
// nothing spills out of its box at either size.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { SCREENSHOT_DIR, closeBrowser, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const SIZES = [{ width: 1320, height: 860 }, { width: 900, height: 600 }];
const THEMES = ['dark', 'light'];
const convs = [
  { platform: 'chatgpt', remoteId: 'a' }, { platform: 'chatgpt', remoteId: 'b' },
  { platform: 'claude', remoteId: 'c' }, { platform: 'gemini', remoteId: 'd' },
];

/** Elements whose content is wider than their box without a way to scroll to it. */
function clippedElements(page) {
  return page.evaluate(() => {
    const out = [];
    const { innerWidth, innerHeight } = window;
    for (const el of document.querySelectorAll('#app *')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || el.closest('.status, .label, .t')) continue;
      const style = getComputedStyle(el);
      const scrolls = /(auto|scroll)/.test(style.overflowX);
      if (!scrolls && el.scrollWidth > el.clientWidth + 1 && style.textOverflow !== 'ellipsis') {
        out.push(`${el.tagName}.${el.className} scrolls ${el.scrollWidth} > ${el.clientWidth}`);
      }
      if (el.matches('.btn.icon') && r.width < 30) out.push(`icon button squeezed to ${r.width}px`);
      if (r.right > innerWidth + 0.5 || (r.bottom > innerHeight + 0.5 && !el.closest('.page'))) {
        out.push(`${el.tagName}.${el.className} leaves the window`);
      }
    }
    return out;
  });
}

for (const theme of THEMES) {
  for (const viewport of SIZES) {
    const size = `${viewport.width}x${viewport.height}`;
    test(`welcome and chat view, ${theme}, ${size}`, async () => {
      mkdirSync(SCREENSHOT_DIR, { recursive: true });
      const s = await openPage({ library: libraryDoc({ settings: { theme }, convs }), viewport });
      try {
        const { page } = s;
        await page.evaluate(() => document.fonts.ready);
        assert.deepEqual(await clippedElements(page), []);
        await page.screenshot({ path: join(SCREENSHOT_DIR, `welcome-${theme}-${size}.png`) });

        await page.getByRole('button', { name: 'Get started' }).click();
        await page.evaluate(() => {
          window.__murmuro.ui.status.chatgpt = 'Saved: Planning a week in Lisbon with the family';
          window.__murmuro.render();
        });
        await page.locator('#top-status').waitFor();
        assert.deepEqual(await clippedElements(page), []);
        await page.screenshot({ path: join(SCREENSHOT_DIR, `chat-${theme}-${size}.png`) });

        await s.emit('google-blocked', 'chatgpt');
        await page.locator('.banner').waitFor();
        assert.deepEqual(await clippedElements(page), []);
        await page.screenshot({ path: join(SCREENSHOT_DIR, `chat-banner-${theme}-${size}.png`) });
      } finally {
        await s.close();
      }
    });
  }
}

test('the Google sign-in gate, both themes', async () => {
  for (const theme of THEMES) {
    const s = await openPage({ library: libraryDoc({ settings: { theme, onboarded: true, currentAi: 'gemini' } }), viewport: SIZES[1] });
    try {
      await s.emit('google-blocked', 'gemini');
      await s.page.locator('#stage .gate').waitFor();
      assert.deepEqual(await clippedElements(s.page), []);
      await s.page.screenshot({ path: join(SCREENSHOT_DIR, `gate-${theme}-900x600.png`) });
    } finally {
      await s.close();
    }
  }
});

// Memory view: a learned and a manual fact, one of them long, and a row being edited.
test('the Memory view, both themes, both sizes', async () => {
  const doc = libraryDoc({ settings: { onboarded: true, memoryOffAis: ['grok'] } });
  const facts = [['I work as a nurse in Leeds.', 'work', 'auto'], ['My name is Sam.', 'about', 'manual'],
    ['I prefer short answers with examples in Python, and I like the metric system for every measurement I ask about.', 'preferences', 'manual']];
  facts.forEach(([text, cat, source], i) => doc.items.push({ t: 'memory', id: `m${i}`, data: { id: `m${i}`, text, cat, source, createdAt: i } }));
  for (const theme of THEMES) {
    for (const viewport of SIZES) {
      const s = await openPage({ library: { ...doc, settings: { ...doc.settings, theme } }, viewport });
      try {
        const { page } = s;
        await page.locator('#tool-list [data-view="memory"]').click();
        await page.locator('.mem-fact').first().getByRole('button', { name: 'Edit' }).click();
        assert.deepEqual(await clippedElements(page), []);
        await page.screenshot({ path: join(SCREENSHOT_DIR, `memory-${theme}-${viewport.width}x${viewport.height}.png`) });
      } finally {
        await s.close();
      }
    }
  }
});
