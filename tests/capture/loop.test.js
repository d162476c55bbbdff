// The capture loop on the browser's fake clock: when it captures, what it sends, site data
// versus page, pausing, and the answers to the main UI's requests.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, withPage, sent, replies, dispatch, until, envelopes, CLOCK_START } from './harness.mjs';

const T0 = CLOCK_START + 1; // the paused clock's time when the page loads

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const GEMINI_URL = 'https://gemini.google.com/app/aaaaaa111111';
const geminiPage = (body) => '<!doctype html><html><head><title>Loop test - Gemini</title></head><body>' + body + '</body></html>';
const TURNS = '<user-query><div class="query-text">Question</div></user-query>' +
  '<model-response><message-content><div class="markdown"><p id="answer">Answer</p></div></message-content></model-response>';

// Capture messages with the fake time at which each left the page, relative to load.
async function timeline(page, type) {
  const env = (await envelopes(page)).filter((e) => e.__mr === 'msg' && (!type || e.msg.type === type));
  return env.map((e) => ({ t: e.at - T0, msg: e.msg }));
}

test('a page without a conversation sends only the idle health report', async () => {
  await withPage(browser, { url: 'https://gemini.google.com/app', html: geminiPage(TURNS) }, async ({ page }) => {
    await page.clock.runFor(1200);
    assert.deepEqual((await timeline(page)).map((x) => [x.t, x.msg.type]), [[0, 'get-settings'], [300, 'peek-pending'], [1200, 'health']]);
    assert.deepEqual((await sent(page, 'health'))[0], { type: 'health', site: 'gemini', ok: true, idle: true });
  });
});

test('the first capture comes 1200 ms after the settings; a changing page waits for 1800 quiet ms', async () => {
  await withPage(browser, { url: GEMINI_URL, html: geminiPage(TURNS) }, async ({ page }) => {
    await page.clock.runFor(1200);
    const first = await timeline(page, 'capture');
    assert.deepEqual(first.map((x) => x.t), [1200]);
    assert.deepEqual(first[0].msg.method, 'page');
    assert.deepEqual((await sent(page, 'health')).at(-1), { type: 'health', site: 'gemini', ok: true, method: 'page', count: 2 });
    for (let i = 1; i <= 3; i++) {
      await page.evaluate((n) => { document.getElementById('answer').textContent = 'Answer ' + n; }, i);
      await page.clock.runFor(1000);
    }
    await page.clock.runFor(799); // 1799 ms after the last change
    assert.equal((await sent(page, 'capture')).length, 1);
    await page.clock.runFor(1);
    const caps = await sent(page, 'capture');
    assert.equal(caps.length, 2);
    assert.equal(caps[1].conv.messages[1].text, 'Answer 3');
  });
});

test('an unchanged page is captured once; a forced capture sends it again', async () => {
  await withPage(browser, { url: GEMINI_URL, html: geminiPage(TURNS) }, async ({ page }) => {
    await page.clock.runFor(1200);
    await page.evaluate(() => document.body.appendChild(document.createElement('div')));
    await page.clock.runFor(2000);
    assert.equal((await sent(page, 'capture')).length, 1);
    assert.equal((await sent(page, 'health')).length, 1, 'a capture that stops at the fingerprint reports nothing');
    assert.deepEqual(await dispatch(page, { type: 'capture-now' }), { ok: true, r: { id: 'lib-1', changed: true } });
    assert.equal((await sent(page, 'capture')).length, 2);
  });
});

test('while an answer is being written the page is looked at again every 2500 ms', async () => {
  const busy = TURNS.replace('<message-content>', '<message-content aria-busy="true">');
  await withPage(browser, { url: GEMINI_URL, html: geminiPage(busy) }, async ({ page }) => {
    await page.clock.runFor(1200 + 2500); // looked at 1200 and 3700, both busy
    // A forced capture while streaming answers at once without capturing.
    assert.deepEqual(await dispatch(page, { type: 'capture-now' }), { ok: true });
    // The attribute change is not a page change, so only the streaming retries look again.
    await page.evaluate(() => document.querySelector('[aria-busy]').setAttribute('aria-busy', 'false'));
    await page.clock.runFor(2499);
    assert.equal((await sent(page, 'capture')).length, 0);
    await page.clock.runFor(1);
    assert.deepEqual((await timeline(page, 'capture')).map((x) => x.t), [1200 + 2500 * 2]);
  });
});

test('a conversation page with nothing readable reports no-messages-found', async () => {
  await withPage(browser, { url: GEMINI_URL, html: geminiPage('<p>nothing here</p>') }, async ({ page }) => {
    await page.clock.runFor(1200);
    assert.deepEqual(await sent(page, 'health'), [{ type: 'health', site: 'gemini', ok: false, reason: 'no-messages-found' }]);
    assert.equal((await sent(page, 'capture')).length, 0);
  });
});

test('a page whose turns are all of one speaker reports one-role-only and saves nothing', async () => {
  // The user turns' mark was renamed: two answers and no question.
  const answers = '<model-response><message-content><div class="markdown"><p>One</p></div></message-content></model-response>' +
    '<model-response><message-content><div class="markdown"><p>Two</p></div></message-content></model-response>';
  await withPage(browser, { url: GEMINI_URL, html: geminiPage('<chat-query><p>Q</p></chat-query>' + answers) }, async ({ page }) => {
    await page.clock.runFor(1200);
    assert.deepEqual(await sent(page, 'health'), [{ type: 'health', site: 'gemini', ok: false, reason: 'one-role-only' }]);
    assert.equal((await sent(page, 'capture')).length, 0);
  });
});

test('errors in the adapter stay inside the script', async () => {
  await withPage(browser, { url: GEMINI_URL, html: geminiPage(TURNS) }, async ({ page }) => {
    await page.evaluate(() => {
      const site = window.Murmuro.sites.gemini;
      site.extractDom = () => { throw new Error('broken page'); };
      site.title = () => { throw new Error('broken title'); };
    });
    await page.clock.runFor(1200);
    assert.deepEqual((await sent(page, 'health')).map((h) => h.reason), ['no-messages-found']);
    assert.deepEqual(await dispatch(page, { type: 'capture-now' }), { ok: true });
  });
});

test('the settings answer can pause capturing for this site', async (t) => {
  const cases = [
    { name: 'paused for this site', settings: { paused: { gemini: true } }, captures: 0, now: { ok: true } },
    { name: 'paused for another site', settings: { paused: { claude: true } }, captures: 2, now: { ok: true, r: { id: 'lib-1', changed: true } } },
    { name: 'no answer: the first capture follows the 8000 ms time-out', settings: '__none__', captures: 2, now: { ok: true, r: { id: 'lib-1', changed: true } }, firstAt: 9200 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: GEMINI_URL, html: geminiPage(TURNS), answers: { 'get-settings': c.settings } }, async ({ page }) => {
        await page.clock.runFor(10000);
        if (c.firstAt) assert.equal((await timeline(page, 'capture'))[0].t, c.firstAt);
        assert.deepEqual(await dispatch(page, { type: 'capture-now' }), c.now);
        assert.equal((await sent(page, 'capture')).length, c.captures);
        if (c.captures === 0) assert.equal((await sent(page, 'health')).length, 0);
      });
    });
  }
});

test('the address poll captures again after an in-page navigation', async () => {
  await withPage(browser, { url: GEMINI_URL, html: geminiPage(TURNS) }, async ({ page }) => {
    await page.clock.runFor(1200);
    // Same conversation, new address: the fingerprint is forgotten, so it is sent again.
    await page.clock.runFor(300); // t = 1500
    await page.evaluate(() => history.pushState(null, '', location.pathname + '?hl=en'));
    await page.clock.runFor(500 + 900); // the poll at 2000 sees it, the capture follows 900 ms later
    await page.evaluate(() => history.pushState(null, '', '/app/bbbbbb222222')); // t = 2900
    await page.clock.runFor(100 + 900); // seen by the poll at 3000
    const caps = await timeline(page, 'capture');
    assert.deepEqual(caps.map((x) => [x.t, x.msg.conv.remoteId]),
      [[1200, 'aaaaaa111111'], [2900, 'aaaaaa111111'], [3900, 'bbbbbb222222']]);
    assert.equal(caps[2].msg.conv.url, 'https://gemini.google.com/app/bbbbbb222222');
  });
});

// --- site data -----------------------------------------------------------------------------

const CHAT_ID = 'c0ffee00-1111-4222-8333-444455556666';
const CHAT_URL = 'https://chatgpt.com/c/' + CHAT_ID;
const CONV_PATH = '/backend-api/conversation/' + CHAT_ID;
const chatPage = '<!doctype html><html><head><title>Gap - ChatGPT</title></head><body>' +
  '<article data-turn-key="1"><div data-user-message-bubble>Q</div><div data-chatgpt-assistant-response><div data-markdown-copy><p id="a">A</p></div></div></article></body></html>';
const chatData = {
  conversation_id: CHAT_ID, title: 'Stored', create_time: 1736942400,
  mapping: {
    u: { message: { author: { role: 'user' }, content: { content_type: 'text', parts: ['Q'] } }, parent: null, children: ['a'] },
    a: { message: { author: { role: 'assistant' }, content: { content_type: 'text', parts: ['A'] } }, parent: 'u', children: [] },
  },
};
const SESSION = { accessToken: 'secret-token' };

test('site data is fetched at most every 8000 ms per conversation, except for forced captures', async () => {
  await withPage(browser, { url: CHAT_URL, html: chatPage, siteData: { '/api/auth/session': SESSION, [CONV_PATH]: chatData } }, async ({ page, fetched }) => {
    await page.clock.runFor(1200);
    await until(async () => (await sent(page, 'capture')).length === 1, 5000, 'first capture');
    assert.equal((await sent(page, 'capture'))[0].method, 'site-data');
    await page.evaluate(() => { document.getElementById('a').textContent = 'A, edited'; });
    await page.clock.runFor(1800);
    await until(async () => (await sent(page, 'capture')).length === 2, 5000, 'second capture');
    const second = (await sent(page, 'capture'))[1];
    assert.equal(second.method, 'page');
    assert.equal(second.conv.messages[1].text, 'A, edited');
    assert.deepEqual(fetched, ['/api/auth/session', CONV_PATH]);
    const r = await dispatch(page, { type: 'capture-now' });
    assert.deepEqual(r, { ok: true, r: { id: 'lib-1', changed: true } });
    assert.equal((await sent(page, 'capture'))[2].method, 'site-data');
    assert.deepEqual(fetched, ['/api/auth/session', CONV_PATH, '/api/auth/session', CONV_PATH]);
  });
});

test('after three failed fetches in a row the page stops fetching, also for forced captures', async () => {
  // Two failures, an answer that holds no conversation (neither a failure nor a success),
  // a third failure; then no more fetches.
  const seq = [{ __status: 500 }, { __status: 502 }, { nothing: true }, { __status: 500 }, chatData];
  await withPage(browser, { url: CHAT_URL, html: chatPage, siteData: { '/api/auth/session': SESSION, [CONV_PATH]: { __seq: seq } } }, async ({ page, fetched }) => {
    for (let i = 0; i < 5; i++) {
      assert.ok((await dispatch(page, { type: 'capture-now' }, 100001 + i)).r);
    }
    assert.equal(fetched.filter((p) => p === CONV_PATH).length, 4);
    assert.deepEqual((await sent(page, 'capture')).map((c) => c.method), ['page', 'page', 'page', 'page', 'page']);
  });
});

test('a successful fetch clears the failures before it, so only three in a row switch site data off', async () => {
  const seq = [{ __status: 500 }, { __status: 500 }, chatData, { __status: 500 }, { __status: 500 }, chatData];
  await withPage(browser, { url: CHAT_URL, html: chatPage, siteData: { '/api/auth/session': SESSION, [CONV_PATH]: { __seq: seq } } }, async ({ page, fetched }) => {
    for (let i = 0; i < seq.length; i++) await dispatch(page, { type: 'capture-now' }, 100001 + i);
    assert.equal(fetched.filter((p) => p === CONV_PATH).length, 6);
    assert.deepEqual((await sent(page, 'capture')).map((c) => c.method), ['page', 'page', 'site-data', 'page', 'page', 'site-data']);
  });
});

test('every message from the main UI is answered exactly once', async () => {
  await withPage(browser, { url: GEMINI_URL, html: geminiPage(TURNS + '<div class="ql-editor" contenteditable="true"></div>') }, async ({ page }) => {
    const ids = [];
    const msgs = [{ type: 'capture-now' }, { type: 'insert-prompt', text: 'hi' }, { type: 'insert-prompt' }, { type: 'other' }, {}, null, 'text'];
    for (const [i, m] of msgs.entries()) {
      await page.evaluate(([msg, id]) => window.__murmuroDispatch(msg, id), [m, 200000 + i]);
      ids.push(200000 + i);
    }
    await page.clock.runFor(1000);
    const got = await replies(page);
    assert.deepEqual(got.map((e) => e.id).sort(), ids);
    const byId = Object.fromEntries(got.map((e) => [e.id, e.value]));
    assert.deepEqual(byId, {
      200000: { ok: true, r: { id: 'lib-1', changed: true } }, 200001: { ok: true }, 200002: { ok: false },
      200003: null, 200004: null, 200005: null, 200006: null,
    });
  });
});
