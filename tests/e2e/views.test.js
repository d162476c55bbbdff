// The AI view commands and the opener in the real shell: ai_place shows, moves and hides real
// views at the given rectangles (as the engine allocates them), ai_eval runs in the capture
// script's private world and answers true even when the script fails, ai_url answers the
// view's address, and open_external reaches the desktop's default handler.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './launcher.mjs';
import { startFixtures } from './fixtures/server.mjs';

let fixtures;
let app;
before(async () => {
  fixtures = await startFixtures();
  app = await startApp({ proxy: fixtures.proxyUrl, trust: fixtures.trust });
  // The main UI places the views itself after every change of its layout, which would overtake
  // the placements sent here. A plain page of the app's own origin has the same page API and
  // runs no UI.
  await app.eval('main', "location.href = 'murmuro://app/missing'; return true");
  await app.waitFor(() => app.eval('main', "return location.href === 'murmuro://app/missing' && document.readyState === 'complete'"),
    'the main view to show a page without the UI');
});
after(async () => {
  await app?.stop();
  await fixtures?.stop();
});

const views = async () => Object.fromEntries((await app.geometry()).views.map((v) => [v.label.slice(3), v]));
const place = async (placements) => assert.deepEqual(await app.call('ai_place', { placements }), { ok: true, value: null });

/** Waits until every listed view is shown at its rectangle (whole pixels) and every other view is hidden. */
async function expectLayout(want, what) {
  return app.waitFor(async () => {
    const now = await views();
    const fits = Object.entries(now).every(([key, v]) => {
      const rect = want[key];
      if (!rect) return !v.visible;
      return v.visible && ['x', 'y', 'w', 'h'].every((side) => Math.abs(v[side] - rect[side]) <= 1);
    });
    if (fits && Object.keys(want).every((key) => now[key])) return now;
    // Thrown rather than answered, so that a timeout reports the layout last seen.
    throw new Error(`the views were ${JSON.stringify(now)}`);
  }, what);
}

test('views that were never created: ai_url answers null, ai_eval false', () => app.report('views-1', async () => {
  assert.deepEqual(await app.call('ai_url', { key: 'perplexity' }), { ok: true, value: null });
  assert.deepEqual(await app.call('ai_eval', { key: 'perplexity', js: '1' }), { ok: true, value: false });
  assert.equal((await views()).perplexity, undefined);
}));

test('ai_place shows, moves, resizes and hides real views', () => app.report('views-2', async () => {
  // A new view is created at its home page, raised to 50 pixels wide, and shown.
  await place([{ key: 'claude', x: 300, y: 100, w: 10, h: 200 }]);
  await expectLayout({ claude: { x: 300, y: 100, w: 50, h: 200 } }, 'claude at its first rectangle');
  await app.waitFor(async () => (await app.call('ai_url', { key: 'claude' })).value === 'https://claude.ai/new', 'claude home');

  // Two views; fractions are kept by the host and rounded by the engine.
  await place([{ key: 'claude', x: 400.5, y: 120, w: 600, h: 400 }, { key: 'grok', x: 240, y: 48, w: 300, h: 300 }]);
  await expectLayout({ claude: { x: 400.5, y: 120, w: 600, h: 400 }, grok: { x: 240, y: 48, w: 300, h: 300 } }, 'two views');

  // The same key twice: the second rectangle wins. Unknown keys change no view.
  await place([{ key: 'grok', x: 10, y: 10, w: 100, h: 100 }, { key: 'grok', x: 500, y: 200, w: 320, h: 240 },
    { key: 'no-such-ai', x: 0, y: 0, w: 900, h: 900 }]);
  const layout = await expectLayout({ grok: { x: 500, y: 200, w: 320, h: 240 } }, 'grok at the second rectangle, claude hidden');
  assert.equal(layout['no-such-ai'], undefined);

  // An empty list hides every view and creates none.
  await place([]);
  const hidden = await expectLayout({}, 'every view hidden');
  assert.deepEqual(Object.keys(hidden).sort(), ['claude', 'grok']);
}));

test('ai_load keeps a hidden view hidden; ai_url follows the page', () => app.report('views-3', async () => {
  const address = 'https://grok.com/c/0f3a9c2e-7b1d-4e5a-9c8f-1a2b3c4d5e6f';
  assert.deepEqual(await app.call('ai_load', { key: 'grok', url: address }), { ok: true, value: null });
  await app.waitFor(async () => (await app.call('ai_url', { key: 'grok' })).value === address, 'grok to load the chat');
  assert.equal((await views()).grok.visible, false);
  // A page's own address change is what ai_url answers.
  await app.waitFor(() => app.eval('ai-grok', `return location.href === ${JSON.stringify(address)}
    && document.readyState === 'complete'`), 'the chat page to load in the hidden view');
  await app.eval('ai-grok', "history.pushState(null, '', '/c/another-chat-0003')");
  await app.waitFor(async () => (await app.call('ai_url', { key: 'grok' })).value === 'https://grok.com/c/another-chat-0003',
    'ai_url to follow pushState');

  const refused = [
    { args: { key: 'gpt', url: 'https://chatgpt.com/' }, error: 'unknown AI' },
    { args: { key: 'grok', url: 'ftp://grok.com/' }, error: 'only web addresses' },
    { args: { key: 'claude', url: 'https://chatgpt.com/' }, error: "not this AI's site" },
    { args: { key: 'grok', url: 'grok' }, error: 'relative URL without a base' },
  ];
  for (const { args, error } of refused) assert.deepEqual(await app.call('ai_load', args), { ok: false, error }, error);
  assert.equal((await app.call('ai_url', { key: 'grok' })).value, 'https://grok.com/c/another-chat-0003', 'refusals load nothing');
}));

test('ai_eval runs in the private world and answers true even when the script fails', () => app.report('views-4', async () => {
  await place([{ key: 'claude', x: 240, y: 48, w: 800, h: 600 }]);
  await app.waitFor(() => app.eval('ai-claude', 'return !!window.fixture'), 'the Claude fixture');
  const scripts = [
    "window.__fromEval = typeof window.fixture; document.body.dataset.evalSaw = typeof window.fixture;",
    "throw new Error('boom')",
    'this is not JavaScript )(',
  ];
  for (const js of scripts) assert.deepEqual(await app.call('ai_eval', { key: 'claude', js }), { ok: true, value: true }, js);
  // The script saw the shared DOM but not the page's globals, and left its own globals in its world.
  await app.waitFor(() => app.eval('ai-claude', 'return document.body.dataset.evalSaw'), 'the first script to run');
  assert.equal(await app.eval('ai-claude', 'return document.body.dataset.evalSaw'), 'undefined');
  assert.equal(await app.eval('ai-claude', 'return typeof window.__fromEval'), 'undefined');
  assert.equal(await app.eval('ai-claude', 'return window.__fromEval', 'capture'), 'undefined');
  await place([]);
}));

test('open_external hands web and mail addresses to the default handler, and nothing else', () => app.report('views-5', async () => {
  const accepted = ['https://murmuro.app/help', 'HTTP://murmuro.app/', 'mailto:support@murmuro.app'];
  for (const url of accepted) assert.deepEqual(await app.call('open_external', { url }), { ok: true, value: null }, url);
  const refused = [
    { url: 'file:///etc/passwd', error: 'only web and email addresses' },
    { url: 'javascript:alert(1)', error: 'only web and email addresses' },
    { url: 'murmuro.app', error: 'relative URL without a base' },
  ];
  for (const { url, error } of refused) assert.deepEqual(await app.call('open_external', { url }), { ok: false, error }, url);
  const opened = await app.waitFor(() => app.openedAddresses().length >= 3 && app.openedAddresses(), 'the default handler');
  assert.deepEqual(opened.sort(), ['http://murmuro.app/', 'https://murmuro.app/help', 'mailto:support@murmuro.app']);
}));
