import { test, describe, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { CaptureHub, isAiSiteAddress, sanitizeCapture } from '../../ui/src/host/capture_hub.js';
import { LibraryStore, MemoryLibraryStorage } from '../../ui/src/model/store.js';
import { AI_CATALOGUE } from '../../ui/src/model/catalogue.js';

const noIndex = { add() {}, remove() {} };

/** A hub over a real store, a recording `ai_eval` and a settable clock. */
async function makeHub({ evalAnswer = true } = {}) {
  let clock = 1_000_000;
  const store = new LibraryStore({
    storage: new MemoryLibraryStorage(), index: noIndex, now: () => clock, setTimer: () => 0, clearTimer: () => {},
  });
  await store.init();
  const evals = [];
  const answers = [];
  const invoke = async (command, args) => {
    if (command === 'bridge_reply') {
      answers.push(args);
      if (evalAnswer instanceof Error) throw evalAnswer.message;
      return true;
    }
    assert.equal(command, 'ai_eval');
    evals.push(args);
    if (evalAnswer instanceof Error) throw evalAnswer.message;
    return evalAnswer;
  };
  const hookCalls = [];
  const hooks = {
    onCaptured: (...args) => hookCalls.push(['onCaptured', ...args]),
    onHealth: (...args) => hookCalls.push(['onHealth', ...args]),
    onPendingResult: (...args) => hookCalls.push(['onPendingResult', ...args]),
  };
  const hub = new CaptureHub(invoke, store, hooks, { now: () => clock, log: () => {} });
  // The host's ticket for each message is its envelope id plus 1000, so the two are told apart.
  const send = (msg, { key = 'chatgpt', url = 'https://chatgpt.com/c/1', id = 7 } = {}) =>
    hub.onMessage({ key, url, data: JSON.stringify({ __mr: 'msg', id, msg }), ticket: id + 1000 });
  return { hub, store, evals, answers, hookCalls, send, tick: (ms) => { clock += ms; }, at: () => clock };
}

// The bridge_reply arguments that answer the message sent with envelope id `id`.
const answered = (id, value) => ({ ticket: id + 1000, value });

const chat = (extra = {}) => ({
  platform: 'chatgpt',
  remoteId: 'c1',
  title: 'Eggs',
  url: 'https://chatgpt.com/c/c1',
  messages: [{ role: 'user', text: 'How long to boil an egg?' }, { role: 'assistant', text: 'Nine minutes.' }],
  ...extra,
});

describe('isAiSiteAddress', () => {
  test('every catalogue host is its own AI\'s site', () => {
    for (const entry of AI_CATALOGUE) {
      for (const pattern of entry.match) {
        const host = new URL(pattern.replace('/*', '/')).hostname;
        assert.equal(isAiSiteAddress(entry.key, `https://${host}/some/path?q=1`), true, host);
      }
    }
  });

  const cases = [
    { name: 'port plays no part', key: 'claude', url: 'https://claude.ai:8443/chat/1', want: true },
    { name: 'upper-case host', key: 'claude', url: 'https://CLAUDE.AI/new', want: true },
    { name: 'plain http', key: 'claude', url: 'http://claude.ai/chat/1', want: false },
    { name: 'another AI\'s site', key: 'chatgpt', url: 'https://claude.ai/', want: false },
    { name: 'subdomain of the site', key: 'chatgpt', url: 'https://evil.chatgpt.com/', want: false },
    { name: 'look-alike host', key: 'chatgpt', url: 'https://chatgpt.com.evil.example/', want: false },
    { name: 'sign-in host', key: 'chatgpt', url: 'https://auth.openai.com/log-in', want: false },
    { name: 'sign-in label in front of a site host', key: 'gemini', url: 'https://accounts.gemini.google.com/', want: false },
    { name: 'unknown AI', key: 'bard', url: 'https://gemini.google.com/app', want: false },
    { name: 'not an address', key: 'claude', url: 'claude.ai', want: false },
    { name: 'no address', key: 'claude', url: undefined, want: false },
    { name: 'user info trick', key: 'claude', url: 'https://claude.ai@evil.example/', want: false },
  ];
  for (const c of cases) test(c.name, () => assert.equal(isAiSiteAddress(c.key, c.url), c.want));
});

describe('sanitizeCapture', () => {
  test('refuses captures that are not this AI\'s or have no usable id or message', () => {
    const cases = [
      { name: 'missing', conv: null },
      { name: 'another platform', conv: chat({ platform: 'claude' }) },
      { name: 'no remoteId', conv: chat({ remoteId: undefined }) },
      { name: 'empty remoteId', conv: chat({ remoteId: '' }) },
      { name: 'numeric remoteId', conv: chat({ remoteId: 42 }) },
      { name: 'messages not a list', conv: chat({ messages: 'hi' }) },
      { name: 'only blank messages', conv: chat({ messages: [{ role: 'user', text: '  \n\t' }, { role: 'user', text: '' }, { role: 'user' }] }) },
    ];
    for (const c of cases) assert.equal(sanitizeCapture('chatgpt', c.conv), null, c.name);
  });

  test('keeps 5000 messages with text, each of at most 400000 characters, in one of two roles', () => {
    const messages = [
      { role: 'user', text: 'x'.repeat(500000), extra: 'dropped', ts: '1700000000000' },
      { role: 'system', text: 'sys', ts: 0 },
      { text: 'no role', ts: null },
      { role: 'user', text: '   ' },
      null,
      { role: 'user', text: 42 },
      ...Array.from({ length: 6000 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', text: `m${i}`, ts: i + 1 })),
    ];
    const clean = sanitizeCapture('chatgpt', chat({ messages }));
    assert.equal(clean.messages.length, 5000);
    assert.deepEqual(clean.messages[0], { role: 'user', text: 'x'.repeat(400000), ts: 1700000000000 });
    assert.deepEqual(clean.messages[1], { role: 'assistant', text: 'sys' });
    assert.deepEqual(clean.messages[2], { role: 'assistant', text: 'no role' });
    assert.deepEqual(clean.messages[3], { role: 'user', text: 'm0', ts: 1 });
    assert.equal(clean.messages.at(-1).text, 'm4996');
  });

  test('bounds and normalises the record fields', () => {
    const clean = sanitizeCapture('chatgpt', chat({
      remoteId: 'r'.repeat(300),
      title: 't'.repeat(400),
      url: `https://chatgpt.com/${'u'.repeat(3000)}`,
      model: 'm'.repeat(150),
      createdAt: 0,
      updatedAt: 'soon',
      secret: 'not kept',
    }));
    assert.deepEqual(Object.keys(clean).sort(), ['createdAt', 'messages', 'model', 'platform', 'remoteId', 'title', 'updatedAt', 'url']);
    assert.equal(clean.remoteId.length, 200);
    assert.equal(clean.title.length, 300);
    assert.equal(clean.url.length, 2000);
    assert.equal(clean.model.length, 100);
    assert.equal(clean.createdAt, null);
    assert.equal(clean.updatedAt, null);
    const bare = sanitizeCapture('chatgpt', chat({ title: null, url: 5, model: undefined, createdAt: 1234 }));
    assert.deepEqual([bare.title, bare.url, bare.model, bare.createdAt], ['', null, null, 1234]);
  });
});

describe('CaptureHub.onMessage', () => {
  test('get-settings is answered wherever the view is, with the pause state', async () => {
    const { store, evals, answers, send } = await makeHub();
    await send({ type: 'get-settings' }, { url: 'https://accounts.google.com/signin', id: 3 });
    store.setSettings({ captureOn: false });
    await send({ type: 'get-settings' }, { key: 'claude', url: 'https://claude.ai/', id: 4 });
    assert.deepEqual(answers, [answered(3, { paused: {} }), answered(4, { paused: { claude: true } })]);
    assert.deepEqual(evals, [], 'no script is run in the view to answer');
  });

  test('a capture from the AI\'s own site is saved and reported once when it changes', async () => {
    const { store, answers, hookCalls, send } = await makeHub();
    await send({ type: 'capture', conv: chat(), method: 'site-data' }, { id: 1 });
    await send({ type: 'capture', conv: chat(), method: 'site-data' }, { id: 2 });
    assert.deepEqual(answers, [
      answered(1, { id: 'chatgpt:c1', changed: true }),
      answered(2, { id: 'chatgpt:c1', changed: false }),
    ]);
    assert.deepEqual(hookCalls, [['onCaptured', 'chatgpt:c1', true, 'chatgpt', 'site-data']]);
    assert.equal(store.convs.get('chatgpt:c1').source, 'desktop');
  });

  test('a page capture right after site data does not cut the chat to the drawn turns', async () => {
    const { store, send } = await makeHub();
    const long = Array.from({ length: 30 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', text: `**turn** ${i}` }));
    await send({ type: 'capture', conv: chat({ messages: long }), method: 'site-data' }, { id: 1 });
    const drawn = long.slice(10, 26).map((m) => ({ ...m, text: m.role === 'user' ? m.text : m.text.replace(/\*/g, '') }));
    await send({ type: 'capture', conv: chat({ messages: drawn }), method: 'page' }, { id: 2 });
    assert.equal(store.convs.get('chatgpt:c1').messages.length, 30);
  });

  test('captures that must not be saved are answered with null and change nothing', async () => {
    const cases = [
      { name: 'another AI\'s chat', msg: { type: 'capture', conv: chat({ platform: 'claude' }) } },
      { name: 'sign-in page', msg: { type: 'capture', conv: chat() }, url: 'https://auth.openai.com/' },
      { name: 'not https', msg: { type: 'capture', conv: chat() }, url: 'http://chatgpt.com/c/1' },
      { name: 'capture switched off', msg: { type: 'capture', conv: chat() }, captureOff: true },
      { name: 'no messages with text', msg: { type: 'capture', conv: chat({ messages: [{ role: 'user', text: ' ' }] }) } },
      { name: 'no conversation', msg: { type: 'capture' } },
    ];
    for (const c of cases) {
      const { store, answers, hookCalls, send } = await makeHub();
      if (c.captureOff) store.setSettings({ captureOn: false });
      await send(c.msg, { url: c.url ?? 'https://chatgpt.com/c/1', id: 9 });
      assert.deepEqual(answers, [answered(9, null)], c.name);
      assert.equal(store.convs.size, 0, c.name);
      assert.deepEqual(hookCalls, [], c.name);
    }
  });

  test('health goes to the hook with its time and is answered ok from anywhere', async () => {
    const { answers, hookCalls, send, at } = await makeHub();
    await send({ type: 'health', site: 'chatgpt', ok: false, reason: 'no-messages-found' }, { url: 'https://login.live.com/' });
    assert.deepEqual(hookCalls, [['onHealth', 'chatgpt', { type: 'health', site: 'chatgpt', ok: false, reason: 'no-messages-found', at: at() }]]);
    assert.deepEqual(answers, [answered(7, { ok: true })]);
  });

  test('a waiting prompt is peeked for 90 seconds, then forgotten', async () => {
    const { hub, answers, send, tick } = await makeHub();
    hub.queue('chatgpt', 'Plan a trip', true);
    tick(89_000);
    await send({ type: 'peek-pending' }, { id: 1 });
    await send({ type: 'peek-pending' }, { id: 2 });
    tick(2_000);
    await send({ type: 'peek-pending' }, { id: 3 });
    assert.deepEqual(answers, [
      answered(1, { text: 'Plan a trip', submit: true }),
      answered(2, { text: 'Plan a trip', submit: true }),
      answered(3, null),
    ]);
    assert.equal(hub.pending.has('chatgpt'), false);
  });

  test('a newer queue replaces the prompt; pending-result ends it only from the AI\'s site', async () => {
    const { hub, answers, hookCalls, send } = await makeHub();
    hub.queue('chatgpt', 'first', true);
    hub.queue('chatgpt', 'second', false);
    await send({ type: 'peek-pending' }, { url: 'https://accounts.google.com/', id: 1 });
    await send({ type: 'pending-result', ok: true }, { url: 'https://accounts.google.com/', id: 2 });
    await send({ type: 'peek-pending' }, { id: 3 });
    await send({ type: 'pending-result', ok: false }, { id: 4 });
    await send({ type: 'peek-pending' }, { id: 5 });
    assert.deepEqual(answers, [
      answered(1, null),
      answered(2, null),
      answered(3, { text: 'second', submit: false }),
      answered(4, { ok: true }),
      answered(5, null),
    ]);
    assert.deepEqual(hookCalls, [['onPendingResult', 'chatgpt', { type: 'pending-result', ok: false }]]);
  });

  test('unknown types, broken envelopes and replies are answered null; an event without a ticket is not answered', async () => {
    const { hub, answers, send } = await makeHub();
    await send({ type: 'launch-rockets' }, { id: 1 });
    await send(undefined, { id: 2 });
    const broken = ['not json', 'null', '{"id": 3}', '{"__mr": "", "id": 4}', '{"__mr": "other", "id": 5}',
      '{"__mr": "reply", "id": 100001, "value": 1}'];
    for (const [i, data] of broken.entries()) {
      await hub.onMessage({ key: 'chatgpt', url: 'https://chatgpt.com/', data, ticket: 50 + i });
    }
    for (const ticket of [undefined, null, 0, -1, 1.5, '7', Number.MAX_SAFE_INTEGER + 1]) {
      await hub.onMessage({ key: 'chatgpt', url: 'https://chatgpt.com/', data: '{"__mr":"msg","id":1,"msg":{}}', ticket });
    }
    assert.deepEqual(answers, [answered(1, null), answered(2, null),
      ...broken.map((_, i) => ({ ticket: 50 + i, value: null }))]);
  });

  test('a failing answer or hook does not make onMessage fail', async () => {
    const { send } = await makeHub({ evalAnswer: new Error('main window missing') });
    await send({ type: 'get-settings' });
    const { hub, answers, send: send2 } = await makeHub();
    hub.hooks.onHealth = () => { throw new Error('boom'); };
    await send2({ type: 'health', ok: true, idle: true, site: 'chatgpt' });
    assert.deepEqual(answers, [answered(7, { ok: true })]);
  });
});

describe('CaptureHub.dispatch', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
  afterEach(() => mock.timers.reset());

  const replyFor = (seq, value, key = 'chatgpt') => ({
    key, url: `https://${key === 'claude' ? 'claude.ai' : 'chatgpt.com'}/`, data: JSON.stringify({ __mr: 'reply', id: seq, value }),
  });

  test('runs the dispatch script with sequence numbers from 100001 and resolves with the reply', async () => {
    const { hub, evals } = await makeHub();
    const first = hub.dispatch('chatgpt', { type: 'capture-now' }, 15000);
    const second = hub.dispatch('claude', { type: 'insert-prompt', text: 'a "quoted" text' });
    await Promise.resolve();
    assert.deepEqual(evals, [
      { key: 'chatgpt', js: 'window.__murmuroDispatch && window.__murmuroDispatch({"type":"capture-now"}, 100001);' },
      { key: 'claude', js: 'window.__murmuroDispatch && window.__murmuroDispatch({"type":"insert-prompt","text":"a \\"quoted\\" text"}, 100002);' },
    ]);
    await hub.onMessage(replyFor(100002, { ok: true }, 'claude'));
    await hub.onMessage(replyFor(100001, { ok: true, r: { id: 'chatgpt:1', changed: true } }));
    assert.deepEqual(await second, { ok: true });
    assert.deepEqual(await first, { ok: true, r: { id: 'chatgpt:1', changed: true } });
    assert.equal(hub.replies.size, 0);
  });

  test('a reply from another AI view is ignored: only the view the dispatch went to settles it', async () => {
    const { hub } = await makeHub();
    let settled = false;
    const result = hub.dispatch('claude', { type: 'insert-prompt', text: 'x' });
    result.then(() => { settled = true; });
    await hub.onMessage(replyFor(100001, { ok: true, forged: true }, 'chatgpt'));
    await Promise.resolve();
    assert.equal(settled, false);
    await hub.onMessage(replyFor(100001, { ok: true }, 'claude'));
    assert.deepEqual(await result, { ok: true });
  });

  test('resolves null at once when the AI has no view or ai_eval fails', async () => {
    for (const evalAnswer of [false, new Error('shell refused')]) {
      const { hub } = await makeHub({ evalAnswer });
      assert.equal(await hub.dispatch('grok', { type: 'capture-now' }), null);
      assert.equal(hub.replies.size, 0);
    }
  });

  test('resolves null when the time-out passes; a late reply is dropped', async () => {
    const { hub } = await makeHub();
    let settled = false;
    const result = hub.dispatch('chatgpt', { type: 'insert-prompt', text: 'x' });
    result.then(() => { settled = true; });
    mock.timers.tick(5999);
    await Promise.resolve();
    assert.equal(settled, false);
    mock.timers.tick(1);
    assert.equal(await result, null);
    await hub.onMessage(replyFor(100001, { ok: true }));
    assert.equal(hub.replies.size, 0);
  });
});
