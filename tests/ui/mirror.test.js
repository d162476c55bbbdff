import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { MIRROR_RETRY_MS, MarkdownMirror, mirrorEntry, readBatchText, timeAgo } from '../../ui/src/host/mirror.js';
import { conversationToMarkdown } from '../../ui/src/model/markdown.js';
import { LibraryStore } from '../../ui/src/model/store.js';

const chat = (n, extra = {}) => ({
  platform: 'claude', remoteId: `c${n}`, title: `Chat ${n}`, createdAt: Date.UTC(2025, 2, 3), updatedAt: 1,
  messages: [{ role: 'user', text: `Question ${n}` }], ...extra,
});

/** A store with `count` chats and a mirror over it whose host calls are recorded and answered by `answer`. */
async function setUp(count, answer = () => null, seen = []) {
  const store = new LibraryStore();
  await store.init();
  for (let n = 1; n <= count; n += 1) store.put('conv', `claude:c${n}`, chat(n));
  store.setSettings({ mirrorOn: true, mirrorFolder: '/home/ana/Notes' });
  const calls = [];
  let now = 1_000_000;
  const timers = [];
  const mirror = new MarkdownMirror({
    store,
    invoke: async (command, args) => {
      const batch = readBatchText(args.data);
      calls.push({ command, folder: args.folder, ...batch });
      seen.push(mirror.statusText());
      const written = answer(batch, calls.length);
      if (typeof written === 'string') throw written;
      return written ?? { written: batch.chats.length, trashed: batch.removed.length, beside: [], chats: count, display: '~/Notes' };
    },
    now: () => now,
    // Each look at the clock takes 3 ms, so a slice renders a few chats and a fill takes several batches.
    clock: (() => { let tick = 0; return () => (tick += 3); })(),
    yieldNow: async () => {},
    setTimer: (fn, ms) => {
      const timer = { fn, at: now + ms };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => timers.splice(timers.indexOf(timer) >>> 0, 1),
  });
  // Runs the timers due by `ms` from now, and what they start.
  const advance = async (ms) => {
    now += ms;
    for (;;) {
      const due = timers.filter((t) => t.at <= now).sort((x, y) => x.at - y.at)[0];
      if (!due) break;
      timers.splice(timers.indexOf(due), 1);
      due.fn();
      await mirror.running;
    }
  };
  return { store, mirror, calls, advance, setNow: (value) => { now = value; } };
}

describe('MarkdownMirror', () => {
  test('writes every chat once, then only the chats whose records changed, and trashes deleted ones', async () => {
    const seen = [];
    const { store, mirror, calls, advance } = await setUp(30, undefined, seen);
    mirror.configure();
    await advance(0);
    // A long fill says how far it is while it runs.
    assert.equal(seen[0], 'Writing 0 of 30 chats to /home/ana/Notes…');
    assert.match(seen.at(-2), /^Writing \d+ of 30 chats to ~\/Notes…$/);
    assert.deepEqual(calls.flatMap((c) => c.chats.map((e) => e.id)).sort(),
      Array.from({ length: 30 }, (_, i) => `claude:c${i + 1}`).sort());
    assert.equal(calls[0].folder, '/home/ana/Notes');
    // A pass of several batches ends with an empty one that says it is the last.
    assert.ok(calls.length > 2);
    assert.deepEqual(calls.map((c) => c.last), [...calls.slice(1).map(() => false), true]);
    assert.deepEqual([calls.at(-1).chats, calls.at(-1).removed], [[], []]);
    assert.deepEqual(mirrorEntry(store.convs.get('claude:c1')), {
      id: 'claude:c1', ai: 'Claude', day: '2025-03-03', title: 'Chat 1', text: conversationToMarkdown(store.convs.get('claude:c1')),
    });
    assert.equal(mirror.statusText(), '30 chats in ~/Notes, last written just now');

    calls.length = 0;
    mirror.schedule();
    await advance(1000);
    assert.equal(calls.length, 0, 'nothing changed, nothing sent');

    store.updateConv('claude:c2', { title: 'Renamed' });
    store.put('conv', 'claude:c3', { platform: 'claude', remoteId: 'c3', title: '', messages: [], ignored: true });
    store.remove('conv', 'claude:c4');
    mirror.schedule();
    await advance(1000);
    assert.deepEqual(calls.map((c) => [c.chats.map((e) => e.title), c.removed.sort()]), [[['Renamed'], ['claude:c3', 'claude:c4']]]);
  });

  test('a failure stops the mirror with its reason, and the retry writes what was due', async () => {
    let failing = true;
    const { mirror, calls, advance } = await setUp(2, () => (failing ? 'the folder is read-only: ~/Notes' : null));
    mirror.configure();
    await advance(0);
    assert.equal(mirror.statusText(), 'Stopped: the folder is read-only: ~/Notes. Murmuro tries again every 30 seconds.');
    failing = false;
    await advance(MIRROR_RETRY_MS - 1000);
    assert.equal(calls.length, 1, 'not before the retry time');
    await advance(1000);
    assert.equal(calls.length, 2);
    assert.equal(calls[1].chats.length, 2, 'the failed chats are sent again');
    assert.equal(mirror.statusText(), '2 chats in ~/Notes, last written just now');
  });

  test('a copy written beside a changed file is said once; switching off or a new folder starts afresh', async () => {
    const { store, mirror, calls, advance, setNow } = await setUp(1, (batch, n) => ({
      written: 1, beside: n === 1 ? ['Claude/2025-03-03 Chat 1 (from Murmuro).md'] : [], chats: 1, display: '~/Notes',
    }));
    mirror.configure();
    await advance(0);
    assert.match(mirror.notice, /^You changed a file in the folder, so Murmuro's new version was written beside it: Claude\/2025-03-03 Chat 1 \(from Murmuro\)\.md$/);
    setNow(1_000_000 + 3 * 60_000);
    assert.equal(mirror.statusText(), '1 chat in ~/Notes, last written 3 minutes ago');

    store.setSettings({ mirrorOn: false });
    mirror.configure();
    assert.equal(mirror.statusText(), 'Off.');
    store.setSettings({ mirrorOn: true, mirrorFolder: '/home/ana/Other' });
    mirror.configure();
    await advance(0);
    assert.equal(calls.at(-1).folder, '/home/ana/Other');
    assert.equal(calls.at(-1).chats.length, 1, 'the new folder gets every chat');
  });

  test('time ago', () => {
    const cases = [[0, 'just now'], [59_999, 'just now'], [60_000, '1 minute ago'], [125 * 60_000, '2 hours ago'],
      [3 * 86_400_000, '3 days ago'], [-5, 'just now']];
    for (const [ms, want] of cases) assert.equal(timeAgo(ms), want, String(ms));
  });
});
