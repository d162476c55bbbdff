// The Library's snippet HTML: matched ranges marked, overlaps skipped, all text escaped.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { snippetHtml } from '../../ui/src/views/library/list.js';

test('snippetHtml', () => {
  const cases = [
    { snippet: null, want: '' },
    { snippet: { text: '', ranges: [[0, 1]] }, want: '' },
    { snippet: { text: 'a <b> & c', ranges: [] }, want: 'a &lt;b&gt; &amp; c' },
    { snippet: { text: 'road trip', ranges: [[0, 9], [0, 4], [5, 9]] }, want: '<mark>road trip</mark>', why: 'overlaps are skipped' },
    { snippet: { text: 'abcdef', ranges: [[0, 3], [2, 5], [3, 4]] }, want: '<mark>abc</mark><mark>d</mark>ef', why: 'a range that starts at the last end is used' },
    { snippet: { text: '\u2026x<y>', ranges: [[2, 5]] }, want: '\u2026x<mark>&lt;y&gt;</mark>' },
  ];
  for (const c of cases) assert.equal(snippetHtml(c.snippet), c.want, c.why ?? JSON.stringify(c.snippet));
});
