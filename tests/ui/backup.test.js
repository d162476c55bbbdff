import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createCipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';

import {
  MAX_ITERATIONS, MIN_ITERATIONS, NEWER_BACKUP, NOT_A_BACKUP, WRONG_PASSWORD, backupFile, backupFileName, dropBadMessages,
  encryptBackup, importBackupInSlices, importedText, makeBackup, openBackup, readBackupFile,
} from '../../ui/src/model/backup.js';
import { LibraryStore, MemoryLibraryStorage } from '../../ui/src/model/store.js';
import { createMemory } from '../../ui/src/model/memory.js';

const IMPORT_TIME = Date.UTC(2025, 5, 1);

/** Encrypts a plaintext as a protected backup, with Node's own crypto. */
function encrypt(plaintext, password, { iterations = 1000, padding = true } = {}) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(Buffer.from(password, 'utf8'), salt, iterations, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const data = Buffer.concat([cipher.update(plaintext, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  const b64 = (bytes) => (padding ? bytes.toString('base64') : bytes.toString('base64').replace(/=+$/, ''));
  return { encrypted: true, salt: b64(salt), iterations, iv: b64(iv), data: b64(data) };
}

const BACKUP = JSON.stringify({
  app: 'Murmuro', format: 1, conversations: [{ platform: 'claude', remoteId: 'r1', messages: [{ role: 'user', text: 'Grüße ✓' }] }],
});

async function rejectsWith(promise, message) {
  await assert.rejects(promise, (error) => {
    assert.equal(error.message, message);
    return true;
  });
}

describe('openBackup', () => {
  test('opens a protected backup with the right password, padded or not', async () => {
    for (const padding of [true, false]) {
      const wrapper = encrypt(BACKUP, 'pässword', { padding });
      assert.deepEqual(await openBackup(JSON.stringify(wrapper), 'pässword'), JSON.parse(BACKUP));
    }
  });

  test('a backup protected here opens with its password only, and each file has its own salt and IV', async () => {
    const doc = JSON.parse(BACKUP);
    const [one, two] = [await encryptBackup(doc, 'pässword', 1000), await encryptBackup(doc, 'pässword', 1000)];
    assert.deepEqual(await openBackup(JSON.stringify(one), 'pässword'), doc);
    await rejectsWith(openBackup(JSON.stringify(one), 'password'), WRONG_PASSWORD);
    assert.notEqual(one.salt, two.salt);
    assert.notEqual(one.iv, two.iv);
  });

  test('returns an unprotected document as it is', async () => {
    for (const doc of [{ conversations: [] }, { encrypted: false, conversations: [] }, { encrypted: 0 }, { encrypted: '' }, [1]]) {
      assert.deepEqual(await openBackup(JSON.stringify(doc), 'x'), doc);
    }
  });

  test('every way of failing to decrypt gives the same message', async () => {
    const good = encrypt(BACKUP, 'secret');
    const cut = Buffer.from(good.data, 'base64').subarray(0, -1).toString('base64');
    const cases = [
      { name: 'wrong password', wrapper: good, password: 'Secret' },
      { name: 'salt not Base64', wrapper: { ...good, salt: 'not*base64!' } },
      { name: 'salt with line breaks', wrapper: { ...good, salt: `${good.salt.slice(0, 4)}\r\n${good.salt.slice(4)}` } },
      { name: 'cut ciphertext', wrapper: { ...good, data: cut } },
      { name: 'missing iv', wrapper: { ...good, iv: undefined } },
      { name: 'bad iteration count', wrapper: { ...good, iterations: 'many' } },
      { name: 'plaintext not JSON', wrapper: encrypt('{"conversations": [', 'secret') },
      { name: 'marked with a truthy value, nothing else', wrapper: { encrypted: 'yes' } },
    ];
    for (const c of cases) {
      await rejectsWith(openBackup(JSON.stringify(c.wrapper), c.password ?? 'secret'), WRONG_PASSWORD);
    }
  });
});

describe('readBackupFile', () => {
  test('asks for a password only for a protected file, and stops quietly when none is given', async () => {
    let asked = 0;
    const ask = (answer) => async () => { asked += 1; return answer; };
    assert.equal((await readBackupFile(BACKUP, ask('unused'))).conversations.length, 1);
    assert.equal(asked, 0);
    const wrapper = JSON.stringify(encrypt(BACKUP, 'secret'));
    assert.equal((await readBackupFile(wrapper, ask('secret'))).conversations.length, 1);
    for (const cancelled of ['', null]) assert.equal(await readBackupFile(wrapper, ask(cancelled)), null);
    assert.equal(asked, 3);
  });

  test('refuses files that are not backups', async () => {
    await rejectsWith(readBackupFile('{"chats": []}', async () => ''), NOT_A_BACKUP);
    await rejectsWith(readBackupFile(JSON.stringify(encrypt('{"folders": []}', 'pw')), async () => 'pw'), NOT_A_BACKUP);
    await assert.rejects(readBackupFile('not json', async () => ''), SyntaxError);
  });
});

async function loadedStore() {
  let timers = 0;
  const store = new LibraryStore({
    storage: new MemoryLibraryStorage(),
    index: { add() {}, remove() {} },
    now: () => IMPORT_TIME,
    setTimer: () => { timers += 1; return timers; },
    clearTimer: () => {},
  });
  await store.init();
  return { store, timersStarted: () => timers };
}

const u = (text) => ({ role: 'user', text });
const a = (text) => ({ role: 'assistant', text });

describe('saving a backup', () => {
  test('holds the visible chats, folders and prompts, under a UTC-dated name', async () => {
    const { store } = await loadedStore();
    store.saveCapture({ platform: 'chatgpt', remoteId: 'live', title: 'Live', messages: [u('hi')] });
    store.put('conv', 'chatgpt:gone', { platform: 'chatgpt', remoteId: 'gone', title: '', messages: [], ignored: true });
    store.put('folder', 'f1', { name: 'Work' });
    store.put('prompt', 'p1', { body: 'Summarise' });
    store.put('memory', 'm1', { text: 'likes tea' });
    store.addAsk({ id: 'x', q: 'q', ais: [], at: 1 });
    // 08:00 on 1 January, ten hours ahead of UTC.
    const now = Date.UTC(2025, 0, 1, 8) - 10 * 3600 * 1000;
    const { name, data } = await backupFile(store, now);
    assert.equal(name, 'murmuro-backup-2024-12-31.json');
    assert.equal(data, JSON.stringify(JSON.parse(data)), 'compact JSON');
    const doc = JSON.parse(data);
    assert.deepEqual(Object.keys(doc), ['app', 'format', 'exportedAt', 'conversations', 'folders', 'prompts', 'settings']);
    assert.deepEqual([doc.app, doc.format, doc.exportedAt], ['Murmuro', 1, now]);
    assert.deepEqual(doc.conversations.map((c) => c.id), ['chatgpt:live']);
    assert.deepEqual(doc.folders, [{ name: 'Work', id: 'f1' }]);
    assert.deepEqual(doc.prompts, [{ body: 'Summarise', id: 'p1' }]);
    assert.deepEqual(doc.settings, {});
  });

  test('a saved backup opens and imports into an empty library', async () => {
    const { store } = await loadedStore();
    store.saveCapture({ platform: 'claude', remoteId: 'c', title: 'T', messages: [u('q'), a('a')] });
    const text = JSON.stringify(makeBackup(store.visibleConvs(), [], [], {}, 1));
    const { store: other } = await loadedStore();
    assert.equal(other.importBackup(await readBackupFile(text, async () => '')), 1);
    assert.deepEqual(other.convs.get('claude:c').messages, store.convs.get('claude:c').messages);
    assert.equal(backupFileName(Date.UTC(2025, 2, 9, 23, 59)), 'murmuro-backup-2025-03-09.json');
  });
});

describe('LibraryStore.importBackup', () => {
  const backupChat = (extra = {}) => ({
    platform: 'chatgpt', remoteId: 'b1', title: 'From backup', source: 'ext', createdAt: 10, updatedAt: 20,
    messages: [u('one'), a('two')], pinned: true, tags: ['t'], folderId: 'f9', note: 'backup note',
    summary: 'a summary', highlights: [{ note: 'h' }], ...extra,
  });

  test('a new chat takes the backup\'s fields; the same backup a second time counts 0', async () => {
    const { store, timersStarted } = await loadedStore();
    const doc = { conversations: [backupChat()] };
    assert.equal(store.importBackup(doc), 1);
    const record = store.convs.get('chatgpt:b1');
    assert.deepEqual(
      [record.pinned, record.tags, record.folderId, record.note, record.summary, record.highlights, record.source],
      [true, ['t'], 'f9', 'backup note', 'a summary', [{ note: 'h' }], 'ext'],
    );
    assert.equal(record.createdAt, 10);
    assert.equal(record.updatedAt, IMPORT_TIME, 'a source other than "import" gets the time of the import');
    assert.equal(record.lastSeenAt, IMPORT_TIME);
    assert.equal(store.importBackup(doc), 0);
    assert.ok(timersStarted() >= 2, 'each import schedules a save');
  });

  test('"Leave out of memory" and the first capture time come along; other kinds of value are passed over', async () => {
    const { store } = await loadedStore();
    const mem = createMemory(store);
    store.importBackup({
      conversations: [
        backupChat({ remoteId: 'left-out', excludeFromMemory: true, capturedAt: 5, messages: [u('I work as a nurse in Leeds.')] }),
        backupChat({ remoteId: 'odd', excludeFromMemory: 'yes', capturedAt: '5', messages: [u('I prefer short answers.')] }),
      ],
    });
    const [leftOut, odd] = ['chatgpt:left-out', 'chatgpt:odd'].map((id) => store.convs.get(id));
    assert.deepEqual([leftOut.excludeFromMemory, leftOut.capturedAt], [true, 5]);
    assert.deepEqual([odd.excludeFromMemory, odd.capturedAt], [undefined, IMPORT_TIME]);
    assert.equal(mem.refresh(), 1);
    assert.deepEqual(mem.items().map((f) => f.text), ['I prefer short answers.'], 'nothing learned from the chat left out');

    // A chat already in the library keeps its own choice.
    store.saveCapture({ platform: 'chatgpt', remoteId: 'mine', title: 'Mine', messages: [u('one')] });
    store.updateConv('chatgpt:mine', { excludeFromMemory: false });
    const capturedAt = store.convs.get('chatgpt:mine').capturedAt;
    store.importBackup({ conversations: [backupChat({ remoteId: 'mine', excludeFromMemory: true, capturedAt: 5 })] });
    const mine = store.convs.get('chatgpt:mine');
    assert.deepEqual([mine.excludeFromMemory, mine.capturedAt, mine.messages.length], [false, capturedAt, 2]);
  });

  test('a chat already in the library keeps its own settings but gains a missing summary', async () => {
    const { store } = await loadedStore();
    store.saveCapture({ platform: 'chatgpt', remoteId: 'b1', title: 'Mine', messages: [u('one')] });
    store.updateConv('chatgpt:b1', { note: 'my note' });
    assert.equal(store.importBackup({ conversations: [backupChat()] }), 1);
    const record = store.convs.get('chatgpt:b1');
    assert.deepEqual(
      [record.pinned, record.tags, record.folderId, record.note, record.summary, record.highlights],
      [false, [], null, 'my note', 'a summary', [{ note: 'h' }]],
    );
    assert.deepEqual(record.messages, [u('one'), a('two')], 'the longer list from the backup replaces the stored one');
    assert.equal(record.title, 'From backup');
  });

  test('a backup chat that is a prefix of the stored one changes nothing', async () => {
    const { store } = await loadedStore();
    store.saveCapture({ platform: 'chatgpt', remoteId: 'b1', title: 'Mine', messages: [u('one'), a('two'), u('three')] });
    const before = store.convs.get('chatgpt:b1');
    assert.equal(store.importBackup({ conversations: [backupChat({ summary: undefined })] }), 0);
    assert.equal(store.convs.get('chatgpt:b1'), before);
  });

  test('"import" chats keep their own updatedAt', async () => {
    const { store } = await loadedStore();
    store.importBackup({ conversations: [backupChat({ source: 'import' })] });
    assert.equal(store.convs.get('chatgpt:b1').updatedAt, 20);
    assert.equal(store.convs.get('chatgpt:b1').source, 'import');
  });

  test('a deleted chat takes the backup\'s messages, stays deleted and is counted', async () => {
    const { store } = await loadedStore();
    const indexed = [];
    store.index = { add: (r) => indexed.push(['add', r.id]), remove: (id) => indexed.push(['remove', id]) };
    store.put('conv', 'chatgpt:b1', { platform: 'chatgpt', remoteId: 'b1', title: '', messages: [], ignored: true });
    indexed.length = 0;
    assert.equal(store.importBackup({ conversations: [backupChat()] }), 1);
    const record = store.convs.get('chatgpt:b1');
    assert.equal(record.ignored, true);
    assert.equal(record.messages.length, 2);
    assert.deepEqual(store.visibleConvs(), []);
    assert.deepEqual(indexed, [['remove', 'chatgpt:b1']]);
  });

  test('elements without platform, remoteId or messages are skipped; the rest is merged', async () => {
    const { store } = await loadedStore();
    const count = store.importBackup({
      conversations: [
        null, 'chat', backupChat({ platform: '' }), backupChat({ remoteId: undefined }), backupChat({ messages: 'x' }),
        backupChat({ remoteId: 'ok' }),
      ],
    });
    assert.equal(count, 1);
    assert.deepEqual([...store.convs.keys()], ['chatgpt:ok']);
  });

  test('folders and prompts are added once and never overwritten', async () => {
    const { store } = await loadedStore();
    store.put('folder', 'f1', { name: 'Mine' });
    store.importBackup({
      conversations: [],
      folders: [{ id: 'f1', name: 'Theirs' }, { id: 'f2', name: 'New' }, { name: 'no id' }, null],
      prompts: [{ id: 'p1', body: 'x' }],
    });
    store.importBackup({ conversations: [], prompts: [{ id: 'p1', body: 'changed' }] });
    assert.deepEqual([...store.folders.values()], [{ name: 'Mine', id: 'f1' }, { id: 'f2', name: 'New' }]);
    assert.deepEqual([...store.prompts.values()], [{ id: 'p1', body: 'x' }]);
  });
});

describe('importBackupInSlices', () => {
  test('gives the library and count of one whole import, pausing between slices', async () => {
    // The same chat twice on both sides of a slice boundary: the second copy grows the first.
    const doc = {
      conversations: [
        { platform: 'claude', remoteId: 'r1', messages: [u('q')] },
        { platform: 'grok', remoteId: 'g', messages: [u('x')] },
        { platform: 'claude', remoteId: 'r1', messages: [u('q'), a('a')] },
        { platform: 'gemini', messages: [u('no remote id')] },
        { platform: 'deepseek', remoteId: 'd', messages: [u('y')] },
      ],
      folders: [{ id: 'f1', name: 'Work' }],
      prompts: [{ id: 'p1', body: 'Summarise' }],
    };
    const { store: whole } = await loadedStore();
    const wholeCount = whole.importBackup(doc);
    for (const sliceSize of [1, 2, 5, 200]) {
      const { store } = await loadedStore();
      let pauses = 0;
      const count = await importBackupInSlices(store, doc, { sliceSize, pause: async () => { pauses += 1; } });
      assert.equal(count, wholeCount, `slices of ${sliceSize}`);
      assert.deepEqual(store.snapshot().items, whole.snapshot().items, `slices of ${sliceSize}`);
      assert.equal(pauses, Math.ceil(doc.conversations.length / sliceSize) - 1);
    }
    const { store: empty } = await loadedStore();
    assert.equal(await importBackupInSlices(empty, { conversations: [], folders: [{ id: 'f' }] }), 0);
    assert.equal(empty.folders.size, 1, 'a backup without chats still brings its folders');
  });
});

describe('what a backup file may ask for', () => {
  test('a protected backup asking for too few or too many key rounds is refused before the password', async () => {
    for (const iterations of [999, 100_000_000, 1.5e6 + 0.5]) {
      const wrapper = { ...encrypt(BACKUP, 'secret'), iterations };
      let asked = false;
      await assert.rejects(readBackupFile(JSON.stringify(wrapper), async () => { asked = true; return 'secret'; }),
        /^Error: This backup's password protection asks for .* rounds, and Murmuro opens backups with 1,000 to 10,000,000\./);
      assert.equal(asked, false, `${iterations}: no password is asked for`);
      await assert.rejects(openBackup(JSON.stringify(wrapper), 'secret'), /rounds/);
    }
    for (const iterations of [MIN_ITERATIONS, 100_000]) {
      const doc = await openBackup(JSON.stringify(encrypt(BACKUP, 'secret', { iterations })), 'secret');
      assert.equal(doc.conversations.length, 1, `${iterations} rounds open`);
    }
    assert.equal(MAX_ITERATIONS, 10_000_000);
  });

  test('a backup of a newer format is refused; one without a format is read', async () => {
    const of = (format) => JSON.stringify({ ...JSON.parse(BACKUP), format });
    await rejectsWith(readBackupFile(of(99), async () => ''), NEWER_BACKUP);
    await rejectsWith(readBackupFile(JSON.stringify(encrypt(of(2), 'secret')), async () => 'secret'), NEWER_BACKUP);
    for (const format of [1, undefined]) assert.equal((await readBackupFile(of(format), async () => '')).conversations.length, 1);
  });

  test('messages whose role or text is not a string are left out and counted', () => {
    const doc = {
      conversations: [
        { platform: 'claude', remoteId: 'a', messages: [{ role: {}, text: 7 }, null, { role: 'user', text: 'kept' }, 'x'] },
        { platform: 'claude', remoteId: 'b', messages: [{ role: 'assistant', text: '' }, { role: 'user' }] },
        { platform: 'claude', remoteId: 'c', messages: 'not a list' },
        null,
      ],
    };
    assert.equal(dropBadMessages(doc), 4);
    assert.deepEqual(doc.conversations[0].messages, [{ role: 'user', text: 'kept' }]);
    assert.deepEqual(doc.conversations[1].messages, [{ role: 'assistant', text: '' }]);
    assert.equal(importedText(2, 4), 'Added 2 chats from the backup; 4 messages were left out (no role or text)');
    assert.equal(importedText(1, 1), 'Added 1 chat from the backup; 1 message was left out (no role or text)');
    assert.equal(importedText(3, 0), 'Added 3 chats from the backup');
  });
});
