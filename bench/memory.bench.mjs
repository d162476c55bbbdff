// Memory's secret check on hostile text: the time `looksSecret` takes on
// manual facts built to make its patterns backtrack, at the longest length
// it still searches and at 200,000 characters, and what that costs a
// preamble holding such a fact. Every figure should stay under 10 ms.
//
//   node bench/memory.bench.mjs

import { performance } from 'node:perf_hooks';

import { PREAMBLE_MAX_CHARS, buildPreamble, looksSecret } from '../ui/src/model/memory.js';

const RUNS = 5;
const LIMIT_MS = 10;

// Repeats a piece to the given length.
const fill = (piece, length) => piece.repeat(Math.ceil(length / piece.length)).slice(0, length);

const SHAPES = {
  'dotted words': 'a.',
  'repeated http://': 'http://',
  'digits and spaces': '1 2 3 4 5 6 7 ',
  'letters then hyphens': 'abcdefghijklmnopqrstuvwxyz012345-',
  'base64 alphabet': 'ab+/',
  'numbers and street words': '12 Ab Cd Ef ',
  'born and digits': 'born 1 born 12/',
  'code words and digits': 'code 12 pw 34 ',
  'mixed word': 'Pa5s',
  'plain words': 'I like my tea ',
};

function worst(fn) {
  let most = 0;
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    fn();
    most = Math.max(most, performance.now() - start);
  }
  return most;
}

const lengths = [PREAMBLE_MAX_CHARS, 200000];
console.log(`looksSecret, worst of ${RUNS} runs (ms), limit ${LIMIT_MS} ms`);
console.log(['shape'.padEnd(28), ...lengths.map((n) => `${n} chars`.padStart(14))].join(''));
let over = 0;
for (const [name, piece] of Object.entries(SHAPES)) {
  const times = lengths.map((n) => {
    const text = fill(piece, n);
    return worst(() => looksSecret(text));
  });
  over += times.filter((t) => t > LIMIT_MS).length;
  console.log([name.padEnd(28), ...times.map((t) => t.toFixed(3).padStart(14))].join(''));
}

const facts = Object.values(SHAPES).map((piece, i) => ({ text: fill(piece, 200000), cat: 'about', createdAt: i }));
facts.push({ text: 'My name is Sam.', cat: 'about', createdAt: 99 });
const preambleMs = worst(() => buildPreamble(facts, ['acme']));
console.log(`buildPreamble over ${facts.length - 1} hostile facts of 200000 chars and one plain fact: ${preambleMs.toFixed(3)} ms`);
console.log(over === 0 && preambleMs <= LIMIT_MS ? 'all under the limit' : `${over} figure(s) over the limit`);
