import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstByKey, kthLargest } from '../../ui/src/model/selection.js';
import { seededRandom } from '../support/random.mjs';

test('firstByKey gives what a stable sort, larger first, and a cut give', () => {
  const random = seededRandom(7);
  const cases = [
    ['distinct keys', Array.from({ length: 200 }, (_, i) => ({ i, key: (i * 7919) % 200 }))],
    // Ties at the cut-off keep the items' own order.
    ['few distinct keys', Array.from({ length: 200 }, (_, i) => ({ i, key: Math.floor(random() * 4) }))],
    ['one key for all', Array.from({ length: 50 }, (_, i) => ({ i, key: 3 }))],
    ['negative and zero keys', Array.from({ length: 30 }, (_, i) => ({ i, key: (i % 5) - 2 }))],
    ['nothing', []],
  ];
  for (const [name, items] of cases) {
    const sorted = [...items].sort((a, b) => b.key - a.key);
    for (const limit of [0, 1, 3, 17, items.length - 1, items.length, items.length + 5]) {
      if (limit < 0) continue;
      const got = firstByKey(items, (item) => item.key, limit).map((item) => item.i);
      assert.deepEqual(got, sorted.slice(0, limit).map((item) => item.i), `${name}, limit ${limit}`);
    }
  }
});

test('kthLargest finds the k-th largest value', () => {
  const random = seededRandom(3);
  for (const n of [1, 2, 5, 100, 1001]) {
    const values = Array.from({ length: n }, () => Math.floor(random() * 20));
    const sorted = [...values].sort((a, b) => b - a);
    for (const k of [1, Math.ceil(n / 2), n]) {
      assert.equal(kthLargest(Float64Array.from(values), n, k), sorted[k - 1], `n ${n}, k ${k}`);
    }
  }
});
