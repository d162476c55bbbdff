#!/usr/bin/env node
// Memory of the whole program (the host and every engine process under it, PSS summed from
// /proc/<pid>/smaps_rollup) with 1, 3 and 7 AI views open on the fixture sites, and with 7 views
// of which 3 were left idle and unloaded through the page's own idle check (called with a time
// 31 minutes ahead); each beside Debian Chromium showing the same pages as tabs, on the same
// X server and behind the same proxy. Figures, not a test:
//   node bench/idle-memory.mjs [SAMPLES] [--no-gl]     (MURMURO_BUILD_DIR picks the build)
// Under Xvfb GL is drawn by the CPU (llvmpipe), so the program already paints without GL (it
// does whenever the display's GL is software); --no-gl also forces that through the environment
// (GTK's cairo renderer, WebKit without compositing) and runs Chromium without its GPU process.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeTemporary, startApp, startXServer } from '../tests/e2e/launcher.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';
import { processTree, treeMemory } from './process-memory.mjs';

const NO_GL = process.argv.includes('--no-gl');
const SAMPLES = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 5);
const APP_NO_GL = { GSK_RENDERER: 'cairo', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
const CHROMIUM_NO_GL = ['--disable-gpu'];
const CHROMIUM = '/usr/bin/chromium';
const SERVICES = JSON.parse(readFileSync(new URL('../services/services.json', import.meta.url), 'utf8'));
const AIS = SERVICES.services.map((s) => s.id);
const HOME = Object.fromEntries(SERVICES.services.map((s) => [s.id, s.home]));
/** Time for pages and engine processes to settle after the last load, before measuring. */
const SETTLE_MS = 5000;
const SAMPLE_GAP_MS = 1000;
const LOAD_MS = 60000;
const IDLE_AHEAD_MS = 31 * 60 * 1000;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** The median PSS (and its RSS and process count) of SAMPLES readings of the tree under `pid`. */
async function measure(pid) {
  await sleep(SETTLE_MS);
  const readings = [];
  for (let i = 0; i < SAMPLES; i += 1) {
    if (i) await sleep(SAMPLE_GAP_MS);
    readings.push(treeMemory(pid));
  }
  readings.sort((a, b) => a.pss - b.pss);
  return readings[Math.floor(readings.length / 2)];
}

async function until(fn, what) {
  for (const end = Date.now() + LOAD_MS; Date.now() < end;) {
    try {
      if (await fn()) return;
    } catch {
      // Not there yet.
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function libraryHome() {
  const home = mkdtempSync(join(tmpdir(), 'murmuro-bench-home-'));
  const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, 'library.json'), JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(), asks: [], items: [],
    settings: { onboarded: true, currentAi: AIS[0], memoryOn: false, freeIdleAis: true },
  }));
  return home;
}

/** Opens AI `key` from the sidebar, as a user does, and waits for its fixture page. */
async function openAi(app, key) {
  await app.eval('main', `document.querySelector('#ai-list [data-key="${key}"]').click(); return true`);
  await until(() => app.eval(`ai-${key}`, "return !!window.fixture && document.readyState === 'complete'"), `${key} to load`);
}

/** The program with the views of `open` loaded, the last on screen; `idleFirst` are opened first and left idle. */
async function murmuro(fixtures, display, { open, idleFirst = [] }) {
  const home = libraryHome();
  const app = await startApp({ home, display, proxy: fixtures.proxyUrl, trust: fixtures.trust, env: NO_GL ? APP_NO_GL : {} });
  try {
    await until(() => app.eval('main', "return !!document.querySelector('#ai-list .nav-item')"), 'the sidebar');
    for (const key of idleFirst) await openAi(app, key);
    let unloaded = [];
    if (idleFirst.length) {
      // One more view on screen, then the page's own check, half an hour and a minute later.
      await openAi(app, open[0]);
      const before = processTree(app.pid).length;
      unloaded = await app.eval('main', `return window.__murmuro.idle.check(Date.now() + ${IDLE_AHEAD_MS})`);
      if ([...unloaded].sort().join() !== [...idleFirst].sort().join()) {
        throw new Error(`the idle check unloaded ${JSON.stringify(unloaded)}, not ${JSON.stringify(idleFirst)}`);
      }
      await until(() => processTree(app.pid).length <= before - idleFirst.length, 'the idle views\' processes to end');
    }
    for (const key of idleFirst.length ? open.slice(1) : open) await openAi(app, key);
    return { ...(await measure(app.pid)), unloaded };
  } finally {
    await app.stop();
    removeTemporary(home);
  }
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/** Debian Chromium with `urls` as tabs in a fresh profile, through the fixtures' proxy. */
async function chromium(fixtures, display, urls) {
  const profile = mkdtempSync(join(tmpdir(), 'murmuro-bench-chromium-'));
  const port = await freePort();
  const child = spawn(CHROMIUM, [
    `--user-data-dir=${profile}`, '--no-first-run', '--no-default-browser-check', '--no-sandbox', '--password-store=basic',
    `--proxy-server=${fixtures.proxyUrl}`, '--ignore-certificate-errors', `--remote-debugging-port=${port}`,
    '--window-size=1400,900', ...(NO_GL ? CHROMIUM_NO_GL : []), ...urls,
  ], { env: { ...process.env, DISPLAY: display, HOME: profile }, stdio: 'ignore' });
  try {
    // Loaded when every tab's title is the page's own (until then it is the address).
    await until(async () => {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const pages = targets.filter((t) => t.type === 'page');
      return pages.length === urls.length && pages.every((t) => t.title && !t.title.startsWith('http') && t.title !== t.url);
    }, 'Chromium\'s tabs to load');
    return await measure(child.pid);
  } finally {
    child.kill('SIGTERM');
    await Promise.race([new Promise((done) => child.once('exit', done)), sleep(5000)]);
    if (child.exitCode === null) child.kill('SIGKILL');
    removeTemporary(profile);
  }
}

const CONFIGS = [
  { name: '1 view', open: AIS.slice(0, 1) },
  { name: '3 views', open: AIS.slice(0, 3) },
  { name: '7 views', open: AIS },
  // The first three opened, left idle and unloaded; the other four opened after.
  { name: '7 views, 3 idle', idleFirst: AIS.slice(0, 3), open: AIS.slice(3) },
];

const fmt = (m) => `${m.pss.toFixed(0).padStart(5)} MiB PSS (${m.rss.toFixed(0)} MiB RSS, ${m.processes} processes)`;

const x = await startXServer();
const fixtures = await startFixtures();
try {
  console.log(`PSS of the whole process tree, median of ${SAMPLES} readings ${SAMPLE_GAP_MS} ms apart, ${SETTLE_MS} ms after the last load`
    + (NO_GL ? ', both programs without GL' : ''));
  const rows = [];
  for (const config of CONFIGS) {
    const urls = [...(config.idleFirst ?? []), ...config.open].map((key) => HOME[key]);
    const app = await murmuro(fixtures, x.display, config);
    const peer = await chromium(fixtures, x.display, urls);
    rows.push({ config, app, peer });
    console.log(`${config.name.padEnd(16)} Murmuro ${fmt(app)}   Chromium ${urls.length} tabs ${fmt(peer)}   ratio ${(app.pss / peer.pss).toFixed(2)}`
      + (app.unloaded.length ? `   (unloaded: ${app.unloaded.join(', ')})` : ''));
  }
  const idle = rows.at(-1);
  const full = rows.find((r) => r.config.name === '7 views');
  console.log(`freed by unloading 3 idle views: ${(full.app.pss - idle.app.pss).toFixed(0)} MiB PSS`);
  console.log(`goal: 7 views with 3 idle at most Chromium's 7 tabs: ${idle.app.pss.toFixed(0)} vs ${idle.peer.pss.toFixed(0)} MiB, `
    + `ratio ${(idle.app.pss / idle.peer.pss).toFixed(2)} (limit 1.00) ${idle.app.pss <= idle.peer.pss ? 'met' : 'NOT met'}`);
} finally {
  await fixtures.stop();
  x.stop();
}
