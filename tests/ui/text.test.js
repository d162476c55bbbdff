import { test } from 'node:test';
import assert from 'node:assert/strict';
import { foldText, foldTextSameLength, tokenize, stem, synonymsOf, editDistance, forEachTokenRange, tokenHash, SYNONYM_GROUPS, STOP_WORDS } from '../../ui/src/model/text.js';

test('tables have their stated sizes', () => {
  assert.equal(SYNONYM_GROUPS.length, 56);
  const words = new Set(SYNONYM_GROUPS.flatMap((g) => g.split(' ')));
  assert.equal(words.size, 321);
  assert.equal(STOP_WORDS.size, 90);
  assert.ok(STOP_WORDS.has("i'm") && STOP_WORDS.has("it's"));
});

test('folding', () => {
  const cases = [
    { input: 'Café', fold: 'cafe', same: 'cafe' },
    { input: 'ﬁle', fold: 'file', same: 'ﬁle' },
    { input: 'ＡＢＣ', fold: 'abc', same: 'abc' },
    { input: 'Crème Brûlée', fold: 'creme brulee', same: 'creme brulee' },
    { input: 'a…b', fold: 'a...b', same: 'a…b' },
    { input: 'Ǆ😀X', fold: 'dz😀x', same: 'ǆ😀x' },
    { input: undefined, fold: '', same: '' },
  ];
  for (const { input, fold, same } of cases) {
    assert.equal(foldText(input), fold, `foldText(${input})`);
    const s = foldTextSameLength(input);
    assert.equal(s, same, `foldTextSameLength(${input})`);
    assert.equal(s.length, (input ?? '').length);
  }
});

test('tokenize', () => {
  const cases = [
    ["Don't re-use e-mail_addresses!",
      ["don't", 'don', 't', 're-use', 're', 'use', 'e-mail_addresses', 'e', 'mail_addresses']],
    ['don’t', ['don', 't']],
    ['foo--', ['foo']],
    ['--', []],
    ['GPT-4o', ['gpt-4o', 'gpt', '4o']],
    ['Crème brûlée', ['creme', 'brulee']],
    ['snake_case_ and __x', ['snake_case', 'and', 'x']],
    ["rock-'n'-roll", ["rock-'n'-roll", 'rock', 'n', 'roll']],
    ['Straße 東京 x2', ['straße', '東京', 'x2']],
    ['the the the', ['the', 'the', 'the']],
    [null, []],
  ];
  for (const [input, want] of cases) assert.deepEqual(tokenize(input), want, String(input));
});

test('tokenize gives the same tokens for ASCII and non-ASCII text', () => {
  // The non-ASCII path uses the pattern; the ASCII path scans by hand.
  const ascii = "It's a re-run of e-mail_x--, don't O'Neil- 42nd";
  const mixed = ascii + ' é';
  assert.deepEqual(tokenize(mixed), [...tokenize(ascii), 'e']);
});

test('hashes handed out while scanning equal tokenHash', () => {
  // The index interns tokens by these hashes; two values for one token would
  // split its postings.
  const text = foldText("a don't re-use x_-- 42nd-street it's--'' ok");
  let checked = 0;
  forEachTokenRange(text, (s, start, end, hash) => {
    if (hash === -1) return;
    assert.equal(hash, tokenHash(s, start, end), s.slice(start, end));
    checked++;
  });
  assert.ok(checked >= 5);
});

test('stem', () => {
  const cases = [
    ['running', 'run'], ['runs', 'run'], ['studies', 'study'], ['classes', 'class'],
    ['business', 'busi'], ['status', 'status'], ['analysis', 'analysis'], ['payment', 'pay'],
    ['creation', 'cre'], ['bigger', 'big'], ['stopped', 'stop'], ['write', 'writ'],
    ['writing', 'writ'], ['make', 'make'], ['making', 'mak'], ['code', 'code'],
    ['coding', 'cod'], ['dies', 'die'], ['buzzing', 'buzz'], ['gpt4', 'gpt4'],
    ['ties', 'tie'], ['sing', 'sing'], ['cats', 'cat'], ['its', 'its'],
    ['surprisingly', 'surpris'], ['hotels', 'hotel'],
  ];
  for (const [word, want] of cases) assert.equal(stem(word), want, word);
});

test('synonymsOf', () => {
  const mortgage = synonymsOf('mortgage');
  assert.ok(mortgage.has('rent') && mortgage.has('loan'));
  assert.ok(!mortgage.has('mortgage'));

  // 'hotels' is in no group but shares the stem of 'hotel'.
  const hotels = synonymsOf('hotels');
  for (const w of ['hotel', 'lodging', 'hostel', 'airbnb']) assert.ok(hotels.has(w), w);
  assert.ok(!hotels.has('hotels'));

  assert.equal(synonymsOf('zebra').size, 0);
  // 'running' and 'run' stem alike and share a group, so neither lists itself.
  assert.ok(!synonymsOf('run').has('run'));
  assert.ok(synonymsOf('run').has('running'));
});

test('editDistance', () => {
  const cases = [
    ['python', 'python', 1, 0],
    ['python', 'pythn', 1, 1],
    ['python', 'pythons', 1, 1],
    ['python', 'jython', 1, 1],
    ['', 'ab', 2, 2],
    ['kitten', 'sitting', 3, 3],
    // A swap of two neighbouring letters is one edit.
    ['python', 'pyhton', 1, 1],
    ['serach', 'search', 1, 1],
    ['ab', 'ba', 1, 1],
    ['wearhouse', 'warehouse', 2, 2],
  ];
  for (const [a, b, limit, want] of cases) assert.equal(editDistance(a, b, limit), want, `${a}/${b}`);
  // Above the limit only the comparison matters.
  assert.ok(editDistance('python', 'ypthno', 1) > 1);
  assert.ok(editDistance('abc', 'cab', 1) > 1);
  assert.ok(editDistance('a', 'abcd', 2) > 2);
  assert.ok(editDistance('abcdef', 'uvwxyz') > 2);
});
