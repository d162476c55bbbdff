#!/usr/bin/env node
// The Markdown folder's first fill in the real program: a library of CHATS chats (the UI's own
// document, 20 messages per chat) is written into a newly chosen folder, one file per chat,
// beside the floor of writing the same bytes to the same names with a plain loop (Node's
// writeFileSync, one file after another), with the longest frame gap in the main view meanwhile
// (requestAnimationFrame, so a gap is a page freeze); the median of three fills, each into a
// newly chosen folder. Then one changed chat, from its save to its file. Figures, not a test:
//   node bench/markdown-folder.mjs [CHATS]     (default 10000; MURMURO_BUILD_DIR picks the build)
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { writeLibrary } from './large-library-doc.mjs';
import { startApp, startXServer } from '../tests/e2e/launcher.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';

const CHATS = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 10000;
const out = (line) => console.log(`markdown-folder: ${line}`);

// Every frame gap in the main view from now on.
const RECORDER = `
  window.__gaps = [];
  let last = performance.now();
  const frame = (now) => { window.__gaps.push([last, now]); last = now; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  return true;`;

const longestGap = (app, from, to) => app.eval('main', `
  let longest = 0;
  for (const [a, b] of window.__gaps) if (b > ${from} && a < ${to}) longest = Math.max(longest, b - a);
  return longest;`);

// Writes every file of `folder` again under `floor` with a plain loop; answers the time in ms
// (the median of three runs) and the bytes.
function plainLoop(folder, floor) {
  const files = [];
  for (const dir of readdirSync(folder, { withFileTypes: true })) {
    if (!dir.isDirectory() || dir.name.startsWith('.')) continue;
    for (const name of readdirSync(join(folder, dir.name))) {
      files.push([dir.name, name, readFileSync(join(folder, dir.name, name))]);
    }
  }
  const times = [];
  for (let run = 0; run < 3; run += 1) {
    rmSync(floor, { recursive: true, force: true });
    const started = performance.now();
    const made = new Set();
    for (const [dir, name, bytes] of files) {
      if (!made.has(dir)) mkdirSync(join(floor, dir), { recursive: true });
      made.add(dir);
      writeFileSync(join(floor, dir, name), bytes);
    }
    times.push(performance.now() - started);
  }
  rmSync(floor, { recursive: true, force: true });
  return { ms: times.sort((a, b) => a - b)[1], files: files.length, bytes: files.reduce((sum, f) => sum + f[2].length, 0) };
}

const fixtures = await startFixtures();
const x = await startXServer();
const home = mkdtempSync(join(tmpdir(), 'murmuro-bench-home-'));
try {
  const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeLibrary(join(dataDir, 'library.json'), CHATS);
  const folder = join(home, 'Notes');
  mkdirSync(folder);
  const app = await startApp({ home, display: x.display, proxy: fixtures.proxyUrl, trust: fixtures.trust });
  try {
    await app.waitFor(() => app.eval('main', `return window.__murmuro?.store.convs.size === ${CHATS}
      && window.__murmuro.store.indexComplete`), 'the library and its index', 600000);
    await app.eval('main', RECORDER);
    await app.eval('main', "document.querySelector('#tool-list [data-view=\"settings\"]').click(); return true;");
    await app.waitFor(() => app.eval('main', "return !!document.querySelector('.mirror-status')"), 'Settings');
    // Three fills, each into a newly chosen folder; the median is reported.
    const fills = [];
    for (let run = 0; run < 3; run += 1) {
      const target = join(folder, `run-${run}`);
      mkdirSync(target);
      await app.chooseFolder(target);
      const fill = await app.eval('main', `
        const mirror = window.__murmuro.mirror;
        const before = mirror.folder;
        const started = performance.now();
        [...document.querySelectorAll('button')].find((b) => b.textContent === 'Choose folder…').click();
        while (mirror.folder === before) await new Promise((r) => setTimeout(r, 1));
        await mirror.idle();
        return { started, ended: performance.now(), chats: mirror.chats, error: mirror.error };`);
      if (fill.error || fill.chats !== CHATS) throw new Error(`the fill ended with ${fill.chats} chats: ${fill.error}`);
      fills.push({ ms: fill.ended - fill.started, freeze: await longestGap(app, fill.started, fill.ended), target });
    }
    fills.sort((a, b) => a.ms - b.ms);
    const { ms, target } = fills[1];
    const freeze = Math.max(...fills.map((f) => f.freeze));
    const floor = plainLoop(target, join(home, 'floor'));
    out(`${CHATS} chats, ${floor.files} files, ${(floor.bytes / 1048576).toFixed(1)} MB of Markdown`);
    out(`  first fill ${(ms / 1000).toFixed(2)} s (median of 3; ${fills.map((f) => (f.ms / 1000).toFixed(2)).join(', ')}); `
      + `plain loop of the same bytes ${(floor.ms / 1000).toFixed(2)} s: ${(ms / floor.ms).toFixed(2)}× (goal within 2×)`);
    out(`  longest frame gap during the fills ${freeze.toFixed(0)} ms (goal under 50 ms)`);

    // One chat changes: from the library's save to its file on disk.
    const one = await app.eval('main', `
      const { store, mirror } = window.__murmuro;
      const [id] = store.convs.keys();
      let saved = 0;
      const was = store.onSaved;
      store.onSaved = () => { saved = performance.now(); was(); };
      store.updateConv(id, { title: 'Renamed for the benchmark' });
      while (!saved) await new Promise((r) => setTimeout(r, 1));
      await new Promise((r) => setTimeout(r, 0));
      await mirror.idle();
      store.onSaved = was;
      return performance.now() - saved;`);
    out(`  one changed chat: its file written ${one.toFixed(0)} ms after the library's save (goal within 2000 ms)`);
    writeFileSync(join(home, 'done'), '');
  } finally {
    await app.stop({ keepHome: true });
  }
} finally {
  x.stop();
  await fixtures.stop();
  rmSync(home, { recursive: true, force: true });
}
