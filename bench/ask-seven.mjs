#!/usr/bin/env node
// Ask several AIs with all seven fixture sites: how long from pressing "Ask" until the question
// stands typed in every site's chat box, and how much memory the whole program holds (the host
// and every engine process it started, summed from /proc) before the question and after.
// Figures, not a test:
//   node bench/ask-seven.mjs [RUNS]     (MURMURO_BUILD_DIR picks the build)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from '../tests/e2e/launcher.mjs';
import { treeMemory } from './process-memory.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const AIS = ['chatgpt', 'claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot'];
const POLL_MS = 20;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const mib = (m) => `${m.rss.toFixed(0)} MiB RSS, ${m.pss.toFixed(0)} MiB PSS in ${m.processes} processes`;

async function oneRun(fixtures, run) {
  const home = mkdtempSync(join(tmpdir(), 'murmuro-bench-home-'));
  const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  // "Send for me" off, so each question stays in its box where it can be seen.
  writeFileSync(join(dataDir, 'library.json'), JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(), asks: [], items: [],
    settings: { onboarded: true, askAis: AIS, askAutoSend: false, memoryOn: false },
  }));
  const app = await startApp({ home, proxy: fixtures.proxyUrl, trust: fixtures.trust });
  try {
    await app.eval('main', "document.querySelector('#tool-list [data-view=\"ask\"]').click();");
    await app.waitFor(() => app.eval('main', "return !!document.querySelector('.ask-input')"), 'the Ask view');
    await sleep(1000);
    const before = treeMemory(app.pid);
    const question = `Bench question ${run}: what is the tallest tree?`;
    await app.eval('main', `document.querySelector('.ask-input').value = ${JSON.stringify(question)};`);
    const start = performance.now();
    await app.eval('main', "[...document.querySelectorAll('.ask-box .btn.primary')][0].click();");
    const typedAt = {};
    while (Object.keys(typedAt).length < AIS.length) {
      if (performance.now() - start > 60000) throw new Error(`not typed in time: ${AIS.filter((k) => !(k in typedAt)).join(', ')}`);
      await Promise.all(AIS.filter((k) => !(k in typedAt)).map(async (key) => {
        const answer = await app.tryEval(`ai-${key}`, `return window.fixture?.box === ${JSON.stringify(question)}`);
        if (answer.ok && answer.value === true) typedAt[key] = performance.now() - start;
      }));
      await sleep(POLL_MS);
    }
    const all = Math.max(...Object.values(typedAt));
    await sleep(1000);
    const after = treeMemory(app.pid);
    return { all, typedAt, before, after };
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const fixtures = await startFixtures();
try {
  const runs = [];
  for (let run = 1; run <= RUNS; run += 1) {
    const r = await oneRun(fixtures, run);
    runs.push(r);
    const each = AIS.map((k) => `${k} ${(r.typedAt[k] / 1000).toFixed(2)}`).join(', ');
    console.log(`run ${run}: "Ask" to typed in all 7: ${(r.all / 1000).toFixed(2)} s (${each})`);
    console.log(`       memory before: ${mib(r.before)}`);
    console.log(`       memory after:  ${mib(r.after)}`);
  }
  const sorted = runs.map((r) => r.all).sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const avg = (pick) => runs.reduce((sum, r) => sum + pick(r), 0) / runs.length;
  console.log(`median "Ask" to typed in all 7 fixture sites: ${(median / 1000).toFixed(2)} s over ${RUNS} runs`);
  console.log(`mean whole-program memory: before ${avg((r) => r.before.rss).toFixed(0)} MiB RSS / ${avg((r) => r.before.pss).toFixed(0)} MiB PSS,`
    + ` after ${avg((r) => r.after.rss).toFixed(0)} MiB RSS / ${avg((r) => r.after.pss).toFixed(0)} MiB PSS`);
} finally {
  await fixtures.stop();
}
