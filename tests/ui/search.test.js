import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SearchIndex } from '../../ui/src/model/search.js';
import { parseQuery } from '../../ui/src/model/search_query.js';
import { makeSnippet } from '../../ui/src/model/snippet.js';

const NOW = Date.UTC(2025, 0, 31);
const DAY = 86400000;

let nextId = 0;
function conv(fields = {}) {
  const { body, ...rest } = fields;
  return {
    id: `claude:${++nextId}`,
    platform: 'claude',
    title: '',
    messages: body === undefined ? [] : [{ role: 'user', text: body }],
    updatedAt: NOW,
    tags: [],
    pinned: false,
    folderId: null,
    note: '',
    ...rest,
  };
}

function indexOf(...convs) {
  const index = new SearchIndex({ now: () => NOW });
  for (const c of convs) index.add(c);
  return index;
}

const ids = (results) => results.map((r) => r.id);
const weightOf = (list, token) => list.find((e) => e.token === token)?.weight;

test('parseQuery', () => {
  const empty = { platform: [], tag: [], folder: [], pinned: false, before: null, after: null };
  const cases = [
    { q: 'budget "road trip" in:claude tag:Travel',
      want: { terms: ['budget', 'road', 'trip'], phrases: ['road trip'], filters: { ...empty, platform: ['claude'], tag: ['travel'] } } },
    { q: 'login:x', want: { terms: ['login', 'x'], phrases: [], filters: empty } },
    { q: 'IN:Claude is:PINNED is:archived', want: { terms: [], phrases: [], filters: { ...empty, platform: ['claude'], pinned: true } } },
    { q: 'tag:"Road Trip" folder:F1 tag:""', want: { terms: [], phrases: [], filters: { ...empty, tag: ['road trip', ''], folder: ['f1'] } } },
    { q: 'tag:"open ended', want: { terms: ['ended'], phrases: [], filters: { ...empty, tag: ['open'] } } },
    { q: '"  Café  "x', want: { terms: ['cafe', 'x'], phrases: ['cafe'], filters: empty } },
    { q: 'say "" twice', want: { terms: ['say', 'twice'], phrases: [], filters: empty } },
    { q: 'in: plain', want: { terms: ['in', 'plain'], phrases: [], filters: empty } },
  ];
  for (const { q, want } of cases) assert.deepEqual(parseQuery(q), want, q);
});

test('add, replace and remove keep the index in step', () => {
  const a = conv({ title: 'Kayak plans', body: 'paddle paddle' });
  const index = indexOf(a);
  assert.equal(index.docs.get(a.id).len, 3 * 2 + 2);
  assert.equal(index.totalLen, 8);
  assert.deepEqual(ids(index.search('kayak')), [a.id]);

  index.add({ ...a, title: 'Canoe plans' });
  assert.equal(index.docs.size, 1);
  assert.deepEqual(index.search('kayak'), []);
  assert.deepEqual(ids(index.search('canoe')), [a.id]);

  index.remove('nobody');
  index.remove(a.id);
  assert.equal(index.docs.size, 0);
  assert.equal(index.totalLen, 0);
  assert.equal(index.postings.size, 0);
  assert.deepEqual(index.expand('canoe'), []);
  assert.equal(index.fullText(a.id), '');

  index.add({ id: 'claude:gone', platform: 'claude', remoteId: 'gone', title: '', messages: [], ignored: true });
  assert.equal(index.docs.size, 0);
});

test('the body holds note, summary, tags and highlight notes', () => {
  const c = conv({ body: 'hello', note: 'alpha', summary: 'bravo', tags: ['charlie'], highlights: [{ note: 'delta' }, {}] });
  const index = indexOf(c);
  for (const word of ['alpha', 'bravo', 'charlie', 'delta']) assert.deepEqual(ids(index.search(word)), [c.id], word);
  // Only messages count as the chat's full text.
  assert.equal(index.fullText(c.id), 'hello');
});

test('the sorted token list follows adds and removes', () => {
  const index = new SearchIndex();
  const words = Array.from({ length: 300 }, (_, i) => `w${(i * 7919) % 1000}x`);
  const docs = [];
  for (let i = 0; i < 60; i++) {
    docs.push(conv({ body: words.slice(i * 5, i * 5 + 8).join(' ') }));
    index.add(docs[i]);
    if (i % 3 === 0) assert.ok(index.sortedTokens.length > 0);
    if (i % 4 === 1) index.remove(docs[i - 1].id);
    if (i % 5 === 2) index.add({ ...docs[i - 2], messages: [{ role: 'user', text: 'zz' + i }] });
    assert.deepEqual(index.sortedTokens, [...index.postings.keys()].sort(), `after step ${i}`);
  }
});

test('scores after changes match an index built afresh', () => {
  // Changes made after the first search go into the postings pair by pair;
  // the result must be the same as indexing the final library in one go.
  const vocabulary = ['alpha', 'beta', 'gamma', 'delta', 'budget', 'budgets', 'hotel', 'lodging', 'python', 'pythons'];
  let seed = 3;
  const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  const text = () => Array.from({ length: 1 + Math.floor(random() * 8) }, () => vocabulary[Math.floor(random() * vocabulary.length)]).join(' ');
  const live = new SearchIndex({ now: () => NOW });
  const library = new Map();
  for (let step = 0; step < 300; step++) {
    const id = `claude:r${Math.floor(random() * 25)}`;
    if (random() < 0.25) {
      live.remove(id);
      library.delete(id);
    } else {
      // A chat added again may come back pinned or with another time.
      const c = { ...conv({ title: text(), body: text(), pinned: random() < 0.3, updatedAt: NOW - Math.floor(random() * 60) * DAY }), id };
      live.add(c);
      library.set(id, c);
    }
    if (step % 7 === 0) live.search(vocabulary[step % vocabulary.length]);
  }
  const fresh = indexOf(...library.values());
  for (const q of [...vocabulary, 'alpha beta', 'hotels', 'pyth']) {
    const got = live.search(q).map((r) => [r.id, r.score.toFixed(9)]).sort();
    const want = fresh.search(q).map((r) => [r.id, r.score.toFixed(9)]).sort();
    assert.deepEqual(got, want, q);
  }
});

test('expansion weights', () => {
  const index = indexOf(
    conv({ body: 'budget python pythonic lodging' }),
    conv({ body: 'airfares run' }),
  );
  const cases = [
    { word: 'budgets', token: 'budget', weight: 0.9 },
    { word: 'hotels', token: 'lodging', weight: 0.55 },
    { word: 'pythn', token: 'python', weight: 0.6 },
    { word: 'pyth', token: 'python', weight: 0.7 },
    { word: 'python', token: 'python', weight: 1 },
    { word: 'python', token: 'pythonic', weight: 0.7 },
    { word: 'flight', token: 'airfares', weight: 0.45 },
    // The same stem (0.9) beats being a synonym (0.55).
    { word: 'running', token: 'run', weight: 0.9 },
  ];
  for (const { word, token, weight } of cases) {
    assert.equal(weightOf(index.expandSmart(word), token), weight, `${word} → ${token}`);
  }
  // The typo pass runs only when nothing else matched, and only for 5+ characters.
  assert.equal(weightOf(index.expandSmart('pythoni'), 'python'), undefined);
  assert.deepEqual(index.expandSmart('pyhn'), []);
  assert.deepEqual(index.expand('p'), []);
});

test('a one-character word matches only its own token', () => {
  const index = indexOf(conv({ body: 'x xray' }), conv({ body: 'xylophone' }));
  assert.deepEqual(index.expandSmart('x'), [{ token: 'x', weight: 1 }]);
});

test('prefix expansion stops at 60 entries', () => {
  const body = Array.from({ length: 80 }, (_, i) => `ab${String(i).padStart(2, '0')}`).join(' ');
  const index = indexOf(conv({ body: 'ab ' + body }));
  const list = index.expand('ab');
  assert.equal(list.length, 60);
  assert.deepEqual(list[0], { token: 'ab', weight: 1 });
  assert.deepEqual(list[1], { token: 'ab00', weight: 0.7 });
});

test('BM25 worked example: df 2 of 10, title hit in a document of average length', () => {
  const docs = [conv({ title: 'zebra', body: 'aa bb' }), conv({ title: 'cc', body: 'zebra bb' })];
  for (let i = 0; i < 8; i++) docs.push(conv({ title: 'cc', body: 'aa bb' }));
  const index = indexOf(...docs);
  const [top] = index.search('zebra');
  assert.equal(top.id, docs[0].id);
  // 0.15 is the recency boost of a chat updated now.
  assert.ok(Math.abs(top.score - 0.15 - 2.3282) < 1e-4, String(top.score));
});

test('coverage: two of three words score 0.8 of the summed word scores', () => {
  const two = conv({ body: 'alpha beta' });
  const three = conv({ body: 'alpha beta gamma' });
  const filler = conv({ body: 'delta' });
  const index = indexOf(two, three, filler);
  const byId = (q) => Object.fromEntries(index.search(q).map((r) => [r.id, r.score - 0.15]));
  const single = (q, id) => byId(q)[id];
  const full = byId('alpha beta gamma');
  assert.ok(Math.abs(full[two.id] - 0.8 * (single('alpha', two.id) + single('beta', two.id))) < 1e-9);
  const sum3 = single('alpha', three.id) + single('beta', three.id) + single('gamma', three.id);
  assert.ok(Math.abs(full[three.id] - sum3) < 1e-9);
});

test('queries without words list every chat that passes the filters', () => {
  const old = conv({ title: 'old', updatedAt: NOW - 60 * DAY });
  const fresh = conv({ title: 'fresh' });
  const pinnedOld = conv({ title: 'pinned', pinned: true, updatedAt: NOW - 300 * DAY });
  const gpt = conv({ title: 'other', platform: 'chatgpt' });
  const index = indexOf(old, fresh, pinnedOld, gpt);
  const results = index.search('in:claude');
  assert.deepEqual(ids(results), [pinnedOld.id, fresh.id, old.id]);
  assert.ok(Math.abs(results[1].score - 1) < 1e-9);
  assert.ok(Math.abs(results[2].score - 1 / 3) < 1e-9);
  assert.deepEqual(ids(index.search('')), [pinnedOld.id, fresh.id, gpt.id, old.id]);
  assert.deepEqual(ids(index.search('is:pinned')), [pinnedOld.id]);
});

test('filters', () => {
  const a = conv({ title: 'trip', tags: ['Travel', 'Work'], folderId: 'f1' });
  const b = conv({ title: 'trip', tags: ['travel'], platform: 'gemini' });
  const index = indexOf(a, b);
  const cases = [
    ['trip tag:travel', [a.id, b.id]],
    ['trip tag:travel tag:work', [a.id]],
    ['trip in:gemini', [b.id]],
    ['trip in:gemini in:claude', [a.id, b.id]],
    ['trip folder:f1', [a.id]],
    ['trip folder:f2', []],
  ];
  for (const [q, want] of cases) assert.deepEqual(ids(index.search(q)).sort(), want.sort(), q);
});

test('a query of stop words searches for those words', () => {
  const howTo = conv({ body: 'how do i start' });
  const index = indexOf(howTo, conv({ body: 'unrelated' }));
  assert.deepEqual(ids(index.search('how do i')), [howTo.id]);
});

test('substring fallback when no token matches', () => {
  const inTitle = conv({ title: 'Data pipeline notes' });
  const inText = conv({ body: 'our pipelines run nightly' });
  const index = indexOf(inText, inTitle, conv({ body: 'nothing' }));
  const results = index.search('ipelin in:claude');
  assert.deepEqual(ids(results), [inTitle.id, inText.id]);
  assert.ok(Math.abs(results[0].score - 2.15) < 1e-9);
  assert.ok(Math.abs(results[1].score - 1.15) < 1e-9);
  assert.deepEqual(index.search('q'), []);
});

test('phrases must occur in the title or the messages', () => {
  const together = conv({ body: 'a road trip to the coast' });
  const apart = conv({ body: 'the road was long, the trip short' });
  const titled = conv({ title: 'Road trip', body: 'planning' });
  const index = indexOf(together, apart, titled);
  assert.deepEqual(ids(index.search('"road trip"')).sort(), [together.id, titled.id].sort());
  assert.deepEqual(ids(index.search('"road trips"')), []);
});

test('ties go to the newer chat', () => {
  const older = conv({ body: 'same words', updatedAt: NOW - 5 * DAY });
  const newer = conv({ body: 'same words', updatedAt: NOW - 5 * DAY + 1 });
  const index = indexOf(older, newer);
  // The recency boosts differ by less than a rounding step here.
  const [first, second] = index.search('same');
  assert.equal(first.id, newer.id);
  assert.equal(second.id, older.id);
});

test('snippets', () => {
  const words = (n, w = 'lorem') => Array.from({ length: n }, () => w).join(' ');
  const longText = 'x'.repeat(240) + ' ' + words(10, 'ab') + ' target ' + words(60);
  const hitAt = longText.indexOf('target');
  const c = conv({
    messages: [
      { role: 'user', text: 'Nothing\n\nhere' },
      { role: 'assistant', text: 'The early   word TARGET sits at twenty.' },
      { role: 'user', text: longText },
    ],
  });

  const early = makeSnippet(c, 'target');
  assert.equal(early.index, 1);
  assert.equal(early.text, 'The early word TARGET sits at twenty.');
  assert.deepEqual(early.ranges, [[15, 21]]);

  const late = makeSnippet({ ...c, messages: [c.messages[2]] }, '"target"');
  const start = longText.indexOf(' ', hitAt - 56) + 1;
  assert.equal(late.text, '…' + longText.slice(start, start + 170) + '…');
  const at = late.text.indexOf('target');
  // The phrase and the term both mark the word.
  assert.deepEqual(late.ranges, [[at, at + 6], [at, at + 6]]);

  // Only matches that start a word are marked, each with the rest of its word.
  const repeated = makeSnippet(conv({ body: 'aaaa aa' }), 'aa');
  assert.deepEqual(repeated.ranges, [[0, 4], [5, 7]]);
  // Markdown is left out of the snippet.
  assert.equal(makeSnippet(conv({ body: 'Stay in **Baixa** or `Chiado`' }), 'baixa').text, 'Stay in Baixa or Chiado');

  const plain = makeSnippet(c, 'is:pinned');
  assert.deepEqual(plain, { index: 1, text: 'The early word TARGET sits at twenty.', ranges: [] });
  assert.deepEqual(makeSnippet(c, 'absent'), plain);
  assert.deepEqual(makeSnippet(conv(), 'x'), { index: -1, text: '', ranges: [] });

  // Positions stay right around characters whose folding changes length.
  const lig = makeSnippet(conv({ body: 'ﬁle Café' }), 'cafe');
  assert.deepEqual(lig.ranges, [[4, 8]]);
});

test('what a user means: swapped letters, long typos, short synonyms, folder case', () => {
  const python = conv({ title: 'python decorators' });
  const search = conv({ title: 'search engine tuning' });
  const lasagne = conv({ title: 'lasagne for six' });
  const warehouse = conv({ title: 'warehouse shelving' });
  const feet = conv({ title: 'flat feet insoles' });
  const budget = conv({ title: 'monthly budget' });
  const folder = conv({ title: 'trip', folderId: 'Work-Folder' });
  const index = indexOf(python, search, lasagne, warehouse, feet, budget, folder);
  const cases = [
    { q: 'pyhton', want: [python.id] },
    { q: 'serach', want: [search.id] },
    { q: 'lasange', want: [lasagne.id] },
    { q: 'wearhouse', want: [warehouse.id] },
    // "budgets" reaches "fee" through the synonym table, but a synonym that
    // short is not widened to "feet".
    { q: 'budgets', want: [budget.id] },
    { q: 'trip folder:work-folder', want: [folder.id] },
    { q: 'trip folder:WORK-FOLDER', want: [folder.id] },
  ];
  for (const { q, want } of cases) assert.deepEqual(ids(index.search(q)), want, q);
});

test('snippets mark what the query is about, at word starts', () => {
  const marked = (snippet) => snippet.ranges.map(([s, e]) => snippet.text.slice(s, e));
  const cases = [
    {
      name: 'the window goes to the word that is not a stop word',
      messages: ['how do I get the page to load', 'the deploy pipeline fails at the test stage'],
      q: 'how to fix the pipeline',
      index: 1,
      want: ['pipeline'],
    },
    {
      name: 'a one-letter word is not marked',
      messages: ['a plan for a budget that a family can keep'],
      q: 'a budget',
      index: 0,
      want: ['budget'],
    },
    {
      name: "the t of don't is not marked in other words",
      messages: ["don't start the test until it's set"],
      q: "don't",
      index: 0,
      want: ["don't", 'don'],
    },
    {
      name: 'stop words are marked when the query has nothing else',
      messages: ['how the other half lives'],
      q: 'how the',
      index: 0,
      want: ['how', 'the'],
    },
    {
      name: 'a match inside a word does not count',
      messages: ['unpipelined work', 'pipeline work'],
      q: 'pipeline',
      index: 1,
      want: ['pipeline'],
    },
    {
      name: 'a query of no words marks its characters wherever they are, in the message that holds them',
      messages: ['no food here', 'Ideas for a taco night \u{1F32E}\u{1F389}, more \u{1F32E}\u{1F32E}'],
      q: '\u{1F32E}',
      index: 1,
      want: ['\u{1F32E}', '\u{1F32E}', '\u{1F32E}'],
    },
  ];
  for (const { name, messages, q, index, want } of cases) {
    const c = conv({ messages: messages.map((text) => ({ role: 'user', text })) });
    const snippet = makeSnippet(c, q);
    assert.equal(snippet.index, index, name);
    assert.deepEqual(marked(snippet), want, name);
  }
});

test('the substring fallback and phrases match runs of words', () => {
  const docs = [
    conv({ title: 'deploy pipeline', body: 'nothing else' }),
    conv({ body: 'the machine learning course' }),
    conv({ body: 'machine-learning notes and e-mail drafts' }),
    conv({ body: 'unrelated', note: 'pipeline in the note only' }),
    conv({ body: 'Ünïcode pipelines' }),
    conv({ messages: [{ role: 'user', text: 'ends with machine' }, { role: 'assistant', text: 'learning starts here' }] }),
    conv({ body: 'Don\'t stop; the road, trip and time.' }),
    conv({ messages: [{ role: 'user', text: 'first' }, { role: 'assistant', text: 'All good \u2713' }] }),
  ];
  const index = indexOf(...docs);
  const cases = [
    ['ipelin', [0, 4], 'inside a word, title or text'],
    ['hine l', [1, 2], 'a word\'s end and the next word\'s start'],
    ['"machine learning"', [1, 2], 'punctuation between the words does not count'],
    ['"e-mail drafts"', [2], 'a hyphen inside the phrase'],
    ['"email drafts"', [], 'the words must be the same words'],
    ['nicode', [4], 'folded letters'],
    ['"machine learnings"', [], 'no stems in a phrase'],
    ['"learning machine"', [], 'the order counts'],
    ['"road trip"', [6], 'across a comma'],
    ['"don\'t stop"', [6], 'an apostrophe inside the phrase'],
    ['"the time"', [], 'words apart are not a phrase'],
    ['"pipeline in the note"', [], 'notes are not message text'],
    ['"starts here" "ends with"', [5], 'two phrases in two messages'],
    ['\u2713', [7], 'characters that are no word, in a later message'],
  ];
  for (const [q, want, why] of cases) {
    assert.deepEqual(ids(index.search(q)).sort(), want.map((i) => docs[i].id).sort(), `${q}: ${why}`);
  }
  // The end of one message and the start of the next are not one phrase.
  assert.deepEqual(ids(index.search('"machine learning"')).includes(docs[5].id), false);
});

test('a phrase or substring check stops once the shown results passed', () => {
  const docs = Array.from({ length: 50 }, (_, i) => conv({
    body: i % 2 ? 'the time is now' : 'the clock and the time', updatedAt: NOW - i * DAY,
  }));
  const index = indexOf(...docs);
  const all = index.searchTop('"the time"', Infinity);
  assert.equal(all.total, 50);
  assert.equal(all.exact, true);
  const top = index.searchTop('"time is"', 5);
  assert.deepEqual(ids(top.results), [1, 3, 5, 7, 9].map((i) => docs[i].id));
  assert.equal(top.exact, false);
  assert.ok(top.total >= 25, 'the unchecked ones count as well');
  // An unclosed quote and a letter match no word, so the fallback looks for
  // the letter inside words: the newest few, the rest left unchecked.
  const quoted = index.searchTop('"t', 3);
  assert.deepEqual(ids(quoted.results), [0, 1, 2].map((i) => docs[i].id));
  assert.equal(quoted.exact, false);
  // Nothing is kept on the entries for the next query.
  assert.ok([...index.docs.values()].every((e) => !('textN' in e)));
});

test('searchTop keeps the best results in order and counts the rest', () => {
  // The last twelve tie exactly (same words, same time): their order is the
  // order they were indexed in, also where the cut falls among them.
  const docs = Array.from({ length: 42 }, (_, i) => conv({
    title: 'budget',
    body: i < 30 ? 'budget '.repeat(1 + (i % 7)) : 'budget twice budget',
    updatedAt: i < 30 ? NOW - i * DAY : NOW - 40 * DAY,
    pinned: i === 29,
  }));
  const index = indexOf(...docs);
  const all = index.search('budget');
  assert.deepEqual(ids(all).slice(-12), ids(docs.slice(30)));
  for (const limit of [0, 1, 5, 29, 30, 35, 41, 42, 100]) {
    const { results, total } = index.searchTop('budget', limit);
    assert.equal(total, 42);
    assert.deepEqual(ids(results), ids(all).slice(0, limit), `limit ${limit}`);
  }
  // A filter and a test of the caller's are counted before the cut.
  const pinnedOut = index.searchTop('budget', 3, (c) => c.pinned !== true);
  assert.deepEqual([pinnedOut.total, ids(pinnedOut.results)], [41, ids(all.filter((r) => !r.conv.pinned)).slice(0, 3)]);
  assert.equal(index.searchTop('budget is:pinned', 3).total, 1);
});

test('before: and after: take a day or a month; anything else is no filter', async () => {
  const { parseQuery, dayStart } = await import('../../ui/src/model/search_query.js');
  const march = new Date(2025, 2, 1).getTime();
  const cases = [
    { q: 'before:2025-03-01', before: march, after: null },
    { q: 'after:2025-03-01', before: null, after: new Date(2025, 2, 2).getTime() },
    { q: 'after:2025-03', before: null, after: march },
    { q: 'before:yesterday after:2025-13-01', before: null, after: null },
  ];
  for (const { q, before, after } of cases) {
    const { filters, terms } = parseQuery(q);
    assert.deepEqual([filters.before, filters.after, terms], [before, after, []], q);
  }
  assert.equal(dayStart('2025-02-30'), null);
});
