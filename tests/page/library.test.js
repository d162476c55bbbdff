// The Library view in Chromium under the host's content security policy: the
// status and the list (order, filters, search, the row cap), the code list,
// the reader and its buttons, the keyboard, and hostile chat text.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { conversationToMarkdown } from '../../ui/src/model/markdown.js';
import { ALLOWED_ATTRIBUTES, ALLOWED_TAGS, ATTACKS } from '../support/hostile-markdown.mjs';
import { closeBrowser, fail, lastPlacement, openPage } from './harness.js';

after(closeBrowser);

const DAY = 86400000;
const NOW = Date.UTC(2025, 2, 1, 10);

/** A stored conversation; `n` makes its id and its age (a higher n is older). */
function conv(n, fields = {}) {
  const platform = fields.platform ?? 'chatgpt';
  const remoteId = fields.remoteId ?? `c${n}`;
  return {
    id: `${platform}:${remoteId}`,
    platform,
    remoteId,
    title: `Chat ${n}`,
    url: null,
    model: null,
    messages: [{ role: 'user', text: `question ${n}` }, { role: 'assistant', text: `answer ${n}` }],
    messageCount: 2,
    createdAt: NOW - n * DAY - 1000,
    updatedAt: NOW - n * DAY,
    capturedAt: NOW - n * DAY,
    folderId: null,
    tags: [],
    pinned: false,
    note: '',
    source: 'desktop',
    ...fields,
  };
}

const deleted = (platform, remoteId) => ({ id: `${platform}:${remoteId}`, platform, remoteId, title: '', messages: [], ignored: true });

function doc(convs) {
  return {
    app: 'Murmuro desktop',
    v: 1,
    savedAt: 1,
    settings: { onboarded: true, currentAi: 'chatgpt' },
    asks: [],
    items: convs.map((data) => ({ t: 'conv', id: data.id, data })),
  };
}

/** Opens the page on a library of these conversations and switches to the Library. */
async function openLibrary(convs, options = {}) {
  const s = await openPage({ library: doc(convs), ...options });
  await s.page.locator('#tool-list [data-view="library"]').click();
  await s.page.locator('.library-view .lib-items').waitFor();
  return s;
}

// Text content, not the rendered text: rows and messages are drawn only near the screen
// (content-visibility), so a row just built, or out of sight, has no rendered text yet.
const rowTitles = (page) => page.locator('.lib-items .lib-item .t').evaluateAll((els) => els.map((el) => el.textContent));
const emptyTexts = async (page) => ({
  list: await page.locator('.lib-items > .empty').allInnerTexts(),
  reader: await page.locator('.reader > .empty').allInnerTexts(),
});
const toasts = (page) => page.locator('#toasts .toast').evaluateAll((els) => els.map((el) => ({ text: el.textContent, bad: el.classList.contains('bad') })));

async function search(page, text) {
  await page.locator('.lib-search').fill(text);
}

describe('the list', () => {
  test('status counts saved chats, not Deleted-chat records, in singular and plural', async () => {
    const s = await openLibrary([]);
    const { page } = s;
    try {
      const status = () => page.locator('.library-view .topbar .status').innerText();
      const cases = [
        { convs: [], want: '0 chats, all on this computer' },
        { convs: [conv(1), deleted('claude', 'x')], want: '1 chat, all on this computer' },
        { convs: [conv(1), conv(2)], want: '2 chats, all on this computer' },
      ];
      for (const c of cases) {
        await page.evaluate((records) => {
          const { store, render } = window.__murmuro;
          for (const id of [...store.convs.keys()]) store.remove('conv', id);
          for (const record of records) store.put('conv', record.id, record);
          render();
        }, c.convs);
        assert.equal(await status(), c.want);
      }
      assert.deepEqual(await emptyTexts(page), { list: [], reader: ['Pick a chat to read it.'] });
      assert.deepEqual(await lastPlacement(s), [], 'no AI view shows over the Library');
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'lib-search', 'the search box has the focus');
      // The placeholder fits the box; the syntax is in the help beside it.
      const box = page.locator('.lib-search');
      assert.equal(await box.getAttribute('placeholder'), 'Search every chat');
      assert.ok(await box.evaluate((el) => {
        const probe = document.createElement('span');
        probe.style.font = getComputedStyle(el).font;
        probe.textContent = el.placeholder;
        document.body.append(probe);
        const fits = probe.getBoundingClientRect().width < el.clientWidth - 16;
        probe.remove();
        return fits;
      }), 'the placeholder is not cut');
      assert.equal(await page.locator('.search-help').isHidden(), true);
      await page.getByRole('button', { name: 'How to search' }).click();
      assert.deepEqual((await page.locator('.search-help code').allTextContents()).slice(0, 3), ['tides moon', '"spring tide"', 'in:claude']);
      await page.locator('.lib-search').press('Escape');
      assert.equal(await page.locator('.search-help').isHidden(), true);
    } finally {
      await s.close();
    }
  });

  test('without a query: pinned first, then newest; the AI filter; rows with title, meta and first question', async () => {
    const long = 'q'.repeat(200);
    const s = await openLibrary([
      conv(3, { title: 'Old pinned', pinned: true }),
      conv(1, { title: '', platform: 'claude', messages: [{ role: 'assistant', text: 'hi' }, { role: 'user', text: long }] }),
      conv(2, { title: 'Middle', messages: [], messageCount: 0 }),
      conv(4, { updatedAt: undefined, capturedAt: NOW, title: 'Captured now, never updated' }),
      deleted('chatgpt', 'gone'),
    ]);
    const { page } = s;
    try {
      assert.deepEqual(await rowTitles(page), ['\u2605 Old pinned', 'Captured now, never updated', 'Untitled chat', 'Middle']);
      const untitled = page.locator('.lib-item', { hasText: 'Untitled chat' });
      assert.match((await untitled.locator('.m').textContent()).trim(), /^Claude · .+ · 2 messages$/);
      assert.equal(await untitled.locator('.s').textContent(), 'q'.repeat(160));
      assert.equal(await page.locator('.lib-item', { hasText: 'Middle' }).locator('.s').count(), 0, 'no empty snippet line');

      assert.deepEqual(await page.locator('.lib-ai option').evaluateAll((os) => os.map((o) => `${o.value}=${o.textContent}`)), [
        '=All AIs', 'chatgpt=ChatGPT', 'claude=Claude', 'gemini=Gemini', 'grok=Grok', 'perplexity=Perplexity',
        'deepseek=DeepSeek', 'copilot=Copilot']);
      await page.locator('.lib-ai').selectOption('claude');
      assert.deepEqual(await rowTitles(page), ['Untitled chat']);
      await page.locator('.lib-ai').selectOption('gemini');
      assert.deepEqual(await emptyTexts(page), {
        list: ['No chats yet. Open an AI on the left and chat as usual: each conversation is saved here.'],
        reader: ['Pick a chat to read it.'],
      });
      await search(page, 'middle');
      assert.deepEqual((await emptyTexts(page)).list, ['Nothing matches.']);
    } finally {
      await s.close();
    }
  });

  test('typing rebuilds the list in place: results in order, snippets marked, overlapping ranges marked once', async () => {
    const s = await openLibrary([
      conv(1, { title: 'Packing list', messages: [{ role: 'user', text: 'What to pack for a road trip to <b>Oslo</b>?' }] }),
      conv(2, { title: 'Road trip budget', messages: [{ role: 'user', text: 'Costs of the road and a trip.' }] }),
      conv(3, { title: 'Cooking', messages: [{ role: 'user', text: 'pasta' }] }),
    ]);
    const { page } = s;
    try {
      await page.evaluate(() => {
        document.querySelector('.lib-search').dataset.kept = 'yes';
        window.__renders = 0;
        const { render } = window.__murmuro;
        window.__murmuro.render = () => { window.__renders += 1; render(); };
      });
      await page.locator('.lib-search').pressSequentially('"road trip"');
      assert.deepEqual(await rowTitles(page), ['Road trip budget', 'Packing list']);
      const marks = await page.locator('.lib-item .s').evaluateAll((els) => els.map((el) => [...el.querySelectorAll('mark')].map((m) => m.textContent)));
      // In the first chat the words match apart; in the second the phrase and its two words
      // all match at the same place, and the phrase wins.
      assert.deepEqual(marks, [['road', 'trip'], ['road trip']]);
      assert.equal(await page.locator('.lib-item', { hasText: 'Packing' }).locator('.s').innerHTML(),
        'What to pack for a <mark>road trip</mark> to &lt;b&gt;Oslo&lt;/b&gt;?');
      assert.equal(await page.locator('.lib-search').getAttribute('data-kept'), 'yes', 'the search box is the same element');
      assert.equal(await page.evaluate(() => window.__murmuro.ui.libQuery), '"road trip"');

      await search(page, 'road in:claude');
      assert.deepEqual((await emptyTexts(page)).list, ['Nothing matches.']);
      await search(page, '  ');
      assert.deepEqual(await rowTitles(page), ['Packing list', 'Road trip budget', 'Cooking'], 'a blank query lists every chat');
    } finally {
      await s.close();
    }
  });

  test('a query\'s rows in sight come at once, the rest once the typing pauses, and a newer query drops a late rest', async () => {
    const tides = Array.from({ length: 100 }, (_, i) => conv(i, { title: `Tide ${i}` }));
    const moons = Array.from({ length: 100 }, (_, i) => conv(i + 100, { title: `Moon ${i}` }));
    const s = await openLibrary([...tides, ...moons]);
    const { page } = s;
    try {
      const counts = await page.evaluate(() => {
        const box = document.querySelector('.lib-search');
        const type = (value) => {
          box.value = value;
          box.dispatchEvent(new Event('input', { bubbles: true }));
          return document.querySelectorAll('.lib-item').length;
        };
        return [type('tide'), type('moon')];
      });
      assert.ok(counts.every((n) => n > 0 && n < 100), `first rows at once: ${counts}`);
      await page.waitForFunction(() => document.querySelectorAll('.lib-item').length >= 100);
      const titles = await rowTitles(page);
      assert.equal(titles.length, 100);
      assert.deepEqual(titles.filter((t) => !t.startsWith('Moon')), [], 'no row of the older query');
    } finally {
      await s.close();
    }
  });

  test('rows a key left for later come at once when the list is moved through or scrolled', async () => {
    const convs = Array.from({ length: 120 }, (_, i) => conv(i, { title: `Tide ${i}` }));
    const s = await openLibrary(convs, { viewport: { width: 1200, height: 600 } });
    const { page } = s;
    try {
      await page.locator('.lib-item').first().click();
      const got = await page.evaluate(() => {
        const box = document.querySelector('.lib-search');
        const rows = () => document.querySelectorAll('.lib-items .lib-item').length;
        const type = (value) => {
          box.value = value;
          box.dispatchEvent(new Event('input', { bubbles: true }));
          return rows();
        };
        const first = type('question');
        for (let i = 0; i < 100; i += 1) box.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        const moved = [rows(), window.__murmuro.ui.libSel];
        const again = type('questio');
        document.querySelector('.lib-items').dispatchEvent(new Event('scroll'));
        return { first, moved, again, scrolled: rows() };
      });
      assert.ok(got.first < 120 && got.again < 120, `rows in sight first: ${got.first}, ${got.again}`);
      assert.deepEqual(got.moved, [120, 'chatgpt:c100']);
      assert.equal(got.scrolled, 120);
      // The open chat stays, and its words are marked once the list is drawn.
      await page.waitForFunction(() => document.querySelectorAll('.reader-messages mark').length > 0);
      assert.equal(await page.locator('.reader h1').innerText(), 'Tide 100');
      assert.deepEqual(await page.locator('.lib-item.on .t').allTextContents(), ['Tide 100']);
    } finally {
      await s.close();
    }
  });

  test('401 matches show 400 rows and a closing row with the count', async () => {
    const many = Array.from({ length: 401 }, (_, i) => conv(i, { title: `Tide table ${i}` }));
    const s = await openLibrary([...many, conv(500, { title: 'Other' })]);
    const { page } = s;
    try {
      await search(page, 'tide');
      // The rows in sight come at once and the rest after the next frame.
      await page.locator('.lib-items > .empty').waitFor();
      assert.equal(await page.locator('.lib-items .lib-item').count(), 400);
      assert.deepEqual((await emptyTexts(page)).list, ['Showing 400 of 401. Search to narrow it down.']);
      assert.equal(await page.locator('.lib-items > :last-child').innerText(), 'Showing 400 of 401. Search to narrow it down.');
      await search(page, '"tide table 7"');
      const rows = await page.locator('.lib-items .lib-item').count();
      assert.ok(rows > 0 && rows < 400, `${rows} rows`);
      assert.equal((await emptyTexts(page)).list.length, 0, 'no closing row under the cap');
    } finally {
      await s.close();
    }
  });
});

describe('finding', () => {
  const chats = [
    conv(1, { title: 'Lisbon trip', messages: [{ role: 'user', text: 'Where to stay in **Baixa**?' }, { role: 'assistant', text: 'Try the hotels near the river.' }] }),
    conv(2, { title: 'Laptop stand', messages: [{ role: 'user', text: 'Is a laptop stand worth it?' }, { role: 'assistant', text: 'Yes for posture \ud83d\udc19.' }] }),
    conv(3, { title: 'Budget', messages: [{ role: 'user', text: 'Plan my budgets for lodging' }, { role: 'assistant', text: 'Sure.' }] }),
  ];
  const snippets = (page) => page.locator('.lib-items .lib-item').evaluateAll((els) => els.map((el) => ({
    title: el.querySelector('.t').textContent, s: el.querySelector('.s')?.textContent ?? '',
    marks: [...el.querySelectorAll('.s mark')].map((m) => m.textContent),
  })));
  const typeQuery = async (page, q) => {
    await page.locator('.lib-search').fill(q);
    await page.waitForFunction((want) => document.querySelector('.lib-search').value === want, q);
  };

  test('the status counts the results; the reader lets go of a chat the search no longer lists', async () => {
    const s = await openLibrary(chats);
    const { page } = s;
    try {
      const status = () => page.locator('.library-view .status').textContent();
      await page.locator('.lib-item').filter({ has: page.locator('.t', { hasText: 'Laptop stand' }) }).click();
      await typeQuery(page, 'laptop');
      assert.equal(await status(), '1 of 3 chats');
      assert.equal(await page.locator('.reader h1').textContent(), 'Laptop stand', 'a chat the search lists stays');
      await typeQuery(page, 'lisbon');
      // Checked after the key's frame, which shows the list first.
      await page.locator('.reader > .empty').waitFor();
      assert.deepEqual(await emptyTexts(page), { list: [], reader: ['Pick a chat to read it.'] });
      await typeQuery(page, '');
      assert.equal(await status(), '3 chats, all on this computer');
    } finally {
      await s.close();
    }
  });

  test('snippets are plain text, marked at word starts however the word matched; emoji find their chats', async () => {
    const s = await openLibrary(chats);
    const { page } = s;
    try {
      const cases = [
        { q: 'baixa', want: [{ title: 'Lisbon trip', s: 'Where to stay in Baixa?', marks: ['Baixa'] }] },
        // "to" starts no word in "laptop"; the stop word finds chats holding it all the same.
        { q: 'to', want: [{ title: 'Lisbon trip', s: 'Where to stay in Baixa?', marks: ['to'] }] },
        // Found through the same stem and synonyms: the whole words are marked.
        { q: 'budget hotel', want: [
          { title: 'Budget', s: 'Plan my budgets for lodging', marks: ['budgets', 'lodging'] },
          { title: 'Lisbon trip', s: 'Where to stay in Baixa?', marks: ['stay'] },
        ] },
        { q: '\ud83d\udc19', want: [{ title: 'Laptop stand', s: 'Yes for posture \ud83d\udc19.', marks: ['\ud83d\udc19'] }] },
      ];
      for (const { q, want } of cases) {
        await typeQuery(page, q);
        const got = await snippets(page);
        assert.deepEqual(got.sort((a, b) => a.title.localeCompare(b.title)), want.sort((a, b) => a.title.localeCompare(b.title)), q);
      }
      // The reader marks at word starts too, and what the search matched through.
      await typeQuery(page, 'to');
      await page.locator('.lib-item').first().click();
      await typeQuery(page, 'stay laptops');
      await page.locator('.lib-item').filter({ has: page.locator('.t', { hasText: 'Laptop stand' }) }).click();
      assert.deepEqual(await page.locator('.reader-messages mark').allTextContents(), ['laptop']);
    } finally {
      await s.close();
    }
  });
});

describe('dates', () => {
  test('the list is grouped by date, ordered by last activity or creation; before: and after: narrow a search', async () => {
    const now = Date.now();
    const day = 86400000;
    const chats = [
      conv(1, { title: 'Made long ago, busy today', createdAt: Date.UTC(2024, 0, 10, 12), updatedAt: now - 1000, capturedAt: now - 1000 }),
      conv(2, { title: 'Yesterday', createdAt: now - 1.2 * day, updatedAt: now - 1.2 * day + (new Date(now).getHours() < 2 ? -3 * 3600000 : 0) }),
      conv(3, { title: 'Last March', createdAt: Date.UTC(2024, 2, 15, 12), updatedAt: Date.UTC(2024, 2, 15, 12) }),
    ];
    const s = await openLibrary(chats);
    const { page } = s;
    try {
      const listed = () => page.locator('.lib-items > *').evaluateAll((els) => els.map((el) => (el.classList.contains('lib-group')
        ? '# ' + el.textContent : el.querySelector('.t').textContent)));
      const march = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' }).format(new Date(Date.UTC(2024, 2, 15, 12)));
      const january = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' }).format(new Date(Date.UTC(2024, 0, 10, 12)));
      const got = await listed();
      assert.deepEqual(got.filter((x) => x !== '# Yesterday' && x !== '# This week' && x !== 'Yesterday'),
        ['# Today', 'Made long ago, busy today', '# ' + march, 'Last March']);
      assert.ok(got.includes('Yesterday'));

      await page.locator('.lib-sort').selectOption('created');
      assert.deepEqual((await listed()).slice(-4), ['# ' + march, 'Last March', '# ' + january, 'Made long ago, busy today']);

      for (const [q, want] of [
        ['question before:2024-04-01', ['Last March']],
        ['before:2024-03-15', []],
        ['after:2024-03-15 before:2024-12', []],
        ['after:2024-03-14 before:2024-12', ['Last March']],
        ['after:' + new Date(now - 3 * day).toISOString().slice(0, 10), ['Made long ago, busy today', 'Yesterday']],
      ]) {
        await page.locator('.lib-search').fill(q);
        assert.deepEqual((await rowTitles(page)).sort(), want.sort(), q);
      }
    } finally {
      await s.close();
    }
  });
});

describe('rename, tags and folder from the reader', () => {
  test('each is saved, shown, found by search, and a rename outlives the next capture', async () => {
    const tides = conv(1, { title: 'Tides', messages: [{ role: 'user', text: 'How do tides work?' }] });
    const s = await openLibrary([tides]);
    const { page } = s;
    try {
      await page.locator('.lib-item').click();
      const fill = async (button, text) => {
        await page.locator('.reader-actions button', { hasText: button }).click();
        await page.locator('.edit-dialog #edit-field').fill(text);
        await page.locator('.edit-dialog #edit-field').press('Enter');
        await page.locator('.edit-dialog').waitFor({ state: 'detached' });
      };
      await fill('Rename', 'Moon and sea');
      await fill('Tags', 'science, Sea life ,science');
      await fill('Folder', 'School Work');
      assert.equal(await page.locator('.reader h1').textContent(), 'Moon and sea');
      assert.match(await page.locator('.reader-meta').textContent(), /Folder: school-work · Tags: science, Sea-life$/);
      const record = await page.evaluate((id) => window.__murmuro.store.convs.get(id), tides.id);
      assert.deepEqual([record.title, record.userTitle, record.tags, record.folderId], ['Moon and sea', 'Moon and sea', ['science', 'Sea-life'], 'school-work']);
      for (const q of ['tag:sea-life', 'folder:school-work', 'moon']) {
        await page.locator('.lib-search').fill(q);
        assert.deepEqual(await rowTitles(page), ['Moon and sea'], q);
      }
      // The site's title comes back with the next capture; the user's stays.
      const after = await page.evaluate((id) => {
        const store = window.__murmuro.store;
        const c = store.convs.get(id);
        store.saveCapture({ platform: c.platform, remoteId: c.remoteId, title: 'Tides', messages: [...c.messages, { role: 'user', text: 'more' }] }, 'page');
        return store.convs.get(id).title;
      }, tides.id);
      assert.equal(after, 'Moon and sea');
    } finally {
      await s.close();
    }
  });
});

describe('a capture while the Library is open', () => {
  test('adds the new chat to the status and the list, and redraws the open chat it changed', async () => {
    const open = conv(1, { title: 'Lisbon', remoteId: 'x1', url: 'https://chatgpt.com/c/x1' });
    const s = await openLibrary([open]);
    const { page } = s;
    const capture = (id, c) => s.emit('ai-msg', {
      key: 'chatgpt', url: `https://chatgpt.com/c/${c.remoteId}`, data: JSON.stringify({ __mr: 'msg', id, msg: { type: 'capture', conv: c } }),
    });
    try {
      await page.locator('.lib-item').click();
      await capture(1, { platform: 'chatgpt', remoteId: 'x2', title: 'Porto', messages: [{ role: 'user', text: 'Plan Porto' }] });
      await page.locator('.lib-item .t', { hasText: 'Porto' }).waitFor();
      assert.equal(await page.locator('.library-view .status').innerText(), '2 chats, all on this computer');
      assert.equal(await page.locator('.lib-item.on .t').textContent(), 'Lisbon', 'the selection stays');

      await capture(2, { platform: 'chatgpt', remoteId: 'x1', title: 'Lisbon', messages: [...open.messages, { role: 'user', text: 'And Sintra?' }] });
      await page.locator('.reader .msg', { hasText: 'And Sintra?' }).waitFor();
    } finally {
      await s.close();
    }
  });
});

describe('the code list', () => {
  test('blocks with their language, previews cut, capped at 300; a click opens the chat in the reader', async () => {
    const bigCode = `${'x'.repeat(500)}\nmore`;
    const blocks = (from) => Array.from({ length: 160 }, (_, i) => `\`\`\`py\nprint(${from + i})\n\`\`\``).join('\n');
    const s = await openLibrary([
      conv(1, { title: 'Scripts', messages: [{ role: 'assistant', text: `\`\`\`\n${bigCode}\n\`\`\`\n\`\`\`Haskell\nmain = pure ()\n\`\`\`` }] }),
      conv(2, { title: '', messages: [{ role: 'assistant', text: blocks(0) }, { role: 'assistant', text: blocks(160) }] }),
      conv(3, { title: 'Prose', messages: [{ role: 'user', text: 'no code here' }] }),
    ]);
    const { page } = s;
    try {
      await page.locator('.lib-filters .chip', { hasText: 'Code' }).click();
      assert.deepEqual(await page.locator('.lib-filters .chip.on').allInnerTexts(), ['Code']);
      assert.doesNotMatch(await page.locator('.lib-filters').innerText(), /null/, 'no absent filter drawn as text');
      assert.equal(await page.locator('.lib-items .lib-item').count(), 300);
      const first = await page.locator('.lib-items .lib-item').evaluateAll((els) => els.slice(0, 3).map((el) => ({
        tag: el.querySelector('.m .tag').textContent, meta: el.querySelector('.m .code-title').textContent, code: el.querySelector('pre').textContent,
      })));
      assert.deepEqual(first, [
        { tag: 'code', meta: 'Scripts', code: 'x'.repeat(400) },
        { tag: 'haskell', meta: 'Scripts', code: 'main = pure ()' },
        { tag: 'python', meta: 'Untitled chat', code: 'print(0)' },
      ]);
      const pre = await page.locator('.lib-item pre').first().evaluate((el) => {
        const style = getComputedStyle(el);
        return { top: style.marginTop, max: style.maxHeight, overflow: style.overflowY, size: style.fontSize };
      });
      assert.deepEqual(pre, { top: '6px', max: '90px', overflow: 'hidden', size: '12px' });

      await page.locator('.lib-item pre', { hasText: 'main = pure' }).click();
      assert.equal(await page.locator('.reader h1').innerText(), 'Scripts');

      await search(page, 'prose');
      assert.deepEqual((await emptyTexts(page)).list, ['No code in these chats yet.']);
      await page.locator('.lib-filters .chip', { hasText: 'Chats' }).click();
      assert.deepEqual(await rowTitles(page), ['Prose']);
    } finally {
      await s.close();
    }
  });

  test('identical blocks once, a language filter, Copy everywhere, and the block found in its chat', async () => {
    const long = Array.from({ length: 60 }, (_, i) => `line ${i}`).join('\n\n');
    const s = await openLibrary([
      conv(1, { title: 'Shell', messages: [{ role: 'assistant', text: '```bash\nls -la\n```' }] }),
      conv(2, { title: 'Again', messages: [{ role: 'assistant', text: `${long}\n\`\`\`bash\nls -la\n\`\`\`\n${long}\n\`\`\`js\nconst x = 1;\n\`\`\`` }] }),
    ], { permissions: ['clipboard-read', 'clipboard-write'], viewport: { width: 1200, height: 600 } });
    const { page } = s;
    try {
      await page.locator('.lib-filters .chip', { hasText: 'Code' }).click();
      assert.equal(await page.locator('.lib-filters').evaluate((el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE)), false,
        'no stray text among the filters');
      const codes = () => page.locator('.lib-items .lib-item pre').allTextContents();
      assert.deepEqual((await codes()).sort(), ['const x = 1;', 'ls -la'], 'the same code is listed once');
      assert.deepEqual(await page.locator('.lib-lang option').allTextContents(), ['All languages', 'bash', 'javascript']);
      await page.locator('.lib-lang').selectOption('javascript');
      assert.deepEqual(await codes(), ['const x = 1;']);

      await page.locator('.code-item .copy-code').click();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'const x = 1;');
      await page.locator('.code-item pre').click();
      const found = page.locator('.reader pre.found');
      assert.equal(await found.locator('code').textContent(), 'const x = 1;');
      assert.ok(await found.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const box = document.querySelector('.reader').getBoundingClientRect();
        return r.top >= box.top && r.bottom <= box.bottom;
      }), 'the reader is scrolled to the block');
      await page.locator('.reader pre').first().locator('.copy-code').click();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'ls -la');
    } finally {
      await s.close();
    }
  });
});

describe('the reader', () => {
  const tides = conv(1, {
    title: 'Tides',
    url: 'https://chatgpt.com/c/tides',
    model: 'gpt-4o',
    pinned: false,
    messages: [{ role: 'user', text: 'How do **tides** work?' }, { role: 'assistant', text: 'The Moon pulls the sea: tides rise.' }],
  });

  test('title, meta, messages with the query words marked, and the buttons in order', async () => {
    const s = await openLibrary([tides, conv(2, { title: 'No address', platform: 'claude' })]);
    const { page } = s;
    try {
      await search(page, '"tides" moon in:chatgpt');
      await page.locator('.lib-item', { hasText: 'Tides' }).click();
      assert.equal(await page.locator('.lib-item.on .t').textContent(), 'Tides');
      assert.equal(await page.locator('.reader h1').innerText(), 'Tides');
      assert.match(await page.locator('.reader-meta').innerText(), /^ChatGPT\s*·\s*.+2025\s*·\s*gpt-4o$/);
      assert.deepEqual(await page.locator('.reader .msg').evaluateAll((els) => els.map((el) => `${el.className}|${el.querySelector('.who').textContent}`)),
        ['msg user|You', 'msg ai|ChatGPT']);
      assert.deepEqual(await page.locator('.reader .msg .body mark').allTextContents(), ['tides', 'Moon', 'tides']);
      assert.equal(await page.locator('.reader .msg.user .body strong mark').textContent(), 'tides', 'marks go inside the rendered Markdown');
      assert.deepEqual(await page.locator('.reader-actions button').allInnerTexts(),
        ['Open in ChatGPT', 'Carry on in another AI', 'Copy', 'Save as file', 'Pin', 'Rename', 'Tags', 'Folder', 'Leave out of memory', 'Delete']);
      assert.equal(await page.locator('.reader-actions button', { hasText: 'Leave out of memory' }).getAttribute('title'),
        'Memory won\u2019t learn from this chat');
      assert.equal(await page.locator('.reader-actions .btn.danger').innerText(), 'Delete');

      await search(page, '');
      await page.locator('.lib-item', { hasText: 'No address' }).click();
      assert.deepEqual(await page.locator('.reader-actions button').allInnerTexts(),
        ['Carry on in another AI', 'Copy', 'Save as file', 'Pin', 'Rename', 'Tags', 'Folder', 'Leave out of memory', 'Delete']);
      assert.equal(await page.locator('.reader mark').count(), 0);
      await page.locator('.reader-actions button', { hasText: 'Carry on in another AI' }).click();
      assert.equal(await page.locator('.modal.carry-on h2').innerText(), 'Carry this chat on in another AI');
      assert.equal(await page.locator('.modal.carry-on .chip[data-key="claude"]').count(), 0, 'not offered its own AI');
    } finally {
      await s.close();
    }
  });

  test('Open in loads the chat\'s address in its AI view; Pin and Unpin; memory round trip prunes once', async () => {
    const s = await openLibrary([tides]);
    const { page } = s;
    try {
      await page.evaluate(() => {
        window.__pruned = [];
        const mem = window.__murmuro.mem;
        const prune = mem.pruneForChat.bind(mem);
        mem.pruneForChat = (id) => { window.__pruned.push(id); return prune(id); };
      });
      await page.locator('.lib-item').click();
      const button = (name) => page.locator('.reader-actions button', { hasText: name });

      await button('Pin').click();
      assert.deepEqual(await rowTitles(page), ['\u2605 Tides']);
      assert.equal(await page.evaluate(() => window.__murmuro.store.convs.get('chatgpt:c1').pinned), true);
      await button('Unpin').click();
      assert.deepEqual(await rowTitles(page), ['Tides']);
      assert.equal(await button('Pin').count(), 1);

      await button('Leave out of memory').click();
      assert.equal(await page.evaluate(() => window.__murmuro.store.convs.get('chatgpt:c1').excludeFromMemory), true);
      await button('Let memory use it').click();
      assert.equal(await button('Leave out of memory').count(), 1, 'the first label is back');
      assert.equal(await page.evaluate(() => window.__murmuro.store.convs.get('chatgpt:c1').excludeFromMemory), false);
      assert.deepEqual(await page.evaluate(() => window.__pruned), ['chatgpt:c1'], 'only leaving out prunes');

      await button('Open in ChatGPT').click();
      const load = await s.waitForCall('ai_load');
      assert.deepEqual(load.args, { key: 'chatgpt', url: 'https://chatgpt.com/c/tides' });
      assert.equal(await page.evaluate(() => window.__murmuro.ui.view), 'chat');
    } finally {
      await s.close();
    }
  });

  test('Copy puts the Markdown on the clipboard; Save as file exports it; failures say so', async () => {
    let exportAnswer = () => '/home/u/Downloads/Tides.md';
    const s = await openLibrary([tides], {
      permissions: ['clipboard-read', 'clipboard-write'],
      answers: { lib_save_as: (args) => exportAnswer(args) },
    });
    const { page } = s;
    try {
      await page.locator('.lib-item').click();
      const button = (name) => page.locator('.reader-actions button', { hasText: name });
      const markdown = conversationToMarkdown(tides);

      await button('Copy').click();
      await page.locator('#toasts .toast', { hasText: 'Copied as Markdown' }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), markdown);

      await button('Save as file').click();
      const call = await s.waitForCall('lib_save_as');
      assert.deepEqual(call.args, { name: 'Tides.md', data: markdown });
      await page.locator('#toasts .toast', { hasText: 'Saved to /home/u/Downloads/Tides.md' }).waitFor();
      // The path is a link to its folder.
      await page.locator('#toasts .toast-path', { hasText: '/home/u/Downloads/Tides.md' }).click();
      assert.deepEqual((await s.waitForCall('open_saved_folder')).args, { path: '/home/u/Downloads/Tides.md' });

      // Cancelled in the save dialog: nothing to say.
      exportAnswer = () => null;
      await button('Save as file').click();
      await s.waitForCall('lib_save_as', () => true, { since: 1 });
      await s.settle();
      assert.equal((await toasts(page)).filter((t) => t.text.startsWith('Saved to')).length, 1);

      exportAnswer = () => fail('No space left on device');
      await button('Save as file').click();
      await page.locator('#toasts .toast.bad', { hasText: 'No space left on device' }).waitFor();

      // A page that may not write the clipboard by either way.
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
        document.execCommand = () => false;
      });
      await button('Copy').click();
      await page.locator('#toasts .toast', { hasText: "Couldn't copy" }).waitFor();
      const shown = await toasts(page);
      assert.deepEqual(shown.filter((t) => /cop/i.test(t.text)).map((t) => t.bad), [false, false], 'both copy toasts are plain');
    } finally {
      await s.close();
    }
  });

  test('Delete acts at once with Undo; the chat waits under "Recently deleted" to be restored or deleted for good', async () => {
    const s = await openLibrary([tides, { ...tides, id: 'chatgpt:c2', remoteId: 'c2', title: 'Moons' }]);
    const { page } = s;
    try {
      await page.evaluate(() => {
        window.__pruned = [];
        window.__murmuro.mem.pruneForChat = (id) => window.__pruned.push(id);
      });
      const asked = [];
      page.on('dialog', (dialog) => {
        asked.push(dialog.message());
        dialog.dismiss().catch(() => {});
      });
      const deleteChat = async (title) => {
        await page.locator('.lib-item').filter({ has: page.locator('.t', { hasText: title }) }).click();
        await page.locator('.reader-actions .btn.danger').click();
      };
      const state = () => page.evaluate(() => ({
        record: window.__murmuro.store.convs.get('chatgpt:c1'),
        sel: window.__murmuro.ui.libSel,
        pruned: window.__pruned,
        status: document.querySelector('.library-view .status').textContent,
      }));

      await deleteChat('Tides');
      assert.deepEqual(asked, [], 'no question asked first');
      assert.deepEqual(await rowTitles(page), ['Moons']);
      const gone = await state();
      const { kept, deletedAt, ...bare } = gone.record;
      assert.deepEqual(bare, { id: 'chatgpt:c1', platform: 'chatgpt', remoteId: 'c1', title: '', messages: [], ignored: true });
      assert.ok(Math.abs(deletedAt - Date.now()) < 60000);
      assert.deepEqual([kept.title, kept.messages.length], ['Tides', tides.messages.length], 'the chat is kept inside for restoring');
      assert.deepEqual([gone.sel, gone.pruned, gone.status], [null, ['chatgpt:c1'], '1 chat, all on this computer']);
      const toast = page.locator('.toast', { hasText: 'Deleted \u201cTides\u201d. It stays on ChatGPT itself.' });
      await toast.getByRole('button', { name: 'Undo' }).click();
      assert.deepEqual((await rowTitles(page)).sort(), ['Moons', 'Tides'], 'Undo brings it back');
      assert.equal((await state()).record.title, 'Tides');
      assert.equal((await state()).record.ignored, undefined);
      assert.equal(await toast.count(), 0, 'the toast goes with Undo');

      // Deleted again, and then from "Recently deleted": restored, deleted once more and then for good.
      await deleteChat('Tides');
      await deleteChat('Moons');
      await page.locator('.lib-filters .chip[data-tab="deleted"]').click();
      assert.equal(await page.locator('.lib-filters .chip[data-tab="deleted"]').innerText(), 'Recently deleted (2)');
      const deletedTitles = async () => (await page.locator('.deleted-item .t').allTextContents()).sort();
      assert.deepEqual(await deletedTitles(), ['Moons', 'Tides']);
      await page.locator('.deleted-item', { hasText: 'Tides' }).getByRole('button', { name: 'Restore' }).click();
      assert.deepEqual(await deletedTitles(), ['Moons']);
      assert.equal((await state()).status, '1 chat, all on this computer');
      await page.locator('.deleted-item', { hasText: 'Moons' }).getByRole('button', { name: 'Delete for good' }).click();
      assert.deepEqual(await page.locator('.lib-items .empty').allTextContents(), ['No recently deleted chats.']);
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.convs.get('chatgpt:c2')),
        { id: 'chatgpt:c2', platform: 'chatgpt', remoteId: 'c2', title: '', messages: [], ignored: true });
      await s.waitForCall('lib_save', (args) => JSON.parse(args.data).items.some((item) => item.data.id === 'chatgpt:c2' && item.data.ignored === true && !item.data.kept));
    } finally {
      await s.close();
    }
  });

  test('a chat deleted more than 30 days ago is deleted for good when the list is drawn', async () => {
    const old = { ...deleted('chatgpt', 'old'), deletedAt: Date.now() - 31 * 86400000, kept: { ...tides, remoteId: 'old', id: 'chatgpt:old' } };
    const recent = { ...deleted('claude', 'new'), deletedAt: Date.now() - 86400000, kept: { ...tides, platform: 'claude', remoteId: 'new', id: 'claude:new', title: 'Recent' } };
    const s = await openLibrary([old, recent]);
    try {
      await s.page.locator('.lib-filters .chip[data-tab="deleted"]').click();
      assert.deepEqual(await s.page.locator('.deleted-item .t').allTextContents(), ['Recent']);
      assert.equal(await s.page.evaluate(() => 'kept' in window.__murmuro.store.convs.get('chatgpt:old')), false);
    } finally {
      await s.close();
    }
  });
});

describe('chats whose messages the host holds', () => {
  test('the reader, Save as file, the Code tab and Delete read the chat by id; the row shows its brief', async () => {
    const whole = conv(1, {
      title: 'Tides',
      messages: [{ role: 'user', text: 'How do tides work?' }, { role: 'assistant', text: 'The **moon** pulls the sea.' }],
    });
    const other = conv(2, { title: 'Bread', messages: [{ role: 'assistant', text: '```py\nprint(42)\n```' }] });
    const held = (record) => {
      const { messages, ...rest } = record;
      return { ...rest, heldMessages: messages.length };
    };
    const messages = new Map([whole, other].map((c) => [c.id, c.messages]));
    const s = await openLibrary([], {
      answers: {
        lib_load_lists: () => JSON.stringify(doc([held(whole), held(other)])),
        lib_chat: ({ ids }) => JSON.stringify(Object.fromEntries(JSON.parse(ids).map((id) => [id, messages.get(id) ?? null]))),
        lib_save_as: () => '/home/u/Downloads/Tides.md',
      },
    });
    const { page } = s;
    try {
      // The index is built from the host's answers, a batch at a time; the rows show the briefs.
      await page.waitForFunction(() => window.__murmuro.store.indexComplete);
      await search(page, 'moon');
      await page.locator('.lib-item .s', { hasText: 'pulls the sea' }).waitFor();
      const asked = s.callsOf('lib_chat').length;
      await page.locator('.lib-item').click();
      await page.locator('.reader-messages .msg', { hasText: 'pulls the sea' }).waitFor();
      assert.deepEqual(JSON.parse(s.callsOf('lib_chat').at(-1).args.ids), [whole.id]);
      assert.equal(s.callsOf('lib_chat').length, asked + 1);

      await page.locator('.reader-actions button', { hasText: 'Save as file' }).click();
      const saved = await s.waitForCall('lib_save_as');
      assert.equal(saved.args.data, conversationToMarkdown({ ...held(whole), messages: whole.messages }));
      assert.equal(await page.evaluate((id) => Array.isArray(window.__murmuro.store.convs.get(id).messages), whole.id), false,
        'nothing of the chat is kept');

      // The Code tab reads the held chats that have code, and a block opens marked.
      await search(page, '');
      await page.locator('.lib-filters .chip', { hasText: 'Code' }).click();
      await page.locator('.lib-item pre', { hasText: 'print(42)' }).click();
      await page.locator('.reader-messages pre.found', { hasText: 'print(42)' }).waitFor();
      await page.locator('.lib-filters .chip', { hasText: 'Chats' }).click();
      await page.locator('.lib-item', { hasText: 'Tides' }).click();
      await page.locator('.reader-messages .msg', { hasText: 'pulls the sea' }).waitFor();

      // Deleted, the chat is kept whole for Undo; the save sends it so.
      await page.locator('.reader-actions button', { hasText: 'Delete' }).click();
      await page.locator('#toasts .toast', { hasText: 'Deleted' }).waitFor();
      const kept = await page.evaluate((id) => window.__murmuro.store.convs.get(id).kept, whole.id);
      assert.deepEqual(kept.messages, whole.messages);
      assert.equal(kept.heldMessages, undefined);
    } finally {
      await s.close();
    }
  });
});

describe('keys and scrolling', () => {
  test('Up and Down move the selection and the reader follows; Enter picks the first row; Escape clears the query', async () => {
    const convs = Array.from({ length: 60 }, (_, i) => conv(i, { title: `Row ${i}` }));
    const s = await openLibrary(convs, { viewport: { width: 1200, height: 600 } });
    const { page } = s;
    try {
      const box = page.locator('.lib-search');
      await box.focus();
      const selected = () => page.evaluate(() => [window.__murmuro.ui.libSel, document.querySelector('.reader h1')?.textContent]);
      await box.press('ArrowDown');
      assert.deepEqual(await selected(), ['chatgpt:c0', 'Row 0']);
      await box.press('ArrowDown');
      await box.press('ArrowDown');
      assert.deepEqual(await selected(), ['chatgpt:c2', 'Row 2']);
      await box.press('ArrowUp');
      assert.deepEqual(await selected(), ['chatgpt:c1', 'Row 1']);
      assert.deepEqual(await page.locator('.lib-item.on .t').allTextContents(), ['Row 1'], 'one row is marked');

      // Down past the list's foot keeps the selected row in view.
      for (let i = 0; i < 40; i += 1) await box.press('ArrowDown');
      assert.deepEqual(await selected(), ['chatgpt:c41', 'Row 41']);
      const inView = await page.evaluate(() => {
        const list = document.querySelector('.lib-items').getBoundingClientRect();
        const row = document.querySelector('.lib-item.on').getBoundingClientRect();
        return row.top >= list.top && row.bottom <= list.bottom + 0.5;
      });
      assert.equal(inView, true);

      await box.pressSequentially('row 5');
      await box.press('Enter');
      const first = await page.locator('.lib-items .lib-item .t').first().textContent();
      assert.equal(await page.locator('.reader h1').innerText(), first);
      assert.equal(await page.locator('.lib-item.on .t').textContent(), first);

      await box.press('Escape');
      assert.equal(await box.inputValue(), '');
      assert.equal(await page.evaluate(() => window.__murmuro.ui.libQuery), '');
      await page.locator('.lib-items .lib-item').nth(59).waitFor({ state: 'attached' });
      assert.equal(await page.locator('.lib-items .lib-item').count(), 60);
      assert.equal(await page.locator('.reader h1').innerText(), first, 'the chat stays open');
    } finally {
      await s.close();
    }
  });

  test('a long chat scrolls in the reader without moving the list or the page', async () => {
    const messages = Array.from({ length: 80 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', text: `Line ${i}\n\nmore text ${i}` }));
    const convs = [conv(0, { title: 'Long', messages }), ...Array.from({ length: 40 }, (_, i) => conv(i + 1))];
    const s = await openLibrary(convs, { viewport: { width: 1200, height: 600 } });
    const { page } = s;
    try {
      await page.locator('.lib-item', { hasText: 'Long' }).click();
      await page.locator('.reader').hover();
      await page.mouse.wheel(0, 3000);
      await page.waitForFunction(() => document.querySelector('.reader').scrollTop > 1000);
      const scrolled = await page.evaluate(() => ({
        list: document.querySelector('.lib-items').scrollTop,
        page: document.scrollingElement.scrollTop,
        search: document.querySelector('.lib-search').getBoundingClientRect().top > 0,
      }));
      assert.deepEqual(scrolled, { list: 0, page: 0, search: true });

      // Another chat opens at its top, and the list keeps its place.
      await page.locator('.lib-items').evaluate((el) => { el.scrollTop = 600; });
      const row = page.locator('.lib-item', { hasText: 'Chat 12' });
      await row.scrollIntoViewIfNeeded();
      const place = await page.locator('.lib-items').evaluate((el) => el.scrollTop);
      assert.ok(place > 0);
      await row.click();
      assert.equal(await page.evaluate(() => document.querySelector('.reader').scrollTop), 0);
      assert.equal(await page.locator('.reader h1').innerText(), 'Chat 12');
      assert.equal(await page.locator('.lib-items').evaluate((el) => el.scrollTop), place);
    } finally {
      await s.close();
    }
  });
});

describe('hostile chat text', () => {
  test('in the list and the reader runs nothing, adds no handler and links only to http(s)', async () => {
    const messages = ATTACKS.map(([, md]) => ({ role: 'assistant', text: `alert ${md}` }));
    const hostile = conv(1, {
      title: '<img src=x onerror=alert(1)>"><script>alert(1)</script>',
      model: '<svg onload=alert(1)>',
      url: 'https://chatgpt.com/c/x"onmouseover="alert(1)',
      messages: [{ role: 'user', text: '<script>alert(1)</script> alert' }, ...messages],
    });
    const s = await openLibrary([hostile]);
    const { page } = s;
    const dialogs = [];
    page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
    try {
      await search(page, 'alert onerror "<script>" href');
      await page.locator('.lib-item').click();
      await page.locator('.reader .msg').first().waitFor();
      const findings = await page.evaluate(({ allowedTags, allowedAttributes }) => {
        const out = [];
        for (const element of document.querySelectorAll('.library-view *')) {
          for (const attribute of element.attributes) {
            if (/^on/i.test(attribute.name)) out.push(`${element.tagName} has ${attribute.name}`);
          }
          if (['SCRIPT', 'IFRAME', 'OBJECT', 'EMBED', 'IMG', 'SVG', 'svg', 'FORM', 'META', 'BASE', 'STYLE'].includes(element.tagName)) {
            out.push(`element ${element.tagName}`);
          }
          if (element.tagName === 'A' && !/^https?:$/.test(new URL(element.href).protocol)) out.push(`link to ${element.href}`);
        }
        // The Copy buttons on code blocks are the reader's own, put in after the text was drawn.
        for (const element of document.querySelectorAll('.reader .msg .body *:not(.copy-code), .lib-item .s *')) {
          if (!allowedTags.includes(element.tagName)) out.push(`message element ${element.tagName}`);
          for (const attribute of element.attributes) {
            if (!(allowedAttributes[element.tagName] ?? []).includes(attribute.name)) out.push(`${element.tagName} has ${attribute.name}`);
          }
        }
        return out;
      }, { allowedTags: [...ALLOWED_TAGS], allowedAttributes: ALLOWED_ATTRIBUTES });
      assert.deepEqual(findings, []);
      assert.deepEqual(dialogs, []);
      assert.equal(await page.locator('.reader h1').innerText(), hostile.title);
      assert.ok(await page.locator('.lib-item .s mark').count() > 0, 'the snippet is marked');
      assert.ok(await page.locator('.reader .msg mark').count() > 0, 'the messages are marked');
      assert.deepEqual(s.errors, []);
      assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    } finally {
      await s.close();
    }
  });
});
