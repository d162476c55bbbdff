// The Ask grid's shape, the AIs the Ask view starts with, and the hand-off
// text that carries a saved chat on in another AI.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { gridPlaces, gridShape, startingPick } from '../../ui/src/views/ask.js';
import { offeredAis } from '../../ui/src/model/catalogue.js';
import { HANDOFF_MAX_CHARS, buildHandoff, handoffTranscript } from '../../ui/src/views/carry_on.js';

describe('gridShape and gridPlaces', () => {
  // n → [columns, rows], the AIs per row, and each cell's span of the shared tracks.
  const cases = [
    { n: -1, want: [1, 1], perRow: [1], spans: [] },
    { n: 0, want: [1, 1], perRow: [1], spans: [] },
    { n: 1, want: [1, 1], perRow: [1], spans: [1] },
    { n: 2, want: [2, 1], perRow: [2], spans: [1, 1] },
    { n: 3, want: [3, 1], perRow: [3], spans: [1, 1, 1] },
    { n: 4, want: [2, 2], perRow: [2, 2], spans: [1, 1, 1, 1] },
    { n: 5, want: [3, 2], perRow: [3, 2], spans: [2, 2, 2, 3, 3] },
    { n: 6, want: [3, 2], perRow: [3, 3], spans: [1, 1, 1, 1, 1, 1] },
    { n: 7, want: [4, 2], perRow: [4, 3], spans: [3, 3, 3, 3, 4, 4, 4] },
    { n: NaN, want: [1, 1], perRow: [1], spans: [] },
  ];
  for (const { n, want, perRow, spans } of cases) {
    test(`${n} AIs`, () => {
      const shape = gridShape(n);
      assert.deepEqual([shape.columns, shape.rows], want);
      assert.deepEqual(shape.perRow, perRow);
      const { tracks, places } = gridPlaces(n);
      assert.deepEqual(places.map((p) => p.span).slice(0, Math.max(0, n) || 0), spans);
      // Every row fills the width: its spans add up to the tracks.
      for (let row = 1; row <= shape.rows && n > 0; row += 1) {
        assert.equal(places.filter((p) => p.row === row).reduce((sum, p) => sum + p.span, 0), tracks);
      }
    });
  }
});

describe('the AIs offered and picked', () => {
  const cases = [
    { name: 'first use picks the first three offered', s: { enabledAis: ['grok', 'claude', 'gemini', 'chatgpt'], askAis: [] }, want: ['grok', 'claude', 'gemini'] },
    { name: 'stored picks keep their order', s: { askAis: ['gemini', 'chatgpt'] }, want: ['gemini', 'chatgpt'] },
    { name: 'a picked AI that is not enabled is left out', s: { enabledAis: ['chatgpt', 'claude'], askAis: ['gemini', 'claude'] }, want: ['claude'] },
    { name: 'no stored pick is offered: the default', s: { enabledAis: ['deepseek'], askAis: ['gemini'] }, want: ['deepseek'] },
    { name: 'unknown and repeated identifiers are dropped', s: { enabledAis: ['chatgpt', 'bogus', 'chatgpt', '__proto__'], askAis: ['bogus', 'chatgpt', 'chatgpt'] }, want: ['chatgpt'] },
  ];
  for (const { name, s, want } of cases) {
    test(name, () => assert.deepEqual(startingPick(s), want));
  }

  test('every enabled AI of the catalogue is offered, in sidebar order', () => {
    assert.deepEqual(offeredAis({ enabledAis: ['copilot', 'chatgpt'] }), ['copilot', 'chatgpt']);
  });
});

const SUFFIX = '\n---\n\nFirst, briefly sum up where we got to, then ask me what I want to do next.';

/** The transcript between the two "---" lines of a hand-off. */
function between(handoff) {
  const start = handoff.indexOf('\n\n---\n') + '\n\n---\n'.length;
  assert.ok(handoff.endsWith(SUFFIX));
  return handoff.slice(start, handoff.length - SUFFIX.length);
}

const msg = (role, text) => ({ role, text });

describe('buildHandoff', () => {
  test('a short chat: introduction, title in quotes, every entry, closing request', () => {
    const conv = {
      platform: 'chatgpt',
      title: 'Trip plan',
      messages: [msg('user', '  Where to go in May?\n'), msg('assistant', 'Try **Lisbon**.'), msg('user', 'And in June?')],
    };
    assert.equal(buildHandoff(conv),
      'Here is a conversation I had with ChatGPT titled "Trip plan". Read it, then carry on helping me from where it ends.' +
      '\n\n---\nMe: Where to go in May?\n\nChatGPT: Try **Lisbon**.\n\nMe: And in June?' + SUFFIX);
  });

  const introCases = [
    { name: 'a title with quotes stays as it is', conv: { platform: 'claude', title: 'The "best" plan', messages: [] }, want: 'Here is a conversation I had with Claude titled "The "best" plan". Read' },
    { name: 'no title', conv: { platform: 'gemini', title: '', messages: [] }, want: 'Here is a conversation I had with Gemini. Read' },
    { name: 'an unknown AI shows as itself', conv: { platform: 'other', messages: [] }, want: 'Here is a conversation I had with other. Read' },
  ];
  for (const { name, conv, want } of introCases) {
    test(name, () => assert.ok(buildHandoff(conv).startsWith(want), buildHandoff(conv)));
  }

  test('entries without text, or with a role other than user, still get their speaker', () => {
    const conv = { platform: 'grok', messages: [msg('user'), msg('system', 'x'), {}] };
    assert.equal(between(buildHandoff(conv)), 'Me: \n\nGrok: x\n\nGrok: ');
  });

  test('a long chat loses its oldest entries first and says so', () => {
    // 30 entries: only the newest whole entries that fit are kept.
    const messages = Array.from({ length: 30 }, (_, i) => msg(i % 2 ? 'assistant' : 'user', String(i).padStart(996, '.')));
    const handoff = buildHandoff({ platform: 'deepseek', title: 'Long', messages });
    assert.match(handoff, /^Here is a conversation I had with DeepSeek titled "Long"\. Earlier parts were left out to keep it short\. Read it/);
    const transcript = between(handoff);
    assert.ok(transcript.length <= HANDOFF_MAX_CHARS);
    const kept = transcript.split('\n\n');
    // Each entry is about 1000 characters ("Me: " or "DeepSeek: " plus 996): 11 and their gaps fit, 12 do not.
    assert.equal(kept.length, 11);
    assert.ok(kept.at(-1).endsWith('29') && kept.at(-1).startsWith('DeepSeek: '));
    assert.ok(kept[0].endsWith('19'));
  });

  test('the last two entries alone over the limit: their last characters are kept', () => {
    const messages = [msg('user', 'first'), msg('user', 'a'.repeat(8000)), msg('assistant', 'b'.repeat(8000) + 'END')];
    const { text, shortened } = handoffTranscript({ platform: 'chatgpt', messages });
    assert.equal(shortened, true);
    assert.equal(text.length, HANDOFF_MAX_CHARS);
    assert.ok(text.endsWith('b'.repeat(100) + 'END'));
    assert.ok(text.includes('\n\nChatGPT: '), 'the last entry is whole, the one before it cut');
    assert.ok(!text.includes('first'));
  });

  test('exactly at the limit nothing is left out', () => {
    const text = 'x'.repeat(HANDOFF_MAX_CHARS - 'Me: '.length);
    const result = handoffTranscript({ platform: 'chatgpt', messages: [msg('user', text)] });
    assert.deepEqual(result, { text: 'Me: ' + text, shortened: false });
  });
});
