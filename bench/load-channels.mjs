#!/usr/bin/env node
// The channels the engine offers for moving a whole library from the host to the main UI, each
// timed in the real program over the same ~100 MB library.json and printed beside a raw read of
// the file:
// - the custom scheme: the page API's fetch, answered with the text as the response body;
// - four such loads at once, to show whether splitting the text into parallel reads would pay;
// - a script-message reply: the same command posted to the main view's message handler;
// - the page delivery: the page API's own call, whose long text answer the host hands to the
//   page as a memory file (what the main UI uses).
// Each is run over an ASCII-only document and over one with letters outside ASCII (a two-byte
// string in the engine). Best of three, in seconds. Figures, not a test:
//   node bench/load-channels.mjs [MB]     (default 100; MURMURO_BUILD_DIR picks the build)
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { writeLibrary } from './large-library-doc.mjs';
import { startApp, startXServer } from '../tests/e2e/launcher.mjs';

const TARGET_MB = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 100;
const ROUNDS = 3;
// Chats of the generated document per MB (about 7.4 kB a chat).
const CHATS_PER_MB = 135;
// The page API's limit this channel must stay within.
const LIMIT = 3;

const out = (line) => console.log(`load-channels: ${line}`);

function rawReadMs(path) {
  const times = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    const started = performance.now();
    readFileSync(path);
    times.push(performance.now() - started);
  }
  return Math.min(...times);
}

// Runs in the main view: each channel's best time, and whether each gave back the file's text.
const channels = (length) => `
  const expected = ${length};
  const timed = async (load) => {
    let best = Infinity;
    for (let round = 0; round < ${ROUNDS}; round += 1) {
      const started = performance.now();
      const texts = await load();
      best = Math.min(best, performance.now() - started);
      for (const text of texts) {
        if (typeof text !== 'string' || text.length !== expected) throw new Error('a channel gave back ' + (text?.length ?? text));
      }
    }
    return best;
  };
  const scheme = () => fetch('/__ipc/lib_load', { method: 'POST', headers: { 'X-Murmuro-Call': '1' }, body: '{}' }).then((r) => r.text());
  const handler = window.webkit?.messageHandlers?.murmuro;
  return {
    scheme: await timed(async () => [await scheme()]),
    parallel: await timed(() => Promise.all([scheme(), scheme(), scheme(), scheme()])),
    message: handler ? await timed(async () => [await handler.postMessage({ command: 'lib_load', args: {} })]) : null,
    delivery: await timed(async () => [await window.__murmuro.store.storage.invoke('lib_load')]),
  };`;

const x = await startXServer();
try {
  for (const wide of [false, true]) {
    const home = mkdtempSync(join(tmpdir(), 'murmuro-bench-home-'));
    try {
      const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
      mkdirSync(dataDir, { recursive: true });
      const path = join(dataDir, 'library.json');
      const bytes = writeLibrary(path, Math.round(TARGET_MB * CHATS_PER_MB), { wide });
      const length = readFileSync(path, 'utf8').length;
      const raw = rawReadMs(path);
      const app = await startApp({ home, display: x.display });
      try {
        await app.waitFor(() => app.eval('main', 'return window.__murmuro?.store?.loadState === "loaded"'), 'the library', 600000);
        const t = await app.eval('main', channels(length));
        const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
        const r = (ms) => `${(ms / raw).toFixed(1)}×`;
        out(`${(bytes / 1048576).toFixed(1)} MB library, ${wide ? 'with letters outside ASCII' : 'ASCII only'}; raw read ${s(raw)}`);
        out(`  custom scheme            ${s(t.scheme)}  ${r(t.scheme)}`);
        out(`  4 loads at once          ${s(t.parallel)}  ${r(t.parallel)} (${s(t.parallel / 4)} per document)`);
        out(`  script-message reply     ${t.message === null ? 'not offered' : `${s(t.message)}  ${r(t.message)}`}`);
        out(`  page delivery (used)     ${s(t.delivery)}  ${r(t.delivery)}  limit ${LIMIT}×: ${t.delivery <= LIMIT * raw ? 'met' : 'NOT met'}`);
      } finally {
        await app.stop();
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  }
} finally {
  x.stop();
}
