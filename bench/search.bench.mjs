// Search benchmark: builds the index over a deterministic synthetic library
// and prints build time, heap used by the index and query latency (p50/p95)
// over 50 fixed queries, next to MiniSearch (prefix and fuzzy search on) on
// the same corpus when it can be imported. Also prints the memory engine's
// refresh time over the same library.
//
//   node bench/search.bench.mjs [--sizes=2000,10000,20000] [--engines=murmuro,minisearch] [--peer=PATH_TO_MINISEARCH_ENTRY]
//
// MiniSearch is found as the package "minisearch" (npm install --no-save
// minisearch) or at --peer. Each engine and size runs in its own child
// process so heap figures do not mix.

import { spawnSync } from 'node:child_process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';
import v8 from 'node:v8';
import vm from 'node:vm';
import { seededRandom } from '../tests/support/random.mjs';
import { judgedQueries, plantedConversations } from './search-judged.mjs';

const SELF = fileURLToPath(import.meta.url);
const MESSAGES_PER_CONV = 20;
const ROUNDS = 5;
const LIBRARY_ROWS = 400;
const DAY = 86400000;
const NOW = Date.UTC(2025, 5, 1);

// ---------------------------------------------------------------- corpus

const COMMON = (
  'the of and to a in is it you that he was for on are with as i his they be at one have this from or had by ' +
  'not but what some we can out other were all there when up use your how said an each she which do their ' +
  'time if will way about many then them would write like so these her long make thing see him two has look ' +
  'more day could go come did number sound no most people my over know water than call first who may down ' +
  'side been now find any new work part take get place made live where after back little only round man year ' +
  'came show every good me give our under name very through just form sentence great think say help low line ' +
  'differ turn cause much mean before move right boy old too same tell does set three want air well also play ' +
  'small end put home read hand port large spell add even land here must big high such follow act why ask men ' +
  'change went light kind off need house picture try us again animal point mother world near build self earth ' +
  'father head stand own page should country found answer school grow study still learn plant cover food sun ' +
  'four between state keep eye never last let thought city tree cross farm hard start might story saw far sea ' +
  'draw left late run don\'t while press close night real life few north open seem together next white children ' +
  'begin got walk example ease paper group always music those both mark often letter until mile river car feet ' +
  'care second book carry took science eat room friend began idea fish mountain stop once base hear horse cut ' +
  'sure watch color face wood main enough plain girl usual young ready above ever red list though feel talk ' +
  'bird soon body dog family direct pose leave song measure door product black short numeral class wind question ' +
  'happen complete ship area half rock order fire south problem piece told knew pass since top whole king space ' +
  'heard best hour better true during hundred five remember step early hold west ground interest reach fast verb ' +
  'function python javascript database server deploy error code budget hotel flight trip recipe workout invoice ' +
  'meeting spreadsheet chart design website customer contract marketing summary email plan travel price cost ' +
  'api endpoint query index cache token model prompt response request json array string object react component ' +
  'docker kubernetes pipeline schema migration test testing bug fix release version branch commit merge review'
).split(' ');

const SYLLABLES = 'ka lo mi ne ru sa ti vo pe da ri no ma lu se ko ta be fi go ha je ki la mo na pi qu re si to va we xi yo za'.split(' ');

function makeVocabulary(random, size) {
  const words = [...new Set(COMMON)];
  const seen = new Set(words);
  while (words.length < size) {
    const n = 2 + Math.floor(random() * 3);
    let w = '';
    for (let i = 0; i < n; i++) w += SYLLABLES[Math.floor(random() * SYLLABLES.length)];
    if (random() < 0.1) w += ['ing', 'ed', 's', 'er', 'tion'][Math.floor(random() * 5)];
    if (!seen.has(w)) { seen.add(w); words.push(w); }
  }
  return words;
}

// Zipf-distributed word picker over the vocabulary (rank 1 most common).
function zipfPicker(random, words, exponent = 1.05) {
  const cumulative = new Float64Array(words.length);
  let sum = 0;
  for (let i = 0; i < words.length; i++) cumulative[i] = (sum += 1 / Math.pow(i + 1, exponent));
  return () => {
    const x = random() * sum;
    let lo = 0, hi = words.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cumulative[mid] < x) lo = mid + 1; else hi = mid;
    }
    return words[lo];
  };
}

const FACTS = [
  'I work as a nurse in Leeds.', 'My name is Sam.', 'I live in Bristol with my partner.',
  "I'm building a budgeting app in React.", 'I prefer short answers with examples.',
  'I use Figma and VS Code every day.', 'My daughter plays the violin.', 'I run a small bakery.',
  "I'm learning Spanish for a trip to Madrid.", 'I usually write in TypeScript.',
];

function sentence(pick, random, min, max) {
  const n = min + Math.floor(random() * (max - min + 1));
  const words = [];
  for (let i = 0; i < n; i++) words.push(pick());
  words[0] = words[0][0].toUpperCase() + words[0].slice(1);
  return words.join(' ') + (random() < 0.15 ? '?' : '.');
}

function paragraph(pick, random, minWords, maxWords) {
  const target = minWords + Math.floor(random() * (maxWords - minWords + 1));
  const out = [];
  let count = 0;
  while (count < target) {
    const s = sentence(pick, random, 5, 16);
    out.push(s);
    count += s.split(' ').length;
  }
  return out.join(random() < 0.2 ? '\n\n' : ' ');
}

/** A deterministic library of `size` conversations. */
export function makeLibrary(size, seed = 42) {
  const random = seededRandom(seed);
  const words = makeVocabulary(random, 40000);
  const pick = zipfPicker(random, words);
  const platforms = ['chatgpt', 'claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot'];
  const convs = [];
  for (let c = 0; c < size; c++) {
    const platform = platforms[Math.floor(random() * platforms.length)];
    const updatedAt = NOW - Math.floor(random() * 400 * DAY);
    const messages = [];
    for (let m = 0; m < MESSAGES_PER_CONV; m++) {
      const user = m % 2 === 0;
      let text = user ? paragraph(pick, random, 8, 30) : paragraph(pick, random, 40, 110);
      if (user && random() < 0.05) text = FACTS[Math.floor(random() * FACTS.length)] + ' ' + text;
      messages.push({ role: user ? 'user' : 'assistant', text, ts: updatedAt - (MESSAGES_PER_CONV - m) * 60000 });
    }
    convs.push({
      id: `${platform}:c${c}`, platform, remoteId: `c${c}`,
      title: sentence(pick, random, 3, 7).replace(/[.?]$/, ''),
      url: null, model: null, messages, messageCount: messages.length,
      createdAt: updatedAt - DAY, updatedAt, capturedAt: updatedAt,
      folderId: null, tags: random() < 0.1 ? ['work'] : [], pinned: random() < 0.02, note: '', source: 'desktop',
    });
  }
  return { convs, words };
}

/** 50 fixed queries: common and rare words, prefixes as typed, typos, synonyms, phrases, filters. */
export function makeQueries(words) {
  const rare = (i) => words[2000 + i * 331];
  const mid = (i) => words[300 + i * 37];
  const typo = (w) => w.slice(0, 2) + w.slice(3);
  const q = [
    'python', 'budget', 'hotels', 'budgets', 'flights', 'pyth', 'deplo', 'databse', 'recipe ideas',
    'kubernetes pipeline', 'invoice payment', 'meeting notes', 'error fix', 'docker', 'javascript react component',
    '"machine learning"', 'in:claude', 'in:chatgpt python', 'tag:work budget', 'is:pinned',
    'how do i', 'travel plan', 'workout', 'spreadsheet chart', 'summary', 'customer contract', 'ipelin',
  ];
  for (let i = 0; q.length < 37; i++) q.push(rare(i));
  for (let i = 0; q.length < 42; i++) q.push(mid(i));
  for (let i = 0; q.length < 46; i++) q.push(typo(rare(i + 10)));
  for (let i = 0; q.length < 50; i++) q.push(rare(i + 20).slice(0, 3));
  return q;
}

// ---------------------------------------------------------------- measuring

const gc = (() => {
  v8.setFlagsFromString('--expose-gc');
  return vm.runInNewContext('gc');
})();

// Heap plus array buffers: typed arrays keep their contents outside the heap.
function memoryUsed() {
  gc(); gc();
  const m = process.memoryUsage();
  return m.heapUsed + m.arrayBuffers;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function loadEngine(name, peer) {
  if (name === 'murmuro') {
    const { SearchIndex } = await import('../ui/src/model/search.js');
    return {
      build(convs) {
        const index = new SearchIndex({ now: () => NOW });
        for (const c of convs) index.add(c);
        return index;
      },
      prepare: (index) => index.prepare(),
      // The Library asks for the 400 rows it shows and the count of the rest.
      search: (index, q) => index.searchTop(q, LIBRARY_ROWS).results,
      resetCaches: (index) => index._expansions.clear(),
    };
  }
  const mod = await import(peer ? pathToFileURL(peer).href : 'minisearch');
  const MiniSearch = mod.default ?? mod.MiniSearch;
  return {
    build(convs) {
      const ms = new MiniSearch({
        fields: ['title', 'text'],
        extractField: (doc, field) => field === 'text' ? doc.messages.map((m) => m.text).join('\n') : doc[field],
        searchOptions: { prefix: true, fuzzy: 0.2, boost: { title: 3 } },
      });
      ms.addAll(convs);
      return ms;
    },
    prepare: () => {},
    search: (ms, q) => ms.search(q),
    resetCaches: () => {},
  };
}

async function child(engineName, size, peer) {
  const engine = await loadEngine(engineName, peer);
  const library = makeLibrary(size);
  const convs = [...library.convs, ...plantedConversations(NOW)];
  const queries = makeQueries(library.words);
  const before = memoryUsed();
  const t0 = performance.now();
  const index = engine.build(convs);
  const buildMs = performance.now() - t0;

  const tp = performance.now();
  engine.prepare(index);
  const prepareMs = performance.now() - tp;

  const t1 = performance.now();
  engine.search(index, queries[0]);
  const firstMs = performance.now() - t1;
  const heapMb = (memoryUsed() - before) / 1048576;

  for (const q of queries) engine.search(index, q); // JIT warm-up
  const samples = [];
  for (let r = 0; r < ROUNDS; r++) {
    for (const q of queries) {
      engine.resetCaches(index);
      const t = performance.now();
      engine.search(index, q);
      samples.push(performance.now() - t);
    }
  }
  samples.sort((a, b) => a - b);
  const out = { engine: engineName, size, buildMs, prepareMs, heapMb, firstMs, p50: percentile(samples, 50), p95: percentile(samples, 95), max: samples.at(-1) };
  out.quality = judge(engine, index);

  if (engineName === 'murmuro') {
    // One capture: re-index a chat that gains a message with new words, then search.
    const c = convs[Math.floor(size / 2)];
    const grown = { ...c, messages: [...c.messages, { role: 'user', text: 'zyxwv qrstu brandnewword' }] };
    const t2 = performance.now();
    index.add(grown);
    const reindexMs = performance.now() - t2;
    const t3 = performance.now();
    index.search('brandnew');
    out.reindexMs = reindexMs;
    out.afterCaptureQueryMs = performance.now() - t3;
    out.refreshMs = await memoryRefresh(convs);
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}

// Where each judged query ranks its target chat (0 = first; -1 = not found).
function judge(engine, index) {
  const judged = judgedQueries();
  let first = 0;
  let top5 = 0;
  const misses = [];
  for (const { query, target } of judged) {
    const id = `claude:planted${target}`;
    const rank = engine.search(index, query).findIndex((r) => r.id === id);
    if (rank === 0) first++;
    if (rank >= 0 && rank < 5) top5++;
    else misses.push(`${query} (${rank < 0 ? 'not found' : 'rank ' + (rank + 1)})`);
  }
  return { queries: judged.length, first, top5, misses };
}

async function memoryRefresh(convs) {
  let createMemory, LibraryStore;
  try {
    ({ createMemory } = await import('../ui/src/model/memory.js'));
    ({ LibraryStore } = await import('../ui/src/model/store.js'));
  } catch {
    return null;
  }
  // The real store, with its search index and save timer left out: only
  // the memory engine's own work is timed.
  const store = new LibraryStore({ index: { add() {}, remove() {} }, setTimer: () => 0, clearTimer: () => {} });
  for (const c of convs) store.put('conv', c.id, c);
  store.setSettings({ memorySeen: true });
  const mem = createMemory(store);
  const t = performance.now();
  const added = mem.refresh();
  const ms = performance.now() - t;
  if (added === 0) throw new Error('the synthetic library taught memory nothing');
  return ms;
}

// ---------------------------------------------------------------- driver

function fmt(v, digits = 1) {
  return v == null ? '-' : v.toFixed(digits);
}

function main() {
  const args = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
  if (args.child) return child(args.child, Number(args.size), args.peer);
  const sizes = (args.sizes ?? '2000,10000,20000').split(',').map(Number);
  const engines = (args.engines ?? 'murmuro,minisearch').split(',');
  const quality = [];
  console.log(`Synthetic library: ${MESSAGES_PER_CONV} messages per conversation, Zipf word frequencies; 50 queries x ${ROUNDS} rounds, expansion cache cleared before each query.`);
  console.log('Memory is heap plus array buffers after the build and the first query. "prepare" builds the postings and');
  console.log('the sorted token list that the first search would otherwise build (the page can do it while idle).');
  console.log('engine      convs   build ms  prepare ms  heap MB   first q ms   p50 ms   p95 ms   max ms   re-index ms   next q ms   memory refresh ms');
  for (const size of sizes) {
    for (const engine of engines) {
      const childArgs = [SELF, `--child=${engine}`, `--size=${size}`];
      if (args.peer) childArgs.push(`--peer=${args.peer}`);
      const run = spawnSync(process.execPath, ['--max-old-space-size=8192', ...childArgs], { encoding: 'utf8' });
      if (run.status !== 0) {
        const why = /Cannot find (package|module)/.test(run.stderr) ? 'not installed (npm install --no-save minisearch, or --peer=PATH)' : run.stderr.trim().split('\n').slice(-3).join(' | ');
        console.log(`${engine.padEnd(10)} ${String(size).padStart(6)}   ${why}`);
        continue;
      }
      const r = JSON.parse(run.stdout.trim().split('\n').at(-1));
      quality.push(r);
      console.log([
        r.engine.padEnd(10), String(r.size).padStart(6), fmt(r.buildMs, 0).padStart(9), fmt(r.prepareMs, 0).padStart(10), fmt(r.heapMb).padStart(8),
        fmt(r.firstMs).padStart(11), fmt(r.p50, 2).padStart(7), fmt(r.p95, 2).padStart(7), fmt(r.max, 1).padStart(7),
        fmt(r.reindexMs, 2).padStart(12), fmt(r.afterCaptureQueryMs, 2).padStart(10), fmt(r.refreshMs, 0).padStart(18),
      ].join('  '));
    }
  }
  printQuality(quality);
}

function printQuality(runs) {
  if (!runs.length) return;
  const n = runs[0].quality.queries;
  console.log('');
  console.log(`Quality: ${n} judged queries (typos, word forms, synonyms, phrases, half-remembered titles), each meant for one chat`);
  console.log('planted in the library above. Share of queries whose target ranks first, and within the first five.');
  console.log('engine      convs   first %   top 5 %   misses (outside the top 5)');
  for (const r of runs) {
    const q = r.quality;
    console.log([
      r.engine.padEnd(10), String(r.size).padStart(6), fmt(100 * q.first / q.queries).padStart(8),
      fmt(100 * q.top5 / q.queries).padStart(8), '  ' + (q.misses.join('; ') || '-'),
    ].join('  '));
  }
}

if (process.argv[1] === SELF) await main();
