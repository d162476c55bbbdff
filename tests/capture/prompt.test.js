// Typing a waiting prompt into the chat box and pressing send, and the "insert-prompt"
// request, on the browser's fake clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, withPage, sent, dispatch, envelopes, CLOCK_START } from './harness.mjs';

const T0 = CLOCK_START + 1;

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function promptTimeline(page) {
  return (await envelopes(page))
    .filter((e) => e.__mr === 'msg' && (e.msg.type === 'peek-pending' || e.msg.type === 'pending-result'))
    .map((e) => ({ t: e.at - T0, msg: e.msg }));
}

// A ChatGPT new-chat page whose chat box (a textarea tracked like a framework-controlled
// input) appears after `boxAt` ms; page-side events are logged with their fake times.
function chatgptHome({ boxAt = 0, buttons = '<button id="composer-submit-button" aria-label="Send prompt">Send</button>', outside = '', script = '' } = {}) {
  return `<!doctype html><html><head><title>ChatGPT</title></head><body><main id="main"></main><script>
    window.log = [];
    const note = (what) => window.log.push({ t: Date.now() - ${T0}, what });
    function mount() {
      document.getElementById('main').innerHTML = '<form><textarea id="prompt-textarea">old draft</textarea>${buttons.replace(/'/g, "\\'")}</form>${outside.replace(/'/g, "\\'")}';
      const box = document.getElementById('prompt-textarea');
      // An own value property, as frameworks install to track the value they set themselves.
      const proto = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
      Object.defineProperty(box, 'value', { get() { return proto.get.call(this); }, set(v) { note('instance-set'); proto.set.call(this, v); } });
      box.addEventListener('input', () => note('input:' + box.value));
      for (const k of ['keydown', 'keypress', 'keyup']) box.addEventListener(k, (e) => note(k + ':' + e.key + ':' + e.code + ':' + e.keyCode + ':' + e.which + ':' + e.bubbles + ':' + e.cancelable));
      document.querySelectorAll('button').forEach((b) => b.addEventListener('click', (e) => { e.preventDefault(); note('click:' + (b.id || b.getAttribute('aria-label'))); }));
    }
    ${boxAt ? 'setTimeout(mount, ' + boxAt + ');' : 'mount();'}
    ${script}
  </script></body></html>`;
}

test('a prompt found at the second peek waits for the chat box, is typed 600 ms after it appears, and sent 350 ms later', async () => {
  const answers = { 'peek-pending': { __seq: [null, { text: 'What is new?', submit: true }] } };
  await withPage(browser, { url: 'https://chatgpt.com/', html: chatgptHome({ boxAt: 3000 }), answers }, async ({ page }) => {
    await page.clock.runFor(5000);
    const tl = await promptTimeline(page);
    // Peeks at 300 and 1500; the box, there from 3000, is seen by the look at 3100 (every 400 ms from 1500).
    assert.deepEqual(tl.map((x) => [x.t, x.msg.type]), [[300, 'peek-pending'], [1500, 'peek-pending'], [4050, 'pending-result']]);
    assert.deepEqual(tl[2].msg, { type: 'pending-result', ok: true, submitted: 'button' });
    const log = await page.evaluate(() => window.log);
    assert.deepEqual(log, [{ t: 3700, what: 'input:What is new?' }, { t: 4050, what: 'click:composer-submit-button' }]);
  });
});

test('pressing send: usable buttons only, the site\'s own one waited for, Enter as the last resort', async (t) => {
  const typedAt = 900;
  const sentAt = typedAt + 350;
  const enter = (at) => ['keydown', 'keypress', 'keyup'].map((k) => ({ t: at, what: k + ':Enter:Enter:13:13:true:true' }));
  // An unrelated submit button outside the chat box's form, as sites draw for feedback.
  const feedback = '<button type="submit" aria-label="Feedback">f</button>';
  const cases = [
    {
      name: 'no site button and only unusable generic ones: Enter after 6000 ms',
      buttons: '<button aria-label="Send" aria-disabled="true">y</button><button type="submit" aria-label="STOP">z</button>',
      outside: feedback, run: 6000, log: enter(sentAt + 6000), submitted: 'enter',
    },
    {
      name: 'the site\'s own button, disabled while an answer is written, is clicked once usable',
      buttons: '<button id="composer-submit-button" disabled>Send</button>',
      outside: feedback,
      script: 'setTimeout(() => document.getElementById("composer-submit-button").disabled = false, 5000);',
      run: 6000, log: [{ t: 5000, what: 'click:composer-submit-button' }], submitted: 'button',
    },
    {
      name: 'the site\'s own button showing stop or staying disabled: Enter after 30000 ms',
      buttons: '<button id="composer-submit-button" disabled>Send</button><button data-testid="send-button" aria-label="Stop streaming">x</button>',
      outside: feedback, run: 30000, log: enter(sentAt + 30000), submitted: 'enter',
    },
    {
      name: 'a generic button inside the form is used when the site has none',
      buttons: '<button type="submit" aria-label="Go">g</button>', outside: feedback,
      run: 300, log: [{ t: sentAt, what: 'click:Go' }], submitted: 'button',
    },
  ];
  const answers = { 'peek-pending': { text: 'Hello', submit: true } };
  for (const c of cases) {
    await t.test(c.name, async () => {
      const html = chatgptHome({ buttons: c.buttons, outside: c.outside, script: c.script });
      await withPage(browser, { url: 'https://chatgpt.com/', html, answers }, async ({ page }) => {
        await page.clock.runFor(sentAt + c.run);
        const log = await page.evaluate(() => window.log);
        assert.deepEqual(log, [{ t: typedAt, what: 'input:Hello' }, ...c.log]);
        assert.deepEqual((await sent(page, 'pending-result')), [{ type: 'pending-result', ok: true, submitted: c.submitted }]);
      });
    });
  }
});

test('delivery outcomes', async (t) => {
  const cases = [
    {
      name: 'typed without submit: ok and submitted null',
      answers: { 'peek-pending': { text: 'Just type', submit: false } }, run: 2000,
      want: [{ type: 'pending-result', ok: true, submitted: null }], peeks: 1,
    },
    {
      name: 'the chat box never appears: ok false after 25000 ms, no submitted',
      html: '<!doctype html><body><p>no box</p></body>', answers: { 'peek-pending': { text: 'Lost', submit: true } }, run: 300 + 24800,
      want: [{ type: 'pending-result', ok: false }], peeks: 1, at: 300 + 24800,
    },
    {
      name: 'no prompt at any of the four peeks: nothing is sent',
      answers: {}, run: 30000, want: [], peeks: 4, peekTimes: [300, 1500, 4000, 8000],
    },
    {
      name: 'an empty prompt text is no prompt',
      answers: { 'peek-pending': { text: '', submit: true } }, run: 30000, want: [], peeks: 4,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await withPage(browser, { url: 'https://chatgpt.com/', html: c.html || chatgptHome(), answers: c.answers }, async ({ page }) => {
        await page.clock.runFor(c.run - 1);
        if (c.at) assert.deepEqual(await sent(page, 'pending-result'), []);
        await page.clock.runFor(1);
        const tl = await promptTimeline(page);
        assert.deepEqual(tl.filter((x) => x.msg.type === 'pending-result').map((x) => x.msg), c.want);
        const peeks = tl.filter((x) => x.msg.type === 'peek-pending');
        assert.equal(peeks.length, c.peeks);
        if (c.peekTimes) assert.deepEqual(peeks.map((x) => x.t), c.peekTimes);
        if (c.at) assert.equal(tl.at(-1).t, c.at);
      });
    });
  }
});

// A Claude new-chat page with a small ProseMirror-like editor: it keeps its own model of the
// text, accepts typed input only in modes "input" and "lines", takes pastes in every mode but
// "none", and puts its model back over any change it did not make itself. In mode "lines" it
// draws each line of its model as a paragraph of its own, as ProseMirror does.
function editorPage(mode, draft) {
  return `<!doctype html><html><head><title>Claude</title></head><body>
  <div contenteditable="true" class="ProseMirror" id="ed">${draft}</div>
  <script>
    window.pastes = 0;
    const el = document.getElementById('ed');
    let model = el.textContent;
    const lines = '${mode}' === 'lines';
    const render = () => {
      if (lines) el.replaceChildren(...model.split('\\n').map((line) => Object.assign(document.createElement('p'), { textContent: line })));
      else el.textContent = model;
    };
    el.addEventListener('input', (e) => {
      if (!e.inputType) return;
      if (e.inputType === 'insertText' && '${mode}' === 'input') model = el.textContent;
      else if (e.inputType === 'insertText' && lines) { model = el.innerText; render(); }
      else render();
    });
    el.addEventListener('paste', (e) => {
      if ('${mode}' === 'none') return;
      e.preventDefault();
      window.pastes++;
      const sel = getSelection();
      const whole = !sel.isCollapsed && sel.toString() === el.textContent;
      const text = e.clipboardData.getData('text/plain');
      model = whole ? text : model + text;
      render();
    });
  </script></body></html>`;
}

test('typing into a rich editor', async (t) => {
  const cases = [
    { name: 'typed input takes: no paste, text not doubled', mode: 'input', draft: '', text: 'Hi  there', want: { ok: true, box: 'Hi  there', pastes: 0 } },
    { name: 'an old draft is replaced', mode: 'input', draft: 'old draft', text: 'New prompt', want: { ok: true, box: 'New prompt', pastes: 0 } },
    { name: 'typed input refused: the paste puts it in once', mode: 'paste', draft: 'old draft', text: 'Pasted', want: { ok: true, box: 'Pasted', pastes: 1 } },
    { name: 'neither works: ok false', mode: 'none', draft: '', text: 'Nope', want: { ok: false, box: '', pastes: 0 } },
    { name: 'lines drawn as paragraphs: typed once and reported typed', mode: 'lines', draft: '', text: 'First line\n\n---\nLast line', want: { ok: true, box: 'First line---Last line', pastes: 0 } },
    { name: 'the text is already there: nothing typed', mode: 'none', draft: 'Same\u200b  text', text: 'Same text', want: { ok: true, box: 'Same\u200b  text', pastes: 0 } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const answers = { 'peek-pending': { text: c.text, submit: false } };
      await withPage(browser, { url: 'https://claude.ai/new', html: editorPage(c.mode, c.draft), answers }, async ({ page }) => {
        await page.clock.runFor(300 + 600 + 400);
        const got = await page.evaluate(() => ({ box: document.getElementById('ed').textContent, pastes: window.pastes }));
        const result = (await sent(page, 'pending-result'))[0];
        assert.deepEqual({ ok: result && result.ok, ...got }, c.want);
      });
    });
  }
});

test('insert-prompt adds the text to what the chat box holds', async (t) => {
  await t.test('textarea: appended on a new line through the prototype setter', async () => {
    await withPage(browser, { url: 'https://chatgpt.com/', html: chatgptHome() }, async ({ page }) => {
      assert.deepEqual(await dispatch(page, { type: 'insert-prompt', text: 'memo' }), { ok: true });
      const got = await page.evaluate(() => ({ value: document.getElementById('prompt-textarea').value, log: window.log.map((x) => x.what) }));
      assert.deepEqual(got, { value: 'old draft\nmemo', log: ['input:old draft\nmemo'] });
      assert.deepEqual(await dispatch(page, { type: 'insert-prompt', text: '' }, 100002), { ok: false });
    });
  });
  await t.test('rich editor: added at the end', async () => {
    await withPage(browser, { url: 'https://claude.ai/new', html: editorPage('input', 'Question?') }, async ({ page }) => {
      await page.evaluate(() => window.__murmuroDispatch({ type: 'insert-prompt', text: ' Memory.' }, 100001));
      await page.clock.runFor(400);
      const reply = (await envelopes(page)).find((e) => e.__mr === 'reply');
      assert.deepEqual(reply.value, { ok: true });
      assert.equal(await page.evaluate(() => document.getElementById('ed').textContent), 'Question? Memory.');
    });
  });
  await t.test('no chat box: ok false', async () => {
    await withPage(browser, { url: 'https://claude.ai/new', html: '<!doctype html><body></body>' }, async ({ page }) => {
      assert.deepEqual(await dispatch(page, { type: 'insert-prompt', text: 'x' }), { ok: false });
    });
  });
});
