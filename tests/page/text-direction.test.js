// Right-to-left text in every view, in Chromium against a recording host:
// each text the user or an AI wrote, and each text field, takes its
// direction from its own words (dir="auto"), so a Hebrew or Arabic chat is
// drawn from the right while the app's own words stay left to right.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, openPage } from './harness.js';

after(closeBrowser);

// Every sample holds a word no English text has, so each can be found on screen.
const TITLE = 'תכנון טיול לאילת';
const QUESTION = 'מה מזג האוויר מחר?';
const ANSWER = 'מחר יהיה חם ושמשי.';
const FACT = 'אני גר בחיפה';
const RTL = /[\u0590-\u08FF]/;

function chat() {
  return {
    id: 'chatgpt:trip', platform: 'chatgpt', remoteId: 'trip', title: TITLE, url: 'https://chatgpt.com/c/trip', model: null,
    messages: [
      { role: 'user', text: QUESTION },
      { role: 'assistant', text: `${ANSWER}\n\n\`\`\`python\nprint("שלום")\n\`\`\`` },
    ],
    messageCount: 2, createdAt: 1, updatedAt: 2, capturedAt: 2,
    folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
  };
}

function library() {
  const conv = chat();
  return {
    app: 'Murmuro desktop', v: 1, savedAt: 1, asks: [],
    settings: { onboarded: true, memoryOn: true, memorySeen: true, memoryInAsk: true, currentAi: 'chatgpt' },
    items: [
      { t: 'conv', id: conv.id, data: conv },
      { t: 'memory', id: 'm0', data: { id: 'm0', text: FACT, cat: 'about', source: 'manual', key: '', createdAt: 10, updatedAt: 10 } },
    ],
  };
}

const tool = (page, view) => page.locator(`#tool-list [data-view="${view}"]`).click();

async function openReader(page) {
  await tool(page, 'library');
  await page.locator('.lib-item').first().click();
  await page.locator('.reader h1').waitFor();
}

// What each case puts on screen before the page is looked over.
const VIEWS = [
  ['chat view: status line and the memory dialog', async ({ page }) => {
    await page.evaluate((title) => {
      window.__murmuro.ui.status.chatgpt = `Saved: ${title}`;
      window.__murmuro.render();
    }, TITLE);
    await page.locator('#top-status', { hasText: TITLE }).waitFor();
    await page.locator('.chat-view .topbar button[aria-label="Memory"]').click();
    await page.locator('.modal .preview').waitFor();
  }],
  ['Ask: question box, waiting question and exact text', async ({ page }) => {
    await tool(page, 'ask');
    await page.evaluate((q) => {
      window.__murmuro.ui.askOut = { q, ais: { claude: { status: 'unreachable', text: q } } };
      window.__murmuro.ui.askDraft = q;
      window.__murmuro.render();
    }, QUESTION);
    await page.locator('.ask-outbox .out-q').waitFor();
    await page.getByRole('link', { name: 'See exact text' }).click();
    await page.locator('.modal.exact-text').waitFor();
  }],
  ['Library: list, search box and reader', async ({ page }) => {
    await openReader(page);
    await page.locator('.lib-search').fill('חם');
    await page.locator('.lib-item .s mark').first().waitFor();
  }],
  ['Library: code list', async ({ page }) => {
    await tool(page, 'library');
    await page.locator('.lib-filters .chip', { hasText: 'Code' }).click();
    await page.locator('.lib-item pre').first().waitFor();
  }],
  ['Library: rename dialog', async ({ page }) => {
    await openReader(page);
    await page.locator('.reader-actions button', { hasText: 'Rename' }).click();
    await page.locator('.edit-dialog #edit-field').waitFor();
  }],
  ['Carry-on dialog', async ({ page }) => {
    await openReader(page);
    await page.getByRole('button', { name: 'Carry on in another AI' }).click();
    await page.locator('.modal.carry-on').waitFor();
  }],
  ['Memory: facts, fields and the exact text', async ({ page }) => {
    await tool(page, 'memory');
    await page.locator('.mem-fact').waitFor();
  }],
  ['Memory: editing a fact', async ({ page }) => {
    await tool(page, 'memory');
    await page.locator('.mem-fact button', { hasText: 'Edit' }).click();
    await page.locator('.mem-fact.editing input').waitFor();
  }],
  ['Settings: data folder and the backup password dialog', async ({ page }) => {
    await tool(page, 'settings');
    await page.locator('.data-dir', { hasText: 'מסמכים' }).waitFor();
    await page.getByRole('button', { name: 'Save a backup' }).click();
    await page.locator('.save-backup-dialog').waitFor();
  }],
  ['a toast naming a chat', async ({ page }) => {
    await openReader(page);
    await page.locator('.reader-actions button', { hasText: 'Delete' }).click();
    await page.locator('#toasts .toast', { hasText: TITLE }).waitFor();
  }],
];

/**
 * What is wrong with the directions on screen: every text field must have
 * dir=auto, and every text node holding right-to-left letters must get its
 * direction from an element at or below its own block that has dir=auto
 * (an auto higher up would take the direction of the text around it). Where
 * that element's first strong letter is right-to-left, it must be drawn so.
 * Code blocks are always left to right (dir=ltr). Fields are tried with
 * right-to-left text put in (no events, so nothing is searched or saved).
 */
function directionFaults() {
  const faults = [];
  const name = (el) => `${el.localName}${el.className ? '.' + String(el.className).trim().split(/\s+/).join('.') : ''}`;
  const fields = document.querySelectorAll(
    'textarea, input:is([type=text], [type=search], [type=password], [type=email], [type=url], [type=tel], :not([type]))');
  for (const field of fields) {
    if (field.getAttribute('dir') !== 'auto') {
      faults.push(`field ${name(field)}#${field.id} has dir=${field.getAttribute('dir')}`);
      continue;
    }
    const before = field.value;
    field.value = '\u05E9\u05DC\u05D5\u05DD';
    if (!field.matches(':dir(rtl)')) faults.push(`field ${name(field)} is not drawn right to left`);
    field.value = before;
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!/[\u0590-\u08FF]/.test(node.data) || node.parentElement.closest('textarea, [hidden]')) continue;
    const holder = node.parentElement.closest('[dir]');
    let block = node.parentElement;
    while (block.parentElement && getComputedStyle(block).display.startsWith('inline')) block = block.parentElement;
    const where = `"${node.data.slice(0, 20)}" in ${name(node.parentElement)}`;
    if (node.parentElement.closest('pre')) {
      if (holder?.getAttribute('dir') !== 'ltr' || !holder.contains(node.parentElement.closest('pre'))) faults.push(`${where}: code not ltr`);
    } else if (!holder || holder.getAttribute('dir') !== 'auto') faults.push(`${where}: no dir=auto`);
    else if (holder !== block && holder.contains(block)) faults.push(`${where}: dir=auto only on ${name(holder)}, above its block`);
    else if (/^[^A-Za-z\u0590-\u08FF]*[\u0590-\u08FF]/.test(holder.textContent) && !holder.matches(':dir(rtl)')) {
      faults.push(`${where}: not drawn right to left`);
    }
  }
  return faults;
}

describe('right-to-left text', () => {
  for (const [what, show] of VIEWS) {
    test(`${what}: each text and field takes its own direction`, async () => {
      const s = await openPage({
        library: library(),
        answers: { app_info: () => ({ version: '1.0.0', os: 'linux', dataDir: '/home/u/מסמכים/murmuro' }) },
      });
      try {
        await show(s);
        // A list row's words count in innerText only once a frame has found the row on screen
        // (rows are drawn with content-visibility: auto), which under load can come after show()
        // returned; the assertion below says what is missing if they never do.
        await s.page.waitForFunction((rtl) => new RegExp(rtl).test(document.body.innerText), RTL.source, { timeout: 5000 })
          .catch(() => {});
        const seen = await s.page.evaluate(() => document.body.innerText);
        assert.match(seen, RTL, 'right-to-left text is on screen');
        assert.deepEqual(await s.page.evaluate(directionFaults), []);
        assert.deepEqual(s.errors, []);
      } finally {
        await s.close();
      }
    });
  }
});
