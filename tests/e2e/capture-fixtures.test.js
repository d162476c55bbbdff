// The capture tests' fixture pages in this engine: each folder's page is loaded at its own
// address in its AI's real view, a capture is forced, and the stored record must hold what the
// Chromium tests expect, so every adapter is proven in both engines.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, WAIT_MS } from './launcher.mjs';
import { startFixtures } from './fixtures/server.mjs';
import { captureFixtures } from './fixtures/sites.mjs';

let fixtures;
let app;
before(async () => {
  fixtures = await startFixtures();
  const home = mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, 'library.json'), JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(), settings: { onboarded: true }, asks: [], items: [],
  }));
  app = await startApp({ home, proxy: fixtures.proxyUrl, trust: fixtures.trust });
  // The page publishes its debug handle once the library is loaded and the first view drawn.
  await app.waitFor(() => app.eval('main', 'return !!window.__murmuro'), 'the main UI to start');
});
after(async () => {
  await app?.stop();
  await fixtures?.stop();
});

const roleText = (messages) => messages.map(({ role, text }) => ({ role, text }));

for (const fixture of captureFixtures()) {
  test(fixture.name, () => app.report(`capture-${fixture.name}`, async () => {
    const key = fixture.site;
    assert.deepEqual(await app.call('ai_load', { key, url: fixture.url }), { ok: true, value: null });
    await app.waitFor(() => app.eval(`ai-${key}`, `return location.href === ${JSON.stringify(fixture.url)}
      && document.readyState === 'complete' && typeof window.__murmuroDispatch === 'function'`, 'capture'),
    `${fixture.url} to load with the capture script`);
    const before = await app.eval('main', `return window.__murmuro.store.visibleConvs().filter((c) => c.platform === ${JSON.stringify(key)}).length`);
    const answer = await app.eval('main', `return window.__murmuro.hub.dispatch(${JSON.stringify(key)}, { type: 'capture-now' }, ${WAIT_MS})`);
    assert.equal(answer?.ok, true, 'the capture script answered');
    const want = fixture.expected;
    if (want.conv === null) {
      const after = await app.eval('main', `return window.__murmuro.store.visibleConvs().filter((c) => c.platform === ${JSON.stringify(key)}).length`);
      assert.equal(after, before, 'nothing is stored');
      return;
    }
    const id = `${key}:${want.conv.remoteId}`;
    const stored = await app.waitFor(() => app.eval('main', `return window.__murmuro.store.convs.get(${JSON.stringify(id)}) ?? null`),
      `${id} in the store`);
    assert.deepEqual(roleText(stored.messages), roleText(want.conv.messages));
    if (want.conv.title) assert.equal(stored.title, want.conv.title);
    assert.equal(stored.url, want.conv.url);
    assert.equal(stored.model, want.conv.model);
    const fetched = fixtures.requests.filter((r) => r.host === fixture.host && r.referer.startsWith(fixture.url.split('?')[0])
      && r.method === 'GET' && r.path !== fixture.path).map((r) => r.path + r.query);
    for (const path of want.fetched) assert.ok(fetched.includes(path), `site data ${path} was read`);
  }));
}

// The status mark's two requests in this engine, on a page of a layout no adapter knows.
test('"Save what\'s on screen" and "Make a report" on a page no adapter knows', () => app.report('capture-screen-and-report', async () => {
  const fixture = captureFixtures().find((f) => f.name === 'chatgpt/unknown-speaker-attrs');
  const key = fixture.site;
  assert.deepEqual(await app.call('ai_load', { key, url: fixture.url }), { ok: true, value: null });
  await app.waitFor(() => app.eval(`ai-${key}`, `return location.href === ${JSON.stringify(fixture.url)}
    && document.readyState === 'complete' && typeof window.__murmuroDispatch === 'function'`, 'capture'),
  `${fixture.url} to load with the capture script`);
  const dispatch = (msg) => app.eval('main', `return window.__murmuro.hub.dispatch(${JSON.stringify(key)}, ${JSON.stringify(msg)}, ${WAIT_MS})`);
  const saved = await dispatch({ type: 'capture-screen' });
  assert.equal(saved?.ok, true, 'the page was saved');
  assert.equal(saved.method, 'structure');
  assert.equal(saved.count, fixture.expected.conv.messages.length);
  const answer = await dispatch({ type: 'page-report' });
  assert.equal(answer?.ok, true, 'the script made a report');
  assert.equal(answer.site, key);
  assert.match(answer.report, /^Murmuro page report\nsite: chatgpt \(chatgpt\.com\), address: \/c\/\{36\}\n/);
  // Words of the page's text and its title: none may reach the report.
  for (const word of ['descale', 'kettle', 'vinegar', 'lemon', 'juice', 'bread', 'trains', 'weekend', 'important']) {
    assert.ok(!answer.report.toLowerCase().includes(word), `${word} is in the report`);
  }
  assert.ok(answer.report.includes('<div class="entry" data-author>'), 'the outline keeps classes, drops other values');
}));
