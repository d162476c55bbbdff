// Library store benchmark over a deterministic synthetic library: start-up
// (parse the document and build the search index), the cost of one capture
// that changes nothing and of one that adds a message (merge and re-index),
// building and serialising the document for a save, and importing the same
// chats from a backup into an empty library. Then the reader's renderer over
// the longest message a capture keeps, in shapes that hostile pages can send.
//
//   node bench/store.bench.mjs [--convs=10000]

import { performance } from 'node:perf_hooks';

import { LibraryStore, MemoryLibraryStorage } from '../ui/src/model/store.js';
import { MAX_MESSAGE_CHARS } from '../ui/src/model/capture_facts.js';
import { markdownToHtml } from '../ui/src/model/markdown.js';
import { seededRandom } from '../tests/support/random.mjs';

const CONVS = Number(process.argv.find((arg) => arg.startsWith('--convs='))?.slice(8) ?? 10000);
const MESSAGES_PER_CONV = 20;
const NOW = Date.UTC(2025, 5, 1);
const WORDS = ('plan trip budget hotel flight python function error deploy server database query index cache ' +
  'recipe workout invoice meeting design website customer contract summary email price cost model prompt ' +
  'the of and to a in is it you that for on are with as be at one have this from or by not but what').split(' ');

function sentence(random, words) {
  const out = [];
  for (let i = 0; i < words; i += 1) out.push(WORDS[Math.floor(random() ** 2 * WORDS.length)]);
  return out.join(' ');
}

function conversation(random, i) {
  const messages = [];
  for (let m = 0; m < MESSAGES_PER_CONV; m += 1) {
    messages.push({ role: m % 2 ? 'assistant' : 'user', text: sentence(random, m % 2 ? 60 : 15) });
  }
  return {
    platform: 'chatgpt', remoteId: `c${i}`, title: sentence(random, 4), url: `https://chatgpt.com/c/c${i}`,
    model: null, createdAt: NOW - i * 3600000, updatedAt: NOW - i * 3600000, messages,
  };
}

function timed(label, fn, rounds = 1) {
  const start = performance.now();
  let result;
  for (let r = 0; r < rounds; r += 1) result = fn();
  const ms = (performance.now() - start) / rounds;
  console.log(`${label.padEnd(44)} ${ms.toFixed(3).padStart(10)} ms`);
  return result;
}

const quiet = { setTimer: () => 0, clearTimer: () => {}, now: () => NOW };
const random = seededRandom(42);
const chats = Array.from({ length: CONVS }, (_, i) => conversation(random, i));

const seed = new LibraryStore({ ...quiet });
await seed.init();
for (const chat of chats) seed.saveCapture(chat);
const storage = new MemoryLibraryStorage();
await storage.save(seed.snapshot());
console.log(`library: ${CONVS} chats × ${MESSAGES_PER_CONV} messages, document ${(storage.text.length / 1e6).toFixed(1)} MB`);

const store = new LibraryStore({ storage, ...quiet });
const start = performance.now();
await store.init();
console.log(`${'init (parse + index)'.padEnd(44)} ${(performance.now() - start).toFixed(3).padStart(10)} ms`);

const target = chats[Math.floor(CONVS / 2)];
timed('saveCapture, nothing changed (mean of 1000)', () => store.saveCapture(target), 1000);
let extra = 0;
timed('saveCapture, one message added (mean of 200)', () => {
  extra += 1;
  return store.saveCapture({ ...target, messages: [...target.messages, { role: 'user', text: `more ${extra}` }] });
}, 200);
timed('snapshot + JSON.stringify', () => JSON.stringify(store.snapshot()));

const backup = { conversations: store.visibleConvs() };
const empty = new LibraryStore({ ...quiet });
await empty.init();
const count = timed('importBackup into an empty library', () => empty.importBackup(backup));
timed('importBackup again (no change)', () => empty.importBackup(backup));
console.log(`imported ${count} chats`);

const fill = (unit) => unit.repeat(Math.ceil(MAX_MESSAGE_CHARS / unit.length)).slice(0, MAX_MESSAGE_CHARS);
const HOSTILE_MESSAGES = {
  brackets: fill('['),
  'unclosed links': fill('[a](https://b'),
  'nested quotes': fill('>'),
  'bold markers': fill('**a'),
  'code span markers': fill('`a'),
  'list items': fill('- a\n'),
  'prose, marked': fill('plan the trip budget '),
};
for (const [shape, text] of Object.entries(HOSTILE_MESSAGES)) {
  timed(`render ${MAX_MESSAGE_CHARS / 1000}k chars of ${shape}`, () => markdownToHtml(text, ['trip', 'ab']));
}
