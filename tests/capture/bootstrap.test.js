// The wrapper: once per top-level document, the bridge channel the units see,
// the two page-global entry points, and isolation from the page's own scripts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launch, newPage, envelopes, sent, replies, dispatch, until, wrapperWith, standInSource, captureScript,
} from './harness.mjs';

// A test unit in place of the real ones: it hands the units' bridge channel to the test and
// adds listeners described by window.__listenerPlan (set by the page before the script starts).
const PROBE = `
  window.__probe = { bridge: bridge, readyState: document.readyState, calls: [] };
  (window.__listenerPlan || []).forEach(function (plan, i) {
    bridge.listen(function (msg, sender, reply) {
      window.__probe.calls.push({ i: i, sender: sender, type: msg && msg.type });
      if (plan === 'throw') throw new Error('boom');
      if (plan === 'now') { reply('now-' + i); return undefined; }
      if (plan === 'twice') { reply('first'); reply('second'); return undefined; }
      if (plan === 'undefined') { reply(undefined); return undefined; }
      if (plan === 'later') { setTimeout(function () { reply('later-' + i); }, 100); return true; }
      if (plan === 'truthy') return 1;
      return undefined;
    });
  });
`;
const probeScript = wrapperWith(PROBE);
const URL_HOME = 'https://chatgpt.com/';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function probePage(opts = {}) {
  const plan = JSON.stringify(opts.plan || []);
  const html = '<!doctype html><html><head><script>window.__listenerPlan = ' + plan + ';</script></head><body><p>x</p></body></html>';
  return newPage(browser, { url: URL_HOME, html, script: probeScript, clock: true, ...opts });
}

test('send posts numbered msg envelopes and settles with the main UI answer', async () => {
  const { context, page } = await probePage({ answers: { ping: { pong: 1 }, 'get-settings': '__none__' } });
  try {
    const got = await page.evaluate(async () => {
      const { bridge } = window.__probe;
      const a = await bridge.send({ type: 'ping' });
      const b = await bridge.send({ type: 'ping', n: 2 });
      return { a, b };
    });
    assert.deepEqual(got, { a: { pong: 1 }, b: { pong: 1 } });
    const env = (await envelopes(page)).map(({ __mr, id, msg }) => ({ __mr, id, msg }));
    assert.deepEqual(env, [
      { __mr: 'msg', id: 1, msg: { type: 'ping' } },
      { __mr: 'msg', id: 2, msg: { type: 'ping', n: 2 } },
    ]);
  } finally { await context.close(); }
});

test('an unanswered message settles with null after 8000 ms; a late or unknown answer is dropped', async () => {
  const { context, page } = await probePage({ answers: { slow: '__none__' } });
  try {
    await page.evaluate(() => {
      window.__settled = [];
      window.__probe.bridge.send({ type: 'slow' }).then((v) => window.__settled.push(v));
    });
    await page.clock.runFor(7999);
    assert.deepEqual(await page.evaluate(() => window.__settled), []);
    await page.clock.runFor(1);
    assert.deepEqual(await page.evaluate(() => window.__settled), [null]);
    await page.evaluate(() => { window.__rec.answer(1, 'late'); window.__rec.answer(999, 'unknown'); });
    assert.deepEqual(await page.evaluate(() => window.__settled), [null]);
  } finally { await context.close(); }
});

test('a missing channel, a refused call or an unserialisable message never throws and settles with null', async (t) => {
  for (const c of [
    { name: 'no channel', opts: { noChannel: true }, msg: '({ type: "x" })' },
    { name: 'refused call', opts: {}, setup: 'window.__rec.reject = true', msg: '({ type: "x" })' },
    { name: 'unserialisable', opts: {}, msg: '({ type: "x", n: 1n })' },
  ]) {
    await t.test(c.name, async () => {
      const { context, page } = await probePage({ ...c.opts, answers: { x: '__none__' } });
      try {
        await page.evaluate((src) => {
          window.__errors = [];
          window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
          window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
          if (src.setup) (0, eval)(src.setup);
          window.__settled = 'pending';
          try {
            window.__probe.bridge.send((0, eval)(src.msg)).then((v) => { window.__settled = v; });
          } catch (e) {
            window.__settled = 'threw ' + e;
          }
        }, c);
        await page.clock.runFor(8000);
        assert.equal(await page.evaluate(() => window.__settled), null);
        assert.deepEqual(await page.evaluate(() => window.__errors), []);
      } finally { await context.close(); }
    });
  }
});

test('dispatch: the listeners in order and exactly one reply', async (t) => {
  const cases = [
    { name: 'a listener that answers at once and returns nothing; later listeners still run', plan: ['now', 'now'], want: ['now-0'], called: [0, 1] },
    { name: 'no listener answers: null', plan: ['silent', 'truthy'], want: [null], called: [0, 1] },
    { name: 'no listeners at all: null', plan: [], want: [null], called: [] },
    { name: 'a throwing listener is skipped', plan: ['throw', 'now'], want: ['now-1'], called: [0, 1] },
    { name: 'only throwing listeners: null', plan: ['throw'], want: [null], called: [0] },
    { name: 'a second reply call does nothing', plan: ['twice'], want: ['first'], called: [0] },
    { name: 'an undefined answer is sent as null', plan: ['undefined'], want: [null], called: [0] },
    { name: 'true leaves the answer to that listener and stops the others', plan: ['later', 'now'], want: ['later-0'], called: [0] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { context, page } = await probePage({ plan: c.plan });
      try {
        await page.evaluate(() => window.__murmuroDispatch({ type: 'probe' }, 100001));
        await page.clock.runFor(200);
        const got = (await replies(page)).map((e) => e.value);
        assert.deepEqual(got, c.want);
        assert.ok((await replies(page)).every((e) => e.id === 100001));
        const calls = await page.evaluate(() => window.__probe.calls);
        assert.deepEqual(calls.map((x) => x.i), c.called);
        assert.ok(calls.every((x) => JSON.stringify(x.sender) === '{}' && x.type === 'probe'));
      } finally { await context.close(); }
    });
  }
});

test('the units start once the document is parsed and leave the page\'s own globals alone', async () => {
  const { context, page } = await probePage();
  try {
    const got = await page.evaluate(() => ({
      readyState: window.__probe.readyState,
      injected: window.__murmuroInjected,
      pageBridge: typeof window.bridge,
    }));
    assert.deepEqual(got, { readyState: 'interactive', injected: true, pageBridge: 'undefined' });
  } finally { await context.close(); }
});

test('injecting the script again into the same document starts no second copy', async () => {
  const { context, page } = await newPage(browser, { url: URL_HOME, clock: true });
  try {
    await page.evaluate(captureScript());
    await page.clock.runFor(1500);
    assert.equal((await sent(page, 'get-settings')).length, 1);
    assert.equal((await sent(page, 'health')).length, 1);
    assert.deepEqual(await dispatch(page, { type: 'unknown' }), null);
    assert.deepEqual(await dispatch(page, { type: 'capture-now' }, 100002), { ok: true });
    assert.equal((await replies(page)).length, 2);
  } finally { await context.close(); }
});

test('inside an iframe the script does nothing and defines no globals', async () => {
  const frameUrl = 'https://chatgpt.com/embedded';
  const { context, page } = await newPage(browser, {
    url: URL_HOME,
    html: '<!doctype html><body><iframe src="' + frameUrl + '"></iframe></body>',
    pages: { [frameUrl]: '<!doctype html><body><p>inner</p></body>' },
  });
  try {
    const frame = await until(() => page.frames().find((f) => f.url() === frameUrl), 5000, 'frame');
    await frame.waitForLoadState('load');
    const got = await frame.evaluate(() => [typeof window.__murmuroInjected, typeof window.__murmuroDispatch,
      typeof window.Murmuro]);
    assert.deepEqual(got, ['undefined', 'undefined', 'undefined']);
    assert.equal(await page.evaluate(() => window.__murmuroInjected), true);
  } finally { await context.close(); }
});

test('in its private world the script cannot be reached from the page\'s own scripts', async () => {
  // The host runs the capture script in a script world of its own; Chromium's isolated worlds
  // stand in for it here.
  const html = `<!doctype html><body><p>home</p><script>
    window.addEventListener('load', () => setTimeout(() => {
      const seen = { webkit: typeof window.webkit,
        dispatch: typeof window.__murmuroDispatch, injected: typeof window.__murmuroInjected, ns: typeof window.Murmuro };
      try { window.__murmuroDispatch({ type: 'capture-now' }, 7); } catch (e) {}
      try { window.webkit.messageHandlers.murmuro.postMessage({ command: 'bridge', args: { data: '{}' } }); } catch (e) {}
      document.body.dataset.seen = JSON.stringify(seen);
    }, 50));
  </script></body>`;
  const { context, page } = await newPage(browser, { url: URL_HOME, html, script: null, goto: false });
  try {
    const cdp = await context.newCDPSession(page);
    let world = null;
    cdp.on('Runtime.executionContextCreated', (e) => { if (e.context.name === 'murmuro-test') world = e.context.id; });
    await cdp.send('Runtime.enable');
    await cdp.send('Page.enable');
    await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: standInSource() + captureScript(), worldName: 'murmuro-test' });
    await page.goto(URL_HOME);
    await page.waitForFunction(() => document.body.dataset.seen);
    const seen = JSON.parse(await page.evaluate(() => document.body.dataset.seen));
    assert.deepEqual(seen, { webkit: 'undefined', dispatch: 'undefined', injected: 'undefined', ns: 'undefined' });
    await until(() => world, 5000, 'the private world');
    const inWorld = async (expr) => (await cdp.send('Runtime.evaluate', { expression: expr, contextId: world, returnByValue: true })).result.value;
    assert.equal(await inWorld('window.__murmuroInjected === true && typeof Murmuro.htmlToMarkdown'), 'function');
    const env = JSON.parse(await inWorld('JSON.stringify(window.__rec.envelopes)'));
    assert.deepEqual(env.filter((e) => e.__mr === 'reply'), []);
    assert.deepEqual(env.map((e) => e.msg && e.msg.type), ['get-settings']);
  } finally { await context.close(); }
});
