// Library view benchmark, in Chromium under the host's content security
// policy: a 10,000-chat library (the search benchmark's corpus), a
// 12-character query typed one key at a time, and for each key the time from
// the input event to the list being in the DOM (search, snippets, 400 rows)
// and laid out, beside the search alone. Then the time to open a 500-message
// chat in the reader, with and without marked search words. Also the wait a
// key sees when keys come every 40 ms, while the rest of a list is drawn.
//
//   node bench/library-view.bench.mjs [--size=10000] [--rounds=20] [--query="python error"]
//
// Figures, not a test. Goals: per key p95 under 16 ms (one frame) and p50
// under 6 ms; opening the long chat under 50 ms.

import { performance } from 'node:perf_hooks';
import { closeBrowser, openPage } from '../tests/page/harness.js';
import { makeLibrary } from './search.bench.mjs';

const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const [k, ...v] = a.replace(/^--/, '').split('=');
  return [k, v.join('=')];
}));
const SIZE = Number(args.size ?? 10000);
const ROUNDS = Number(args.rounds ?? 20);
const QUERY = args.query ?? 'python error';
const LONG_MESSAGES = 500;
const OPENS = 15;

function libraryDoc(convs) {
  return {
    app: 'Murmuro desktop',
    v: 1,
    savedAt: 1,
    settings: { onboarded: true, currentAi: 'chatgpt', theme: 'dark' },
    asks: [],
    items: convs.map((data) => ({ t: 'conv', id: data.id, data })),
  };
}

// A chat of 500 messages made from the corpus's own messages.
function longChat(convs) {
  const messages = [];
  for (let i = 0; messages.length < LONG_MESSAGES; i += 1) {
    const source = convs[i % convs.length].messages;
    messages.push({ ...source[messages.length % source.length], role: messages.length % 2 ? 'assistant' : 'user' });
  }
  return {
    ...convs[0], id: 'chatgpt:long', remoteId: 'long', title: 'The very long chat zqxlong', messages, messageCount: messages.length,
    pinned: false, updatedAt: convs[0].updatedAt,
  };
}

const fmt = (n, digits = 2) => n.toFixed(digits);
function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function main() {
  const t0 = performance.now();
  const { convs } = makeLibrary(SIZE);
  const long = longChat(convs);
  const doc = libraryDoc([...convs, long]);
  const text = JSON.stringify(doc);
  console.log(`Library view: ${SIZE} chats (${fmt(text.length / 1e6, 1)} MB of JSON) made in ${fmt(performance.now() - t0, 0)} ms`);

  // Saves go as patches, which the recorder takes without keeping: a whole save of a large
  // library is a request body too large to intercept.
  const s = await openPage({ library: doc, answers: { lib_save: () => null, lib_patch: () => null } });
  try {
    const { page } = s;
    // The page indexes a large library in slices after its first render; measure once it is done.
    await page.waitForFunction(() => window.__murmuro.store.indexComplete !== false, null, { timeout: 120000 });
    await page.evaluate(() => window.__murmuro.store.index.prepare?.());
    await page.locator('#tool-list [data-view="library"]').click();
    await page.locator('.library-view .lib-items .lib-item').first().waitFor();

    const typing = await page.evaluate(async ({ query, rounds }) => {
      const box = document.querySelector('.lib-search');
      const items = document.querySelector('.lib-items');
      const chats = document.querySelector('.lib-filters .chip[data-tab="chats"]');
      const index = window.__murmuro.store.index;
      const perKey = Array.from({ length: query.length }, () => ({ first: [], all: [], whole: [], search: [], rows: 0 }));
      const cleared = [];
      const type = (value) => {
        box.value = value;
        box.dispatchEvent(new Event('input', { bubbles: true }));
      };
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      // Resolves once the list stops growing for two frames (the rest of a long list has come).
      const settled = async () => {
        let count = -1;
        let still = 0;
        while (still < 2) {
          await frame();
          const now = items.children.length;
          still = now === count ? still + 1 : 0;
          count = now;
        }
      };
      for (let round = 0; round < rounds; round += 1) {
        for (let i = 1; i <= query.length; i += 1) {
          const prefix = query.slice(0, i);
          const key = perKey[i - 1];
          let lastChange = 0;
          const watch = new MutationObserver(() => { lastChange = performance.now(); });
          watch.observe(items, { childList: true });
          const start = performance.now();
          type(prefix);
          void items.offsetHeight; // style and layout of the rows in sight
          key.first.push(performance.now() - start);
          await settled();
          watch.disconnect();
          key.all.push(Math.max(lastChange, start) - start);
          key.rows = items.querySelectorAll('.lib-item').length;
          // The whole list drawn at once, as a click on the Chats chip redraws it.
          const w0 = performance.now();
          chats.click();
          void items.offsetHeight;
          key.whole.push(performance.now() - w0);
          const s0 = performance.now();
          if (prefix.trim()) index.search(prefix);
          key.search.push(performance.now() - s0);
          await frame();
        }
        const start = performance.now();
        type('');
        void items.offsetHeight;
        cleared.push(performance.now() - start);
        await settled();
      }
      return { perKey, cleared };
    }, { query: QUERY, rounds: ROUNDS });

    console.log(`\nTyping "${QUERY}" (${QUERY.length} keys) ${ROUNDS} times; ms from the input event:`);
    console.log('  first rows: the search and the first rows in the DOM and laid out (what the key shows at once)');
    console.log('  all rows:   until the rest of the 400 rows are in the DOM, after the next frame');
    console.log('  whole list: the search and all 400 rows built and laid out in one go (no progressive drawing)');
    console.log('key  prefix          rows   first rows p50   p95   all rows p50   whole list p50   p95   search p50   search share');
    const all = { first: [], all: [], whole: [], search: [] };
    typing.perKey.forEach((key, i) => {
      for (const name of Object.keys(all)) all[name].push(...key[name]);
      const share = percentile(key.search, 50) / percentile(key.first, 50);
      console.log([
        String(i + 1).padStart(3), JSON.stringify(QUERY.slice(0, i + 1)).padEnd(15), String(key.rows).padStart(5),
        fmt(percentile(key.first, 50)).padStart(16), fmt(percentile(key.first, 95)).padStart(5),
        fmt(percentile(key.all, 50)).padStart(14), fmt(percentile(key.whole, 50)).padStart(16),
        fmt(percentile(key.whole, 95)).padStart(5), fmt(percentile(key.search, 50)).padStart(12),
        `${fmt(100 * share, 0)}%`.padStart(14),
      ].join('  '));
    });
    const p50 = percentile(all.first, 50);
    const p95 = percentile(all.first, 95);
    console.log(`all keys, first rows: p50 ${fmt(p50)} (goal 6, ${fmt(p50 / 6)}x)  p95 ${fmt(p95)} (goal 16, ${fmt(p95 / 16)}x); `
      + `search alone p50 ${fmt(percentile(all.search, 50))}  p95 ${fmt(percentile(all.search, 95))} (${fmt(100 * percentile(all.search, 50) / p50, 0)}% of p50)`);
    console.log(`all keys, all 400 rows in the DOM: p50 ${fmt(percentile(all.all, 50))}  p95 ${fmt(percentile(all.all, 95))}; `
      + `whole list at once: p50 ${fmt(percentile(all.whole, 50))}  p95 ${fmt(percentile(all.whole, 95))}`);
    console.log(`clearing the query (all ${SIZE} chats sorted, first rows): p50 ${fmt(percentile(typing.cleared, 50))}  p95 ${fmt(percentile(typing.cleared, 95))}`);

    // Fast typing: a key every 40 ms, as a quick typist types. A key's input
    // event waits behind whatever list work is still running; that wait plus
    // the key's own handling is what the typist feels.
    const fast = await page.evaluate(async ({ query, rounds }) => {
      const box = document.querySelector('.lib-search');
      const items = document.querySelector('.lib-items');
      const felt = [];
      const waits = [];
      for (let round = 0; round < rounds; round += 1) {
        for (let i = 1; i <= query.length; i += 1) {
          const due = performance.now() + 40;
          await new Promise((resolve) => setTimeout(resolve, 40));
          const start = performance.now();
          box.value = query.slice(0, i);
          box.dispatchEvent(new Event('input', { bubbles: true }));
          void items.offsetHeight;
          waits.push(Math.max(0, start - due));
          felt.push(performance.now() - due);
        }
        box.value = '';
        box.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      return { felt, waits };
    }, { query: QUERY, rounds: ROUNDS });
    console.log(`fast typing (a key every 40 ms): wait before the key is handled p50 ${fmt(percentile(fast.waits, 50))}  `
      + `p95 ${fmt(percentile(fast.waits, 95))}; wait plus first rows p50 ${fmt(percentile(fast.felt, 50))}  p95 ${fmt(percentile(fast.felt, 95))}`);

    const opening = await page.evaluate(async ({ opens }) => {
      const box = document.querySelector('.lib-search');
      const reader = document.querySelector('.reader');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const times = {};
      for (const query of ['zqxlong', 'zqxlong python error']) {
        box.value = query;
        box.dispatchEvent(new Event('input', { bubbles: true }));
        const row = () => [...document.querySelectorAll('.lib-item')].find((el) => el.dataset.id === 'chatgpt:long');
        const other = () => [...document.querySelectorAll('.lib-item')].find((el) => el.dataset.id !== 'chatgpt:long');
        const runs = [];
        for (let i = 0; i < opens; i += 1) {
          other()?.click();
          await frame();
          if (!row()) throw new Error(`no row for ${query}: ${document.querySelector('.lib-items').textContent.slice(0, 300)}`);
          const start = performance.now();
          row().click();
          void reader.offsetHeight;
          runs.push(performance.now() - start);
          await frame();
        }
        times[query] = { runs, messages: reader.querySelectorAll('.msg').length, marks: reader.querySelectorAll('mark').length };
      }
      return times;
    }, { opens: OPENS });
    console.log(`\nOpening a ${LONG_MESSAGES}-message chat in the reader (click to laid out), ${OPENS} times, ms:`);
    for (const [query, r] of Object.entries(opening)) {
      const p50o = percentile(r.runs, 50);
      console.log(`  query ${JSON.stringify(query).padEnd(26)} ${r.messages} messages, ${String(r.marks).padStart(5)} marks: `
        + `p50 ${fmt(p50o)} (goal 50, ${fmt(p50o / 50)}x)  p95 ${fmt(percentile(r.runs, 95))}  max ${fmt(Math.max(...r.runs))}`);
    }
    if (s.errors.length) console.log('page errors:', s.errors.map(String));
  } finally {
    await s.close();
    await closeBrowser();
  }
}

await main();
