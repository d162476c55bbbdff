// The Ask several AIs view in Chromium against a recording host: the picked
// AIs, sending a question, the grid and its placements, the memory note and
// the dialog that shows exactly what each AI gets.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, fail, lastPlacement, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const PLACEHOLDER = 'Ask once, and every AI you pick answers side by side.  Ctrl+Enter sends.';
const SEEN = { onboarded: true, memoryOn: true, memorySeen: true, memoryInAsk: true };

/** A library document whose memory holds the given facts. */
function withFacts(settings, facts) {
  const doc = libraryDoc({ settings });
  doc.items.push(...facts.map((text, i) => ({
    t: 'memory', id: `f${i}`, data: { id: `f${i}`, text, cat: 'about', source: 'manual', createdAt: i + 1, updatedAt: i + 1 },
  })));
  return doc;
}

/** Opens the page and the Ask view with the keyboard shortcut. */
async function askView(options = {}) {
  const s = await openPage({ library: libraryDoc({ settings: { onboarded: true } }), ...options });
  await s.page.keyboard.press('Control+Shift+A');
  await s.page.locator('.ask-box').waitFor();
  return s;
}

const chipsOn = (page) => page.locator('.ask-chips .chip.on').evaluateAll((els) => els.map((el) => el.dataset.key));
const storedSettings = (page) => page.evaluate(() => window.__murmuro.store.settings);
const chip = (page, name) => page.locator('.ask-chips .chip', { hasText: name });

describe('the ask box', () => {
  test('first use: ChatGPT, Claude and Gemini are picked and nothing is saved until a chip is clicked', async () => {
    const s = await askView({ library: libraryDoc({ settings: { onboarded: true, askAis: [] } }) });
    try {
      const { page } = s;
      assert.equal(await page.locator('.ask-input').getAttribute('placeholder'), PLACEHOLDER);
      assert.deepEqual(await chipsOn(page), ['chatgpt', 'claude', 'gemini']);
      assert.equal(await page.locator('.ask-chips .chip').count(), 7);
      assert.equal(await page.locator('#stage .stage-note').innerText(),
        'Answers show up here, side by side. Each AI uses your own account on its own site.');
      assert.equal(await page.locator('.ask-input').evaluate((el) => el === document.activeElement), true, 'the box has the focus');
      assert.deepEqual((await storedSettings(page)).askAis, []);
      assert.equal(await page.locator('.ask-box [role=switch]').isChecked(), true, '"Send for me" follows askAutoSend');
    } finally {
      await s.close();
    }
  });

  test('picked order is saved, kept in the grid, and survives leaving the view and a restart', async () => {
    const s = await askView({ library: libraryDoc({ settings: { onboarded: true, enabledAis: ['chatgpt', 'claude', 'gemini', 'grok'] } }) });
    try {
      const { page } = s;
      await page.locator('.ask-input').fill('What is a monad?');
      for (const name of ['ChatGPT', 'Claude', 'Gemini', 'Gemini', 'ChatGPT']) await chip(page, name).click();
      assert.deepEqual(await chipsOn(page), ['chatgpt', 'gemini']);
      assert.deepEqual((await storedSettings(page)).askAis, ['gemini', 'chatgpt']);
      assert.equal(await page.locator('.ask-input').inputValue(), 'What is a monad?', 'the typed question stays');

      await page.getByRole('button', { name: 'Ask', exact: true }).click();
      await page.locator('.ask-grid').waitFor();
      const heads = () => page.locator('.cell-head .name').allInnerTexts();
      assert.deepEqual(await heads(), ['Gemini', 'ChatGPT']);
      assert.deepEqual((await lastPlacement(s)).map((p) => p.key), ['gemini', 'chatgpt']);

      await page.locator('#tool-list [data-view=library]').click();
      assert.deepEqual(await lastPlacement(s), []);
      await page.locator('#tool-list [data-view=ask]').click();
      assert.deepEqual(await heads(), ['Gemini', 'ChatGPT'], 'the grid of the last question stays');

      const saved = await s.waitForCall('lib_save', (args) => JSON.stringify(args).includes('gemini'));
      assert.ok(saved);
      const doc = await page.evaluate(() => window.__murmuro.store.snapshot());
      const again = await openPage({ library: doc });
      try {
        await again.page.keyboard.press('Control+Shift+A');
        assert.equal(await again.page.locator('#stage .stage-note').count(), 1, 'a restart starts without a grid');
        await again.page.locator('.ask-input').fill('Again');
        await again.page.locator('.ask-input').press('Control+Enter');
        assert.deepEqual(again.callsOf('ai_load').map((c) => c.args.key), ['gemini', 'chatgpt']);
      } finally {
        await again.close();
      }
    } finally {
      await s.close();
    }
  });

  test('an empty question only takes the focus; no AI picked only says so', async () => {
    const s = await askView();
    try {
      const { page } = s;
      const box = page.locator('.ask-input');
      await box.fill('   ');
      await page.locator('.ask-chips .chip').first().focus();
      await page.getByRole('button', { name: 'Ask', exact: true }).click();
      assert.equal(await box.evaluate((el) => el === document.activeElement), true);
      for (const name of ['ChatGPT', 'Claude', 'Gemini']) await chip(page, name).click();
      assert.deepEqual(await chipsOn(page), [], 'taking every AI off leaves none picked');
      await box.fill('Hello');
      await box.press('Control+Enter');
      await page.locator('.toast', { hasText: 'Pick at least one AI.' }).waitFor();
      assert.equal(await box.inputValue(), 'Hello', 'Ctrl+Enter adds no line break');
      await s.settle();
      assert.equal(s.callsOf('ai_load').length, 0);
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.asks), []);
    } finally {
      await s.close();
    }
  });
});

describe('sending a question', () => {
  test('every picked AI gets its new-chat page at once, its prompt queued, and a cell of the grid', async () => {
    let releaseClaude;
    const claudeWaits = new Promise((resolve) => { releaseClaude = resolve; });
    const s = await askView({
      library: libraryDoc({ settings: { onboarded: true, askAutoSend: false, askAis: ['chatgpt', 'claude', 'gemini', 'copilot'] } }),
      answers: {
        ai_load: async ({ key }) => {
          if (key === 'claude') await claudeWaits;
          return key === 'gemini' ? fail('unknown AI') : null;
        },
      },
    });
    try {
      const { page } = s;
      assert.equal(await page.locator('.ask-box [role=switch]').isChecked(), false);
      await page.locator('.ask-input').fill('  Why is the sky blue?  ');
      await page.locator('.ask-input').press('Meta+Enter');
      // Claude's load has not answered yet, and the others were sent all the same.
      await s.waitForCall('ai_load', (a) => a.key === 'copilot');
      assert.deepEqual(s.callsOf('ai_load').map((c) => c.args), [
        { key: 'chatgpt', url: 'https://chatgpt.com/' },
        { key: 'claude', url: 'https://claude.ai/new' },
        { key: 'gemini', url: 'https://gemini.google.com/app' },
        { key: 'copilot', url: 'https://copilot.com/' },
      ]);
      releaseClaude();
      await page.locator('.toast.bad', { hasText: 'Gemini: unknown AI' }).waitFor();

      const state = await page.evaluate(() => {
        const { hub, store, ui } = window.__murmuro;
        return {
          pending: [...hub.pending].map(([key, p]) => [key, p.text, p.submit]),
          lastAsk: hub.lastAsk,
          asks: store.asks.map(({ q, ais }) => ({ q, ais })),
          askKeys: ui.askKeys,
        };
      });
      const q = 'Why is the sky blue?';
      assert.deepEqual(state.pending, [['chatgpt', q, false], ['claude', q, false], ['gemini', q, false], ['copilot', q, false]],
        'a refused load leaves its prompt queued');
      assert.deepEqual(state.lastAsk, { chatgpt: q, claude: q, gemini: q, copilot: q });
      assert.deepEqual(state.asks, [{ q, ais: ['chatgpt', 'claude', 'gemini', 'copilot'] }]);
      assert.equal(await page.locator('.ask-input').inputValue(), '', 'the box is empty afterwards');

      // Four AIs: two columns, two rows; each placement is its cell's body.
      const grid = await page.locator('.ask-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length
        + 'x' + getComputedStyle(el).gridTemplateRows.split(' ').length);
      assert.equal(grid, '2x2');
      // The refused load's toast shows: the views keep their whole cells, and the window draws the toast over them.
      const bodies = await page.locator('.cell-body').evaluateAll((els) => els.map((el) => {
        const b = el.getBoundingClientRect();
        return { key: el.dataset.key, x: b.x, y: b.y, w: b.width, h: b.height };
      }));
      assert.deepEqual(await lastPlacement(s), bodies);
      assert.deepEqual(s.callsOf('toasts_show').at(-1).args.toasts.map((t) => [t.text, t.bad]), [['Gemini: unknown AI', true]]);

      await page.locator('.cell', { hasText: 'Copilot' }).getByRole('button', { name: 'Open full size' }).click();
      assert.equal(await page.locator('.topbar .title').innerText(), 'Copilot');
      assert.deepEqual((await lastPlacement(s)).map((p) => p.key), ['copilot']);
      // Full size leads back to the grid, with every answer where it was.
      await page.getByRole('button', { name: 'Back to all answers' }).click();
      assert.equal(await page.locator('.cell').count(), 4);
      assert.deepEqual((await lastPlacement(s)).map((p) => p.key), ['chatgpt', 'claude', 'gemini', 'copilot']);
      // The chat view reached from the sidebar has no way back to a grid.
      await page.locator('#ai-list [data-key=copilot]').click();
      assert.equal(await page.getByRole('button', { name: 'Back to all answers' }).count(), 0);

      // The same question again keeps one Ask entry for it, first in the history.
      await page.locator('#tool-list [data-view=ask]').click();
      await page.locator('.ask-input').fill('Another one');
      await page.locator('.ask-input').press('Control+Enter');
      await page.locator('.ask-input').fill(q);
      await page.locator('.ask-input').press('Control+Enter');
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.asks.map((a) => a.q)), [q, 'Another one']);
    } finally {
      await s.close();
    }
  });

  test('seven AIs make a row of four over a row of three, both filling the width', async () => {
    const s = await askView({ library: libraryDoc({ settings: { onboarded: true } }) });
    try {
      const { page } = s;
      for (const name of ['Grok', 'Perplexity', 'DeepSeek', 'Copilot']) await chip(page, name).click();
      await page.locator('.ask-input').fill('Hi');
      await page.getByRole('button', { name: 'Ask', exact: true }).click();
      const cells = await page.locator('.cell').evaluateAll((els) => els.map((el) => {
        const b = el.getBoundingClientRect();
        return { x: Math.round(b.x), y: Math.round(b.y), right: Math.round(b.right) };
      }));
      const rows = [...new Set(cells.map((c) => c.y))].map((y) => cells.filter((c) => c.y === y));
      assert.deepEqual(rows.map((row) => row.length), [4, 3]);
      // No empty place: both rows start and end at the same edges.
      assert.deepEqual(rows.map((row) => [row[0].x, row.at(-1).right]), [[rows[0][0].x, rows[0][3].right], [rows[0][0].x, rows[0][3].right]]);
      assert.equal((await lastPlacement(s)).length, 7);
    } finally {
      await s.close();
    }
  });
});

describe('memory and the question', () => {
  const NOTE_CASES = [
    { name: 'memory off', settings: { ...SEEN, memoryOn: false }, facts: ['I work as a nurse in Leeds.'], want: '' },
    { name: 'not for Ask questions', settings: { ...SEEN, memoryInAsk: false }, facts: ['I work as a nurse in Leeds.'], want: '' },
    { name: 'not yet looked at', settings: { ...SEEN, memorySeen: false }, facts: ['I work as a nurse in Leeds.'],
      want: 'Memory is on. Nothing from it is sent until you\u2019ve looked at it. Look now' },
    { name: 'empty memory', settings: SEEN, facts: [], want: '' },
    { name: 'every picked AI on the never-send list', settings: { ...SEEN, memoryOffAis: ['chatgpt', 'claude', 'gemini'] }, facts: ['I work as a nurse in Leeds.'], want: '' },
    { name: 'seen, with facts', settings: { ...SEEN, memoryOffAis: ['claude'] }, facts: ['I work as a nurse in Leeds.'],
      want: 'Your memory goes in front of the question to ChatGPT, Gemini. See exact text' },
  ];
  for (const { name, settings, facts, want } of NOTE_CASES) {
    test(`the memory note: ${name}`, async () => {
      const s = await askView({ library: withFacts(settings, facts) });
      try {
        assert.equal(await s.page.locator('.ask-memory').innerText(), want);
      } finally {
        await s.close();
      }
    });
  }

  test('"Look now" opens the Memory view, and an unseen memory sends no preamble', async () => {
    const s = await askView({ library: withFacts({ ...SEEN, memorySeen: false }, ['I work as a nurse in Leeds.']) });
    try {
      const { page } = s;
      await page.locator('.ask-input').fill('Plan my week');
      await page.getByRole('button', { name: 'Ask', exact: true }).click();
      assert.deepEqual(await page.evaluate(() => Object.values(window.__murmuro.hub.lastAsk)), ['Plan my week', 'Plan my week', 'Plan my week']);
      await page.getByRole('link', { name: 'Look now' }).click();
      assert.deepEqual(await page.evaluate(() => [window.__murmuro.ui.view, window.__murmuro.store.settings.memorySeen]), ['memory', true]);
    } finally {
      await s.close();
    }
  });

  test('a never-send AI gets the bare question, the others the preamble, and the dialog shows both', async () => {
    const s = await askView({ library: withFacts({ ...SEEN, memoryOffAis: ['claude'] }, ['I work as a nurse in Leeds.']) });
    try {
      const { page } = s;
      const preamble = await page.evaluate(() => window.__murmuro.mem.preambleFor('chatgpt').text);
      assert.match(preamble, /nurse in Leeds/);
      const exact = async () => {
        const before = s.callsOf('ai_place').length;
        await page.getByRole('link', { name: 'See exact text' }).click();
        const hidden = await s.waitForCall('ai_place', () => true, { since: before });
        assert.deepEqual(hidden.args.placements, [], 'no AI view covers the dialog');
        assert.equal(await page.locator('.modal h2').innerText(), 'Exactly what each AI gets');
        return page.locator('.modal').evaluate((modal) => [...modal.querySelectorAll('.exact-ai')].map((line) => ({
          line: line.textContent,
          preview: line.nextElementSibling.textContent,
        })));
      };

      assert.deepEqual(await exact(), [
        { line: ' ChatGPT', preview: preamble + '\n\n' + 'My question: (your question)' },
        { line: ' Claude  (no memory)', preview: '(your question)' },
        { line: ' Gemini', preview: preamble + '\n\n' + 'My question: (your question)' },
      ]);
      await page.locator('.modal').getByRole('button', { name: 'Close' }).click();
      assert.equal(await page.locator('.modal').count(), 0);

      await page.locator('.ask-input').fill('Plan my week');
      const shown = await exact();
      assert.equal(shown[0].preview, preamble + '\n\nMy question: Plan my week');
      assert.equal(shown[1].preview, 'Plan my week');
      await page.keyboard.press('Escape');
      assert.equal(await page.locator('.modal').count(), 0);
      assert.equal(await page.locator('.ask-input').inputValue(), 'Plan my week');

      await page.getByRole('button', { name: 'Ask', exact: true }).click();
      assert.deepEqual(await page.evaluate(() => window.__murmuro.hub.lastAsk), {
        chatgpt: preamble + '\n\nMy question: Plan my week',
        claude: 'Plan my week',
        gemini: preamble + '\n\nMy question: Plan my week',
      });
    } finally {
      await s.close();
    }
  });
});

describe('a question that has not reached every AI', () => {
  /** The capture script's report from AI `key`'s view: it typed the waiting question in, or not. */
  const report = (s, key, url, ok) => s.emit('ai-msg', {
    key, url, ticket: 7, data: JSON.stringify({ __mr: 'msg', msg: { type: 'pending-result', ok } }),
  });
  const rows = (page) => page.locator('.ask-outbox .out-ai').evaluateAll((els) => els.map((el) => [el.dataset.key, el.querySelector('.words').textContent]));

  test('stays on screen, says where it was not sent, retries by itself and leaves once every AI took it', async () => {
    const s = await askView({
      clock: true,
      permissions: ['clipboard-read', 'clipboard-write'],
      library: libraryDoc({ settings: { onboarded: true, askAis: ['chatgpt', 'claude'] } }),
    });
    try {
      const { page } = s;
      await page.locator('.ask-input').fill('Half-typed, not sent');
      await page.locator('#tool-list [data-view=library]').click();
      await page.locator('#tool-list [data-view=ask]').click();
      assert.equal(await page.locator('.ask-input').inputValue(), 'Half-typed, not sent', 'a redraw keeps what is typed');

      await page.locator('.ask-input').fill('Where do eels breed?');
      await page.getByRole('button', { name: 'Ask', exact: true }).click();
      await s.emit('ai-unreachable', { key: 'claude', url: 'https://claude.ai/new', reason: 'The connection to the site was refused or cut off.' });
      assert.equal(await page.locator('.ask-outbox .out-q').innerText(), 'Where do eels breed?');
      assert.deepEqual(await rows(page), [
        ['chatgpt', 'Sending to ChatGPT\u2026'],
        ['claude', 'Not sent to Claude: can\u2019t reach the site. Trying again by itself.'],
      ]);
      assert.equal(await page.locator('.ask-input').inputValue(), '', 'the box is free for the next question');

      await report(s, 'chatgpt', 'https://chatgpt.com/c/1', true);
      assert.deepEqual((await rows(page)).map(([key]) => key), ['claude'], 'ChatGPT took it');

      // The site comes back: the retry loads Claude's new-chat page again with the question waiting.
      const before = s.callsOf('ai_load').length;
      await page.clock.runFor(15000);
      await s.waitForCall('ai_load', (a) => a.key === 'claude', { since: before });
      await s.emit('ai-loaded', { key: 'claude' });
      assert.deepEqual(await page.evaluate(() => window.__murmuro.hub.pending.get('claude')?.text), 'Where do eels breed?');
      await report(s, 'claude', 'https://claude.ai/chat/2', true);
      assert.equal(await page.locator('.ask-outbox .out-ai').count(), 0);
      assert.equal(await page.locator('.ask-outbox').isHidden(), true, 'every AI took it');
    } finally {
      await s.close();
    }
  });

  test('a question no page took in time goes on the clipboard; "Send again" sends it anew', async () => {
    const s = await askView({
      clock: true,
      permissions: ['clipboard-read', 'clipboard-write'],
      library: libraryDoc({ settings: { onboarded: true, askAis: ['gemini'] } }),
    });
    try {
      const { page } = s;
      await page.locator('.ask-input').fill('Name three tides');
      await page.getByRole('button', { name: 'Ask', exact: true }).click();
      await s.emit('ai-unreachable', { key: 'gemini', url: 'https://gemini.google.com/app', reason: 'No answer.' });
      await page.clock.runFor(95000);
      assert.deepEqual(await rows(page), [['gemini', 'Not sent to Gemini: Gemini didn\u2019t take it in time.']]);
      await page.locator('.toast.bad', { hasText: 'Gemini: the question wasn\u2019t sent. It\u2019s on the clipboard to paste.' }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Name three tides');
      assert.equal(await page.evaluate(() => window.__murmuro.hub.pending.has('gemini')), false, 'an expired question is never typed later');
      await s.settle();
      const loads = s.callsOf('ai_load').length;
      await page.clock.runFor(60000);
      await s.settle();
      assert.equal(s.callsOf('ai_load').length, loads, 'no retry once it expired');

      await page.locator('.ask-outbox').getByRole('button', { name: 'Send again' }).click();
      await s.waitForCall('ai_load', (a) => a.key === 'gemini', { since: loads });
      assert.deepEqual(await rows(page), [['gemini', 'Sending to Gemini\u2026']]);
      assert.equal(await page.evaluate(() => window.__murmuro.hub.pending.get('gemini')?.text), 'Name three tides');
    } finally {
      await s.close();
    }
  });
});
