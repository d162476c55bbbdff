import { test, describe, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { DEFAULT_SETTINGS, LibraryStore, MemoryLibraryStorage, NOT_PATCHED, newId } from '../../ui/src/model/store.js';
import { NativeLibraryStorage, SAVE_SLICE_ITEMS } from '../../ui/src/host/library_storage.js';
import { displayTitle, mergeConversation, mergeMessages, messageFingerprint } from '../../ui/src/model/merge.js';
import { AI_IDS } from '../../ui/src/model/catalogue.js';
import { SearchIndex } from '../../ui/src/model/search.js';
import { BRIEF_CHARS, shownMessages } from '../../ui/src/model/search_query.js';
import { makeSnippet } from '../../ui/src/model/snippet.js';
import { seededRandom } from '../support/random.mjs';

const u = (text, extra = {}) => ({ role: 'user', text, ...extra });
const a = (text, extra = {}) => ({ role: 'assistant', text, ...extra });
const texts = (list) => list.map((m) => m.text);

/** Records the store's two calls to the search index. */
function recordingIndex() {
  const calls = [];
  return {
    calls,
    add(record) { calls.push(['add', record.id]); },
    remove(id) { calls.push(['remove', id]); },
  };
}

/** Storage whose saves finish only when the test lets them. */
function controlledStorage(initial = null) {
  const saves = [];
  return {
    saves,
    async load() { return initial; },
    save(doc) {
      return new Promise((resolve, reject) => {
        saves.push({ doc: structuredClone(doc), resolve, reject });
      });
    },
  };
}

function capture(remoteId, messages, extra = {}) {
  return { platform: 'chatgpt', remoteId, title: '', url: null, model: null, createdAt: null, updatedAt: null, messages, ...extra };
}

async function loadedStore(options = {}) {
  let clock = options.start ?? 1_000_000;
  const store = new LibraryStore({
    storage: options.storage ?? new MemoryLibraryStorage(),
    index: options.index ?? recordingIndex(),
    now: () => clock,
    log: options.log ?? (() => {}),
    onSaveError: options.onSaveError,
  });
  await store.init();
  return { store, tick: (ms) => { clock += ms; }, at: () => clock };
}

describe('messageFingerprint', () => {
  test('folds white space, cuts at 400 characters and ignores times', () => {
    const long = 'x'.repeat(400);
    const cases = [
      { name: 'white space runs', left: u('  hello \n\t world '), right: u('hello world'), same: true },
      { name: 'past 400 characters', left: u(`${long}A`), right: u(`${long}B`), same: true },
      { name: 'within 400 characters', left: u(`${'x'.repeat(399)}A`), right: u(`${'x'.repeat(399)}B`), same: false },
      { name: 'times', left: u('hi', { ts: 1 }), right: u('hi', { ts: 2 }), same: true },
      { name: 'roles', left: u('hi'), right: a('hi'), same: false },
      { name: 'absent text is empty', left: { role: 'user' }, right: u(''), same: true },
      { name: 'long text with wide gaps', left: u(`${'ab   '.repeat(1000)}X`), right: u(`${'ab '.repeat(1000)}Y`), same: true },
      { name: 'long text differing at the 400th folded character', left: u(`${' '.repeat(3000)}${'q'.repeat(399)}A${'z'.repeat(3000)}`), right: u(`${'q'.repeat(399)}B${'z'.repeat(3000)}`), same: false },
    ];
    for (const c of cases) {
      assert.equal(messageFingerprint(c.left) === messageFingerprint(c.right), c.same, c.name);
    }
    assert.equal(messageFingerprint(u(' a  b ')), 'user:a b');
  });
});

describe('mergeMessages', () => {
  const [A, B, C, D, E, X, Y, Z] = ['A', 'B', 'C', 'D', 'E', 'X', 'Y', 'Z'].map((t) => u(t));
  const cases = [
    { name: 'nothing stored', stored: [], incoming: [A, B], want: 'AB' },
    { name: 'nothing incoming', stored: [A, B], incoming: [], want: 'AB' },
    { name: 'incoming is a prefix', stored: [A, B, C], incoming: [A, B], want: 'ABC' },
    { name: 'incoming extends', stored: [A, B], incoming: [A, B, C], want: 'ABC' },
    { name: 'incoming diverges after the first', stored: [A, B, C], incoming: [A, X], want: 'AX' },
    { name: 'incoming is the tail and goes on', stored: [A, B, C, D], incoming: [C, D, E], want: 'ABCDE' },
    { name: 'incoming shows earlier history', stored: [B, C], incoming: [A, B, C], want: 'ABC' },
    { name: 'nothing in common, shorter', stored: [A, B, C], incoming: [X, Y], want: 'ABC' },
    { name: 'nothing in common, as long', stored: [A, B, C], incoming: [X, Y, Z], want: 'XYZ' },
    { name: 'a window inside keeps the stored tail', stored: [A, B, C, D, E], incoming: [B, C], want: 'ABCDE' },
    { name: 'a window scrolled up joins the stored tail', stored: [C, D, E], incoming: [A, B, C, D], want: 'ABCDE' },
    { name: 'a window differing inside keeps the stored ends', stored: [A, B, C, D, E], incoming: [B, X, D], want: 'ABXDE' },
    { name: 'a window whose end differs is an edit', stored: [A, B, C, D, E], incoming: [B, C, X], want: 'ABCX' },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const stored = structuredClone(c.stored);
      const incoming = structuredClone(c.incoming);
      const result = mergeMessages(stored, incoming);
      assert.equal(texts(result).join(''), c.want);
      assert.notEqual(result, stored);
      assert.notEqual(result, incoming);
      assert.deepEqual(stored, c.stored);
      assert.deepEqual(incoming, c.incoming);
    });
  }
});

describe('mergeMessages lines a window up on the longest shared run', () => {
  const cont = u('continue');
  const answers = ['one', 'two', 'three', 'four'].map((t) => a(t));
  const stored = [u('start'), answers[0], cont, answers[1], cont, answers[2]];
  const cases = [
    { name: 'window starting at a repeated short message', incoming: [cont, answers[2], cont, answers[3]], want: ['start', 'one', 'continue', 'two', 'continue', 'three', 'continue', 'four'] },
    { name: 'window inside, starting at a repeated short message', incoming: [cont, answers[1]], want: texts(stored) },
    { name: 'repeated short message alone', incoming: [cont], want: texts(stored) },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(texts(mergeMessages(stored, c.incoming)), c.want));
});

test('merging random windows of a long chat keeps every message seen, in order, once', () => {
  const SHORT = ['continue', 'yes', 'go on', 'ok'];
  for (let seed = 1; seed <= 60; seed++) {
    const random = seededRandom(seed);
    const pick = (n) => Math.floor(random() * n);
    // User turns are often the same few words; answers are all different and some are long.
    const chat = Array.from({ length: 40 + pick(80) }, (_, i) => (i % 2 === 0
      ? u(random() < 0.6 ? SHORT[pick(SHORT.length)] : `question ${i}`)
      : a(`answer ${i} ${'lorem ipsum '.repeat(pick(60))}`)));
    let drawnUpTo = 2 + pick(8); // the chat grows as it goes
    let seen = { from: 0, to: 0 };
    let stored = [];
    const latest = []; // the last version seen of each message
    for (let step = 0; step < 80; step++) {
      drawnUpTo = Math.min(chat.length, drawnUpTo + (random() < 0.3 ? 2 : 0));
      const size = 2 + pick(12);
      // Each window shares at least two messages with what was seen, as scrolling does.
      let from = step === 0 ? Math.max(0, drawnUpTo - size) : seen.from - size + 2 + pick(seen.to - seen.from + size - 3);
      from = Math.max(0, Math.min(from, drawnUpTo - 2));
      const to = Math.min(drawnUpTo, from + size);
      const window = chat.slice(from, to).map((m, i) => (from + i === chat.length - 1 && to === drawnUpTo && random() < 0.5
        ? { ...m, text: m.text.slice(0, Math.max(1, m.text.length - 30)) } // still being written
        : m));
      stored = mergeMessages(stored, window);
      window.forEach((m, i) => { latest[from + i] = m; });
      seen = step === 0 ? { from, to } : { from: Math.min(seen.from, from), to: Math.max(seen.to, to) };
      const want = latest.slice(seen.from, seen.to).map(messageFingerprint);
      assert.deepEqual(stored.map(messageFingerprint), want, `seed ${seed}, step ${step}`);
    }
  }
});

describe('displayTitle', () => {
  const cases = [
    { name: 'own title', record: { title: 'Trip', messages: [u('hello')] }, want: 'Trip' },
    { name: 'no title, no user message', record: { title: null, messages: [a('hi')] }, want: 'Untitled chat' },
    { name: 'first user message, folded', record: { title: '', messages: [a('x'), u('  plan \n a trip ')] }, want: 'plan a trip' },
    { name: '80 characters kept', record: { messages: [u('q'.repeat(80))] }, want: 'q'.repeat(80) },
    { name: '81 characters cut', record: { messages: [u('q'.repeat(81))] }, want: `${'q'.repeat(77)}…` },
  ];
  for (const c of cases) test(c.name, () => assert.equal(displayTitle(c.record), c.want));
});

describe('mergeConversation', () => {
  test('a backup-style import keeps its own updatedAt only when its source is "import"', () => {
    const incoming = capture('1', [u('hi')], { updatedAt: 5000 });
    assert.equal(mergeConversation(null, { ...incoming, source: 'import' }, 9000).record.updatedAt, 5000);
    assert.equal(mergeConversation(null, { ...incoming, source: 'ext' }, 9000).record.updatedAt, 9000);
  });

  test('source: "import" turns "live" on any other incoming source', () => {
    const stored = { ...mergeConversation(null, { ...capture('1', [u('hi')]), source: 'import' }, 1).record };
    const cases = [
      { incoming: 'desktop', want: 'live' },
      { incoming: 'import', want: 'import' },
      { incoming: undefined, want: 'live' },
    ];
    for (const c of cases) {
      const { record } = mergeConversation(stored, { ...capture('1', [u('hi')]), source: c.incoming }, 2);
      assert.equal(record.source, c.want, String(c.incoming));
    }
  });

  test('times of a new chat come from the site, then the first message', () => {
    const withSite = mergeConversation(null, capture('1', [u('hi', { ts: 30 })], { createdAt: 20 }), 99).record;
    assert.equal(withSite.createdAt, 20);
    const fromMessage = mergeConversation(null, capture('1', [u('hi', { ts: 30 })]), 99).record;
    assert.equal(fromMessage.createdAt, 30);
    assert.equal(fromMessage.lastSeenAt, 99);
  });
});

describe('LibraryStore.saveCapture', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
  afterEach(() => mock.timers.reset());

  test('a new chat gets the capture time and the defaults of a fresh record', async () => {
    const { store, at } = await loadedStore();
    const result = store.saveCapture(capture('abc', [u('How do I boil an egg?'), a('Boil it.')]));
    assert.deepEqual(result, { id: 'chatgpt:abc', changed: true, isNew: true });
    const record = store.convs.get('chatgpt:abc');
    assert.deepEqual(
      { ...record, messages: undefined },
      {
        id: 'chatgpt:abc', platform: 'chatgpt', remoteId: 'abc', folderId: null, tags: [], pinned: false,
        note: '', capturedAt: at(), url: null, title: 'How do I boil an egg?', model: null, createdAt: at(),
        messages: undefined, messageCount: 2, source: 'desktop', updatedAt: at(),
      },
    );
    assert.equal('lastSeenAt' in record, false);
    assert.deepEqual(store.index.calls, [['add', 'chatgpt:abc']]);
  });

  test('a capture that differs only in times or white space stores nothing and keeps updatedAt', async () => {
    const { store, tick } = await loadedStore();
    const long = 'word '.repeat(100);
    store.saveCapture(capture('abc', [u('hi', { ts: 1 }), a(`${long}same ending`)]));
    const before = store.convs.get('chatgpt:abc');
    await store.flush();
    tick(60_000);
    store.index.calls.length = 0;
    const again = store.saveCapture(capture('abc', [u('hi', { ts: 2 }), a(`${long}  same \n ending `)]));
    assert.deepEqual(again, { id: 'chatgpt:abc', changed: false, isNew: false });
    assert.equal(store.convs.get('chatgpt:abc'), before);
    assert.deepEqual(store.index.calls, []);
    assert.equal(store.saveTimer, null, 'no save scheduled');
  });

  test('an answer that grows past its first 400 characters is stored whole', async () => {
    const { store, tick, at } = await loadedStore();
    const full = 'streamed words '.repeat(40).slice(0, 561);
    store.saveCapture(capture('abc', [u('hi'), a(full.slice(0, 500))]));
    tick(3000);
    const result = store.saveCapture(capture('abc', [u('hi'), a(full)]));
    assert.deepEqual(result, { id: 'chatgpt:abc', changed: true, isNew: false });
    const record = store.convs.get('chatgpt:abc');
    assert.equal(record.messages[1].text.length, 561);
    assert.equal(record.updatedAt, at());
  });

  test('a new title, address or model alone is stored without moving updatedAt', async () => {
    const cases = [
      { name: 'title the site gives after the first answer', patch: { title: 'Boiling eggs' }, field: 'title' },
      { name: 'address', patch: { url: 'https://chatgpt.com/c/abc?model=x' }, field: 'url' },
      { name: 'model', patch: { model: 'gpt-5' }, field: 'model' },
    ];
    for (const c of cases) {
      const { store, tick, at } = await loadedStore();
      const messages = [u('How do I boil an egg?'), a('Boil it.')];
      store.saveCapture(capture('abc', messages, { url: 'https://chatgpt.com/c/abc' }));
      const first = at();
      await store.flush();
      tick(5000);
      const result = store.saveCapture(capture('abc', messages, c.patch));
      assert.equal(result.changed, true, c.name);
      const record = store.convs.get('chatgpt:abc');
      assert.equal(record[c.field], c.patch[c.field], c.name);
      assert.equal(record.updatedAt, first, c.name);
      assert.notEqual(store.saveTimer, null, `${c.name}: a save is scheduled`);
    }
  });

  test('a page capture never shortens a chat read from the site data', async () => {
    const { store } = await loadedStore();
    // The site's Markdown and the page's differ for answers, so only user turns match.
    const chat = Array.from({ length: 30 }, (_, i) => (i % 2 === 0 ? u(`question ${i}`) : a(`**answer** ${i}`)));
    const drawn = chat.slice(10, 26).map((m) => (m.role === 'user' ? m : a(m.text.replace('**answer**', 'answer'))));
    store.saveCapture(capture('abc', chat), 'site-data');
    store.saveCapture(capture('abc', drawn), 'page');
    assert.equal(store.convs.get('chatgpt:abc').messages.length, 30);
    // Without site data behind it, the same capture is an edit of the chat and is taken.
    const { store: pageOnly } = await loadedStore();
    pageOnly.saveCapture(capture('abc', chat), 'page');
    pageOnly.saveCapture(capture('abc', drawn), 'page');
    assert.equal(pageOnly.convs.get('chatgpt:abc').messages.length, 26);
    // New turns the page draws before the site has stored them are still added.
    store.saveCapture(capture('abc', [...chat.slice(24), u('question 30'), a('answer 31')]), 'page');
    assert.equal(store.convs.get('chatgpt:abc').messages.length, 32);
  });

  test('a changed capture moves updatedAt and keeps the stored title when it brings none', async () => {
    const { store, tick, at } = await loadedStore();
    store.saveCapture(capture('abc', [u('hi')], { title: 'Greeting', url: 'https://chatgpt.com/c/abc' }));
    tick(5000);
    const result = store.saveCapture(capture('abc', [u('hi'), a('hello')]));
    assert.equal(result.changed, true);
    const record = store.convs.get('chatgpt:abc');
    assert.equal(record.title, 'Greeting');
    assert.equal(record.url, 'https://chatgpt.com/c/abc');
    assert.equal(record.updatedAt, at());
    assert.equal(record.capturedAt, at() - 5000);
  });

  test('a deleted chat ignores every later capture', async () => {
    const { store } = await loadedStore();
    const deleted = { id: 'chatgpt:abc', platform: 'chatgpt', remoteId: 'abc', title: '', messages: [], ignored: true };
    store.put('conv', 'chatgpt:abc', deleted);
    assert.deepEqual(store.index.calls, [['remove', 'chatgpt:abc']]);
    const result = store.saveCapture(capture('abc', [u('hi')]));
    assert.deepEqual(result, { id: 'chatgpt:abc', changed: false, isNew: false });
    assert.deepEqual(store.convs.get('chatgpt:abc'), deleted);
    assert.deepEqual(store.visibleConvs(), []);
  });
});

describe('LibraryStore operations', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
  afterEach(() => mock.timers.reset());

  test('init keeps stored items, settings and asks, and indexes visible chats only', async () => {
    const storage = new MemoryLibraryStorage();
    await storage.save({
      settings: { theme: 'dark', enabledAis: ['claude'], futureKey: 7 },
      asks: [{ id: 'x', q: 'q', ais: [], at: 1 }],
      items: [
        null,
        { t: 'conv', data: {} },
        { id: 'no-kind', data: {} },
        { t: 'memory', id: 'm1', data: { text: 'likes tea' } },
        { t: 'conv', id: 'claude:1', data: { id: 'wrong', platform: 'claude', remoteId: '1', messages: [] } },
        { t: 'prompt', id: 'p1', data: { body: 'x' } },
        { t: 'conv', id: 'claude:2', data: { platform: 'claude', remoteId: '2', messages: [], ignored: true } },
        { t: 'folder', id: 'f1', data: { id: 'f1', name: 'Work' } },
      ],
    });
    const index = recordingIndex();
    const { store } = await loadedStore({ storage, index });
    assert.deepEqual(index.calls, [['add', 'claude:1']]);
    assert.equal(store.convs.get('claude:1').id, 'claude:1');
    assert.equal(store.settings.theme, 'dark');
    assert.deepEqual(store.settings.enabledAis, ['claude']);
    assert.equal(store.settings.futureKey, 7);
    assert.equal(store.settings.captureOn, true);
    assert.equal(store.asks.length, 1);
    assert.equal(store.saveTimer, null, 'loading schedules no save');
    // Conversations, then folders, then prompts, then other kinds in stored order.
    assert.deepEqual(
      store.snapshot().items.map((item) => `${item.t}/${item.id}`),
      ['conv/claude:1', 'conv/claude:2', 'folder/f1', 'prompt/p1', 'memory/m1'],
    );
    assert.deepEqual(store.snapshot().items.at(-1).data, { text: 'likes tea' });
  });

  test('a document without an items array starts an empty library with default settings', async () => {
    for (const doc of [null, 42, [], { settings: { theme: 'dark' } }, { items: 'x' }]) {
      const storage = new MemoryLibraryStorage();
      storage.text = JSON.stringify(doc);
      const { store } = await loadedStore({ storage });
      assert.deepEqual(store.settings, DEFAULT_SETTINGS, JSON.stringify(doc));
      assert.equal(store.convs.size, 0);
    }
  });

  test('default settings list every AI in order', () => {
    assert.deepEqual(DEFAULT_SETTINGS.enabledAis, AI_IDS);
    assert.deepEqual(DEFAULT_SETTINGS.askAis, ['chatgpt', 'claude', 'gemini']);
  });

  test('replacing an item keeps its place; removing one drops it and its index entry', async () => {
    const { store } = await loadedStore();
    store.put('conv', 'a:1', { platform: 'a', remoteId: '1', messages: [] });
    store.put('conv', 'a:2', { platform: 'a', remoteId: '2', messages: [] });
    store.put('memory', 'm', { text: 'one' });
    store.put('conv', 'a:1', { platform: 'a', remoteId: '1', messages: [], title: 'new' });
    store.put('memory', 'm', { text: 'two' });
    assert.deepEqual([...store.convs.keys()], ['a:1', 'a:2']);
    assert.equal(store.convs.get('a:1').title, 'new');
    assert.deepEqual(store.other.get('memory:m'), { text: 'two' });
    store.remove('conv', 'a:1');
    store.remove('memory', 'm');
    store.remove('conv', 'unknown');
    assert.deepEqual([...store.convs.keys()], ['a:2']);
    assert.equal(store.other.size, 0);
    assert.deepEqual(store.index.calls.filter(([op]) => op === 'remove'), [['remove', 'a:1']]);
  });

  test('a read-only library keeps every change in memory and writes nothing', async () => {
    const storage = new MemoryLibraryStorage();
    storage.text = JSON.stringify({ items: [{ t: 'memory', id: 'm', data: 1 }] });
    const { store } = await loadedStore({ storage });
    store.readOnly = true;
    store.put('memory', 'n', 2);
    await store.flush();
    await assert.rejects(store.wipeEverything(), /This library is read-only: new chats are not saved/);
    assert.equal(storage.text, JSON.stringify({ items: [{ t: 'memory', id: 'm', data: 1 }] }));
    assert.equal(store.other.size, 2, 'a wipe that cannot happen leaves the page\'s copy whole');
  });

  test('items of kinds and ids with colons never share a place, in the document or in a patch', async () => {
    const storage = new MemoryLibraryStorage();
    storage.text = JSON.stringify({ items: [{ t: 'x:y', id: 'z', data: 1 }, { t: 'x', id: 'y:z', data: 2 }] });
    const { store } = await loadedStore({ storage });
    assert.deepEqual(store.snapshot().items, [{ t: 'x:y', id: 'z', data: 1 }, { t: 'x', id: 'y:z', data: 2 }]);
    store.remove('x:y', 'z');
    store.put('x', 'y:z', 3);
    const { put, remove } = store.changes(store.dirty);
    assert.deepEqual(remove, [['x:y', 'z']]);
    assert.deepEqual(put, [{ t: 'x', id: 'y:z', data: 3 }]);
    assert.deepEqual(store.snapshot().items, [{ t: 'x', id: 'y:z', data: 3 }]);
  });

  test('updateConv lays a patch or a function\'s patch over the record, as a new copy', async () => {
    const { store } = await loadedStore();
    store.saveCapture(capture('1', [u('hi')]));
    const before = store.convs.get('chatgpt:1');
    store.updateConv('chatgpt:1', { pinned: true });
    store.updateConv('chatgpt:1', (record) => ({ tags: [...record.tags, 'x'] }));
    store.updateConv('chatgpt:missing', { pinned: true });
    const after = store.convs.get('chatgpt:1');
    assert.equal(before.pinned, false);
    assert.equal(after.pinned, true);
    assert.deepEqual(after.tags, ['x']);
    assert.equal(store.convs.has('chatgpt:missing'), false);
  });

  test('addAsk keeps one entry per question and the newest 50', async () => {
    const { store } = await loadedStore();
    for (let i = 0; i < 10; i += 1) store.addAsk({ id: `s${i}`, q: 'same', ais: [], at: i });
    assert.deepEqual(store.asks.map((ask) => ask.id), ['s9']);
    for (let i = 0; i < 50; i += 1) store.addAsk({ id: `d${i}`, q: `q${i}`, ais: [], at: i });
    assert.equal(store.asks.length, 50);
    assert.equal(store.asks[0].id, 'd49');
    assert.equal(store.asks.at(-1).id, 'd0', 'the 51st distinct question dropped the oldest');
  });

  test('wipe saves an empty library with the welcome page passed', async () => {
    const storage = new MemoryLibraryStorage();
    const { store } = await loadedStore({ storage });
    store.saveCapture(capture('1', [u('hi')]));
    store.put('memory', 'm', { text: 'x' });
    store.addAsk({ id: 'x', q: 'q', ais: [], at: 1 });
    store.setSettings({ theme: 'dark' });
    store.index.calls.length = 0;
    store.wipe();
    mock.timers.tick(700);
    await store.saving;
    const saved = await storage.load();
    assert.deepEqual(saved.items, []);
    assert.deepEqual(saved.asks, []);
    assert.deepEqual(saved.settings, { ...DEFAULT_SETTINGS, onboarded: true });
    assert.deepEqual(store.index.calls, [['remove', 'chatgpt:1']]);
  });

  test('newId is the time in base 36 and six random base-36 characters', () => {
    assert.equal(newId(1_700_000_000_000, () => 0.123456789), `${(1_700_000_000_000).toString(36)}${(0.123456789).toString(36).slice(2, 8)}`);
    assert.match(newId(), /^[0-9a-z]{9,}$/);
  });
});

describe('saving', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
  afterEach(() => mock.timers.reset());

  test('a burst of changes is saved once, 700 ms after the last', async () => {
    const storage = controlledStorage();
    const { store } = await loadedStore({ storage });
    store.setSettings({ theme: 'dark' });
    mock.timers.tick(500);
    store.setSettings({ theme: 'light' });
    mock.timers.tick(699);
    assert.equal(storage.saves.length, 0);
    mock.timers.tick(1);
    await Promise.resolve();
    assert.equal(storage.saves.length, 1);
    assert.equal(storage.saves[0].doc.settings.theme, 'light');
    assert.equal(storage.saves[0].doc.app, 'Murmuro desktop');
    assert.equal(storage.saves[0].doc.v, 1);
  });

  test('a change counts as saved only once a save that began after it has been answered', async () => {
    const storage = controlledStorage();
    const { store } = await loadedStore({ storage });
    store.saveCapture(capture('a', [{ role: 'user', text: 'one' }]));
    const first = store.changeSeq;
    const run = store.flush();
    await Promise.resolve();
    // Made while the save runs: that save does not hold it.
    store.saveCapture(capture('b', [{ role: 'user', text: 'two' }]));
    const second = store.changeSeq;
    assert.equal(store.isSaved(first), false, 'not before the storage answers');
    storage.saves[0].resolve();
    await run;
    assert.deepEqual([store.isSaved(first), store.isSaved(second)], [true, false]);
    const next = store.flush();
    await Promise.resolve();
    storage.saves[1].reject(new Error('disk full'));
    await next;
    assert.equal(store.isSaved(second), false, 'a failed save holds nothing');
  });

  test('saves never overlap and each writes the state of when it starts', async () => {
    const storage = controlledStorage();
    const { store } = await loadedStore({ storage });
    store.setSettings({ theme: 'dark' });
    const first = store.flush();
    await Promise.resolve();
    assert.equal(storage.saves.length, 1);
    store.setSettings({ theme: 'light' });
    const second = store.flush();
    store.addAsk({ id: 'x', q: 'late', ais: [], at: 1 });
    await Promise.resolve();
    assert.equal(storage.saves.length, 1, 'the second save waits for the first');
    storage.saves[0].resolve();
    await first;
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(storage.saves.length, 2);
    assert.equal(storage.saves[1].doc.settings.theme, 'light');
    assert.equal(storage.saves[1].doc.asks[0].q, 'late', 'built when its turn came');
    storage.saves[1].resolve();
    await second;
    assert.equal(store.saving, null);
  });

  test('settle writes a waiting change at once, waits for a running save, and writes nothing else', async () => {
    const storage = controlledStorage();
    const { store } = await loadedStore({ storage });
    await store.settle();
    assert.equal(storage.saves.length, 0, 'nothing changed, nothing written');
    store.setSettings({ theme: 'dark' });
    let settled = false;
    const done = store.settle().then(() => { settled = true; });
    await Promise.resolve();
    assert.equal(storage.saves.length, 1, 'the waiting change is saved without the 700 ms delay');
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(settled, false, 'not settled while the save runs');
    storage.saves[0].resolve();
    await done;
    assert.equal(settled, true);
    assert.equal(storage.saves.length, 1);
  });

  test('a failed save is logged, reported, and the next change saves the whole library again', async () => {
    const storage = controlledStorage();
    const logged = [];
    const reported = [];
    const { store } = await loadedStore({
      storage, log: (...args) => logged.push(args), onSaveError: (error) => reported.push(error),
    });
    store.setSettings({ theme: 'dark' });
    const failed = store.flush();
    await Promise.resolve();
    storage.saves[0].reject('not saved: disk full');
    await failed;
    assert.deepEqual(logged, [['save failed', 'not saved: disk full']]);
    assert.deepEqual(reported, ['not saved: disk full']);
    assert.equal(store.settings.theme, 'dark');
    store.setSettings({ memoryOn: false });
    mock.timers.tick(700);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(storage.saves.length, 2);
    assert.equal(storage.saves[1].doc.settings.theme, 'dark');
  });
});

describe('NativeLibraryStorage', () => {
  function recordingInvoke(answers) {
    const calls = [];
    const invoke = async (command, args) => {
      calls.push(args === undefined ? [command] : [command, args]);
      const answer = answers[command];
      if (answer instanceof Error) throw answer.message;
      return answer;
    };
    return { calls, invoke };
  }

  test('loads through lib_load_lists, sends changes through lib_patch, and the whole text when the host holds none', async () => {
    const doc = { items: [{ t: 'conv', id: 'claude:1', data: { platform: 'claude', remoteId: '1', messages: [] } }] };
    const answers = { lib_load_lists: JSON.stringify(doc), lib_save: null, lib_patch: null };
    const { calls, invoke } = recordingInvoke(answers);
    const store = new LibraryStore({ storage: new NativeLibraryStorage(invoke), index: recordingIndex(), now: () => 5 });
    await store.init();
    assert.equal(store.convs.size, 1);
    await store.prepareSaving();
    assert.deepEqual(calls.splice(1), [['lib_patch', { data: '{"prepare":true}' }]]);
    store.remove('folder', 'gone');
    store.put('memory', 'm', { text: 'likes tea' });
    await store.flush();
    assert.deepEqual(calls[0], ['lib_load_lists']);
    assert.equal(calls[1][0], 'lib_patch');
    assert.deepEqual(Object.keys(calls[1][1]), ['data']);
    const patch = JSON.parse(calls[1][1].data);
    const { items, ...head } = store.snapshot();
    assert.deepEqual(JSON.parse(patch.head), head);
    assert.deepEqual(patch.put.map((text) => JSON.parse(text)), [{ t: 'memory', id: 'm', data: { text: 'likes tea' } }]);
    assert.deepEqual(patch.remove, [['folder', 'gone']]);
    assert.equal(items.length, 2);

    // Refused because the host does not hold the page's document: the same save goes whole.
    answers.lib_patch = new Error(`${NOT_PATCHED}the library file changed on disk`);
    await store.flush();
    assert.deepEqual(calls.slice(2).map(([command]) => command), ['lib_patch', 'lib_save']);
    assert.deepEqual(Object.keys(calls[3][1]), ['data']);
    assert.deepEqual(JSON.parse(calls[3][1].data), store.snapshot());
  });

  test('no library yet: null or empty text', async () => {
    for (const answer of [null, '']) {
      const { invoke } = recordingInvoke({ lib_load_lists: answer });
      assert.equal(await new NativeLibraryStorage(invoke).load(), null);
    }
  });

  test('a library that cannot be loaded is never saved over', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      for (const failing of [{ lib_load_lists: '{"items": [' }, { lib_load_lists: new Error('permission denied') }]) {
        const { calls, invoke } = recordingInvoke({ ...failing, lib_save: null });
        const store = new LibraryStore({ storage: new NativeLibraryStorage(invoke), index: recordingIndex() });
        await assert.rejects(store.init());
        store.saveCapture(capture('1', [u('hi')]));
        mock.timers.tick(700);
        await store.flush();
        assert.deepEqual(calls.map(([command]) => command), ['lib_load_lists']);
      }
    } finally {
      mock.timers.reset();
    }
  });

  test('nothing is saved before the library has loaded', async () => {
    let release;
    const { calls, invoke } = recordingInvoke({ lib_save: null });
    const slowInvoke = (command, args) => (command === 'lib_load_lists'
      ? new Promise((resolve) => { release = resolve; calls.push([command]); })
      : invoke(command, args));
    const store = new LibraryStore({ storage: new NativeLibraryStorage(slowInvoke), index: recordingIndex() });
    const loading = store.init();
    await store.flush();
    assert.deepEqual(calls.map(([command]) => command), ['lib_load_lists']);
    release(null);
    await loading;
    await store.flush();
    assert.deepEqual(calls.map(([command]) => command), ['lib_load_lists', 'lib_patch']);
  });
});

describe('saving by changes', () => {
  // Holds the document as the host does: items in runs by kind, a changed item in its place,
  // a new one at the end of its kind.
  function patchingStorage(initial) {
    const storage = {
      doc: structuredClone(initial),
      calls: [],
      fail: null,
      async load() { return structuredClone(storage.doc); },
      async save(doc) {
        storage.calls.push('save');
        if (storage.fail) throw storage.fail;
        storage.doc = JSON.parse(JSON.stringify(doc));
      },
      async patch(changes) {
        storage.calls.push('patch');
        if (storage.fail) throw storage.fail;
        const run = (t) => ['conv', 'folder', 'prompt'].indexOf(t) >>> 0;
        const items = new Map(storage.doc.items.map((item) => [`${item.t}:${item.id}`, item]));
        for (const [t, id] of changes.remove) items.delete(`${t}:${id}`);
        for (const item of JSON.parse(JSON.stringify(changes.put))) items.set(`${item.t}:${item.id}`, item);
        const sorted = [...items.values()].sort((x, y) => Math.min(run(x.t), 3) - Math.min(run(y.t), 3));
        storage.doc = { ...JSON.parse(JSON.stringify(changes.head)), items: sorted };
      },
    };
    return storage;
  }
  // As the page writes them: a record's data carries its id.
  const conv = (remoteId, extra = {}) => ({
    id: `chatgpt:${remoteId}`, platform: 'chatgpt', remoteId, title: remoteId, messages: [u('q')], ...extra,
  });
  const initial = {
    settings: { theme: 'dark' },
    items: [
      { t: 'conv', id: 'chatgpt:1', data: conv('1') },
      { t: 'folder', id: 'f1', data: { id: 'f1', name: 'Work' } },
      { t: 'memory', id: 'm1', data: { text: 'old' } },
      { t: 'conv', id: 'chatgpt:2', data: conv('2') },
    ],
  };

  test('every kind of change reaches the held document as the snapshot has it', async () => {
    const storage = patchingStorage(initial);
    const { store, tick } = await loadedStore({ storage });
    const steps = [
      ['a capture', () => store.saveCapture(capture('3', [u('new question')]))],
      ['a recapture of a stored chat', () => store.saveCapture(capture('1', [u('q'), a('answer')]))],
      ['a note on a chat', () => store.updateConv('chatgpt:2', { note: 'keep' })],
      ['a deleted chat', () => store.put('conv', 'chatgpt:2', { id: 'chatgpt:2', platform: 'chatgpt', remoteId: '2', title: '', messages: [], ignored: true })],
      ['a removed memory line and a new one', () => { store.remove('memory', 'm1'); store.put('memory', 'm2', { text: 'new' }); }],
      ['settings and an ask', () => { store.setSettings({ theme: 'light' }); store.addAsk({ id: 'x', q: 'why', ais: ['claude'], at: 1 }); }],
      ['a backup', () => store.importBackup({ conversations: [conv('4')], folders: [{ id: 'f2' }], prompts: [{ id: 'p1' }] })],
      ['a removed memory line put back', () => store.put('memory', 'm1', { text: 'back' })],
    ];
    for (const [name, step] of steps) {
      step();
      tick(1000);
      await store.flush();
      assert.deepEqual(storage.doc, JSON.parse(JSON.stringify(store.snapshot())), name);
    }
    assert.deepEqual([...new Set(storage.calls)], ['patch']);
  });

  test('a wipe and a failed save are written in full by the next save', async () => {
    const storage = patchingStorage(initial);
    const { store } = await loadedStore({ storage });
    storage.fail = new Error('No space left on device');
    store.put('memory', 'm2', { text: 'one' });
    await store.flush();
    storage.fail = null;
    store.put('memory', 'm3', { text: 'two' });
    await store.flush();
    assert.deepEqual(storage.doc, JSON.parse(JSON.stringify(store.snapshot())), 'the failed change is sent again');

    store.wipe();
    await store.flush();
    assert.deepEqual(storage.calls, ['patch', 'patch', 'save']);
    assert.deepEqual(storage.doc.items, []);

    // A whole save that fails is tried whole again.
    storage.fail = new Error('Is a directory');
    store.wipe();
    await store.flush();
    storage.fail = null;
    store.setSettings({ theme: 'light' });
    await store.flush();
    assert.deepEqual(storage.calls.slice(3), ['save', 'save']);
  });
});

describe('MemoryLibraryStorage', () => {
  test('starts empty and loads a fresh copy each time', async () => {
    const storage = new MemoryLibraryStorage();
    assert.equal(await storage.load(), null);
    const doc = { items: [], settings: { theme: 'dark' } };
    await storage.save(doc);
    doc.settings.theme = 'light';
    const first = await storage.load();
    first.settings.theme = 'changed';
    assert.equal((await storage.load()).settings.theme, 'dark');
  });
});

describe('LibraryStore with the search index', () => {
  test('loaded, captured, updated, deleted and wiped chats stay in step with search', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const storage = new MemoryLibraryStorage();
      await storage.save({
        items: [
          { t: 'conv', id: 'claude:1', data: { platform: 'claude', remoteId: '1', title: 'Saved pipeline notes', messages: [u('pipeline')] } },
          { t: 'conv', id: 'claude:2', data: { platform: 'claude', remoteId: '2', title: '', messages: [], ignored: true } },
        ],
      });
      const store = new LibraryStore({ storage });
      assert.ok(store.index instanceof SearchIndex);
      await store.init();
      const found = (query) => store.index.search(query).map((result) => result.id);
      assert.deepEqual(found('pipeline'), ['claude:1']);
      store.saveCapture(capture('9', [u('zebra crossing rules'), a('Stop for walkers.')]));
      assert.deepEqual(found('zebra'), ['chatgpt:9']);
      store.saveCapture(capture('9', [u('zebra crossing rules'), a('Stop for walkers.'), u('and giraffes?')]));
      assert.deepEqual(found('giraffes'), ['chatgpt:9']);
      store.put('conv', 'chatgpt:9', { platform: 'chatgpt', remoteId: '9', title: '', messages: [], ignored: true });
      assert.deepEqual(found('zebra'), []);
      store.wipe();
      assert.deepEqual(found('pipeline'), []);
    } finally {
      mock.timers.reset();
    }
  });
});

describe('deferred indexing', () => {
  function libraryOf(n) {
    const items = Array.from({ length: n }, (_, i) => ({
      t: 'conv', id: `chatgpt:c${i}`,
      data: { platform: 'chatgpt', remoteId: `c${i}`, title: `chat ${i} harbour`, messages: [{ role: 'user', text: 'tide moon' }] },
    }));
    const storage = new MemoryLibraryStorage();
    storage.text = JSON.stringify({ app: 'Murmuro desktop', v: 1, items, settings: {}, asks: [] });
    return storage;
  }

  test('draws from the loaded library first, then indexes in slices that follow changes', async () => {
    const store = new LibraryStore({ storage: libraryOf(50), setTimer: () => 0, clearTimer: () => {} });
    await store.init({ deferIndex: true });
    assert.equal(store.convs.size, 50);
    assert.equal(store.indexComplete, false);
    assert.equal(store.index.search('harbour').length, 0);

    // Changes while the build is pending: one chat removed, one retitled.
    store.remove('conv', 'chatgpt:c3');
    store.updateConv('chatgpt:c4', { title: 'renamed lighthouse' });
    const progress = [];
    let slices = 0;
    let clock = 0;
    await store.indexInSlices({
      sliceMs: 10,
      clock: () => clock++,
      yieldNow: async () => { slices++; },
      onProgress: (p) => progress.push(p.done),
    });
    assert.equal(store.indexComplete, true);
    assert.deepEqual(store.indexProgress(), { done: 50, total: 50 });
    assert.ok(slices > 0, 'the build yielded');
    assert.deepEqual(progress, [...progress].sort((a, b) => a - b));
    assert.equal(store.index.search('harbour').length, 48);
    assert.deepEqual(store.index.search('lighthouse').map((r) => r.id), ['chatgpt:c4']);
  });
});

describe('chats whose messages the host holds', () => {
  // Holds the document as the host does and answers as it does: the lists without messages,
  // each chat's messages by id, and saves completed from the messages it holds.
  function holdingHost(convs) {
    const held = new Map(convs.map((c) => [`${c.platform}:${c.remoteId}`, c.messages]));
    const host = {
      asked: [],
      doc: null,
      async load() {
        const items = convs.map((c) => {
          const { messages, ...rest } = c;
          return { t: 'conv', id: `${c.platform}:${c.remoteId}`, data: { ...rest, heldMessages: messages.length } };
        });
        return { items };
      },
      async chats(ids) {
        host.asked.push([...ids]);
        return new Map(ids.map((id) => [id, held.has(id) ? structuredClone(held.get(id)) : null]));
      },
      async save(doc) {
        const items = doc.items.map((item) => {
          if (item.t !== 'conv' || !Number.isInteger(item.data.heldMessages)) return item;
          const { heldMessages: _n, ...data } = item.data;
          if (!held.has(item.id)) throw new Error(`not saved: the messages of chat ${item.id} are not held here`);
          return { ...item, data: { ...data, messages: held.get(item.id) } };
        });
        host.doc = { ...doc, items };
        for (const item of items) if (item.t === 'conv') held.set(item.id, item.data.messages);
      },
    };
    return host;
  }

  const chat = (remoteId, title, messages) => ({ platform: 'claude', remoteId, title, messages });

  test('are indexed from the host once, found by their words and shown from their brief', async () => {
    const host = holdingHost([
      chat('1', 'Tides', [u('When is high water at the harbour?'), a(`High water is at noon. ${'Later '.repeat(60)}lighthouse`)]),
      chat('2', 'Bread', [u('A sourdough starter keeps how long?')]),
    ]);
    const { store } = await loadedStore({ storage: host, index: new SearchIndex() });
    assert.deepEqual(host.asked, [['claude:1', 'claude:2']]);
    assert.equal(store.convs.get('claude:1').messages, undefined);
    assert.deepEqual(store.index.search('harbour').map((r) => r.id), ['claude:1']);
    // Words past the brief are still found; the brief holds the start of each message.
    assert.deepEqual(store.index.search('lighthouse').map((r) => r.id), ['claude:1']);
    assert.deepEqual(shownMessages(store.convs.get('claude:1')).map((m) => [m.role, m.text.length]),
      [['user', 34], ['assistant', BRIEF_CHARS]]);
    assert.match(makeSnippet(store.convs.get('claude:1'), 'harbour').text, /high water at the harbour/);
    assert.deepEqual(store.index.search('"high water at"').map((r) => r.id), ['claude:1']);

    // A change of title re-indexes the chat without the host; its messages stay searchable.
    store.updateConv('claude:1', { title: 'Moon' });
    assert.equal(host.asked.length, 1);
    assert.deepEqual(store.index.search('harbour moon').map((r) => r.id), ['claude:1']);
    assert.match(makeSnippet(store.convs.get('claude:1'), 'noon').text, /noon/);

    // The save sends the chat without its messages; the host writes it with them.
    await store.flush();
    const saved = host.doc.items.find((item) => item.id === 'claude:1').data;
    assert.equal(saved.title, 'Moon');
    assert.equal(saved.messages.length, 2);
    assert.equal(saved.heldMessages, undefined);
  });

  test('are read whole for export and merged whole with a capture', async () => {
    const host = holdingHost([chat('1', 'Tides', [u('hi'), a('hello')]), chat('2', 'Two', [u('x')])]);
    const { store } = await loadedStore({ storage: host, index: new SearchIndex() });
    host.asked = [];
    assert.deepEqual(texts((await store.whole('claude:1')).messages), ['hi', 'hello']);
    assert.equal(store.convs.get('claude:1').messages, undefined, 'nothing kept');
    assert.deepEqual((await store.wholeRecords(store.visibleConvs())).map((c) => c.messages.length), [2, 1]);

    const later = { ...chat('1', 'Tides', [u('hi'), a('hello'), u('and tomorrow?')]), platform: 'claude' };
    assert.throws(() => store.saveCapture(later), /messages of chat claude:1 are not in memory/);
    await store.keepMessages(['claude:1', 'claude:absent']);
    assert.deepEqual(host.asked.at(-1), ['claude:1']);
    assert.equal(store.saveCapture(later).changed, true);
    assert.deepEqual(texts(store.convs.get('claude:1').messages), ['hi', 'hello', 'and tomorrow?']);
    assert.deepEqual(store.index.search('tomorrow').map((r) => r.id), ['claude:1']);
    await store.flush();
    assert.deepEqual(host.doc.items.map((item) => item.data.messages.length), [3, 1]);
  });

  test('are asked of the host in calls it can answer, again for those it left out', async () => {
    const calls = [];
    const storage = new NativeLibraryStorage(async (command, { ids }) => {
      const asked = JSON.parse(ids);
      calls.push(asked.length);
      // As the host does when an answer is full: the first chat only.
      return JSON.stringify({ [asked[0]]: asked[0] === 'gone' ? null : [u(asked[0])] });
    });
    const ids = Array.from({ length: 3 }, (_, n) => `c${n}`).concat('gone', 'c0');
    const answered = await storage.chats(ids);
    assert.deepEqual([...answered.keys()], ['c0', 'c1', 'c2', 'gone']);
    assert.equal(answered.get('gone'), null);
    assert.deepEqual(calls, [4, 3, 2, 1]);
    const none = new NativeLibraryStorage(async () => '{}');
    await assert.rejects(none.chats(['a']), /answered none/);
  });
});

test('a large whole save is the document\'s JSON, encoded in slices', async () => {
  const items = Array.from({ length: 2 * SAVE_SLICE_ITEMS + 1 }, (_, n) => ({ t: 'conv', id: `c${n}`, data: { title: `"${n}"` } }));
  for (const doc of [{ v: 1, settings: { a: [1] }, items }, { items }, { items: items.slice(0, 3), v: 2 }]) {
    let sent;
    await new NativeLibraryStorage(async (command, args) => { sent = args.data; }).save(doc);
    const text = typeof sent === 'string' ? sent : await sent.text();
    assert.deepEqual(JSON.parse(text), doc);
  }
});
