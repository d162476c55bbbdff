// The smallest window (800 × 600) against the largest, in Chromium against a
// recording host: a code block's Copy button never covers its code, the
// reader's actions stay inside the reader, and every Ask cell's "Open full
// size" stays whole when seven AIs share the grid.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const SIZES = [
  { name: '800 × 600', viewport: { width: 800, height: 600 } },
  { name: '1600 × 1000', viewport: { width: 1600, height: 1000 } },
];
const SEVEN = ['chatgpt', 'claude', 'gemini', 'copilot', 'perplexity', 'grok', 'deepseek'];

// A short first line, a line far wider than the reader, and a last line.
const CODE = 'import numpy as np  # for the arrays\nprint("a line far wider than the reader can show at once, so the block scrolls sideways ....")\ny = 2';

function codeLibrary() {
  const doc = libraryDoc({ settings: { onboarded: true } });
  doc.items = [{
    t: 'conv', id: 'claude:code', data: {
      id: 'claude:code', platform: 'claude', remoteId: 'code', title: 'Code', url: null, model: null,
      messages: [{ role: 'user', text: 'Show me' }, { role: 'assistant', text: `Here:\n\n\`\`\`python\n${CODE}\n\`\`\`` }],
      messageCount: 2, createdAt: 1, updatedAt: 1, capturedAt: 1, folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
    },
  }];
  return doc;
}

/** Whether `a` and `b` (client rectangles) share any area. */
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The Copy button's box, the boxes of each line of code on screen, and the block's own box.
function copyAndLines() {
  const pre = document.querySelector('.reader-messages pre');
  const code = pre.querySelector('code');
  const range = document.createRange();
  range.selectNodeContents(code);
  const box = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
  return {
    button: box(pre.querySelector('.copy-code').getBoundingClientRect()),
    lines: [...range.getClientRects()].map(box),
    block: box(pre.getBoundingClientRect()),
    // Only the code scrolls sideways; the block around it and its button never do.
    blockScrolls: pre.scrollWidth > pre.clientWidth,
  };
}

describe('code blocks in the reader', () => {
  for (const { name, viewport } of SIZES) {
    test(`${name}: Copy covers no line of code and stays in the block when the code scrolls sideways`, async () => {
      const s = await openPage({ library: codeLibrary(), viewport });
      try {
        const { page } = s;
        await page.locator('#tool-list [data-view="library"]').click();
        await page.locator('.lib-item').first().click();
        await page.locator('.reader-messages pre .copy-code').waitFor();
        for (const scroll of ['start', 'end']) {
          await page.locator('.reader-messages pre code').evaluate((el, at) => {
            el.scrollLeft = at === 'end' ? el.scrollWidth : 0;
          }, scroll);
          const { button, lines, block, blockScrolls } = await page.evaluate(copyAndLines);
          assert.equal(blockScrolls, false);
          assert.ok(lines.length >= 3, 'the code is on screen');
          assert.deepEqual(lines.filter((line) => overlaps(line, button)), [], `scrolled to the ${scroll}`);
          assert.ok(button.left >= block.left && button.right <= block.right, `the button is inside the block (${scroll})`);
        }
        await page.locator('.reader-messages pre .copy-code').click();
        assert.equal(await page.locator('#toasts .toast').first().textContent(), 'Copied the code');
      } finally {
        await s.close();
      }
    });
  }
});

describe('the reader\'s actions', () => {
  for (const { name, viewport } of SIZES) {
    test(`${name}: every action is whole and inside the reader, which never scrolls sideways`, async () => {
      const library = codeLibrary();
      // With an address, so "Open in Claude" is there too.
      library.items[0].data.url = 'https://claude.ai/chat/code';
      const s = await openPage({ library, viewport });
      try {
        const { page } = s;
        await page.locator('#tool-list [data-view="library"]').click();
        await page.locator('.lib-item').first().click();
        await page.locator('.reader-actions button').first().waitFor();
        const seen = await page.evaluate(() => {
          const reader = document.querySelector('.reader');
          // The reader's text column: inside its padding, without its scroll bar.
          const style = getComputedStyle(reader);
          const left = reader.getBoundingClientRect().left + reader.clientLeft + parseFloat(style.paddingLeft);
          const right = left - parseFloat(style.paddingLeft) + reader.clientWidth - parseFloat(style.paddingRight);
          return {
            scrollsSideways: reader.scrollWidth > reader.clientWidth,
            outside: [...reader.querySelectorAll('.reader-actions button')].filter((button) => {
              const b = button.getBoundingClientRect();
              return b.left < left - 0.5 || b.right > right + 0.5 || button.scrollWidth > button.clientWidth;
            }).map((button) => button.textContent),
            labels: [...reader.querySelectorAll('.reader-actions button')].map((button) => button.textContent),
          };
        });
        assert.ok(seen.labels.includes('Carry on in another AI') && seen.labels.includes('Open in Claude'), seen.labels.join(', '));
        assert.deepEqual(seen.outside, [], 'actions past the reader\'s edge or cut');
        assert.equal(seen.scrollsSideways, false);
      } finally {
        await s.close();
      }
    });
  }
});

describe('seven AIs in the Ask grid', () => {
  for (const { name, viewport } of SIZES) {
    test(`${name}: every cell's "Open full size" is whole, named and in its cell`, async () => {
      // A zoom level in a cell's head leaves it the least room.
      const library = libraryDoc({ settings: { onboarded: true, zoom: { perplexity: 1.25, deepseek: 0.9 } } });
      const s = await openPage({ library, viewport });
      try {
        const { page } = s;
        await page.evaluate((keys) => {
          window.__murmuro.ui.view = 'ask';
          window.__murmuro.ui.askKeys = keys;
          window.__murmuro.render();
        }, SEVEN);
        await page.locator('.cell').nth(6).waitFor();
        const cells = await page.locator('.cell').evaluateAll((els) => els.map((cell) => {
          const head = cell.querySelector('.cell-head').getBoundingClientRect();
          const button = cell.querySelector('.full-size');
          const b = button.getBoundingClientRect();
          const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
          return {
            key: cell.querySelector('.cell-body').dataset.key,
            inside: b.left >= head.left && b.right <= head.right - 1 && b.top >= head.top && b.bottom <= head.bottom,
            onTop: button.contains(hit),
            whole: button.scrollWidth <= button.clientWidth,
            label: getComputedStyle(button.querySelector('.btn-label')).display !== 'none',
            title: button.title,
            name: button.getAttribute('aria-label'),
          };
        }));
        assert.deepEqual(cells.map((c) => c.key), SEVEN);
        for (const cell of cells) {
          assert.deepEqual({ ...cell, label: undefined }, {
            key: cell.key, inside: true, onTop: true, whole: true, label: undefined, title: 'Open full size', name: 'Open full size',
          });
        }
        // The words show where the cells are wide, only the icon where they are narrow.
        assert.deepEqual([...new Set(cells.map((c) => c.label))], [viewport.width > 1200]);
        await page.locator('.cell', { hasText: 'DeepSeek' }).getByRole('button', { name: 'Open full size' }).click();
        assert.equal(await page.locator('.chat-view .topbar .title').innerText(), 'DeepSeek');
      } finally {
        await s.close();
      }
    });
  }
});
