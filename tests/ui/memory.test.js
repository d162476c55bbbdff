import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMemory, memoryKey, factSimilarity, hasKeptOutWord, splitSentences, tidyFact, learnFacts, factScore, dropKnownFacts, buildPreamble, composeQuestion, looksSecret, LEARNING_RULES, PREAMBLE_HEADER, MAX_LEARNED_FACTS } from '../../ui/src/model/memory.js';
import { LibraryStore, MemoryLibraryStorage } from '../../ui/src/model/store.js';
import { seededRandom } from '../support/random.mjs';

const NOW = Date.UTC(2025, 3, 1);
const DAY = 86400000;

function chat(id, ...userTexts) {
  return {
    id, platform: id.split(':')[0], remoteId: id, title: id, updatedAt: NOW,
    messages: userTexts.flatMap((text) => [{ role: 'user', text }, { role: 'assistant', text: 'I work as a pirate captain.' }]),
  };
}

const learned = (...texts) => learnFacts([chat('claude:1', ...texts)], { now: NOW }).map((c) => [c.text, c.cat]);

// One sentence per learning rule, in rule order, with a slot that the
// property test below fills with secrets.
const RULE_SENTENCES = [
  ['My name is Sam and my handle is {x}', 'about'],
  ['I live in Leeds near {x}', 'about'],
  ["I'm from Paris and follow {x}", 'about'],
  ["I'm 34 years old and go by {x}", 'about'],
  ['I work at Acme with {x}', 'work'],
  ["I'm a nurse at the clinic on {x}", 'work'],
  ['My job is running the desk at {x}', 'work'],
  ['I run a small bakery called {x}', 'work'],
  ["I'm building a tracker named {x}", 'projects'],
  ["I'm working on a site with {x}", 'projects'],
  ['My side project is a blog about {x}', 'projects'],
  ['I prefer tea from {x}', 'preferences'],
  ["I don't like emails from {x}", 'preferences'],
  ["I'm into climbing with {x}", 'preferences'],
  ['Always use metric units for {x}', 'preferences'],
  ['I use Figma with {x}', 'tools'],
  ['I have a cat named {x}', 'about'],
  ['My sister lives near {x}', 'people'],
];

test('each learning rule gives its category', () => {
  assert.equal(LEARNING_RULES.length, RULE_SENTENCES.length);
  for (const [template, cat] of RULE_SENTENCES) {
    const sentence = template.replace('{x}', 'Brighton');
    assert.deepEqual(learned(sentence), [[sentence + '.', cat]], sentence);
  }
});

test('what is learned and what is not', () => {
  const long = 'I like ' + Array.from({ length: 28 }, (_, i) => `w${i}`).join(' ');
  const cases = [
    ['My name is Sam.', 'My name is Sam.'],
    ['I like this one better.', null],
    ["If I were a pilot I'd fly daily.", null],
    ['I work as a pilot if that helps.', null],
    ['im from Paris', "I'm from Paris."],
    ['i work at Acme, can you help me write a cover letter', 'I work at Acme.'],
    ["i use Figma, what's the best plugin for it?", 'I use Figma.'],
    ['Hi, I live in Leeds near the park!', 'I live in Leeds near the park!'],
    ['ok so I live in York', null],
    ['I love hiking — could you plan a route', 'I love hiking.'],
    ["I'm vegan.", null],
    ['I like cheese, is there a vegan one', 'I like cheese.'],
    ['I like cheese, is that odd', 'I like cheese, is that odd.'],
    ["I don't eat meat at all.", "I don't eat meat at all."],
    ["I'd rather use tabs.", "I'd rather use tabs."],
    ['I like cheese? Or not', null],
    ["I'm happy with my new desk.", null],
    ['I have a question about taxes', null],
    ['I love it so much.', null],
    ['I like the the the.', null],
    [long, long + '.'],
    [long + ' w28', null],
    ['I like ' + 'x'.repeat(210) + ' ok', null],
    ['I am a student, I really want to pretend this works', null],
    ['The weather is nice today.', null],
  ];
  for (const [sentence, want] of cases) {
    assert.deepEqual(learned(sentence).map(([text]) => text), want ? [want] : [], sentence);
  }
});

test('sensitive topics only when allowed', () => {
  const conv = chat('claude:1', 'I have a mortgage on my house.');
  assert.deepEqual(learnFacts([conv]), []);
  assert.deepEqual(learnFacts([conv], { includeSensitive: true }).map((c) => c.text), ['I have a mortgage on my house.']);
});

test('kept-out words match whole words after filler words', () => {
  const cases = [
    ['I work at Acme Corp.', ['acme'], true],
    ['I work at Acmeville.', ['acme'], false],
    ['I work at Acme Corp.', ['the acme corp'], true],
    ['I work at Acme Corp.', ['corp acme'], false],
    ['I work at Acme.', ['the', 'a'], false],
    ['I work at Acme.', [], false],
    ['My dog’s name is Rex.', ["dog's"], true],
  ];
  for (const [text, words, want] of cases) assert.equal(hasKeptOutWord(text, words), want, `${text} / ${words}`);
  assert.deepEqual(learnFacts([chat('claude:1', 'I work at Acme Corp.')], { keptOut: ['acme'] }), []);
});

test('memoryKey and factSimilarity', () => {
  assert.equal(memoryKey("I'm a sales manager in Sydney"), 'sales manager sydney');
  assert.equal(memoryKey('I’M — a  “café” owner!'), 'café owner');
  // Decimal digits of any script are part of words; other numerals are not.
  assert.equal(memoryKey('I have ½ cup, ² and ① for 42 or ٤٢'), 'have cup 42 ٤٢');
  assert.ok(Math.abs(factSimilarity('I work as a nurse in Leeds.', 'I work as a nurse.') - 0.9306) < 1e-4);
  assert.equal(factSimilarity('I live in Paris.', 'I live in Berlin.'), 0.5);
  assert.equal(factSimilarity('I am the', 'I live in Paris.'), 0);
});

test('splitSentences', () => {
  const cases = [
    ['One. Two! Three? four. "Five" (six)', ['One.', 'Two!', 'Three? four.', '"Five" (six)']],
    ['a\n\n  b  \r\nc', ['a', 'b', 'c']],
    ['```\nI work at Acme.\n```', []],
    ['I live in Rome.\n```js\nI work at Acme.\n\nstill code', ['I live in Rome.']],
    // A sentence that held inline code is dropped whole; the rest of the line stays.
    ['I use `npm` daily.', []],
    ['My name is `Sam` Smith. I work at Acme.', ['I work at Acme.']],
    ['> I work at Acme.\n| I | x |\n# I am a chef', []],
    ['I like ' + 'x'.repeat(600), []],
    ['e.g. this stays one', ['e.g. this stays one']],
    ['One.\u00a0 Two.  three! (Four)', ['One.', 'Two.  three!', '(Four)']],
  ];
  for (const [text, want] of cases) assert.deepEqual(splitSentences(text), want, text);
});

test('tidyFact', () => {
  const cases = [
    ['i  work\tat Acme', 'I work at Acme.'],
    ["i'm from Paris", "I'm from Paris."],
    ['IM from Paris', "I'm from Paris."],
    ['imagine that', 'Imagine that.'],
    ['I love tea —', 'I love tea.'],
    ['I love tea!', 'I love tea!'],
    ['I use Vim; how do I quit', 'I use Vim.'],
    ['my dog is Rex, and could you', 'My dog is Rex.'],
  ];
  for (const [input, want] of cases) assert.equal(tidyFact(input), want, input);
});

test('similar statements merge into the longer wording with both chats as sources', () => {
  const older = { ...chat('claude:a', 'I work as a nurse.'), updatedAt: NOW - 10 * DAY };
  const newer = chat('chatgpt:b', 'I work as a nurse in Leeds.');
  const other = chat('gemini:c', 'I live in Leeds near the river.');
  const [first, second] = learnFacts([older, newer, other], { now: NOW });
  assert.equal(first.text, 'I work as a nurse in Leeds.');
  assert.equal(first.count, 2);
  assert.deepEqual(first.convIds.sort(), ['chatgpt:b', 'claude:a']);
  assert.deepEqual(first.platforms.sort(), ['chatgpt', 'claude']);
  assert.equal(first.lastAt, NOW);
  assert.equal(first.key, 'work as nurse leeds');
  assert.equal(second.text, 'I live in Leeds near the river.');
});

test('scores and their order', () => {
  const cases = [
    [{ count: 1, lastAt: NOW }, 5],
    [{ count: 1, lastAt: NOW - 30 * DAY }, 3.5],
    [{ count: 2, lastAt: NOW - 365 * DAY }, 4.2278],
    [{ count: 1, lastAt: NOW + DAY }, 5],
  ];
  for (const [candidate, want] of cases) assert.ok(Math.abs(factScore(candidate, NOW) - want) < 1e-4, JSON.stringify(candidate));

  const convs = [
    { ...chat('claude:old', 'I like green tea a lot.'), updatedAt: NOW - 60 * DAY },
    chat('claude:new', 'I like black coffee a lot.', 'I like apple pie a lot.'),
  ];
  // Equal scores go by key; the older fact comes last.
  assert.deepEqual(learnFacts(convs, { now: NOW }).map((c) => c.text),
    ['I like apple pie a lot.', 'I like black coffee a lot.', 'I like green tea a lot.']);
  assert.deepEqual(learnFacts(convs, { now: NOW, dismissed: ['like apple pie lot'] }).map((c) => c.text),
    ['I like black coffee a lot.', 'I like green tea a lot.']);
});

test('dropKnownFacts ignores categories', () => {
  const candidates = learnFacts([chat('claude:1', 'I work as a nurse in Leeds.', 'I like tea.', 'I use Vim daily.')]);
  const left = dropKnownFacts(candidates, [{ text: 'I work as a nurse', cat: 'about' }]);
  assert.deepEqual(left.map((c) => c.text).sort(), ['I like tea.', 'I use Vim daily.']);
});

test('preamble: category order, header, the 1500-character cap', () => {
  const work = { text: 'I work at Acme.', cat: 'work' };
  const name = { text: 'My name is  Sam.', cat: 'about' };
  assert.equal(buildPreamble([work, name]), `${PREAMBLE_HEADER}\n- My name is Sam.\n- I work at Acme.`);
  assert.equal(PREAMBLE_HEADER, 'Some context about me, which I keep in Murmuro. Use it only where it helps, and don’t mention it otherwise:');
  assert.equal(buildPreamble([]), '');
  assert.equal(buildPreamble([{ text: 'My mail is sam@example.com', cat: 'about' }, { text: '  ', cat: 'about' }]), '');
  assert.equal(buildPreamble([work], ['acme']), '');

  const huge = { text: 'lorem ipsum '.repeat(125), cat: 'about' };
  assert.equal(buildPreamble([huge]), PREAMBLE_HEADER + '\n');
  assert.equal(buildPreamble([huge, work]), `${PREAMBLE_HEADER}\n- I work at Acme.`);

  // Lines fill up to exactly 1500 characters and no further.
  const room = 1500 - PREAMBLE_HEADER.length - 1;
  const fits = { text: 'ab '.repeat(600).slice(0, room - 3) + 'c', cat: 'about' };
  assert.equal(buildPreamble([fits]).length, 1500);
  assert.equal(buildPreamble([{ text: fits.text + 'c', cat: 'about' }]), PREAMBLE_HEADER + '\n');
});

test('composeQuestion', () => {
  assert.equal(composeQuestion('  Why?  ', 'PRE'), 'PRE\n\nMy question: Why?');
  assert.equal(composeQuestion('  ', 'PRE'), 'PRE\n\n');
  assert.equal(composeQuestion(' Why? ', ''), 'Why?');
});

// ---------------------------------------------------------------- the engine over the store

function setup(convs = [], settings = {}) {
  let clock = NOW;
  const store = new LibraryStore({
    storage: new MemoryLibraryStorage(), now: () => clock, setTimer: () => 1, clearTimer: () => {},
  });
  for (const c of convs) store.put('conv', c.id, c);
  store.setSettings({ memorySeen: true, ...settings });
  const mem = createMemory(store, { now: () => ++clock });
  const dismissed = () => [...store.other.keys()].filter((k) => k.startsWith('memoryx:')).map((k) => k.slice(8));
  return { store, mem, dismissed };
}

test('refresh learns once, leaves stored facts alone and respects memoryOn', () => {
  const { store, mem } = setup([chat('claude:1', 'I work as a nurse.', 'My name is Sam.')]);
  assert.equal(mem.refresh(), 2);
  const items = mem.items();
  assert.deepEqual(items.map((i) => [i.text, i.cat, i.source]), [['My name is Sam.', 'about', 'auto'], ['I work as a nurse.', 'work', 'auto']]);
  assert.deepEqual(items[1].convIds, ['claude:1']);
  assert.equal(items[1].key, 'work as nurse');
  assert.equal(items[1].createdAt, items[1].updatedAt);

  // A longer wording elsewhere is not learned and does not reword the fact.
  store.put('conv', 'claude:2', chat('claude:2', 'I work as a nurse in Leeds.'));
  assert.equal(mem.refresh(), 0);
  assert.deepEqual(mem.items().map((i) => i.text), ['My name is Sam.', 'I work as a nurse.']);

  store.put('conv', 'claude:3', chat('claude:3', 'I like green tea.'));
  store.setSettings({ memoryOn: false });
  assert.equal(mem.refresh(), 0);
});

test('refresh skips excluded and deleted chats', () => {
  const { store, mem } = setup([{ ...chat('claude:1', 'I work as a nurse.'), excludeFromMemory: true }]);
  store.put('conv', 'claude:2', { id: 'claude:2', platform: 'claude', remoteId: '2', title: '', messages: [], ignored: true });
  assert.equal(mem.refresh(), 0);
});

test('learned facts have room for 60; manual ones do not count', () => {
  const texts = Array.from({ length: 70 }, (_, i) => `I like q${i}a and q${i}b dishes.`);
  const { mem } = setup([chat('claude:1', ...texts)]);
  mem.add('My name is Sam.');
  assert.equal(mem.refresh(), MAX_LEARNED_FACTS);
  assert.equal(mem.refresh(), 0);
  const auto = mem.items().filter((i) => i.source === 'auto');
  assert.equal(auto.length, 60);
  mem.remove(auto[0]);
  assert.equal(mem.refresh(), 1);
  assert.ok(!mem.items().some((i) => i.key === auto[0].key), 'a dismissed fact comes back');
});

test('remove, edit and clear dismiss learned keys for good', () => {
  const { mem, store, dismissed } = setup([chat('claude:1', 'I work as a nurse.', 'My name is Sam.', 'I like green tea.')]);
  mem.refresh();
  const [name, nurse, tea] = mem.items();
  assert.deepEqual([name.text, nurse.text, tea.text], ['My name is Sam.', 'I work as a nurse.', 'I like green tea.']);
  mem.add('I have two cats.', 'people');
  const manual = mem.items().find((i) => i.source === 'manual');

  mem.remove(name);
  mem.edit(tea, 'I like green tea.  ');
  mem.edit(nurse, 'I work as a midwife.', 'about');
  assert.deepEqual(dismissed().sort(), ['name sam', 'work as nurse']);
  const edited = mem.items().find((i) => i.id === nurse.id);
  assert.deepEqual([edited.text, edited.cat, edited.source, edited.key, edited.convIds],
    ['I work as a midwife.', 'about', 'manual', 'work as midwife', ['claude:1']]);

  mem.edit(manual, '   ');
  assert.ok(!mem.items().some((i) => i.id === manual.id));
  assert.equal(dismissed().length, 2, 'manual facts leave no dismissal');
  assert.equal(mem.refresh(), 0);

  store.put('conv', 'claude:2', chat('claude:2', 'I like black coffee.'));
  assert.equal(mem.refresh(), 1);
  mem.clear(true);
  assert.deepEqual(mem.items(), []);
  assert.deepEqual(dismissed().sort(), ['like black coffee', 'name sam', 'work as nurse']);
  assert.equal(store.settings.memoryOn, false);
  store.setSettings({ memoryOn: true });
  // Only the fact that had become manual (re-saved unchanged) can come back.
  assert.equal(mem.refresh(), 1);
  assert.deepEqual(mem.items().map((i) => i.text), ['I like green tea.']);
});

test('add keeps text as typed and ignores blanks', () => {
  const { mem } = setup();
  mem.add('   ');
  mem.add('  my password is hunter2  ', 'work');
  assert.deepEqual(mem.items().map((i) => [i.text, i.cat, i.source, i.key]),
    [['my password is hunter2', 'work', 'manual', 'password hunter2']]);
  // Stored and shown, but never sent.
  assert.equal(mem.preambleFor('claude').text, '');
});

test('pruneForChat with and without other sources', () => {
  const a = chat('claude:a', 'I work as a nurse.');
  const b = chat('claude:b', 'I work as a nurse.', 'I like green tea.');
  const { store, mem, dismissed } = setup([a, b]);
  mem.refresh();
  store.updateConv('claude:a', { excludeFromMemory: true });
  mem.pruneForChat('claude:a');
  assert.deepEqual(mem.items().map((i) => [i.text, i.convIds]), [['I work as a nurse.', ['claude:b']], ['I like green tea.', ['claude:b']]]);

  store.updateConv('claude:b', { excludeFromMemory: true });
  mem.pruneForChat('claude:b');
  assert.deepEqual(mem.items(), []);
  assert.deepEqual(dismissed(), []);
  // Letting memory use the chat again brings the facts back.
  store.updateConv('claude:b', { excludeFromMemory: false });
  assert.equal(mem.refresh(), 2);
});

test('pruneForChat keeps a source whose chat was deleted', () => {
  const { store, mem } = setup([chat('claude:a', 'I work as a nurse.'), chat('claude:b', 'I work as a nurse.')]);
  mem.refresh();
  store.put('conv', 'claude:b', { id: 'claude:b', platform: 'claude', remoteId: 'b', title: '', messages: [], ignored: true });
  store.updateConv('claude:a', { excludeFromMemory: true });
  mem.pruneForChat('claude:a');
  assert.deepEqual(mem.items().map((i) => i.convIds), [['claude:b']]);
});

test('setExcludeWords deletes matching facts without dismissing them', () => {
  const { store, mem, dismissed } = setup([chat('claude:1', 'I work at Acme.', 'My name is Sam.')]);
  mem.refresh();
  mem.add('Acme pays on Fridays.', 'work');
  mem.setExcludeWords(['Acme']);
  assert.deepEqual(store.settings.memoryExclude, ['Acme']);
  assert.deepEqual(mem.items().map((i) => i.text), ['My name is Sam.']);
  assert.deepEqual(dismissed(), []);
  mem.add('Acme is great.');
  assert.ok(!mem.preambleFor('claude').text.includes('Acme'));
  assert.equal(mem.refresh(), 0);
});

test('consent: nothing is allowed before the Memory view was seen', () => {
  const { store, mem } = setup([], { memorySeen: false });
  mem.add('My name is Sam.');
  const cases = [
    [{ memorySeen: false }, false],
    [{ memorySeen: true }, true],
    [{ memorySeen: true, memoryOn: false }, false],
    [{ memorySeen: true, memoryOn: true, memoryOffAis: ['grok'] }, true],
  ];
  for (const [patch, want] of cases) {
    store.setSettings(patch);
    assert.equal(mem.allowedFor('claude'), want, JSON.stringify(patch));
    assert.equal(mem.preambleFor('claude').text, want ? `${PREAMBLE_HEADER}\n- My name is Sam.` : '');
  }
  assert.equal(mem.allowedFor('grok'), false);
  mem.clear();
  assert.equal(mem.allowedFor('claude'), false);
  assert.equal(store.settings.memoryOn, true);
});

// ---------------------------------------------------------------- secrets never learned, never sent

test('credentials, codes, dates of birth and addresses are never learned; ordinary facts still are', () => {
  const never = [
    'I use pw Tr0ub4dor&3 for my laptop.',
    'I use Passw0rd123 for the router.',
    'I use MyS3cretP@ss! to log in.',
    'I use the passphrase correct horse battery staple.',
    'I use 2FA code 123456 today.',
    'I use 4821 as my door code.',
    'I use the AWS key wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY at work.',
    'I was born on 3 May 1990 in Leeds.',
    'My birthday is 12/05/1988.',
    'I live at 221B Baker Street.',
    'I live at Hauptstraße 12 in Berlin.',
    'I live in Leeds, LS1 4AP.',
    'I live in Toronto near M5V 2T6.',
    'I live in Sydney NSW 2000.',
  ];
  for (const sentence of never) assert.deepEqual(learned(sentence), [], sentence);

  const still = [
    ["I'm a nurse in Leeds", 'work'],
    ['I prefer short answers', 'preferences'],
    ['I use Linux at home', 'tools'],
    ["I'm a 34-year-old designer", 'about'],
    ['I use Node.js and TypeScript at work', 'tools'],
    ["I'm training for the 2025 marathon", 'projects'],
    ['I live near Baker Street', 'about'],
    ['I code in Python 3 every day', 'tools'],
    ["I'm a co-founder of a start-up", 'work'],
    ['I use Windows 11 and VS Code', 'tools'],
    ["I love rock'n'roll and café culture", 'preferences'],
    ['I run a café with 12 tables', 'work'],
  ];
  for (const [sentence, cat] of still) assert.deepEqual(learned(sentence), [[sentence + '.', cat]], sentence);
});


test('sentences carrying secrets never become facts and never reach a preamble', () => {
  const random = seededRandom(7);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const chars = (n, alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789') =>
    Array.from({ length: n }, () => pick(alphabet)).join('');
  const digits = (n) => chars(n, '0123456789');
  const upper = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  const lower = 'abcdefghijklmnopqrstuvwxyz';
  const month = () => pick(['Jan', 'March', 'may', 'Sept', 'December']);
  const kinds = {
    email: () => `${pick(['sam', 'j.doe', 'a_b+c'])}@${pick(['example', 'mail-host'])}.${pick(['com', 'co.uk', 'io'])}`,
    // Letters with a digit inside a word, or with a symbol, eight characters or more.
    password: () => chars(1, upper) + chars(4 + Math.floor(random() * 4), lower) + chars(1, '0123456789!@#$%&*=')
      + chars(2 + Math.floor(random() * 3)),
    codeWord: () => pick(['pw', 'PW', '2FA code', 'MFA', 'codes', 'totp']) + pick([' ', ' is ', ': ']) + digits(3 + Math.floor(random() * 4)),
    codeAfter: () => `${digits(3 + Math.floor(random() * 3))} as my ${pick(['door code', 'pw', '2fa'])}`,
    number: () => pick(['3', '4', '5', '6', '7', '8', '9']) + digits(3 + Math.floor(random() * 3)),
    base64: () => chars(10) + pick(['+', '/']) + chars(12) + pick(['+', '/']) + chars(10 + Math.floor(random() * 20)),
    birth: () => pick(['born on ', 'born ', 'birthday is ', 'DOB ', 'date of birth ']) + pick([
      `${1 + Math.floor(random() * 28)} ${month()} 19${digits(2)}`, `${month()} ${1 + Math.floor(random() * 28)}`,
      `${digits(2)}/${digits(2)}/${digits(4)}`, `in 19${digits(2)}`]),
    address: () => pick([
      `${1 + Math.floor(random() * 400)}${pick(['', 'B'])} ${pick(['Baker', 'Old Mill', 'King'])} ${pick(['Street', 'road', 'Ave', 'Close', 'Way'])}`,
      `${pick(['Haupt', 'Linden'])}${pick(['straße', 'weg'])} ${1 + Math.floor(random() * 90)}`,
      `${pick(['flat', 'Apartment', 'unit'])} ${1 + Math.floor(random() * 90)}`, `PO Box ${digits(3)}`]),
    postcode: () => pick([
      `${pick(['LS', 'M', 'SW', 'EH'])}${1 + Math.floor(random() * 20)} ${digits(1)}${chars(2, upper)}`,
      `${chars(1, upper)}${digits(1)}${chars(1, upper)} ${digits(1)}${chars(1, upper)}${digits(1)}`,
      `${pick(['NSW', 'VIC', 'QLD'])} ${pick(['2', '3', '4'])}${digits(3)}`, `postcode ${chars(3)}`]),
    digits: () => pick([digits(8), `+${digits(2)} ${digits(4)} ${digits(4)}`, `${digits(4)}-${digits(4)}`]),
    apiKey: () => pick(['sk-', 'sk_live_', 'pk_live_', 'rk_test_', 'ghp_', 'gho_', 'xoxb-', 'xoxp-', 'xoxa-', 'xoxr-', 'AKIA', 'AIza', 'ya29.'])
      + chars(12 + Math.floor(random() * 20)),
    opaque: () => chars(32 + Math.floor(random() * 16), 'abcdefABCDEF0123456789_'),
    credential: () => pick(['password', 'Passcode', 'PIN', 'otp', 'the login', 'username', 'api key', 'seed phrase',
      'private key', 'cvv', 'IBAN', 'credit card', 'account number', 'SSN']) + ' ' + chars(4),
  };
  const greetings = ['', 'Hi, ', 'btw ', 'Also ', 'OK '];
  const { store, mem } = setup();
  let sentences = 0;
  for (let i = 0; i < 400; i++) {
    const [template] = RULE_SENTENCES[i % RULE_SENTENCES.length];
    // Every kind in turn, so each meets every rule's sentence.
    const kind = Object.keys(kinds)[Math.floor(i / RULE_SENTENCES.length) % Object.keys(kinds).length];
    const secret = kinds[kind]();
    const sentence = pick(greetings) + template.replace('{x}', secret) + pick(['', '.', ' today.']);
    const conv = chat(`claude:p${i}`, sentence);
    assert.deepEqual(learnFacts([conv], { includeSensitive: true }), [], `${kind}: ${sentence}`);
    assert.ok(looksSecret(sentence), sentence);
    store.put('conv', conv.id, conv);
    mem.add(sentence);
    sentences++;
  }
  assert.equal(sentences, 400);
  store.setSettings({ memorySensitive: true });
  assert.equal(mem.refresh(), 0);
  assert.equal(mem.preambleFor('claude').text, '');
  mem.add('My name is Sam.');
  assert.equal(mem.preambleFor('claude').text, `${PREAMBLE_HEADER}\n- My name is Sam.`);
});
