// Importing a site's data export into the library: how an exported chat meets the copy already
// there, how the batches are taken and stopped, and what the user is told.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { exportConversation, importConversations, importSummary, progressText } from '../../ui/src/host/chat_import.js';
import { NativeLibraryStorage } from '../../ui/src/host/library_storage.js';
import { LibraryStore } from '../../ui/src/model/store.js';

const NOW = 5_000_000;
const EXPORTED_AT = 3_000_000;

function newStore() {
  const timers = [];
  const store = new LibraryStore({ now: () => NOW, setTimer: (fn) => timers.push(fn), clearTimer: () => {} });
  return { store, timers };
}

const msg = (role, text) => ({ role, text });
const A = msg('user', 'A'), B = msg('assistant', 'B'), C = msg('user', 'C'), D = msg('assistant', 'D');
const X = msg('user', 'X'), Y = msg('assistant', 'Y');

function exported(messages, fields = {}) {
  return { platform: 'claude', remoteId: 'r1', title: 'Export title', url: 'https://claude.ai/chat/r1', model: 'm-export',
    createdAt: 1000, updatedAt: EXPORTED_AT, messages, ...fields };
}

function stored(messages, fields = {}) {
  return { id: 'claude:r1', platform: 'claude', remoteId: 'r1', title: 'Kept title', url: 'https://claude.ai/chat/r1',
    model: 'm-live', messages, source: 'desktop', createdAt: 1000, updatedAt: EXPORTED_AT + 1, ...fields };
}

const texts = (record) => record.messages.map((m) => m.text).join('');

test('an exported chat meets the copy in the library by the merge rules, keeping what was captured later', () => {
  const cases = [
    { what: 'new', before: null, incoming: [A, B, C], outcome: 'added', want: 'ABC', source: 'import', title: 'Export title' },
    { what: 'captured later, further on', before: stored([A, B, C, D]), incoming: [A, B], outcome: 'same', want: 'ABCD' },
    { what: 'captured later, on another branch', before: stored([A, B, X, Y]), incoming: [A, B, C, D], outcome: 'same', want: 'ABXY' },
    { what: 'captured later, only the end on screen', before: stored([C, D]), incoming: [A, B, C, D], outcome: 'updated', want: 'ABCD', source: 'desktop', title: 'Kept title' },
    { what: 'captured later, nothing in common', before: stored([X, Y]), incoming: [A, B, C], outcome: 'same', want: 'XY' },
    { what: 'captured before the last change on the site', before: stored([A, B], { updatedAt: EXPORTED_AT - 1 }), incoming: [A, B, C, D], outcome: 'updated', want: 'ABCD', source: 'desktop', title: 'Export title', updatedAt: EXPORTED_AT },
    { what: 'deleted here', before: { id: 'claude:r1', platform: 'claude', remoteId: 'r1', title: '', messages: [], ignored: true }, incoming: [A, B], outcome: 'deleted', want: '' },
  ];
  for (const c of cases) {
    const { store, timers } = newStore();
    if (c.before) store.storeItem('conv', 'claude:r1', c.before, true);
    assert.equal(store.importChat(exported(c.incoming)), c.outcome, c.what);
    const record = store.convs.get('claude:r1');
    assert.equal(texts(record), c.want, c.what);
    if (c.source) assert.equal(record.source, c.source, c.what);
    if (c.title) assert.equal(record.title, c.title, c.what);
    if (c.updatedAt) assert.equal(record.updatedAt, c.updatedAt, c.what);
    assert.equal(store.dirty.size, c.outcome === 'added' || c.outcome === 'updated' ? 1 : 0, c.what);
    assert.equal(timers.length, 0, `${c.what}: an import schedules no save of its own`);
  }
});

test('importing the same export again changes nothing', () => {
  const { store } = newStore();
  assert.equal(store.importChat(exported([A, B], { title: '' })), 'added');
  const first = structuredClone(store.convs.get('claude:r1'));
  store.dirty.clear();
  assert.equal(store.importChat(exported([A, B], { title: '' })), 'same');
  assert.deepEqual(store.convs.get('claude:r1'), first);
  assert.equal(store.dirty.size, 0);
  assert.equal(first.updatedAt, EXPORTED_AT);
  assert.equal(first.title, 'A', 'an untitled chat is named by its first question');
});

// The host's side of an import: batches of {site, conv}, and every call recorded.
function host(batches, { failAt = -1 } = {}) {
  const calls = [];
  let taken = 0;
  const invoke = async (command, args) => {
    calls.push([command, args]);
    if (command !== 'import_next') return null;
    if (taken === failAt) throw 'this import has ended';
    return JSON.stringify(batches[taken++] ?? []);
  };
  return { invoke, calls };
}

const chatgpt = (id, text) => ({
  site: 'chatgpt',
  conv: { conversation_id: id, title: `Chat ${id}`, update_time: 1.7e9, current_node: 'u',
    mapping: { u: { parent: null, children: [], message: { author: { role: 'user' }, content: { content_type: 'text', parts: [text] } } } } },
});

test('batches are merged slice by slice, and a cancel keeps what is done', async () => {
  const batches = [[chatgpt('a', 'one'), chatgpt('b', 'two')], [chatgpt('c', 'three'), { site: 'chatgpt', conv: { mapping: {} } }], [chatgpt('a', 'one')]];
  const { store } = newStore();
  const { invoke, calls } = host(batches);
  const progress = [];
  let pauses = 0;
  let clock = 0;
  const whole = await importConversations(invoke, store, { id: 7, total: 5, unreadable: 2 }, {
    onProgress: (counts) => progress.push(counts.done), pause: async () => { pauses += 1; },
    sliceMs: 1, clock: () => (clock += 1),
  });
  assert.deepEqual(whole, {
    cancelled: false,
    counts: { added: 3, updated: 0, same: 0, deleted: 0, duplicates: 1, unreadable: 3, done: 5, total: 5 },
  });
  // One chat a slice here, each slice followed by a pause for the page to draw.
  assert.deepEqual(progress, [1, 2, 3, 4, 5]);
  assert.equal(pauses, 5);
  assert.deepEqual(calls.at(-1), ['import_close', { id: 7 }]);
  assert.ok(calls.every(([, args]) => args.id === 7));
  assert.deepEqual([...store.convs.keys()], ['chatgpt:a', 'chatgpt:b', 'chatgpt:c']);
  assert.deepEqual(store.index.search('three').map((r) => r.id), ['chatgpt:c'], 'imported chats are searchable');

  const { store: stopped } = newStore();
  const second = host(batches);
  let stop = false;
  const cut = await importConversations(second.invoke, stopped, { id: 8, total: 5, unreadable: 0 }, {
    onProgress: (counts) => { stop = counts.done === 2; }, isCancelled: () => stop, pause: async () => {},
    sliceMs: 1, clock: () => (clock += 1),
  });
  assert.equal(cut.cancelled, true);
  assert.equal(cut.counts.done, 2);
  assert.deepEqual([...stopped.convs.keys()], ['chatgpt:a', 'chatgpt:b']);
  assert.deepEqual(second.calls.at(-1), ['import_close', { id: 8 }]);
});

test('a batch the host cannot give ends the import with its error, the import closed', async () => {
  const { store } = newStore();
  const { invoke, calls } = host([[chatgpt('a', 'one')]], { failAt: 1 });
  await assert.rejects(importConversations(invoke, store, { id: 3, total: 2, unreadable: 0 }, { pause: async () => {} }),
    (error) => error === 'this import has ended');
  assert.ok(store.convs.has('chatgpt:a'), 'what was merged stays');
  assert.deepEqual(calls.at(-1), ['import_close', { id: 3 }]);
});

test('an entry is read as the capture reads the site data, or not at all', () => {
  const read = exportConversation(chatgpt('z', ' hi '));
  assert.deepEqual(read.messages, [{ role: 'user', text: 'hi' }]);
  assert.equal(read.url, 'https://chatgpt.com/c/z');
  for (const bad of [null, { site: 'gemini', conv: {} }, { site: 'claude', conv: { chat_messages: 'x' } },
    { site: 'chatgpt', conv: { conversation_id: 'q', mapping: [] } }]) {
    assert.equal(exportConversation(bad), null, JSON.stringify(bad));
  }
});

test('the user is told how far the import is and what it did', () => {
  assert.equal(progressText(3400, 12000), 'Importing 3,400 of 12,000 chats…');
  assert.equal(progressText(0, 1), 'Importing 0 of 1 chat…');
  const counts = (fields) => ({ added: 0, updated: 0, same: 0, deleted: 0, duplicates: 0, unreadable: 0, done: 0, total: 0, ...fields });
  const cases = [
    [counts({ added: 1234, same: 56, unreadable: 3 }), false, 'Imported 1,234 chats; 56 were already here; 3 could not be read'],
    [counts({ added: 1, updated: 2, same: 1 }), false, 'Imported 1 chat; 3 were already here (2 brought up to date)'],
    [counts({ same: 1, duplicates: 1 }), false, 'Imported 0 chats; 1 was already here; 1 was in the file twice'],
    [counts({ added: 3400, done: 3400, total: 12000 }), true, 'Stopped after 3,400 of 12,000 chats. Imported 3,400 chats'],
  ];
  for (const [given, cancelled, want] of cases) assert.equal(importSummary(given, cancelled), want);
});

test('the save after an import sends the patch it would send without encoding ahead', async () => {
  const sent = [];
  const storage = new NativeLibraryStorage(async (command, args) => {
    sent.push(typeof args.data === 'string' ? args.data : await args.data.text());
    return null;
  });
  const early = new LibraryStore({ storage, now: () => NOW, setTimer: () => 0, clearTimer: () => {} });
  const plain = new LibraryStore({ storage, now: () => NOW, setTimer: () => 0, clearTimer: () => {} });
  for (const store of [early, plain]) {
    store.loadState = 'loaded';
    store.importChat(exported([A, B], { remoteId: 'r1', title: 'Quotes "and" \\ slashes é' }));
    store.importChat(exported([C], { remoteId: 'r2' }));
  }
  early.encode(['claude:r1', 'claude:r2']);
  // A chat changed again after it was encoded is sent as it is now.
  early.importChat(exported([C, D], { remoteId: 'r2', updatedAt: EXPORTED_AT + 10 }));
  plain.importChat(exported([C, D], { remoteId: 'r2', updatedAt: EXPORTED_AT + 10 }));
  await early.flush();
  await plain.flush();
  assert.equal(sent.length, 2);
  assert.deepEqual(JSON.parse(sent[0]), JSON.parse(sent[1]));
  assert.equal(JSON.parse(JSON.parse(sent[0]).put[1]).data.messages.length, 2);
  assert.equal(early.encoded.size, 0);
});

test('a long import saves on the way, each save only the chats merged since the last', async () => {
  const { store } = newStore();
  let saves = 0;
  store.flush = async () => { saves += 1; store.dirty.clear(); };
  const batches = [[chatgpt('a', 'x'.repeat(3000)), chatgpt('b', 'y'.repeat(3000)), chatgpt('c', 'z'.repeat(3000))]];
  store.storage.patch = async () => {};
  const { invoke } = host(batches);
  let clock = 0;
  await importConversations(invoke, store, { id: 1, total: 3, unreadable: 0 }, {
    pause: async () => {}, sliceMs: 1, clock: () => (clock += 1), saveBytes: 5000,
  });
  // Each chat encodes to a little over 3,000 bytes, so every second one fills the bound.
  assert.equal(saves, 1);
});
