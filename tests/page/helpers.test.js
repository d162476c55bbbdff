// The DOM helpers every view builds with, and the page API transport, run in
// a real page: the DOM helpers, the frame and the page API (host/page_api.js) bundled on their own.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { build } from 'esbuild';
import { ORIGIN, closeBrowser, launchBrowser } from './harness.js';

const ROOT = join(import.meta.dirname, '..', '..');
let context;
let page;
const ipc = [];

before(async () => {
  const bundle = await build({
    stdin: {
      // As the page's start-up does, a failed command the user asked for is an error toast.
      contents: `import { reportFailuresWith } from './host/commands.js'; import { toast } from './frame/toasts.js'; reportFailuresWith((text) => toast(text, true));
        export { escapeHtml } from './model/markdown.js'; export * from './frame/dom.js'; export * from './frame/dialogs.js'; export * from './frame/toasts.js'; export * from './frame/shell.js'; export * from './frame/state.js'; export * as host from './host/page_api.js';`,
      resolveDir: join(ROOT, 'ui/src'),
    },
    bundle: true,
    format: 'iife',
    globalName: 'underTest',
    write: false,
    logLevel: 'silent',
  });
  context = await (await launchBrowser()).newContext({ permissions: ['clipboard-read', 'clipboard-write'] });
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    if (url.pathname.startsWith('/__ipc/')) {
      const command = url.pathname.slice('/__ipc/'.length);
      ipc.push({ command, body: route.request().postData() });
      const answers = {
        ok: { status: 200, body: '{"a":[1,2]}' },
        empty: { status: 200, body: '' },
        refused: { status: 400, body: 'not this AI\u2019s site' },
        garbled: { status: 200, body: '{nope' },
      };
      if (command === 'down') return route.abort('connectionrefused');
      if (command === 'ai_load' && route.request().postData().includes('refuse')) {
        return route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: 'not this AI\u2019s site' });
      }
      const answer = answers[command] ?? { status: 200, body: 'null' };
      return route.fulfill({ ...answer, contentType: 'text/plain; charset=utf-8' });
    }
    return route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><body></body>' });
  });
  page = await context.newPage();
  await page.addInitScript(() => { window.__murmuroShell = true; });
  await page.goto(`${ORIGIN}/blank.html`);
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
});

after(async () => {
  await context?.close();
  await closeBrowser();
});

describe('buildElement', () => {
  const cases = [
    { name: 'class, attributes, true and skipped values', attrs: { class: 'btn primary', title: 'Go', disabled: true, hidden: false, 'data-x': null, 'aria-label': 7 }, children: [], want: '<button class="btn primary" title="Go" disabled="" aria-label="7"></button>' },
    { name: 'children flattened one level; null and false skipped', attrs: {}, children: ['a', null, ['b', false, ['c']], 0], want: '<button>abc0</button>' },
    { name: 'html is inner HTML', attrs: { html: '<b>x</b>' }, children: [], want: '<button><b>x</b></button>' },
    { name: 'text children are never parsed as HTML', attrs: {}, children: ['<img src=x>'], want: '<button>&lt;img src=x&gt;</button>' },
    { name: 'a style object sets properties', attrs: { style: { color: 'red', marginTop: '2px' } }, children: [], want: '<button style="color: red; margin-top: 2px;"></button>' },
  ];
  for (const { name, attrs, children, want } of cases) {
    test(name, async () => {
      assert.equal(await page.evaluate(([a, c]) => underTest.buildElement('button', a, c).outerHTML, [attrs, children]), want);
    });
  }

  test('"on" names add listeners, and nodes are appended as they are', async () => {
    assert.deepEqual(await page.evaluate(() => {
      const clicks = [];
      const inner = document.createElement('i');
      const el = underTest.buildElement('button', { onclick: () => clicks.push('x') }, [inner]);
      el.click();
      return { clicks, same: el.firstChild === inner, attrs: el.getAttributeNames() };
    }), { clicks: ['x'], same: true, attrs: [] });
  });
});

describe('text helpers', () => {
  test('escapeHtml replaces the five characters', async () => {
    assert.equal(await page.evaluate(() => underTest.escapeHtml(`<a href="x">Tom & Jerry's</a>`)),
      '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;');
  });

  test('formatDate gives day, short month and year, and "" for no time', async () => {
    const got = await page.evaluate(() => [0, null, undefined, Date.UTC(2024, 2, 5, 12)].map((t) => underTest.formatDate(t)));
    assert.deepEqual(got.slice(0, 3), ['', '', '']);
    assert.match(got[3], /^(5 Mar 2024|Mar 5, 2024)$/);
  });

  test('copyToClipboard puts the text on the clipboard', async () => {
    assert.deepEqual(await page.evaluate(async () => [await underTest.copyToClipboard('hello \u2728'), await navigator.clipboard.readText()]),
      [true, 'hello \u2728']);
  });
});

describe('page API transport', () => {
  const call = (command, args) => page.evaluate(async ([c, a]) => {
    try {
      return { ok: await underTest.host.invoke(c, a) };
    } catch (error) {
      return { error, type: typeof error };
    }
  }, [command, args]);

  test('posts the arguments as JSON and answers the parsed body', async () => {
    assert.deepEqual(await call('ok', { key: 'claude', n: 1 }), { ok: { a: [1, 2] } });
    assert.deepEqual(ipc.at(-1), { command: 'ok', body: '{"key":"claude","n":1}' });
    await call('ok');
    assert.equal(ipc.at(-1).body, '{}');
    assert.deepEqual(await call('empty'), { ok: null });
  });

  for (const { command, want } of [
    { command: 'refused', want: 'not this AI\u2019s site' },
    { command: 'garbled', want: "the app's answer to garbled is not JSON" },
  ]) {
    test(`rejects with the text: ${command}`, async () => {
      assert.deepEqual(await call(command), { error: want, type: 'string' });
    });
  }

  test('a host that cannot be reached rejects with a clear text', async () => {
    const { error, type } = await call('down');
    assert.equal(type, 'string');
    assert.match(error, /^the app did not answer down: /);
  });

  test('events reach every listener until it unlistens; a throwing one does not stop the rest', async () => {
    assert.deepEqual(await page.evaluate(() => {
      const got = [];
      const off = underTest.host.listen('ai-loaded', (p) => got.push(['a', p]));
      underTest.host.listen('ai-loaded', () => { throw new Error('boom'); });
      underTest.host.listen('ai-loaded', (p) => got.push(['b', p]));
      window.__murmuroEvent('ai-loaded', 'claude');
      off();
      window.__murmuroEvent('ai-loaded', 'grok');
      window.__murmuroEvent('other', 'x');
      return got;
    }), [['a', 'claude'], ['b', 'claude'], ['b', 'grok']]);
  });
});

describe('openAi', () => {
  test('with an address loads the view there before placing it; a refusal is an error toast', async () => {
    const got = await page.evaluate(async () => {
      document.body.append(underTest.buildElement('div', { id: 'toasts' }));
      const results = [await underTest.openAi('claude', 'https://claude.ai/chat/1'),
        await underTest.openAi('grok', 'https://grok.com/refuse')];
      const { view, ai } = underTest.state;
      const toasts = [...document.querySelectorAll('#toasts .toast')].map((el) => [el.textContent, el.className]);
      document.getElementById('toasts').remove();
      return { results, view, ai, toasts };
    });
    assert.deepEqual(got, {
      results: [true, false], view: 'chat', ai: 'grok', toasts: [['not this AI\u2019s site', 'toast bad']],
    });
    // The view is placed a frame after the render that opened it.
    for (const end = Date.now() + 5000; !ipc.some((c) => c.command === 'ai_place');) {
      if (Date.now() > end) throw new Error('no ai_place within 5 s');
      await new Promise((r) => setTimeout(r, 10));
    }
    const loads = ipc.filter((c) => c.command === 'ai_load').map((c) => JSON.parse(c.body));
    assert.deepEqual(loads, [{ key: 'claude', url: 'https://claude.ai/chat/1' }, { key: 'grok', url: 'https://grok.com/refuse' }]);
    const order = ipc.map((c) => c.command).filter((c) => c === 'ai_load' || c === 'ai_place');
    assert.equal(order[0], 'ai_load', 'the load goes out before the view is placed');
  });
});

describe('openModal', () => {
  for (const { name, builder, threw } of [
    { name: 'a builder that closes its dialog at once', builder: 'closes', threw: false },
    { name: 'a builder that fails', builder: 'fails', threw: true },
  ]) {
    test(`${name} leaves no dialog and no AI view hidden`, async () => {
      assert.deepEqual(await page.evaluate((which) => {
        const builders = {
          closes: (dialog, close) => close(),
          fails: () => { throw new Error('no data'); },
        };
        let threw = false;
        try {
          underTest.openModal(builders[which]);
        } catch {
          threw = true;
        }
        return { threw, dialogs: document.querySelectorAll('.modal-back').length, modalOpen: underTest.state.modalOpen };
      }, builder), { threw, dialogs: 0, modalOpen: false });
    });
  }
});
