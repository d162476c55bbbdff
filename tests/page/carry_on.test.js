// Carrying a saved chat on in another AI, from the Library reader's button,
// in Chromium against a recording host.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, lastPlacement, openPage } from './harness.js';

after(closeBrowser);

const LONG_TOAST = 'Long chat: the most recent part was carried over.';

function chat(messages, fields = {}) {
  return {
    id: 'chatgpt:trip', platform: 'chatgpt', remoteId: 'trip', title: 'Trip plan', url: 'https://chatgpt.com/c/trip', model: null,
    messages, messageCount: messages.length, createdAt: 1, updatedAt: 2, capturedAt: 2,
    folderId: null, tags: [], pinned: false, note: '', source: 'desktop', ...fields,
  };
}

const SHORT = [
  { role: 'user', text: 'Where to go in May?' },
  { role: 'assistant', text: 'Try Lisbon.' },
  { role: 'user', text: 'And in June?' },
];

/** Opens the Library on one chat, selects it and presses "Carry on in another AI". */
async function carryOnDialog(conv, settings = {}) {
  const s = await openPage({
    library: {
      app: 'Murmuro desktop', v: 1, savedAt: 1, asks: [],
      settings: { onboarded: true, askAutoSend: true, ...settings },
      items: [{ t: 'conv', id: conv.id, data: conv }],
    },
  });
  await s.page.locator('#tool-list [data-view="library"]').click();
  await s.page.locator('.lib-item').first().click();
  const before = s.callsOf('ai_place').length;
  await s.page.getByRole('button', { name: 'Carry on in another AI' }).click();
  await s.page.locator('.modal.carry-on').waitFor();
  const hidden = await s.waitForCall('ai_place', () => true, { since: before });
  assert.deepEqual(hidden.args.placements, [], 'no AI view covers the dialog');
  return s;
}

const offered = (page) => page.locator('.carry-chips .chip').evaluateAll((els) => els.map((el) => el.dataset.key));

describe('carry on in another AI', () => {
  test('the dialog offers the other enabled AIs; a chip types the hand-off into a new chat and never sends it', async () => {
    const s = await carryOnDialog(chat(SHORT), { enabledAis: ['grok', 'chatgpt', 'claude'] });
    try {
      const { page } = s;
      assert.equal(await page.locator('.modal h2').innerText(), 'Carry this chat on in another AI');
      assert.equal(await page.locator('.modal p.muted').innerText(),
        'Murmuro opens a new chat there and types in the conversation so far (the most recent part, if it\u2019s long). You press send.');
      assert.deepEqual(await offered(page), ['grok', 'claude'], 'sidebar order, without the chat\u2019s own AI');

      await page.locator('.carry-chips .chip', { hasText: 'Claude' }).click();
      assert.equal(await page.locator('.modal').count(), 0);
      const load = await s.waitForCall('ai_load');
      assert.deepEqual(load.args, { key: 'claude', url: 'https://claude.ai/new' });
      const state = await page.evaluate(() => {
        const { hub, ui } = window.__murmuro;
        return { lastAsk: hub.lastAsk, pending: [...hub.pending].map(([k, p]) => [k, p.text, p.submit]), view: ui.view, ai: ui.ai };
      });
      const handoff = state.lastAsk.claude;
      assert.deepEqual(Object.keys(state.lastAsk), ['claude']);
      assert.ok(handoff.startsWith('Here is a conversation I had with ChatGPT titled "Trip plan". Read it'));
      assert.ok(handoff.includes('\n---\nMe: Where to go in May?\n\nChatGPT: Try Lisbon.\n\nMe: And in June?\n---\n'));
      assert.deepEqual(state.pending, [['claude', handoff, false]], 'typed but not sent, whatever "Send for me" says');
      assert.deepEqual([state.view, state.ai], ['chat', 'claude']);
      assert.deepEqual((await lastPlacement(s)).map((p) => p.key), ['claude']);
      assert.equal(await page.locator('.toast').count(), 0, 'a short chat gets no toast');
    } finally {
      await s.close();
    }
  });

  test('with no other AI enabled there is only "Cancel"', async () => {
    const s = await carryOnDialog(chat(SHORT), { enabledAis: ['chatgpt'] });
    try {
      assert.deepEqual(await offered(s.page), []);
      await s.page.locator('.modal').getByRole('button', { name: 'Cancel' }).click();
      assert.equal(await s.page.locator('.modal').count(), 0);
      await s.settle();
      assert.equal(s.callsOf('ai_load').length, 0);
    } finally {
      await s.close();
    }
  });

  const LONG_CASES = [
    { name: 'a long hand-off with nothing left out', messages: [{ role: 'user', text: 'x'.repeat(11000) }], toast: true },
    { name: 'a shortened hand-off under 11,000 characters', messages: [5000, 5000, 5000].map((n) => ({ role: 'user', text: 'y'.repeat(n) })), toast: false },
  ];
  for (const { name, messages, toast } of LONG_CASES) {
    test(`the long-chat toast: ${name}`, async () => {
      const s = await carryOnDialog(chat(messages));
      try {
        await s.page.locator('.carry-chips .chip', { hasText: 'Gemini' }).click();
        await s.waitForCall('ai_load');
        await s.settle();
        assert.deepEqual(await s.page.locator('.toast').allInnerTexts(), toast ? [LONG_TOAST] : []);
      } finally {
        await s.close();
      }
    });
  }
});
