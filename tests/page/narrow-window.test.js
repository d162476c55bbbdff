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

// The window draws its own buttons over the bar's far end; leave them their room as the program does.
const CONTROLS_END = '100px';

/** The element's words are whole: nothing cut sideways or below. */
const whole = (el) => el.scrollWidth <= el.clientWidth + 0.5 && el.scrollHeight <= el.clientHeight + 0.5;

describe('words the bars and lists must not cut', () => {
  const CHATS = [
    { platform: 'chatgpt', remoteId: 'trip', title: 'Trip plan for Lisbon' },
    ...Array.from({ length: 14 }, (_, i) => ({ platform: 'claude', remoteId: `c${i}`, title: `Chat ${i}` })),
  ];
  for (const { name, viewport } of SIZES) {
    test(`${name}: the Library's status, a recently deleted row and the chat bar's capture status are whole`, async () => {
      const library = libraryDoc({ settings: { onboarded: true, currentAi: 'claude' }, convs: CHATS });
      const s = await openPage({ library, viewport });
      try {
        const { page } = s;
        await page.evaluate((end) => document.documentElement.style.setProperty('--controls-end', end), CONTROLS_END);
        await page.locator('#tool-list [data-view="library"]').click();
        const status = page.locator('.library-view .topbar .status');
        assert.equal(await status.textContent(), '15 chats, all on this computer');
        assert.ok(await status.evaluate(whole), 'the Library\u2019s status is cut');

        await page.locator('.lib-item', { hasText: 'Trip plan for Lisbon' }).click();
        await page.locator('.reader-actions button', { hasText: 'Delete' }).click();
        await page.locator('.lib-filters button', { hasText: 'Recently deleted' }).click();
        const row = await page.locator('.deleted-item').evaluate((item) => {
          const box = (el) => el.getBoundingClientRect();
          const t = item.querySelector('.t');
          const m = item.querySelector('.m');
          const what = box(item.querySelector('.what'));
          const buttons = [...item.querySelectorAll('button')];
          return {
            title: t.scrollWidth <= t.clientWidth,
            metaOneLine: box(m).height < 2 * parseFloat(getComputedStyle(m).fontSize),
            overText: buttons.filter((b) => {
              const r = box(b);
              return r.left < what.right && what.left < r.right && r.top < what.bottom && what.top < r.bottom;
            }).map((b) => b.textContent),
            inside: buttons.every((b) => box(b).right <= box(item).right && b.scrollWidth <= b.clientWidth),
          };
        });
        assert.deepEqual(row, { title: true, metaOneLine: true, overText: [], inside: true });

        await page.locator('#ai-list [data-key="claude"]').click();
        await page.evaluate(() => {
          window.__murmuro.ui.status.claude = 'Open or start a chat and Murmuro saves it';
          window.__murmuro.render();
        });
        const bar = await page.locator('.chat-view .topbar').evaluate((top, isWhole) => {
          const status = top.querySelector('.status');
          const s = status.getBoundingClientRect();
          const end = top.getBoundingClientRect().right - parseFloat(getComputedStyle(top).paddingRight);
          const buttons = [...top.querySelectorAll('button')];
          return {
            text: status.textContent,
            whole: new Function('el', `return (${isWhole})(el)`)(status),
            overButtons: buttons.filter((b) => {
              const r = b.getBoundingClientRect();
              return r.left < s.right && s.left < r.right && r.top < s.bottom && s.top < r.bottom;
            }).length,
            pastEnd: buttons.filter((b) => b.getBoundingClientRect().right > end + 0.5).length,
          };
        }, whole.toString());
        assert.deepEqual(bar, { text: 'Open or start a chat and Murmuro saves it', whole: true, overButtons: 0, pastEnd: 0 });
      } finally {
        await s.close();
      }
    });
  }
});
