// The structural reader (pages no adapter knows), when the loop takes its reading, "Save what's
// on screen" ("capture-screen"), the page report ("page-report") and the switch that turns the
// adapters off. The fixture folders fixtures/*/unknown-* hold whole pages of unknown layouts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, withPage, sent, dispatch, captureScript, unitScript } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const CHATGPT_URL = 'https://chatgpt.com/c/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const page = (body, title = 'Test chat - ChatGPT') =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`;
const roleText = (messages) => messages.map((m) => m.role[0] + ': ' + m.text);

// Pages read by the reader alone, in Chromium: what the reader must see through.
const SHAPES = [
  {
    name: 'a wrapper whose class names the assistant holds the turns, not one turn',
    body: '<main class="ai-chat"><div data-author="user">Hi there</div><div data-author="assistant"><p>Hello</p></div>' +
      '<div data-author="user">Bye</div><div data-author="assistant"><p>Goodbye</p></div></main>',
    want: ['u: Hi there', 'a: Hello', 'u: Bye', 'a: Goodbye'],
  },
  {
    name: 'speaker words on message content (a chip, a list item, a margin class) do not split an answer',
    body: '<div data-turn="user">Show me code</div><div data-turn="assistant"><p>Run <code class="user-code">ls</code> ' +
      '<span class="-me-1 chip">+1</span></p><ol><li data-kind="human">first</li></ol></div>',
    want: ['u: Show me code', 'a: Run `ls` +1\n\n1. first'],
  },
  {
    name: 'an answer built of many alike blocks stays one answer beside a short question',
    body: '<div class="t"><div class="x">Hi</div></div><div class="t"><div class="x">' +
      Array.from({ length: 12 }, (_, i) => `<div class="part"><p>Part ${i} of a long answer.</p></div>`).join('') + '</div></div>',
    want: ['u: Hi', 'a: ' + Array.from({ length: 12 }, (_, i) => `Part ${i} of a long answer.`).join('\n\n')],
  },
  {
    name: 'the user bubble at the right by its class name, without a style sheet',
    body: '<div class="c"><div class="row"><div class="b">Welcome!</div></div><div class="row justify-end"><div class="b">Hi</div></div>' +
      '<div class="row"><div class="b">How can I help?</div></div></div>',
    want: ['a: Welcome!', 'u: Hi', 'a: How can I help?'],
  },
  {
    name: 'a pasted text drawn as a card button is the message, retry on the user turn does not make it an answer',
    body: '<div class="list"><div class="m" data-author="user">First</div><div class="m" data-author="assistant"><p>One</p></div>' +
      '<div class="m"><button class="card"><p>' + 'pasted text '.repeat(10).trim() + '</p></button>' +
      '<button aria-label="Retry">r</button><button aria-label="Edit">e</button></div>' +
      '<div class="m" data-author="assistant"><p>Two</p></div></div>',
    want: ['u: First', 'a: One', 'u: ' + 'pasted text '.repeat(10).trim(), 'a: Two'],
  },
  {
    // In a document of its own: a page drawn that deep stops the engine's layout first.
    name: 'a script-built tree deeper than the stack is read without failing',
    doc: `(() => {
      const doc = document.implementation.createHTMLDocument('');
      let el = doc.body;
      for (let i = 0; i < 20000; i++) el = el.appendChild(doc.createElement('div'));
      el.innerHTML = '<div data-author="user">Deep question</div><div data-author="assistant"><p>Deep answer</p></div>';
      return doc;
    })()`,
    want: ['u: Deep question', 'a: Deep answer'],
  },
];

test('the structural reader reads the shapes of unknown pages', async (t) => {
  for (const c of SHAPES) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: CHATGPT_URL, html: page(c.body || ''), script: null, clock: false }, async ({ page: p }) => {
        await p.addScriptTag({ content: 'window.Murmuro = {};' + unitScript('html2md', 'adapters', 'structure') });
        const turns = await p.evaluate('window.Murmuro.structure.read(' + (c.doc || 'document') + ')');
        assert.deepEqual(roleText(turns), c.want);
      });
    });
  }
});

// When the loop takes a structural reading of its own accord, and what "Save what's on screen"
// takes: a reading that only guesses at a page is kept for the user's own request.
const ACCEPT = [
  {
    name: 'one block of text on a page with no turns (an error page)',
    body: '<div class="oops"><p>This chat could not be loaded.</p></div>',
    auto: { health: 'no-messages-found' },
    screen: ['a: This chat could not be loaded.'],
  },
  {
    name: 'answers alone, no question on the page',
    body: '<div data-author="assistant"><p>One</p></div><div data-author="assistant"><p>Two</p></div>',
    auto: { health: 'no-messages-found' },
    screen: ['a: One\n\nTwo'],
  },
  {
    name: 'answers marked and the question in a block of an unknown kind between them',
    body: '<div data-author="assistant"><p>Hello</p></div><x-q>Q</x-q><div data-author="assistant"><p>One</p></div>',
    auto: { turns: ['a: Hello', 'u: Q', 'a: One'] },
    screen: ['a: Hello', 'u: Q', 'a: One'],
  },
  {
    name: 'one answer that the page marks',
    body: '<div><div data-author="assistant"><p>Only an answer</p></div></div>',
    auto: { turns: ['a: Only an answer'] },
    screen: ['a: Only an answer'],
  },
  {
    name: 'both speakers by alternation alone',
    body: '<div><div class="z">Q1</div><div class="z">A1</div></div>',
    auto: { turns: ['u: Q1', 'a: A1'] },
    screen: ['u: Q1', 'a: A1'],
  },
];

test('a structural reading is saved of the loop\'s own accord only when it is sure enough', async (t) => {
  for (const c of ACCEPT) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: CHATGPT_URL, html: page(c.body) }, async ({ page: p }) => {
        // The first capture of the loop's own accord, whenever the page has settled.
        for (let i = 0; i < 40 && (await sent(p, 'health')).length === 0; i++) await p.clock.runFor(500);
        const captures = await sent(p, 'capture');
        const health = await sent(p, 'health');
        if (c.auto.health) {
          assert.equal(captures.length, 0);
          assert.deepEqual(health.map((h) => h.reason), [c.auto.health]);
        } else {
          assert.deepEqual(captures.map((m) => [m.method, roleText(m.conv.messages)]), [['structure', c.auto.turns]]);
          assert.deepEqual(health.map((h) => [h.ok, h.method, h.count]), [[true, 'structure', c.auto.turns.length]]);
        }
        const answer = await dispatch(p, { type: 'capture-screen' });
        assert.deepEqual(answer, { ok: true, r: { id: 'lib-1', changed: true }, method: 'structure', count: c.screen.length });
        assert.deepEqual(roleText((await sent(p, 'capture')).at(-1).conv.messages), c.screen);
      });
    });
  }
});

const GEMINI_URL = 'https://gemini.google.com/app/abc123def456';
const GEMINI_TURNS = '<user-query><div class="query-text">Question</div></user-query>' +
  '<model-response><message-content><div class="markdown"><p>Answer</p></div></message-content></model-response>';

test('"capture-screen" answers with how the page was saved, or why it was not', async (t) => {
  const cases = [
    { name: 'a page the adapter reads is saved from the adapter', body: GEMINI_TURNS, want: { ok: true, r: { id: 'lib-1', changed: true }, method: 'page', count: 2 } },
    {
      name: 'an answer still being written is saved as it stands',
      body: GEMINI_TURNS + '<button aria-label="Stop response">Stop</button><div contenteditable="true" class="ql-editor"></div>',
      want: { ok: true, r: { id: 'lib-1', changed: true }, method: 'page', count: 2 },
    },
    { name: 'paused', body: GEMINI_TURNS, answers: { 'get-settings': { paused: { gemini: true } } }, want: { ok: false, reason: 'paused' }, captures: 0 },
    { name: 'a page without a conversation', url: 'https://gemini.google.com/app', body: GEMINI_TURNS, want: { ok: false, reason: 'idle' }, captures: 0 },
    { name: 'the main UI does not save it', body: GEMINI_TURNS, answers: { capture: null }, want: { ok: false, reason: 'not-saved' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const opts = { url: c.url || GEMINI_URL, html: page(c.body, 'Test - Gemini'), answers: c.answers };
      await withPage(browser, opts, async ({ page: p }) => {
        assert.deepEqual(await dispatch(p, { type: 'capture-screen' }), c.want);
        if (c.captures !== undefined) assert.equal((await sent(p, 'capture')).length, c.captures);
      });
    });
  }
});

test('the switch turns every adapter off, so the structural reader reads a known page', async () => {
  const script = 'globalThis.__murmuroAdaptersOff = true;\n' + captureScript();
  await withPage(browser, { url: GEMINI_URL, html: page(GEMINI_TURNS, 'Test - Gemini'), script }, async ({ page: p }) => {
    await dispatch(p, { type: 'capture-now' });
    const [cap] = await sent(p, 'capture');
    assert.equal(cap.method, 'structure');
    assert.deepEqual(roleText(cap.conv.messages), ['u: Question', 'a: Answer']);
  });
});

test('"page-report" gives the page\'s outline with none of its words', async () => {
  // Every planted word is text or an attribute value the report must not hold.
  const words = Array.from({ length: 16 }, (_, i) => 'Plantword' + String.fromCharCode(65 + i) + 'x');
  const body = `<!-- ${words[0]} --><nav><a href="/c/${words[1]}" title="${words[2]}">${words[3]}</a></nav>` +
    `<main><div class="turn keep-class" data-testid="keep-test-id" role="article" aria-label="Keep label" id="${words[4]}"` +
    ` data-note="${words[5]}" style="color: red; --x: '${words[6]}'">${words[7]} question</div>` +
    `<div data-author="assistant"><p>${words[8]} <img alt="${words[9]}" src="/${words[10]}.png"></p></div>` +
    `<input value="${words[11]}" placeholder="${words[12]}"><textarea>${words[13]}</textarea>` +
    `<template><p>${words[14]}</p></template><script type="text/plain">${words[15]}</script></main>`;
  await withPage(browser, { url: CHATGPT_URL + '?q=secret', html: page(body, 'Private title') }, async ({ page: p }) => {
    const answer = await dispatch(p, { type: 'page-report' });
    assert.equal(answer.ok, true);
    assert.equal(answer.site, 'chatgpt');
    const report = answer.report;
    for (const w of [...words, 'Private title', 'question', 'secret', '0a1b2c3d']) {
      assert.ok(!report.toLowerCase().includes(w.toLowerCase()), w + ' is in the report');
    }
    assert.ok(report.includes('<div class="turn keep-class" data-testid="keep-test-id" role="article" aria-label="Keep label" id data-note style>'));
    assert.ok(report.includes('#text ' + (words[7] + ' question').length), 'a text is written as its length');
    assert.ok(report.includes('<title>\n   #text 13') || /<title>\n\s+#text 13/.test(report), 'the title is a length');
    const head = report.split('\n').slice(0, 5);
    assert.deepEqual(head, [
      'Murmuro page report',
      'site: chatgpt (chatgpt.com), address: /c/{36} with a query',
      'adapter: 0 turns',
      'structure: 2 turns (ua), some speakers by alternation',
      'answer being written: no',
    ]);
  });
});
