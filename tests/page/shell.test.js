// The main UI page in Chromium: start-up, the welcome page, the sidebar, the
// chat view's top bar, toasts, keys, links, theme and the content security
// policy, against a recording host and in preview mode.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, fail, lastPlacement, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const ONBOARDED = { onboarded: true, currentAi: 'claude' };

function envelope(id, msg) {
  return JSON.stringify({ __mr: 'msg', id, msg });
}

async function texts(page, selector) {
  return page.locator(selector).allInnerTexts();
}

async function toasts(page) {
  return page.locator('#toasts .toast').evaluateAll((els) => els.map((el) => ({ text: el.textContent, bad: el.classList.contains('bad') })));
}

describe('start-up', () => {
  test('the library is loaded before ai-msg is listened to', async () => {
    let release;
    const loaded = new Promise((resolve) => { release = resolve; });
    const s = await openPage({
      library: libraryDoc({ settings: ONBOARDED }),
      answers: { lib_load_lists: async () => { await loaded; return JSON.stringify(libraryDoc({ settings: ONBOARDED })); } },
      waitReady: false,
    });
    try {
      await s.waitForCall('lib_load_lists');
      await s.emit('ai-msg', { key: 'claude', url: 'https://claude.ai/new', data: envelope(1, { type: 'get-settings' }), ticket: 1 });
      await s.page.waitForTimeout(100);
      assert.equal(s.callsOf('bridge_reply').length, 0, 'a message before the library loaded is not handled');
      assert.equal(await s.page.evaluate(() => window.__murmuro), undefined);

      release();
      await s.page.waitForFunction(() => window.__murmuro !== undefined);
      await s.emit('ai-msg', { key: 'claude', url: 'https://claude.ai/new', data: envelope(2, { type: 'get-settings' }), ticket: 2 });
      const reply = await s.waitForCall('bridge_reply');
      assert.deepEqual(reply.args, { ticket: 2, value: { paused: {} } });
      assert.equal(s.calls[0].command, 'lib_load_lists');
    } finally {
      await s.close();
    }
  });

  test('a library that cannot be loaded stops start-up and is never saved over', async () => {
    const s = await openPage({ answers: { lib_load_lists: () => fail('not saved: broken') }, waitReady: false });
    try {
      await s.page.locator('.load-failed').waitFor();
      assert.match(await s.page.locator('.load-failed').innerText(), /not saved: broken/);
      await s.page.waitForTimeout(900);
      assert.deepEqual(s.calls.map((c) => c.command), ['lib_load_lists']);
      assert.equal(await s.page.evaluate(() => window.__murmuro), undefined);
    } finally {
      await s.close();
    }
  });

  test('a damaged library reported while it loads is shown once the page is drawn, with its folder', async () => {
    const path = '/home/u/.local/share/app.murmuro.desktop/library.json.damaged-20261230T084512Z';
    let opened;
    const session = new Promise((resolve) => { opened = resolve; });
    const s = await openPage({
      answers: {
        // As the host does: the event goes out while the load runs, before its answer.
        lib_load: async () => {
          await (await session).emit('library-damaged', { path, folder: '/home/u/.local/share/app.murmuro.desktop' });
          return null;
        },
        open_data_dir: () => null,
      },
      waitReady: false,
    });
    opened(s);
    try {
      const dialog = s.page.getByRole('dialog');
      await dialog.waitFor();
      assert.equal(await dialog.locator('.damaged-library').innerText(),
        'Your library file was damaged. A copy was kept at ' + path + '.');
      await dialog.getByRole('button', { name: 'Open folder' }).click();
      assert.deepEqual((await s.waitForCall('open_data_dir')).args, {});
      await dialog.getByRole('button', { name: 'OK' }).click();
      assert.equal(await s.page.getByRole('dialog').count(), 0);
    } finally {
      await s.close();
    }
  });

  test('a failed save shows the host\'s text as an error toast, and the next change saves again', async () => {
    let failing = true;
    const s = await openPage({
      library: libraryDoc({ settings: ONBOARDED }),
      answers: { lib_save: () => (failing ? fail('Is a directory') : null) },
    });
    try {
      await s.page.evaluate(() => window.__murmuro.store.setSettings({ theme: 'dark' }));
      await s.page.locator('#toasts .toast.bad').waitFor();
      assert.deepEqual(await toasts(s.page), [{ text: "Couldn't save your library: Is a directory", bad: true }]);
      failing = false;
      await s.page.evaluate(() => window.__murmuro.store.setSettings({ theme: 'light' }));
      await s.waitForCall('lib_save', (args) => JSON.parse(args.data).settings.theme === 'light');
    } finally {
      await s.close();
    }
  });

  test('a first start shows the welcome page and "Get started" opens the first sidebar AI', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { enabledAis: ['grok', 'claude'] } }) });
    try {
      const { page } = s;
      assert.equal(await page.locator('h1').innerText(), 'Welcome to Murmuro');
      // Only the bar every view has (the window's title bar), with the page's title.
      assert.equal(await page.locator('.topbar').innerText(), 'Welcome');
      assert.deepEqual(await lastPlacement(s), []);
      await page.getByRole('button', { name: 'Get started' }).click();
      await page.locator('.topbar .title', { hasText: 'Claude' }).waitFor();
      assert.deepEqual(await page.evaluate(() => {
        const { onboarded, currentAi } = window.__murmuro.store.settings;
        return { onboarded, currentAi, view: window.__murmuro.ui.view };
      }), { onboarded: true, currentAi: 'claude', view: 'chat' });
      assert.equal(s.callsOf('ai_load').length, 0, 'the AI is shown as it is, not reloaded');
    } finally {
      await s.close();
    }
  });

  test('an onboarded start opens the chat view of the AI used last', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { onboarded: true, currentAi: 'deepseek' } }) });
    try {
      assert.equal(await s.page.locator('.topbar .title').innerText(), 'DeepSeek');
      assert.equal(await s.page.locator('#stage .stage-note').innerText(), 'Loading DeepSeek\u2026');
    } finally {
      await s.close();
    }
  });

  test('the page flushes the library when it unloads', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }) });
    try {
      await s.page.evaluate(() => window.__murmuro.store.setSettings({ theme: 'dark' }));
      await s.page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
      const save = await s.waitForCall('lib_save', () => true, { timeout: 500 });
      assert.equal(JSON.parse(save.args.data).settings.theme, 'dark');
    } finally {
      await s.close();
    }
  });

  test('preview mode answers locally and never calls the host', async () => {
    const s = await openPage({ shell: false });
    try {
      const { page } = s;
      assert.equal(await page.evaluate(() => typeof window.__murmuroEvent), 'undefined');
      await page.getByRole('button', { name: 'Get started' }).click();
      await page.locator('.topbar .title', { hasText: 'ChatGPT' }).waitFor();
      await page.getByRole('button', { name: 'New chat' }).click();
      await page.getByRole('button', { name: 'Open in browser' }).click();
      await page.waitForTimeout(100);
      assert.deepEqual(s.calls, []);
    } finally {
      await s.close();
    }
  });
});

describe('sidebar', () => {
  const convs = [
    { platform: 'chatgpt', remoteId: 'a' },
    { platform: 'chatgpt', remoteId: 'b' },
    { platform: 'chatgpt', remoteId: 'gone', ignored: true },
    { platform: 'gemini', remoteId: 'c' },
    { platform: 'grok', remoteId: 'hidden' },
  ];

  test('lists the enabled AIs in order with their chat counts, and the tools with their badges', async () => {
    const s = await openPage({
      library: libraryDoc({ settings: { ...ONBOARDED, currentAi: 'gemini', enabledAis: ['chatgpt', 'gemini', 'copilot'] }, convs }),
    });
    try {
      const { page } = s;
      assert.deepEqual(await texts(page, '#ai-list .nav-item'), ['ChatGPT\n2', 'Gemini\n1', 'Copilot']);
      assert.deepEqual(await page.locator('#ai-list .nav-item').evaluateAll((els) => els.map((e) => e.title)),
        ['Open ChatGPT', 'Open Gemini', 'Open Copilot']);
      assert.deepEqual(await texts(page, '#ai-list .nav-item.on'), ['Gemini\n1']);
      assert.deepEqual(await texts(page, '#tool-list .nav-item'), ['Ask several AIs', 'Library\n4', 'Memory\nnew', 'Settings']);
      // Each tool's icon is a symbolic drawing in the text's colour, not a font's glyph.
      assert.deepEqual(await page.locator('#tool-list .nav-item .ico').evaluateAll((els) => els.map((e) => [
        e.querySelector('svg.sym path')?.getAttribute('d')?.length > 10,
        getComputedStyle(e.querySelector('svg')).color === getComputedStyle(e).color,
      ])), [[true, true], [true, true], [true, true], [true, true]]);

      await page.locator('#tool-list .nav-item', { hasText: 'Memory' }).click();
      assert.deepEqual(await texts(page, '#tool-list .nav-item.on'), ['Memory']);
      assert.equal(await page.evaluate(() => window.__murmuro.store.settings.memorySeen), true);
      assert.equal(await page.locator('#ai-list .nav-item.on').count(), 0);
      assert.equal(await page.locator('#main .topbar .title').innerText(), 'Memory');
    } finally {
      await s.close();
    }
  });

  test('a capture updates the status line and the counts', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { ...ONBOARDED, currentAi: 'chatgpt' } }) });
    try {
      const { page } = s;
      const conv = {
        platform: 'chatgpt', remoteId: 'x1', title: 'Trip to Lisbon', url: 'https://chatgpt.com/c/x1',
        messages: [{ role: 'user', text: 'Plan a trip' }, { role: 'assistant', text: 'Sure.' }],
      };
      const data = envelope(5, { type: 'capture', conv });
      await s.emit('ai-msg', { key: 'chatgpt', url: 'https://chatgpt.com/c/x1', data, ticket: 5 });
      await page.locator('#top-status', { hasText: 'Saved: Trip to Lisbon' }).waitFor();
      assert.deepEqual(await texts(page, '#ai-list .nav-item.on'), ['ChatGPT\n1']);

      const more = { ...conv, messages: [...conv.messages, { role: 'user', text: 'And Porto?' }] };
      await s.emit('ai-msg', { key: 'chatgpt', url: 'https://chatgpt.com/c/x1', data: envelope(6, { type: 'capture', conv: more }), ticket: 6 });
      await page.locator('#top-status', { hasText: 'Updated: Trip to Lisbon' }).waitFor();

    } finally {
      await s.close();
    }
  });

  test('captures that change a chat refresh the memory 2.5 s after the last of them', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { ...ONBOARDED, currentAi: 'chatgpt' } }), clock: true });
    try {
      const { page } = s;
      const consoleErrors = [];
      page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
      await page.clock.runFor(3000); // past the start-up refresh
      await page.evaluate(() => {
        window.refreshes = 0;
        window.__murmuro.mem = { refresh: async () => { window.refreshes += 1; throw new Error('engine broke'); } };
      });
      const capture = async (id, texts) => {
        const conv = { platform: 'chatgpt', remoteId: 'm1', title: 'T', messages: texts.map((text) => ({ role: 'user', text })) };
        await s.emit('ai-msg', { key: 'chatgpt', url: 'https://chatgpt.com/c/m1', data: envelope(id, { type: 'capture', conv }), ticket: id });
        await s.waitForCall('bridge_reply', (a) => a.ticket === id);
      };
      await capture(1, ['one']);
      await page.clock.runFor(2000);
      await capture(2, ['one', 'two']);
      await capture(3, ['one', 'two']); // no change: no new wait
      await page.clock.runFor(2400);
      assert.equal(await page.evaluate(() => window.refreshes), 0);
      await page.clock.runFor(200);
      assert.equal(await page.evaluate(() => window.refreshes), 1);
      await page.clock.runFor(5000);
      assert.equal(await page.evaluate(() => window.refreshes), 1);
      assert.ok(consoleErrors.some((t) => t.includes('engine broke')), 'a failed refresh is logged');
    } finally {
      await s.close();
    }
  });

  // Every reason's words, and the mark in the sidebar, are in tests/page/capture-status.test.js.
  test('health reports set the status line', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { ...ONBOARDED, currentAi: 'grok' } }) });
    try {
      const steps = [
        { health: { ok: true, count: 4 }, want: 'Saving this chat (4 messages)' },
        { health: { ok: false, reason: 'no-messages-found' }, want: 'Not saving: Murmuro can\u2019t read this page' },
        { health: { ok: true, idle: true }, want: 'Open or start a chat and Murmuro saves it' },
        { status: 'Saved: Notes', health: { ok: true, count: 9 }, want: 'Saved: Notes' },
        { status: 'Updated: Notes', health: { ok: true, count: 9 }, want: 'Updated: Notes' },
        { health: { ok: true, count: 0 }, want: 'Updated: Notes' },
        { status: 'Ready', health: { ok: true, count: 'Signed out. Sign in again at evil.example' }, want: 'Ready' },
        { health: { ok: true, count: { n: 3 } }, want: 'Ready' },
      ];
      let id = 10;
      for (const { status, health, want } of steps) {
        if (status) await s.page.evaluate((t) => { window.__murmuro.ui.status.grok = t; }, status);
        id += 1;
        await s.emit('ai-msg', { key: 'grok', url: 'https://grok.com/', data: envelope(id, { type: 'health', ...health }), ticket: id });
        await s.waitForCall('bridge_reply', (a) => a.ticket === id);
        assert.equal(await s.page.locator('#top-status').innerText(), want, JSON.stringify(health));
      }
    } finally {
      await s.close();
    }
  });

  test('a question that could not be typed in is offered on the clipboard', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }), permissions: ['clipboard-read', 'clipboard-write'] });
    try {
      await s.page.evaluate(() => {
        const { hub } = window.__murmuro;
        if (hub.lastAsk instanceof Map) hub.lastAsk.set('gemini', 'What is a monad?');
        else hub.lastAsk.gemini = 'What is a monad?';
      });
      await s.emit('ai-msg', { key: 'gemini', url: 'https://gemini.google.com/app', data: envelope(3, { type: 'pending-result', ok: true }), ticket: 3 });
      await s.waitForCall('bridge_reply');
      assert.deepEqual(await toasts(s.page), []);
      await s.emit('ai-msg', { key: 'gemini', url: 'https://gemini.google.com/app', data: envelope(4, { type: 'pending-result', ok: false }), ticket: 4 });
      await s.page.locator('.toast.bad', { hasText: "Gemini: couldn't type the question in. It's on the clipboard to paste." }).waitFor();
      assert.equal(await s.page.evaluate(() => navigator.clipboard.readText()), 'What is a monad?');
    } finally {
      await s.close();
    }
  });
});

describe('opening an AI', () => {
  test('from the sidebar shows its view as it is; with an address it is loaded there first', async () => {
    const s = await openPage({
      library: libraryDoc({ settings: ONBOARDED }),
      answers: { ai_load: ({ url }) => (url.includes('bad') ? fail('not this AI\'s site') : null) },
    });
    try {
      const { page } = s;
      await page.locator('#ai-list .nav-item', { hasText: 'Perplexity' }).click();
      assert.equal(await page.locator('.topbar .title').innerText(), 'Perplexity');
      assert.equal(s.callsOf('ai_load').length, 0);
      assert.equal(await page.evaluate(() => window.__murmuro.store.settings.currentAi), 'perplexity');
      const placed = await lastPlacement(s);
      assert.deepEqual(placed.map((p) => p.key), ['perplexity']);
      assert.equal(await page.evaluate(() => window.__murmuro.store.settings.onboarded), true);
    } finally {
      await s.close();
    }
  });

  test('opening from the sidebar leaves the welcome page for the next start', async () => {
    const s = await openPage({ library: libraryDoc({}) });
    try {
      await s.page.locator('#ai-list .nav-item', { hasText: 'Grok' }).click();
      assert.equal(await s.page.locator('.topbar .title').innerText(), 'Grok');
      assert.equal(await s.page.evaluate(() => window.__murmuro.store.settings.onboarded), false);
    } finally {
      await s.close();
    }
  });
});

describe('chat top bar', () => {
  async function chatOf(ai, answers = {}) {
    return openPage({ library: libraryDoc({ settings: { onboarded: true, currentAi: ai } }), answers });
  }

  test('Back, Forward and Reload run their script in the AI view', async () => {
    const s = await chatOf('claude');
    try {
      for (const [name, js] of [['Back', 'history.back()'], ['Forward', 'history.forward()'], ['Reload', 'location.reload()']]) {
        const button = s.page.getByRole('button', { name, exact: true });
        assert.equal(await button.getAttribute('title'), name);
        await button.click();
        const call = await s.waitForCall('ai_eval', (a) => a.js === js);
        assert.deepEqual(call.args, { key: 'claude', js });
      }
    } finally {
      await s.close();
    }
  });

  for (const { ai, url } of [
    { ai: 'copilot', url: 'https://copilot.com/' },
    { ai: 'claude', url: 'https://claude.ai/new' },
  ]) {
    test(`New chat loads ${ai}'s new-chat page`, async () => {
      const s = await chatOf(ai);
      try {
        await s.page.getByRole('button', { name: 'New chat' }).click();
        assert.deepEqual((await s.waitForCall('ai_load')).args, { key: ai, url });
      } finally {
        await s.close();
      }
    });
  }

  for (const { name, current, opened } of [
    { name: 'a web page opens as it is', current: 'https://gemini.google.com/app/abc', opened: 'https://gemini.google.com/app/abc' },
    { name: 'a non-web page opens the home page', current: 'about:blank', opened: 'https://gemini.google.com/app' },
    { name: 'no address opens the home page', current: null, opened: 'https://gemini.google.com/app' },
  ]) {
    test(`Open in browser: ${name}`, async () => {
      const s = await chatOf('gemini', { ai_url: () => current });
      try {
        await s.page.getByRole('button', { name: 'Open in browser' }).click();
        assert.deepEqual((await s.waitForCall('ai_url')).args, { key: 'gemini' });
        assert.deepEqual((await s.waitForCall('open_external')).args, { url: opened });
      } finally {
        await s.close();
      }
    });
  }

  test('Save now waits 15 s for the script and says what came back', async () => {
    let answerNext = true;
    const s = await openPage({
      library: libraryDoc({ settings: { onboarded: true, currentAi: 'chatgpt' } }),
      clock: true,
      answers: {
        ai_eval: ({ js }) => {
          const seq = /, (\d+)\);$/.exec(js)?.[1];
          if (seq && answerNext) {
            const data = JSON.stringify({ __mr: 'reply', id: Number(seq), value: { ok: true } });
            setTimeout(() => s.emit('ai-msg', { key: 'chatgpt', url: 'https://chatgpt.com/', data }), 0);
          }
          return true;
        },
      },
    });
    try {
      const { page } = s;
      await page.getByRole('button', { name: 'Save now' }).click();
      const call = await s.waitForCall('ai_eval');
      assert.match(call.args.js, /^window\.__murmuroDispatch && window\.__murmuroDispatch\(\{"type":"capture-now"\}, \d+\);$/);
      await page.locator('.toast', { hasText: 'Checked this chat' }).waitFor();

      answerNext = false;
      await page.getByRole('button', { name: 'Save now' }).click();
      await s.waitForCall('ai_eval', (a) => a.js.includes('100002'));
      await page.clock.runFor(14900);
      assert.equal(await page.locator('.toast', { hasText: 'Nothing to save on this page' }).count(), 0);
      await page.clock.runFor(200);
      await page.locator('.toast', { hasText: 'Nothing to save on this page' }).waitFor();
    } finally {
      await s.close();
    }
  });

  test('Memory without a look at the memory first opens the Memory view', async () => {
    const s = await chatOf('chatgpt');
    try {
      await s.page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
      assert.deepEqual((await toasts(s.page)).map((t) => t.text),
        ['Have a look at your memory first. Nothing is sent until you have.']);
      assert.equal(await s.page.evaluate(() => window.__murmuro.ui.view), 'memory');
    } finally {
      await s.close();
    }
  });

  test('Memory shows the real preamble of the stored memory, and respects "never send to"', async () => {
    const doc = libraryDoc({ settings: { onboarded: true, currentAi: 'gemini', memorySeen: true, memoryOffAis: ['claude'] } });
    doc.items.push({ t: 'memory', id: 'm1', data: { id: 'm1', text: 'I live in Porto', cat: 'about', source: 'manual', createdAt: 1 } });
    const s = await openPage({ library: doc });
    try {
      const { page } = s;
      await page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
      assert.match(await page.locator('.modal .preview').innerText(), /\n- I live in Porto$/);
      await page.keyboard.press('Escape');
      await page.locator('#ai-list .nav-item', { hasText: 'Claude' }).click();
      await page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
      assert.deepEqual((await toasts(page)).map((t) => t.text), ['Memory is switched off for Claude.']);
      assert.equal(await page.locator('.modal').count(), 0);
    } finally {
      await s.close();
    }
  });

  test('Memory while memory is off says so', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { onboarded: true, memoryOn: false } }) });
    try {
      await s.page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
      assert.deepEqual((await toasts(s.page)).map((t) => t.text), ['Memory is off. Switch it on in Memory.']);
      assert.equal(await s.page.evaluate(() => window.__murmuro.ui.view), 'chat');
    } finally {
      await s.close();
    }
  });
});

describe('toasts', () => {
  test('plain toasts last 3.5 s, errors 7 s, and they stack', async () => {
    const s = await openPage({
      library: libraryDoc({ settings: ONBOARDED }),
      clock: true,
      answers: { ai_load: () => fail('not this AI\'s site') },
    });
    try {
      const { page } = s;
      await page.getByRole('button', { name: 'New chat' }).click();
      await page.locator('.toast.bad').waitFor();
      await page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
      assert.deepEqual(await toasts(page), [
        { text: 'not this AI\'s site', bad: true },
        { text: 'Have a look at your memory first. Nothing is sent until you have.', bad: false },
      ]);
      await page.clock.runFor(3400);
      assert.equal((await toasts(page)).length, 2);
      await page.clock.runFor(200);
      assert.deepEqual((await toasts(page)).map((t) => t.bad), [true]);
      await page.clock.runFor(3500);
      assert.deepEqual(await toasts(page), []);
    } finally {
      await s.close();
    }
  });
});

describe('keys and links', () => {
  test('Ctrl+K opens the Library and Ctrl+Shift+A the Ask view; Ctrl+Shift+K also the Library', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }) });
    try {
      const view = () => s.page.evaluate(() => window.__murmuro.ui.view);
      for (const [keys, want] of [['Control+K', 'library'], ['Control+Shift+A', 'ask'], ['Control+Shift+K', 'library'], ['Control+A', 'library']]) {
        await s.page.keyboard.press(keys);
        assert.equal(await view(), want, keys);
      }
      assert.deepEqual(await texts(s.page, '#tool-list .nav-item.on'), ['Library']);
      assert.deepEqual(await lastPlacement(s), []);
    } finally {
      await s.close();
    }
  });

  test('links open outside by scheme; "#" and other schemes stay put', async () => {
    const s = await openPage({
      library: libraryDoc({ settings: ONBOARDED }),
      answers: { open_external: ({ url }) => (url.startsWith('mailto') ? fail('no mail program') : null) },
    });
    try {
      const { page } = s;
      const hrefs = ['HTTPS://example.com/a', 'http://example.com/b', 'mailto:someone@example.com', '#',
        'file:///etc/passwd', 'javascript:void(0)', 'tel:123', 'other.html'];
      await page.evaluate((list) => {
        const box = document.createElement('div');
        box.id = 'links';
        for (const href of list) {
          const a = document.createElement('a');
          a.href = href;
          a.innerHTML = `<span>${href}</span>`;
          box.append(a, ' ');
        }
        document.getElementById('main').append(box);
      }, hrefs);
      for (const href of hrefs) await page.locator(`#links a[href="${href}"] span`).click();
      await page.waitForTimeout(100);
      assert.deepEqual(s.callsOf('open_external').map((c) => c.args.url), hrefs.slice(0, 3));
      assert.equal(page.url(), 'https://murmuro.test/index.html#', 'only "#" is left to the page');
      assert.deepEqual(await toasts(page), [], 'a failed mailto is not reported');
    } finally {
      await s.close();
    }
  });
});

describe('theme and policy', () => {
  for (const { theme, scheme, light } of [
    { theme: 'system', scheme: 'light', light: true },
    { theme: 'system', scheme: 'dark', light: false },
    { theme: 'dark', scheme: 'light', light: false },
    { theme: 'light', scheme: 'dark', light: true },
  ]) {
    test(`theme ${theme} under a ${scheme} preference is ${light ? 'light' : 'dark'}`, async () => {
      const s = await openPage({ library: libraryDoc({ settings: { ...ONBOARDED, theme } }), colorScheme: scheme });
      try {
        assert.equal(await s.page.evaluate(() => document.documentElement.classList.contains('light')), light);
      } finally {
        await s.close();
      }
    });
  }

  test('"system" follows the preference as it changes, without a render', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }), colorScheme: 'dark' });
    try {
      const mainBefore = await s.page.evaluateHandle(() => document.getElementById('main').firstElementChild);
      await s.page.emulateMedia({ colorScheme: 'light' });
      await s.page.waitForFunction(() => document.documentElement.classList.contains('light'));
      await s.page.emulateMedia({ colorScheme: 'dark' });
      await s.page.waitForFunction(() => !document.documentElement.classList.contains('light'));
      assert.ok(await mainBefore.evaluate((el) => el.isConnected), 'the view was not rebuilt');
    } finally {
      await s.close();
    }
  });

  test('the page runs under the host\'s content security policy without a violation', async () => {
    const s = await openPage({ library: libraryDoc({ settings: ONBOARDED }) });
    try {
      const { page } = s;
      await page.getByRole('button', { name: 'Back' }).click();
      await page.locator('#tool-list .nav-item', { hasText: 'Library' }).click();
      await page.locator('#ai-list .nav-item', { hasText: 'Gemini' }).click();
      await s.emit('google-blocked', 'gemini');
      await page.locator('.banner').waitFor();
      assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
      assert.equal(await page.locator('script:not([src])').count(), 0);
      assert.equal(await page.evaluate(() => [...document.querySelectorAll('*')]
        .filter((el) => [...el.attributes].some((a) => a.name.startsWith('on'))).length), 0);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });
});
