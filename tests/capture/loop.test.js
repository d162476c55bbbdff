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
  // The user turns' mark was renamed to one that names no speaker and looks like no answer
  // block: two answers and no question, for the adapter and the structural reader alike.
  const answers = '<model-response><message-content><div class="markdown"><p>One</p></div></message-content></model-response>' +
    '<model-response><message-content><div class="markdown"><p>Two</p></div></message-content></model-response>';
  await withPage(browser, { url: GEMINI_URL, html: geminiPage('<x-turn><p>Q</p></x-turn>' + answers) }, async ({ page }) => {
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
    // The structural reader reads the page instead; the broken title gives none.
    assert.deepEqual((await sent(page, 'health')).map((h) => [h.ok, h.method, h.count]), [[true, 'structure', 2]]);
    assert.deepEqual((await sent(page, 'capture')).map((m) => m.conv.title), [null]);
    assert.deepEqual(await dispatch(page, { type: 'capture-now' }), { ok: true, r: { id: 'lib-1', changed: true } });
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
  const turnsB = TURNS.replace('Question', 'Question B');
  await withPage(browser, { url: GEMINI_URL, html: geminiPage(TURNS) }, async ({ page }) => {
    await page.clock.runFor(1200);
    // Same conversation, new address: the fingerprint is forgotten, so it is sent again.
    await page.clock.runFor(300); // t = 1500
    await page.evaluate(() => history.pushState(null, '', location.pathname + '?hl=en'));
    await page.clock.runFor(500 + 900); // the poll at 2000 sees it, the capture follows 900 ms later
    // Another conversation, drawn by the time the poll sees its address.
    await page.evaluate((html) => {
      history.pushState(null, '', '/app/bbbbbb222222');
      document.body.innerHTML = html;
    }, turnsB); // t = 2900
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
    const msgs = [{ type: 'capture-now' }, { type: 'insert-prompt', text: 'hi' }, { type: 'insert-prompt' }, { type: 'other' }, {}, null, 'text',
      { type: 'prepare-unload' }];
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
      200003: null, 200004: null, 200005: null, 200006: null, 200007: { ok: true, typing: true, streaming: false },
    });
  });
});

test('"prepare-unload" captures the chat first, then says whether the page is still in use', async (t) => {
  const editor = (inside) => '<form><div class="ql-editor" contenteditable="true">' + inside + '</div></form>';
  const busy = TURNS.replace('<message-content>', '<message-content aria-busy="true">');
  const chatgpt = '<form><textarea id="prompt-textarea"></textarea></form>';
  const cases = [
    { name: 'neither: white space and invisible marks in the chat box', html: geminiPage(TURNS + editor('<p> \u200B<br></p>')), captured: true, typing: false, streaming: false },
    { name: 'typed text in a rich editor', html: geminiPage(TURNS + editor('<p>half a question</p>')), captured: true, typing: true, streaming: false },
    { name: 'an answer being written', html: geminiPage(busy + editor('')), captured: false, typing: false, streaming: true },
    { name: 'typed text in a textarea, on a page without a chat', url: 'https://chatgpt.com/', html: chatgpt, type: 'a draft', captured: false, typing: true, streaming: false },
    { name: 'a textarea holding only white space', url: 'https://chatgpt.com/', html: chatgpt, type: ' \n\t ', captured: false, typing: false, streaming: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: c.url || GEMINI_URL, html: c.html }, async ({ page }) => {
        if (c.type) await page.evaluate((text) => { document.getElementById('prompt-textarea').value = text; }, c.type);
        const answer = await dispatch(page, { type: 'prepare-unload' });
        assert.deepEqual(answer, { ok: true, typing: c.typing, streaming: c.streaming });
        // The capture (when there is one to make) went out before the answer.
        const order = (await envelopes(page)).filter((e) => e.__mr === 'reply' || e.msg?.type === 'capture')
          .map((e) => e.__mr === 'reply' ? 'answer' : 'capture');
        assert.deepEqual(order, c.captured ? ['capture', 'answer'] : ['answer']);
      });
    });
  }
});

// --- busy pages ----------------------------------------------------------------------------

const inChat = (turns, extra = '') => geminiPage('<main id="chat">' + turns + '</main>' + extra);

test('a page that never settles is still captured, and changes away from the turns do not hold it back', async (t) => {
  const cases = [
    {
      name: 'a clock outside the turns: captured 1800 ms after the answer changed',
      html: inChat(TURNS, '<header id="clock">0</header>'),
      start: () => setInterval(() => { const c = document.getElementById('clock'); c.textContent = String(+c.textContent + 1); }, 500),
      change: 2000, want: [1200, 3800],
    },
    {
      name: 'a counter inside the answer changing every second: captured 10 s after its first change',
      html: inChat(TURNS.replace('Answer</p>', 'Answer <span id="n">0</span></p>')),
      start: () => setTimeout(() => setInterval(() => {
        const n = document.getElementById('n');
        if (n.textContent === '0') window.firstChangeAt = Date.now();
        n.textContent = String(+n.textContent + 1);
      }, 1000), 2000),
      wantAfterFirstChange: 10000,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: GEMINI_URL, html: c.html }, async ({ page }) => {
        await page.evaluate(c.start);
        if (c.change) {
          await page.clock.runFor(c.change);
          await page.evaluate(() => { document.getElementById('answer').textContent = 'Answer, longer'; });
        }
        await page.clock.runFor(13500 - (c.change || 0));
        const times = (await timeline(page, 'capture')).map((x) => x.t).slice(0, 2);
        if (c.want) assert.deepEqual(times, c.want);
        else assert.deepEqual(times, [1200, (await page.evaluate(() => window.firstChangeAt)) - T0 + c.wantAfterFirstChange]);
      });
    });
  }
});

test('turns drawn away from the turns seen before are still captured within 10 s', async () => {
  const html = geminiPage('<main><div id="seen">' + TURNS + '</div><div id="later"></div></main>');
  await withPage(browser, { url: GEMINI_URL, html }, async ({ page }) => {
    await page.clock.runFor(1200);
    await page.evaluate(() => {
      document.getElementById('later').innerHTML = '<user-query><div class="query-text">Next</div></user-query>';
    });
    const at = await page.evaluate(() => Date.now());
    await page.clock.runFor(10000);
    const caps = await timeline(page, 'capture');
    assert.deepEqual(caps.map((x) => x.t), [1200, at - T0 + 10000]);
    assert.equal(caps[1].msg.conv.messages.length, 3);
  });
});

test('only a stop button beside the chat box, with a stop label exactly, means an answer is being written', async (t) => {
  const box = (buttons) => '<form><div class="ql-editor" contenteditable="true"></div>' + buttons + '</form>';
  const cases = [
    { name: 'a stopwatch', extra: box('<button aria-label="Stopwatch">s</button>'), writing: false },
    { name: 'stop sharing screen', extra: box('<button aria-label="Stop sharing screen">s</button>'), writing: false },
    { name: 'a stop button away from the chat box', extra: '<aside><button aria-label="Stop">s</button></aside>' + box(''), writing: false },
    { name: 'the stop button in the chat box', extra: box('<button aria-label="Stop response">s</button>'), writing: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: GEMINI_URL, html: inChat(TURNS, c.extra) }, async ({ page }) => {
        await page.clock.runFor(1200);
        assert.equal((await sent(page, 'capture')).length, c.writing ? 0 : 1);
        assert.deepEqual(await dispatch(page, { type: 'capture-now' }), c.writing ? { ok: true } : { ok: true, r: { id: 'lib-1', changed: true } });
      });
    });
  }
});

test('an answer written for more than a minute is captured as it stands, with a health report', async () => {
  const html = inChat(TURNS.replace('<message-content>', '<message-content aria-busy="true">'));
  await withPage(browser, { url: GEMINI_URL, html }, async ({ page }) => {
    await page.clock.runFor(1200 + 60000 - 1);
    assert.equal((await sent(page, 'capture')).length, 0);
    await page.clock.runFor(2500);
    assert.deepEqual((await timeline(page, 'capture')).map((x) => x.t), [1200 + 2500 * 24]);
    assert.deepEqual((await sent(page, 'health')).map((h) => h.reason ?? h.method), ['still-writing', 'page']);
  });
});

test('site data that never answers is given up after 10 s and the page is captured', async () => {
  await withPage(browser, { url: CHAT_URL, html: chatPage }, async ({ page }) => {
    await page.evaluate(() => { window.Murmuro.sites.chatgpt.fetchApi = () => new Promise(() => {}); });
    await page.clock.runFor(1200 + 9999);
    assert.equal((await sent(page, 'capture')).length, 0);
    await page.clock.runFor(1);
    await until(async () => (await sent(page, 'capture')).length === 1, 5000, 'capture from the page');
    assert.equal((await sent(page, 'capture'))[0].method, 'page');
    // A forced capture is answered too, even though site data still never comes.
    const answer = page.evaluate(() => new Promise((resolve) => {
      const before = window.__rec.envelopes.length;
      window.__murmuroDispatch({ type: 'capture-now' }, 100002);
      const look = setInterval(() => {
        const reply = window.__rec.envelopes.slice(before).find((e) => e.__mr === 'reply');
        if (reply) { clearInterval(look); resolve(reply.value); }
      }, 100);
    }));
    await page.clock.runFor(10100);
    assert.deepEqual(await answer, { ok: true, r: { id: 'lib-1', changed: true } });
  });
});

test('a site that replaces the whole body is still watched', async () => {
  await withPage(browser, { url: GEMINI_URL, html: inChat(TURNS) }, async ({ page }) => {
    await page.clock.runFor(1200);
    await page.evaluate(() => {
      const body = document.createElement('body');
      body.innerHTML = '<main>' + document.querySelector('main').innerHTML + '</main>';
      document.documentElement.replaceChild(body, document.body);
    });
    await page.clock.runFor(3000);
    await page.evaluate(() => { document.getElementById('answer').textContent = 'Answer from the new body'; });
    await page.clock.runFor(1800);
    const caps = await sent(page, 'capture');
    assert.equal(caps.at(-1).conv.messages[1].text, 'Answer from the new body');
  });
});

test('after a move to another chat, the turns of the chat before are not saved under the new id', async () => {
  const turnsB = '<user-query><div class="query-text">Other question</div></user-query>' +
    '<model-response><message-content><div class="markdown"><p>Other answer</p></div></message-content></model-response>';
  await withPage(browser, { url: GEMINI_URL, html: inChat(TURNS) }, async ({ page }) => {
    await page.clock.runFor(1200);
    await page.evaluate(() => history.pushState(null, '', '/app/bbbbbb222222'));
    await page.clock.runFor(3000); // the poll sees it at 2000, the capture would follow at 2900
    assert.deepEqual((await sent(page, 'capture')).map((c) => c.conv.remoteId), ['aaaaaa111111']);
    await page.evaluate((html) => { document.getElementById('chat').innerHTML = html; }, turnsB);
    await page.clock.runFor(1800);
    const caps = await sent(page, 'capture');
    assert.deepEqual(caps.map((c) => [c.conv.remoteId, c.conv.messages[0].text]),
      [['aaaaaa111111', 'Question'], ['bbbbbb222222', 'Other question']]);
  });
});

test('nothing is captured before the settings answer says whether this site is paused', async () => {
  await withPage(browser, { url: GEMINI_URL, html: inChat(TURNS), answers: { 'get-settings': '__none__' } }, async ({ page }) => {
    await page.clock.runFor(100);
    await page.evaluate(() => { document.getElementById('answer').textContent = 'Changed early'; });
    await page.clock.runFor(2900);
    // The late answer pauses this site.
    await page.evaluate(() => {
      const env = window.__rec.envelopes.find((e) => e.msg && e.msg.type === 'get-settings');
      window.__rec.answer(env.id, { paused: { gemini: true } });
    });
    await page.clock.runFor(5000);
    assert.equal((await sent(page, 'capture')).length, 0);
    assert.equal((await sent(page, 'health')).length, 0);
  });
});

test('a capture the main UI does not take is reported as not ok and tried again on the next look', async (t) => {
  const cases = [
    { name: 'no answer within 8000 ms', answer: '__none__', reason: 'no-answer', run: 1200 + 8000 },
    { name: 'refused', answer: null, reason: 'not-saved', run: 1200 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: GEMINI_URL, html: inChat(TURNS), answers: { capture: c.answer } }, async ({ page }) => {
        await page.clock.runFor(c.run);
        assert.deepEqual((await sent(page, 'health')).at(-1), { type: 'health', site: 'gemini', ok: false, reason: c.reason, method: 'page', count: 2 });
        // An unrelated change brings the same chat again, as it was not saved.
        await page.evaluate(() => document.getElementById('chat').appendChild(document.createElement('div')));
        await page.clock.runFor(1800);
        assert.equal((await sent(page, 'capture')).length, 2);
      });
    });
  }
});

test('a chat over the bridge\'s 12 MiB limit is sent in parts that together hold every message', async () => {
  const big = 'x'.repeat(390000);
  let turns = '';
  for (let i = 0; i < 36; i++) {
    turns += `<user-query><div class="query-text">${i} ${big}</div></user-query>` +
      `<model-response><message-content><div class="markdown"><p>answer ${i}</p></div></message-content></model-response>`;
  }
  await withPage(browser, { url: GEMINI_URL, html: inChat(turns) }, async ({ page }) => {
    await page.clock.runFor(1200);
    const caps = await until(async () => {
      const list = await page.evaluate(() => window.__rec.envelopes.filter((e) => e.msg && e.msg.type === 'capture')
        .map((e) => ({ bytes: new TextEncoder().encode(JSON.stringify(e)).length, texts: e.msg.conv.messages.map((m) => m.text.slice(0, 12)) })));
      return list.length > 0 && list;
    }, 20000, 'captures');
    assert.ok(caps.length >= 2, 'sent in parts');
    for (const c of caps) assert.ok(c.bytes < 12582912, `a part of ${c.bytes} bytes`);
    // Consecutive parts overlap, so the main UI lines them up; together they hold all 72.
    for (let i = 1; i < caps.length; i++) assert.deepEqual(caps[i].texts.slice(0, 2), caps[i - 1].texts.slice(-2));
    const all = new Set(caps.flatMap((c) => c.texts));
    assert.equal(all.size, 72);
    await page.clock.runFor(100);
    assert.deepEqual((await sent(page, 'health')).at(-1), { type: 'health', site: 'gemini', ok: true, method: 'page', count: 72 });
  });
});
