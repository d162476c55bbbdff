#!/usr/bin/env node
// One captured chat's trip through the real program: from the capture script's post in an AI
// view, through the host and the main UI (which checks and stores the chat), until the answer
// is back in the AI view's script. Also a "health" message, which the main UI answers without
// storing anything, to show the carrying alone. Figures, not a test:
//   node bench/bridge-round-trip.mjs [ROUNDS]     (MURMURO_BUILD_DIR picks the build)
//
// The timing code runs in the capture script's world and posts to the bridge itself. It takes
// the answer from whichever way it comes: as the bridge call's own reply, or as a script the
// main UI runs in the view (window.__murmuroReply), so builds of either kind can be compared.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, BUILD } from '../tests/e2e/launcher.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';
import { captureFixtures } from '../tests/e2e/fixtures/sites.mjs';

const ROUNDS = Number(process.argv[2] ?? 200);
const TURNS = 20;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Runs in the capture world: `rounds` trips of one message kind, one after the other; answers
// the milliseconds of each and which way the answers came.
const TRIPS = `
  const { kind, rounds, turns, remoteId } = ARGS;
  const channel = window.webkit.messageHandlers.murmuro;
  const waiting = new Map();
  const original = window.__murmuroReply;
  window.__murmuroReply = (id, value) => {
    const settle = waiting.get(id);
    if (settle) settle(value, 'script');
    else if (original) original(id, value);
  };
  const times = [];
  const ways = { reply: 0, script: 0 };
  let bytes = 0;
  for (let round = 0; round < rounds; round += 1) {
    const id = 900000 + round;
    const messages = [];
    for (let t = 0; t < turns; t += 1) {
      messages.push({ role: t % 2 ? 'assistant' : 'user',
        text: 'Round ' + round + ', turn ' + t + ': ' + 'a sentence of an ordinary answer. '.repeat(t % 2 ? 30 : 3) });
    }
    const msg = kind === 'capture'
      ? { type: 'capture', method: 'page', conv: { platform: 'chatgpt', remoteId, title: 'Bench chat', url: location.href,
          createdAt: null, updatedAt: null, model: null, messages } }
      : { type: 'health', site: 'chatgpt', ok: true, method: 'page', count: turns };
    const data = JSON.stringify({ __mr: 'msg', id, msg });
    bytes = data.length;
    const start = performance.now();
    const answer = await new Promise((resolve) => {
      waiting.set(id, (value, way) => resolve({ value, way }));
      channel.postMessage({ command: 'bridge', args: { data } }).then((value) => {
        if (value !== null && value !== undefined) resolve({ value, way: 'reply' });
      }, () => {});
      setTimeout(() => resolve({ value: null, way: 'none' }), 8000);
    });
    waiting.delete(id);
    if (answer.way === 'none') throw new Error('no answer to round ' + round);
    times.push(performance.now() - start);
    ways[answer.way] += 1;
  }
  window.__murmuroReply = original;
  return { times, ways, bytes };
`;

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  // The engine's clock ticks in whole milliseconds here, so the mean shows what the median cannot.
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  return `mean ${mean.toFixed(2)} ms, median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

const fixture = captureFixtures().find((f) => f.name === 'chatgpt/exchange-blocks');
const fixtures = await startFixtures();
const home = mkdtempSync(join(tmpdir(), 'murmuro-bench-home-'));
const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
mkdirSync(dataDir, { recursive: true, mode: 0o700 });
writeFileSync(join(dataDir, 'library.json'), JSON.stringify({
  app: 'Murmuro desktop', v: 1, savedAt: Date.now(), settings: { onboarded: true }, asks: [], items: [],
}));
let app;
try {
  app = await startApp({ home, proxy: fixtures.proxyUrl, trust: fixtures.trust });
  await app.waitFor(() => app.eval('main', 'return !!window.__murmuro'), 'the main UI to start');
  await app.call('ai_load', { key: 'chatgpt', url: fixture.url });
  await app.waitFor(() => app.eval('ai-chatgpt', `return location.href === ${JSON.stringify(fixture.url)}
    && document.readyState === 'complete' && typeof window.__murmuroDispatch === 'function'`, 'capture'),
  'the fixture page with the capture script');
  // The page's own first capture goes out 1.2 s after its settings; let it pass.
  await sleep(3000);
  console.log(`build: ${BUILD}`);
  for (const kind of ['health', 'capture']) {
    // A few trips first, so the first-use costs of each side are not counted.
    await app.eval('ai-chatgpt', TRIPS.replace('ARGS', JSON.stringify({ kind, rounds: 10, turns: TURNS, remoteId: 'bench-warm' })), 'capture');
    const r = await app.eval('ai-chatgpt',
      TRIPS.replace('ARGS', JSON.stringify({ kind, rounds: ROUNDS, turns: TURNS, remoteId: 'bench-' + kind })), 'capture');
    const way = Object.entries(r.ways).filter(([, n]) => n > 0).map(([w, n]) => `${n} by ${w === 'reply' ? "the bridge call's reply" : 'a script run in the view'}`).join(', ');
    const what = kind === 'capture' ? `"capture" of a ${TURNS}-turn chat (${(r.bytes / 1024).toFixed(0)} KiB), stored each time` : '"health" (nothing stored)';
    console.log(`${what}: ${summary(r.times)} over ${ROUNDS} round trips; answers: ${way}`);
  }
} finally {
  await app?.stop();
  await fixtures.stop();
  rmSync(home, { recursive: true, force: true });
}
