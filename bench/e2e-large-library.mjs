#!/usr/bin/env node
// The real program over large libraries (the UI's own document, 20 messages per chat), at each
// size beside its floor:
// - start-up to the first render with the whole library, beside an empty library's start plus
//   the engine's JSON.parse of the same document;
// - the load of the text through the page API, beside a raw read of the file;
// - one capture's save (changes only, and the whole document as a save without patches sends
//   it), beside a write+fsync+rename of the same file, with the longest frame gap in the main
//   view during the save (requestAnimationFrame, so a gap is a page freeze);
// - resident memory: PSS summed over the program's whole process tree, beside an empty start and
//   the file's size;
// - typing in the Library's search box: each key of quoted and punctuated queries (handler time,
//   and the memory they leave), and each key of plain words to the next frame;
// - the load of the same number of chats with non-ASCII letters, beside a raw read.
// Figures, not a test:
//   node bench/e2e-large-library.mjs [CHATS ...]     (default 1000 10000 50000;
//                                                      MURMURO_BUILD_DIR picks the build)
import {
  closeSync, fsyncSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync, writeFileSync, writeSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { writeLibrary } from './large-library-doc.mjs';
import { treeMemory, treeMemoryByName } from './process-memory.mjs';
import { startApp, startXServer } from '../tests/e2e/launcher.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';

// A JSON text of `value` with each object's keys in order, for comparing documents.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  return `{${Object.keys(value).sort().map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`).join(',')}}`;
}

// The page's item `held` is the file's `saved`: a chat held without its messages has their count.
function sameItem(held, saved) {
  const count = held?.data?.heldMessages;
  if (!Number.isInteger(count)) return canonical(held) === canonical(saved);
  const { heldMessages: _n, ...data } = held.data;
  const { messages, ...savedData } = saved.data ?? {};
  return Array.isArray(messages) && messages.length === count && canonical({ ...held, data }) === canonical({ ...saved, data: savedData });
}

const SIZES = process.argv.slice(2).filter((a) => !a.startsWith('--')).map(Number).filter((n) => n > 0);
if (!SIZES.length) SIZES.push(1000, 10000, 50000);
// `--escaped-only CHATS`: only the non-ASCII load, as UTF-8 and with every non-ASCII character
// written as a \uXXXX escape, side by side.
const ESCAPED_ONLY = process.argv.includes('--escaped-only');
// `--typing-only CHATS`: only typing in the Library, each query three times, with the time of
// the search alone beside each key's handler and its next frame.
const TYPING_ONLY = process.argv.includes('--typing-only');
// The page's own record of its saves, installed in the main view: each save's start and end,
// and every frame gap, so the longest gap during a save is its freeze.
const RECORDER = `
  const store = window.__murmuro.store;
  if (!window.__bench) {
    window.__bench = { saves: [], gaps: [] };
    const write = store.writeNow.bind(store);
    store.writeNow = async () => {
      const start = performance.now();
      try { await write(); } finally { window.__bench.saves.push({ start, end: performance.now() }); }
    };
    let last = performance.now();
    const frame = (now) => { window.__bench.gaps.push([last, now]); last = now; requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
  }
  return true;`;

// PSS of a process and all its descendants, in MiB.
const treePss = (root) => treeMemory(root).pss;
// How long the program is left idle before its memory is taken again.
const IDLE_MS = 10000;

// Writes `bytes` of the file at `path` to a new file beside it, fsyncs and renames it over a
// copy: the floor of a crash-safe save of that size. Median of three, in ms.
function rawSaveMs(path) {
  const text = readFileSync(path);
  const times = [];
  for (let i = 0; i < 3; i += 1) {
    const started = performance.now();
    const file = openSync(`${path}.floor.tmp`, 'w', 0o600);
    writeSync(file, text);
    fsyncSync(file);
    closeSync(file);
    renameSync(`${path}.floor.tmp`, `${path}.floor`);
    times.push(performance.now() - started);
  }
  rmSync(`${path}.floor`, { force: true });
  return times.sort((x, y) => x - y)[1];
}

function rawReadMs(path) {
  const started = performance.now();
  readFileSync(path);
  return performance.now() - started;
}

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const ratio = (value, floor) => `${(value / floor).toFixed(2)}×`;
const out = (line) => console.log(`e2e-large-library: ${line}`);

// Starts the program over the library in `dataDir` and waits for the first render showing
// `chats` chats; answers the app and the time it took.
async function startAndRender(env, chats) {
  const started = performance.now();
  const app = await startApp({ home: env.home, display: env.x.display, proxy: env.fixtures.proxyUrl, trust: env.fixtures.trust });
  await app.waitFor(() => app.eval('main', `
    const store = window.__murmuro?.store;
    const count = document.querySelector('#tool-list [data-view="library"] .count')?.textContent ?? '';
    return store?.convs.size === ${chats} && window.__murmuro.ui.view === 'chat'
      && (${chats} === 0 || count === ${JSON.stringify(String(chats))});`),
  'the first render with the whole library', 600000);
  return { app, ms: performance.now() - started };
}

// The last save of the page that started after `since`, and the longest frame gap that
// overlaps it.
async function lastSave(app, since) {
  return app.eval('main', `
    const save = window.__bench.saves.filter((s) => s.start >= ${since}).at(-1);
    if (!save) return null;
    let freeze = 0;
    for (const [from, to] of window.__bench.gaps) if (to > save.start && from < save.end) freeze = Math.max(freeze, to - from);
    return { ms: save.end - save.start, freeze };`);
}

const FRAME_MS = 1000 / 60;
// Queries typed a character at a time: quoted and punctuated ones (no piece of three letters
// narrows them until late), and plain words.
const QUOTED_QUERIES = ['"t', '"the time"', 'tide, moon', '"tide moon"'];
const TYPED_QUERIES = ['garden python loop', 'budget travel kyoto'];

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? 0;
};

// The three slowest keys of a typing run, as the query they made and their time.
const slowest = (run, which = 'handler') => run[which].map((ms, i) => [ms, run.keys[i]])
  .sort((a, b) => b[0] - a[0]).slice(0, 3).map(([ms, key]) => `${JSON.stringify(key)} ${ms.toFixed(0)} ms`).join(', ');

// Types each query into the Library's search box from empty; answers every key's handler time
// and its time to the next frame, in ms. With `gapMs` the next key comes that long after the
// one before (else right after its frame).
async function typeKeys(app, queries, gapMs = 0) {
  return app.eval('main', `
    const box = document.querySelector('.lib-search');
    box.focus();
    const handler = [];
    const frame = [];
    const keys = [];
    const nextFrame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    for (const query of ${JSON.stringify(queries)}) {
      box.value = '';
      box.dispatchEvent(new Event('input', { bubbles: true }));
      await nextFrame();
      for (const ch of query) {
        const started = performance.now();
        box.value += ch;
        box.dispatchEvent(new Event('input', { bubbles: true }));
        handler.push(performance.now() - started);
        keys.push(box.value);
        await nextFrame();
        frame.push(performance.now() - started);
        const wait = ${gapMs} - (performance.now() - started);
        if (wait > 0) await new Promise((done) => setTimeout(done, wait));
      }
    }
    box.value = '';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    return { handler, frame, keys };`);
}

// The same number of chats with about one word in sixteen outside ASCII: the program's load of
// it through the page API and the engine's parse, beside a raw read.
async function wideLoad(env, libraryPath, chats, { escaped = false } = {}) {
  let size = writeLibrary(libraryPath, chats, { wide: true });
  if (escaped) {
    const text = readFileSync(libraryPath, 'utf8').replace(/[^\0-\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
    writeFileSync(libraryPath, text);
    size = text.length;
  }
  const readMs = rawReadMs(libraryPath);
  const { app } = await startAndRender(env, chats);
  try {
    // The whole document, and the lists the program starts from (the host keeps the messages).
    const timedLoad = (command) => app.eval('main', `
      const started = performance.now();
      const text = await window.__murmuro.store.storage.invoke(${JSON.stringify(command)});
      const fetched = performance.now();
      JSON.parse(text);
      return { load: fetched - started, parse: performance.now() - fetched };`);
    const loaded = await timedLoad('lib_load');
    const lists = await timedLoad('lib_load_lists');
    return { size, readMs, ...loaded, lists };
  } finally {
    await app.stop({ keepHome: true });
  }
}

// The line of a typing run: every key to its next frame.
function typingLine(typing) {
  return `p50 ${percentile(typing.frame, 50).toFixed(1)} ms, p95 ${percentile(typing.frame, 95).toFixed(1)} ms, `
    + `max ${percentile(typing.frame, 100).toFixed(1)} ms: p95 ${ratio(percentile(typing.frame, 95), FRAME_MS)} a frame; `
    + `${typing.frame.filter((ms) => ms > FRAME_MS).length} of ${typing.frame.length} keys over a frame; slowest ${slowest(typing, 'frame')}`;
}

// Typing alone: start-up, the Library, the plain-word queries typed three times over; each
// key's handler and next frame beside the ranked search of the same text on its own.
async function measureTyping(env, chats) {
  const dataDir = join(env.home, '.local', 'share', 'app.murmuro.desktop');
  rmSync(dataDir, { recursive: true, force: true });
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeLibrary(join(dataDir, 'library.json'), chats);
  const { app, ms } = await startAndRender(env, chats);
  try {
    await app.waitFor(() => app.eval('main', 'return window.__murmuro.store.indexComplete'), 'the search index', 600000);
    // Opening the Library (its whole first list, without a query) to the next frame.
    const open = await app.eval('main', `
      const started = performance.now();
      document.querySelector('#tool-list [data-view="library"]').click();
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      return performance.now() - started;`);
    await app.waitFor(() => app.eval('main', "return !!document.querySelector('.library-view .lib-search')"), 'the Library view', 60000);
    await typeKeys(app, ['tide']);
    // The key that empties the box brings back the whole list, newest first.
    const emptied = await app.eval('main', `
      const box = document.querySelector('.lib-search');
      const nextFrame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      const times = [];
      for (let i = 0; i < 5; i += 1) {
        box.value = 'g';
        box.dispatchEvent(new Event('input', { bubbles: true }));
        await nextFrame();
        const started = performance.now();
        box.value = '';
        box.dispatchEvent(new Event('input', { bubbles: true }));
        await nextFrame();
        times.push(performance.now() - started);
      }
      return times;`);
    const typing = await typeKeys(app, [...TYPED_QUERIES, ...TYPED_QUERIES, ...TYPED_QUERIES]);
    // At a typist's pace (a key every 150 ms), so what a pause lets in runs between keys.
    const paced = await typeKeys(app, TYPED_QUERIES, 150);
    // The same with a chat open in the reader, whose words are marked again after a pause.
    await app.eval('main', "document.querySelector('.lib-items .lib-item').click(); return true");
    const reading = await typeKeys(app, TYPED_QUERIES, 150);
    const search = await app.eval('main', `
      const index = window.__murmuro.store.index;
      return ${JSON.stringify(typing.keys)}.map((key) => {
        const started = performance.now();
        index.searchTop(key.trim(), 400);
        return performance.now() - started;
      });`);
    out(`${chats} chats: start-up to first render ${seconds(ms)}`);
    out(`  opening the Library to its next frame ${open.toFixed(0)} ms; emptying the search box, key to next frame: `
      + `p50 ${percentile(emptied, 50).toFixed(0)} ms, max ${percentile(emptied, 100).toFixed(0)} ms`);
    out(`  typing, key to next frame: ${typingLine(typing)}`);
    out(`  typing a key every 150 ms: ${typingLine(paced)}`);
    out(`  the same with a chat open: ${typingLine(reading)}`);
    out(`  handler p50 ${percentile(typing.handler, 50).toFixed(1)} ms, p95 ${percentile(typing.handler, 95).toFixed(1)} ms; `
      + `search alone p50 ${percentile(search, 50).toFixed(1)} ms, p95 ${percentile(search, 95).toFixed(1)} ms, max ${percentile(search, 100).toFixed(1)} ms`);
  } finally {
    await app.stop({ keepHome: true });
  }
}

async function measure(env, chats) {
  const dataDir = join(env.home, '.local', 'share', 'app.murmuro.desktop');
  rmSync(dataDir, { recursive: true, force: true });
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const libraryPath = join(dataDir, 'library.json');

  // The floor of start-up: the same program over an empty library, the faster of two starts
  // (the first one also fills the engine's caches). Its memory is taken with the ChatGPT page
  // loaded, as for the large library.
  writeLibrary(libraryPath, 0);
  let empty = null;
  let emptyPss = 0;
  for (let run = 0; run < 2; run += 1) {
    const started = await startAndRender(env, 0);
    if (!empty || started.ms < empty.ms) empty = started;
    await started.app.waitFor(() => started.app.eval('ai-chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture', 60000);
    emptyPss = treePss(started.app.pid);
    await started.app.stop({ keepHome: true });
  }

  const wide = await wideLoad(env, libraryPath, chats);
  const size = writeLibrary(libraryPath, chats);
  const readMs = rawReadMs(libraryPath);
  const { app, ms: firstRender } = await startAndRender(env, chats);
  try {
    await app.waitFor(() => app.eval('main', 'return window.__murmuro.store.indexComplete'), 'the search index', 600000);
    await app.eval('main', RECORDER);
    const floorSave = rawSaveMs(libraryPath);

    // Two captures, a new chat and then one more answer in it: the page sends only that chat.
    await app.waitFor(() => app.eval('ai-chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture', 60000);
    const capture = async (question, messages) => {
      const before = await app.eval('main', 'return performance.now()');
      await app.eval('ai-chatgpt', `window.fixture.say(${JSON.stringify(question)})`);
      await app.waitFor(() => app.eval('ai-chatgpt', 'return window.fixture.id !== null && !window.fixture.streaming'), 'the answer', 60000);
      const chatId = `chatgpt:${env.fixtures.chatsOf('chatgpt').at(-1).id}`;
      await app.waitFor(() => app.eval('main', `return window.__murmuro.store.convs.get(${JSON.stringify(chatId)})?.messages.length === ${messages}`),
        'the capture in the store', 60000);
      return { id: chatId, save: await app.waitFor(() => lastSave(app, before), 'the save of the capture', 600000) };
    };
    const { id, save: patched } = await capture(`One more question for a library of ${chats} chats`, 2);
    const { save: later } = await capture('And a follow-up', 4);
    const saved = JSON.parse(readFileSync(libraryPath, 'utf8'));
    if (saved.items.length !== chats + 1 || !saved.items.some((item) => item.id === id)) {
      throw new Error(`library.json after the save holds ${saved.items.length} items, not the ${chats} and the new chat`);
    }
    if (chats <= 2000) {
      // The file written from the changes is the document the page holds, where the host holds
      // a chat's messages: the page's count of them stands for the file's messages.
      const held = JSON.parse(await app.eval('main', 'return JSON.stringify(window.__murmuro.store.snapshot().items)'));
      const same = held.length === saved.items.length && held.every((item, n) => sameItem(item, saved.items[n]));
      if (!same) throw new Error('library.json after the save differs from the page\'s document');
    }

    // Typing in the Library's search box, one input event per character as typing makes them:
    // each key's handler time (the search and the list) and the time to the next frame after it
    // (requestAnimationFrame, then the task after it: the frame that shows the key is drawn).
    await app.eval('main', `document.querySelector('#tool-list [data-view="library"]').click();`);
    await app.waitFor(() => app.eval('main', "return !!document.querySelector('.library-view .lib-search')"), 'the Library view', 60000);
    // A first query builds what every search uses (postings, sorted tokens): not memory a query keeps.
    await typeKeys(app, ['tide']);
    const pssBeforeQueries = treePss(app.pid);
    const quoted = await typeKeys(app, QUOTED_QUERIES);
    const pssAfterQueries = treePss(app.pid);
    const typing = await typeKeys(app, TYPED_QUERIES);

    // The same save with the whole document, as every save was sent before.
    const beforeWhole = await app.eval('main', 'window.__murmuro.store.wholeSave = true; window.__murmuro.store.setSettings({ theme: "dark" }); return performance.now()');
    const whole = await app.waitFor(() => lastSave(app, beforeWhole), 'the whole save', 600000);
    const pss = treePss(app.pid);
    const byProcess = treeMemoryByName(app.pid);
    // Again once the program has been idle a while: the engine hands freed memory back to the
    // system in the background, so this is what an idle program holds.
    await new Promise((done) => setTimeout(done, IDLE_MS));
    const idlePss = treePss(app.pid);
    const idleByProcess = treeMemoryByName(app.pid);
    // Last, as it leaves a second copy of the document to collect: the load channel and the
    // engine's parse of the text.
    const loaded = await app.eval('main', `
      const started = performance.now();
      const text = await window.__murmuro.store.storage.invoke('lib_load');
      const fetched = performance.now();
      JSON.parse(text);
      return { load: fetched - started, parse: performance.now() - fetched, length: text.length };`);

    out(`${chats} chats, library ${(size / 1048576).toFixed(1)} MB`);
    out(`  start-up to first render ${seconds(firstRender)}; floor ${seconds(empty.ms + loaded.parse)} `
      + `(empty start ${seconds(empty.ms)} + JSON.parse ${seconds(loaded.parse)}): ${ratio(firstRender, empty.ms + loaded.parse)}`);
    out(`  load through the page API ${seconds(loaded.load)}; raw read ${seconds(readMs)}: ${ratio(loaded.load, readMs)}`);
    out(`  save of one capture ${seconds(patched.ms)} with a longest freeze of ${patched.freeze.toFixed(0)} ms; `
      + `floor write+fsync+rename ${seconds(floorSave)}: ${ratio(patched.ms, floorSave)}`);
    out(`  save of a later capture ${seconds(later.ms)} with a longest freeze of ${later.freeze.toFixed(0)} ms: `
      + `${ratio(later.ms, floorSave)}`);
    out(`  whole-document save ${seconds(whole.ms)} with a longest freeze of ${whole.freeze.toFixed(0)} ms: ${ratio(whole.ms, floorSave)}`);
    out(`  memory (PSS, process tree) ${pss.toFixed(0)} MiB; empty library ${emptyPss.toFixed(0)} MiB: ${ratio(pss, emptyPss)}; `
      + `file ${(size / 1048576).toFixed(0)} MiB: ${ratio(pss * 1048576, size)} the file`);
    const processes = (list) => list.map(([name, mib]) => `${name} ${mib.toFixed(0)} MiB`).join(', ');
    out(`    by process: ${processes(byProcess)}`);
    out(`    after ${IDLE_MS / 1000} s idle ${idlePss.toFixed(0)} MiB: ${ratio(idlePss, emptyPss)} the empty library, `
      + `${ratio(idlePss * 1048576, size)} the file; ${processes(idleByProcess)}`);
    out(`  quoted or punctuated query (${QUOTED_QUERIES.map((q) => JSON.stringify(q)).join(', ')}), per key: `
      + `p50 ${percentile(quoted.handler, 50).toFixed(1)} ms, p95 ${percentile(quoted.handler, 95).toFixed(1)} ms, `
      + `max ${percentile(quoted.handler, 100).toFixed(1)} ms: p95 ${ratio(percentile(quoted.handler, 95), FRAME_MS)} a frame; `
      + `memory kept after them ${(pssAfterQueries - pssBeforeQueries).toFixed(0)} MiB; slowest keys ${slowest(quoted)}`);
    out(`  typing (${TYPED_QUERIES.map((q) => JSON.stringify(q)).join(', ')}), key to next frame: ${typingLine(typing)}`);
    out(`  load with non-ASCII letters (${(wide.size / 1048576).toFixed(1)} MB): through the page API ${seconds(wide.load)} `
      + `+ JSON.parse ${seconds(wide.parse)}; raw read ${seconds(wide.readMs)}: ${ratio(wide.load, wide.readMs)} `
      + `(load + parse ${ratio(wide.load + wide.parse, wide.readMs)}); the program's start, the lists without messages: `
      + `${seconds(wide.lists.load)} + JSON.parse ${seconds(wide.lists.parse)}: ${ratio(wide.lists.load + wide.lists.parse, wide.readMs)}`);
  } finally {
    await app.stop({ keepHome: true });
  }
}

const env = { fixtures: await startFixtures(), x: await startXServer(), home: mkdtempSync(join(tmpdir(), 'murmuro-bench-home-')) };
try {
  for (const chats of SIZES) {
    if (TYPING_ONLY) {
      await measureTyping(env, chats);
      continue;
    }
    if (!ESCAPED_ONLY) {
      await measure(env, chats);
      continue;
    }
    const dataDir = join(env.home, '.local', 'share', 'app.murmuro.desktop');
    mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    for (const escaped of [false, true, false, true]) {
      const wide = await wideLoad(env, join(dataDir, 'library.json'), chats, { escaped });
      out(`${chats} chats with non-ASCII letters ${escaped ? 'escaped as \\uXXXX' : 'as UTF-8'} (${(wide.size / 1048576).toFixed(1)} MB): `
        + `load ${seconds(wide.load)} + JSON.parse ${seconds(wide.parse)}; raw read ${seconds(wide.readMs)}: `
        + `${ratio(wide.load, wide.readMs)} (load + parse ${ratio(wide.load + wide.parse, wide.readMs)})`);
    }
  }
} finally {
  env.x.stop();
  await env.fixtures.stop();
  rmSync(env.home, { recursive: true, force: true });
}
