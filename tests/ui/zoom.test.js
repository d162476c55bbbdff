import { test } from 'node:test';
import assert from 'node:assert/strict';

import { nextZoom, zoomOf } from '../../ui/src/frame/zoom.js';
import { setPageObjects } from '../../ui/src/frame/state.js';

test('zoom steps like a browser and stays between 0.5 and 3', () => {
  const cases = [
    [1, 1, 1.1], [1, -1, 0.9], [1.1, 1, 1.25], [0.67, -1, 0.5],
    // A level between steps (written by hand or an older version) moves to the next step.
    [1.05, 1, 1.1], [1.05, -1, 1],
    // A level stored as the sum of floating steps still counts as that step.
    [1.1000000000000001, 1, 1.25],
    [3, 1, 3], [0.5, -1, 0.5],
  ];
  for (const [level, direction, want] of cases) assert.equal(nextZoom(level, direction), want, `${level} ${direction}`);
});

test('a stored level that is not a usable number counts as 1', () => {
  const cases = [[1.25, 1.25], [undefined, 1], ['1.5', 1], [7, 1], [0.1, 1], [Number.NaN, 1]];
  for (const [stored, want] of cases) {
    setPageObjects({ store: { settings: { zoom: { claude: stored } } } });
    assert.equal(zoomOf('claude'), want, String(stored));
  }
  setPageObjects({ store: { settings: { zoom: null } } });
  assert.equal(zoomOf('claude'), 1);
  setPageObjects({ store: null });
});
