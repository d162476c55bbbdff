// The Memory view in Chromium against a recording host: consent on first
// open, the switches and the never-send list, adding, learning, editing and
// deleting facts, the kept-out words, the preview of the exact text, and
// clearing.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const SEEN = { onboarded: true, memorySeen: true };
const HEADER = 'Some context about me, which I keep in Murmuro. Use it only where it helps, and don\u2019t mention it otherwise:';

/** A library with the given settings, chats (each a list of user messages) and memory facts. */
function library({ settings = SEEN, chats = [], facts = [] } = {}) {
  const doc = libraryDoc({ settings });
  chats.forEach((texts, i) => {
    const id = `claude:c${i}`;
    doc.items.push({
      t: 'conv', id,
      data: {
        id, platform: 'claude', remoteId: `c${i}`, title: `Chat ${i}`, url: null, model: null,
        messages: texts.map((text) => ({ role: 'user', text })), messageCount: texts.length,
        createdAt: 1, updatedAt: 1, capturedAt: 1, folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
      },
    });
  });
  facts.forEach(([text, cat, source = 'manual'], i) => {
    const id = `m${i}`;
    doc.items.push({ t: 'memory', id, data: { id, text, cat, source, key: '', createdAt: 10 + i, updatedAt: 10 + i } });
  });
  return doc;
}

// The clock is paused once the page has started, so the start-up memory
// refresh never runs behind a test's back and toasts stay until looked at.
async function openMemory(options) {
  const s = await openPage({ library: library(options), clock: true });
  await s.page.locator('#tool-list [data-view="memory"]').click();
  await s.page.locator('.memory-view').waitFor();
  return s;
}

const toastTexts = (page) => page.locator('#toasts .toast').allInnerTexts();
const factTexts = (page) => page.locator('.mem-fact').allInnerTexts();
const preview = (page) => page.locator('.mem-preview').innerText();
const stored = (page) => page.evaluate(() => window.__murmuro.mem.items().map((f) => ({ text: f.text, cat: f.cat, source: f.source })));

describe('consent', () => {
  test('the first open sets memorySeen, removes "new" from the sidebar and lets memory be sent', async () => {
    const s = await openPage({ library: library({ settings: { onboarded: true }, facts: [['I live in Porto.', 'about']] }) });
    try {
      const { page } = s;
      const badge = page.locator('#tool-list [data-view="memory"] .badge-new');
      assert.equal(await badge.innerText(), 'new');
      assert.equal(await page.evaluate(() => window.__murmuro.mem.preambleFor('chatgpt').text), '');

      await page.locator('#tool-list [data-view="memory"]').click();
      await page.locator('.memory-view').waitFor();
      assert.equal(await badge.count(), 0);
      assert.equal(await page.evaluate(() => window.__murmuro.store.settings.memorySeen), true);
      assert.equal(await preview(page), `${HEADER}\n- I live in Porto.`);
      assert.equal(await page.evaluate(() => window.__murmuro.mem.preambleFor('chatgpt').text), `${HEADER}\n- I live in Porto.`);
    } finally {
      await s.close();
    }
  });

  test('draws every fixed text of the page', async () => {
    const s = await openMemory();
    try {
      const { page } = s;
      assert.equal(await page.locator('.memory-view .topbar .title').innerText(), 'Memory');
      assert.equal(await page.locator('.memory-view h2').innerText(), 'Your memory, owned by you');
      assert.deepEqual(await page.locator('.mem-switch').allInnerTexts(), [
        'Memory on',
        'Add it to questions from \u201CAsk several AIs\u201D\nYou can always see the exact text first.',
        'Include health, money and beliefs\nOff unless you switch it on.',
      ]);
      assert.deepEqual(await page.locator('.mem-switch [role=switch]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-checked') === 'true')), [true, true, false]);
      assert.deepEqual(await page.locator('.mem-never .chip').allInnerTexts(),
        ['ChatGPT', 'Claude', 'Gemini', 'Grok', 'Perplexity', 'DeepSeek', 'Copilot']);
      assert.equal(await page.locator('.mem-add input').getAttribute('placeholder'), 'Add a line, like \u201CI\u2019m a sales manager in Sydney\u201D');
      assert.deepEqual(await page.locator('.mem-add select option').allInnerTexts(),
        ['About me', 'Work', 'Projects', 'Likes and preferences', 'Tools I use', 'People']);
      assert.equal(await page.locator('.mem-empty').innerText(),
        'Nothing yet. As you chat, Murmuro picks up facts you mention about yourself, your work and how you like answers.');
      assert.equal(await page.locator('.mem-keep-out input').getAttribute('placeholder'), 'Words to keep out, like a client\u2019s name');
      assert.deepEqual(await page.locator('.memory-view h3').allInnerTexts(), ['Keep out', 'Exactly what gets sent']);
      assert.equal(await preview(page), '(empty)');
      // Red only where a click deletes: this one asks first, and a line's Delete is one of many.
      assert.equal(await page.getByRole('button', { name: 'Clear my memory' }).getAttribute('class'), 'btn');
    } finally {
      await s.close();
    }
  });
});

describe('learning', () => {
  const cases = [
    { chats: [['I work as a nurse in Leeds. I prefer short answers. I use Linux at home.']], toast: 'Learned 3 new lines', facts: 3 },
    { chats: [['My name is Sam Smith.']], toast: 'Learned 1 new line', facts: 1 },
    { chats: [['How do tides work?']], toast: 'Nothing new to learn right now', facts: 0 },
  ];
  for (const { chats, toast, facts } of cases) {
    test(`"Learn from my chats now": ${toast}`, async () => {
      const s = await openMemory({ chats });
      try {
        const { page } = s;
        await page.getByRole('button', { name: 'Learn from my chats now' }).click();
        await page.locator('#toasts .toast').waitFor();
        assert.deepEqual(await toastTexts(page), [toast]);
        assert.equal(await page.locator('.mem-fact .tag').count(), facts);
      } finally {
        await s.close();
      }
    });
  }

  test('with memory off nothing is learned; stored facts stay listed, and only none says "Memory is off."', async () => {
    const s = await openMemory({
      settings: { ...SEEN, memoryOn: false },
      chats: [['I work as a nurse in Leeds.']],
      facts: [['I live in Porto.', 'about']],
    });
    try {
      const { page } = s;
      await page.getByRole('button', { name: 'Learn from my chats now' }).click();
      await page.locator('#toasts .toast').waitFor();
      assert.deepEqual(await toastTexts(page), ['Nothing new to learn right now']);
      assert.deepEqual(await factTexts(page), ['I live in Porto.\nEdit\nDelete']);
      assert.equal(await page.locator('.mem-empty').count(), 0);
      assert.equal(await preview(page), '(nothing: memory is off)');

      await page.locator('.mem-fact').getByRole('button', { name: 'Delete' }).click();
      assert.equal(await page.locator('.mem-empty').innerText(), 'Memory is off.');

      // Turning memory on learns at once.
      await page.locator('.mem-switch', { hasText: 'Memory on' }).getByRole('switch').check();
      await page.locator('.mem-fact', { hasText: 'I work as a nurse in Leeds.' }).waitFor();
      assert.equal(await page.evaluate(() => window.__murmuro.store.settings.memoryOn), true);
    } finally {
      await s.close();
    }
  });

  test('turning on health, money and beliefs learns them at once; turning it off keeps them', async () => {
    const s = await openMemory({ chats: [['I have a mortgage on my house.']] });
    try {
      const { page } = s;
      const sensitive = page.locator('.mem-switch', { hasText: 'Include health' }).getByRole('switch');
      await sensitive.check();
      await page.locator('.mem-fact', { hasText: 'I have a mortgage on my house.' }).waitFor();
      await sensitive.uncheck();
      await page.waitForFunction(() => window.__murmuro.store.settings.memorySensitive === false);
      assert.equal(await page.locator('.mem-fact').count(), 1);
    } finally {
      await s.close();
    }
  });
});

describe('facts', () => {
  test('Add and Enter add a line in the chosen category; a blank line adds nothing', async () => {
    const s = await openMemory();
    try {
      const { page } = s;
      const field = page.locator('.mem-add input');
      await field.fill('   ');
      await page.locator('.mem-add').getByRole('button', { name: 'Add' }).click();
      await field.press('Enter');
      assert.deepEqual(await stored(page), []);

      await page.locator('.mem-add select').selectOption({ label: 'Tools I use' });
      await field.fill('  I use <b>Vim</b> daily ');
      await page.locator('.mem-add').getByRole('button', { name: 'Add' }).click();
      await page.locator('.mem-add input').fill('My name is Sam.');
      await page.locator('.mem-add input').press('Enter');
      assert.deepEqual(await stored(page), [
        { text: 'My name is Sam.', cat: 'about', source: 'manual' },
        { text: 'I use <b>Vim</b> daily', cat: 'tools', source: 'manual' },
      ]);
      assert.deepEqual(await page.locator('.mem-group h3').allInnerTexts(), ['About me', 'Tools I use']);
      assert.equal(await page.locator('.mem-text b').count(), 0, 'a fact is shown as text, never as markup');
      assert.equal(await page.locator('.mem-add input').inputValue(), '');
    } finally {
      await s.close();
    }
  });

  test('editing a learned fact drops its tag and keeps its category and place; Escape and Cancel change nothing', async () => {
    const s = await openMemory({
      facts: [['I work at Acme.', 'work', 'auto'], ['I run the night shift.', 'work', 'auto'], ['My name is Sam.', 'about']],
    });
    try {
      const { page } = s;
      const row = (n) => page.locator('.mem-group', { hasText: 'Work' }).locator('.mem-fact').nth(n);
      await row(0).getByRole('button', { name: 'Edit' }).click();
      const field = row(0).locator('input');
      assert.equal(await field.inputValue(), 'I work at Acme.');
      assert.equal(await field.evaluate((el) => el === document.activeElement), true);
      await field.fill('I work at Globex.');
      await field.press('Escape');
      await row(0).getByRole('button', { name: 'Edit' }).click();
      await row(0).locator('input').fill('I work at Globex.');
      await row(0).getByRole('button', { name: 'Cancel' }).click();
      assert.deepEqual(await factTexts(page), [
        'My name is Sam.\nEdit\nDelete', 'I work at Acme.\nlearned\nEdit\nDelete', 'I run the night shift.\nlearned\nEdit\nDelete',
      ]);

      await row(0).getByRole('button', { name: 'Edit' }).click();
      await row(0).locator('input').fill('I work at Globex as a nurse.');
      await row(0).locator('input').press('Enter');
      assert.deepEqual(await factTexts(page), [
        'My name is Sam.\nEdit\nDelete', 'I work at Globex as a nurse.\nEdit\nDelete', 'I run the night shift.\nlearned\nEdit\nDelete',
      ]);
      assert.deepEqual((await stored(page))[1], { text: 'I work at Globex as a nurse.', cat: 'work', source: 'manual' });

      // Saving an empty field deletes the fact.
      await row(1).getByRole('button', { name: 'Edit' }).click();
      await row(1).locator('input').fill('  ');
      await row(1).getByRole('button', { name: 'Save' }).click();
      assert.deepEqual((await stored(page)).map((f) => f.text), ['My name is Sam.', 'I work at Globex as a nurse.']);
    } finally {
      await s.close();
    }
  });

  test('Delete removes a fact; a deleted learned fact is not learned again', async () => {
    const s = await openMemory({ chats: [['I work as a nurse in Leeds.']] });
    try {
      const { page } = s;
      await page.getByRole('button', { name: 'Learn from my chats now' }).click();
      await page.locator('.mem-fact', { hasText: 'nurse' }).waitFor();
      await page.locator('.mem-fact').getByRole('button', { name: 'Delete' }).click();
      assert.equal(await page.locator('.mem-fact').count(), 0);
      await page.getByRole('button', { name: 'Learn from my chats now' }).click();
      await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length === 2);
      assert.deepEqual((await toastTexts(page))[1], 'Nothing new to learn right now');
      assert.equal(await page.locator('.mem-fact').count(), 0);
    } finally {
      await s.close();
    }
  });

  test('"Clear my memory" asks first; declining changes nothing, agreeing clears and leaves memory on', async () => {
    const s = await openMemory({ facts: [['My name is Sam.', 'about'], ['I work at Acme.', 'work', 'auto']] });
    try {
      const { page } = s;
      const questions = [];
      let agree = false;
      page.on('dialog', (dialog) => {
        questions.push(dialog.message());
        return agree ? dialog.accept() : dialog.dismiss();
      });
      await page.getByRole('button', { name: 'Clear my memory' }).click();
      assert.equal(await page.locator('.mem-fact').count(), 2);
      agree = true;
      await page.getByRole('button', { name: 'Clear my memory' }).click();
      assert.deepEqual(questions, ['Clear everything in your memory?', 'Clear everything in your memory?']);
      assert.equal(await page.locator('.mem-fact').count(), 0);
      assert.equal(await preview(page), '(empty)');
      assert.equal(await page.evaluate(() => window.__murmuro.store.settings.memoryOn), true);
    } finally {
      await s.close();
    }
  });
});

describe('what gets sent', () => {
  test('the never-send chips keep their order; with every AI on the list the preview shows nothing is sent', async () => {
    const s = await openMemory({ facts: [['My name is Sam.', 'about']] });
    try {
      const { page } = s;
      const chip = (name) => page.locator('.mem-never .chip', { hasText: name });
      await chip('Gemini').click();
      await chip('ChatGPT').click();
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.settings.memoryOffAis), ['gemini', 'chatgpt']);
      assert.deepEqual(await page.locator('.mem-never .chip.on').allInnerTexts(), ['ChatGPT', 'Gemini']);
      assert.equal(await preview(page), `${HEADER}\n- My name is Sam.`, 'Claude is next in line and may get it');

      for (const name of ['Claude', 'Grok', 'Perplexity', 'DeepSeek', 'Copilot']) await chip(name).click();
      assert.equal(await preview(page), '(nothing: memory is off)');
      await chip('Gemini').click();
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.settings.memoryOffAis),
        ['chatgpt', 'claude', 'grok', 'perplexity', 'deepseek', 'copilot']);
      assert.equal(await preview(page), `${HEADER}\n- My name is Sam.`);
    } finally {
      await s.close();
    }
  });

  test('"Keep out" saves the trimmed words, deletes the facts holding one and shows the words again', async () => {
    const s = await openMemory({ facts: [['I work at Acme.', 'work', 'auto'], ['My name is Sam.', 'about']] });
    try {
      const { page } = s;
      const field = page.locator('.mem-keep-out input');
      await field.fill('Acme, , Beta');
      await page.locator('.mem-keep-out').getByRole('button', { name: 'Save' }).click();
      assert.deepEqual(await toastTexts(page), ['Saved']);
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.settings.memoryExclude), ['Acme', 'Beta']);
      assert.equal(await page.locator('.mem-keep-out input').inputValue(), 'Acme, Beta');
      assert.deepEqual(await factTexts(page), ['My name is Sam.\nEdit\nDelete']);

      // Lines typed by hand with a kept-out word or a secret are kept and shown, marked as never sent.
      for (const line of ['I sell to Beta Corp.', 'My door code is 4821.']) {
        await page.locator('.mem-add input').fill(line);
        await page.locator('.mem-add input').press('Enter');
      }
      assert.deepEqual(await factTexts(page), [
        'My name is Sam.\nEdit\nDelete', 'I sell to Beta Corp.\nnever sent\nEdit\nDelete', 'My door code is 4821.\nnever sent\nEdit\nDelete',
      ]);
      assert.deepEqual(await page.locator('.never-sent').evaluateAll((els) => els.map((e) => e.title)), [
        'This holds a word you keep out, so it never goes to an AI.',
        'This looks like a password, a code, a number or an address, so it never goes to an AI.',
      ]);
      assert.equal(await preview(page), `${HEADER}\n- My name is Sam.`);
    } finally {
      await s.close();
    }
  });
});
