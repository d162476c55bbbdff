// The capture merge on one long chat: 5000 messages, two user turns in three the same short
// "continue", answers of about a kilobyte. Each line is the mean time of mergeConversation for
// one capture shape, every capture a fresh copy of the messages as the hub hands them over.
// Figures, not a test:
//   node bench/merge.bench.mjs [--messages=5000]

import { performance } from 'node:perf_hooks';

import { mergeConversation } from '../ui/src/model/merge.js';
import { seededRandom } from '../tests/support/random.mjs';

const COUNT = Number(process.argv.find((arg) => arg.startsWith('--messages='))?.slice(11) ?? 5000);
const ROUNDS = 20;
const WORDS = 'tide moon river garden python loop array server cache memory kernel thread window proof'.split(' ');

const random = seededRandom(7);
const answer = (i) => `answer ${i} ` + Array.from({ length: 150 }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
const chat = Array.from({ length: COUNT }, (_, i) => (i % 2
  ? { role: 'assistant', text: answer(i) }
  : { role: 'user', text: i % 3 ? 'continue' : `question ${i}` }));
const capture = (messages) => ({ platform: 'chatgpt', remoteId: 'long', title: 'Long', messages: messages.map((m) => ({ ...m })) });

const stored = mergeConversation(null, capture(chat), 1).record;
const shapes = [
  ['the same chat again', () => chat],
  ['one new message at the end', () => [...chat, { role: 'user', text: 'continue' }]],
  ['the last 40 messages drawn', () => chat.slice(-40)],
  ['40 messages in the middle drawn', () => chat.slice(COUNT / 2, COUNT / 2 + 40)],
  ['the answer at the end grown', () => [...chat.slice(0, -1), { role: 'assistant', text: `${chat.at(-1).text} more` }]],
];

console.log(`one chat of ${COUNT} messages, ${(JSON.stringify(chat).length / 1e6).toFixed(1)} MB`);
for (const [label, messages] of shapes) {
  const inputs = Array.from({ length: ROUNDS + 2 }, () => capture(messages()));
  mergeConversation(stored, inputs[0], 2);
  mergeConversation(stored, inputs[1], 2);
  const start = performance.now();
  let result;
  for (let r = 2; r < inputs.length; r += 1) result = mergeConversation(stored, inputs[r], 2);
  const ms = (performance.now() - start) / ROUNDS;
  console.log(`${label.padEnd(36)} ${ms.toFixed(1).padStart(8)} ms  -> ${result.record.messages.length} messages, changed ${result.changed}`);
}
