#!/usr/bin/env node
// Importing a large ChatGPT data export (a generated .zip of about 100 MB of conversations.json,
// in the shape the site sends: every message node with its metadata, some answers regenerated)
// in the real program, through the file chooser from Settings, into an empty library:
// - the whole import, from the click to the summary, beside simdjson's DOM parser reading the
//   same conversations.json alone (host/tools/import_bench), and the host's own part (read,
//   unzip, split and check) beside the same;
// - the longest frame gap in the main view meanwhile (requestAnimationFrame, so a gap is the
//   page held);
// - the longest frame gap in the seconds after, when memory learns from the new chats;
// - the save at the end, and the chats in library.json.
// Figures, not a test:
//   node bench/import.bench.mjs [MB]     (default 100; MURMURO_BUILD_DIR picks the build)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { zipOf } from '../tests/support/chat-exports.mjs';
import { startApp, startXServer } from '../tests/e2e/launcher.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';

const MB = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 100;
const BUILD = resolve(process.env.MURMURO_BUILD_DIR ?? join(import.meta.dirname, '..', 'build'));
const out = (line) => console.log(`import: ${line}`);
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

// A small deterministic random source, so every run imports the same export.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const WORDS = ('the a to of and in is it you that for on with as this be are can or by an if not use your from at '
  + 'function file data python list sort key value error server query table index cache thread memory string '
  + 'recipe garden travel budget meeting project release notes plan letter draft summary review test build '
  + 'café naïve résumé 日本語 файл données straße').split(' ');

function sentence(next, words) {
  const picked = [];
  for (let i = 0; i < words; i += 1) picked.push(WORDS[Math.floor(next() * WORDS.length)]);
  return picked.join(' ') + '.';
}

function messageNode(id, parent, children, role, text, time, next) {
  return {
    id,
    message: {
      id, author: { role, name: null, metadata: {} }, create_time: time, update_time: null,
      content: { content_type: 'text', parts: [text] }, status: 'finished_successfully', end_turn: role === 'assistant',
      weight: 1, recipient: 'all', channel: null,
      metadata: role === 'assistant'
        ? { model_slug: next() < 0.5 ? 'gpt-4o' : 'gpt-4o-mini', default_model_slug: 'auto', parent_id: parent,
          finish_details: { type: 'stop', stop_tokens: [200002] }, is_complete: true, citations: [], content_references: [],
          request_id: `req-${id}`, message_type: 'next', timestamp_: 'absolute' }
        : { request_id: `req-${id}`, message_source: null, timestamp_: 'absolute', message_type: null, selected_github_repos: [] },
    },
    parent,
    children,
  };
}

/** One conversation of about `bytes`, in the export's shape. */
function conversation(n, bytes, next) {
  const id = `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
  const start = 1.7e9 + n * 3600;
  const mapping = { 'client-created-root': { id: 'client-created-root', message: null, parent: null, children: [] } };
  let parent = 'client-created-root';
  let size = 0;
  let turn = 0;
  while (size < bytes) {
    const user = `${id}-u${turn}`;
    const answer = `${id}-a${turn}`;
    const question = sentence(next, 8 + Math.floor(next() * 30));
    let reply = '';
    for (let p = 0; p < 2 + Math.floor(next() * 6); p += 1) reply += sentence(next, 20 + Math.floor(next() * 40)) + '\n\n';
    if (next() < 0.3) reply += '```python\nrows.sort(key=lambda r: r["date"], reverse=True)\n```\n';
    mapping[parent].children.push(user);
    mapping[user] = messageNode(user, parent, [answer], 'user', question, start + turn * 60, next);
    mapping[answer] = messageNode(answer, user, [], 'assistant', reply, start + turn * 60 + 5, next);
    // Now and then an answer was regenerated: the older one stays in the tree, off the branch.
    if (next() < 0.15) {
      const older = `${answer}-old`;
      mapping[user].children.unshift(older);
      mapping[older] = messageNode(older, user, [], 'assistant', sentence(next, 30), start + turn * 60 + 2, next);
    }
    parent = answer;
    size += 1200 + question.length + reply.length;
    turn += 1;
  }
  return {
    title: sentence(next, 4).slice(0, 40), create_time: start, update_time: start + turn * 60, mapping,
    moderation_results: [], current_node: parent, plugin_ids: null, conversation_id: id, conversation_template_id: null,
    gizmo_id: null, gizmo_type: null, is_archived: false, is_starred: null, safe_urls: [], blocked_urls: [],
    default_model_slug: 'auto', conversation_origin: null, voice: null, async_status: null, disabled_tool_ids: [], id,
  };
}

/** conversations.json of about `mb` MB; answers its text and the number of chats. */
function exportText(mb) {
  const next = random(42);
  const parts = [];
  let size = 2;
  let n = 0;
  while (size < mb * 1e6) {
    const text = JSON.stringify(conversation(n, 4000 + Math.floor(next() * 60000), next));
    parts.push(text);
    size += text.length + 1;
    n += 1;
  }
  return { text: `[${parts.join(',')}]`, chats: n };
}

// Records every frame gap of the main view, and the summary toast's arrival.
const RECORDER = `
  window.__bench = { gaps: [] };
  let last = performance.now();
  const frame = (now) => { window.__bench.gaps.push([last, now]); last = now; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  return performance.now();`;

const work = mkdtempSync(join(tmpdir(), 'murmuro-import-bench-'));
const x = await startXServer();
const fixtures = await startFixtures();
try {
  const { text, chats } = exportText(MB);
  const jsonPath = join(work, 'conversations.json');
  const zipPath = join(work, 'chatgpt-export.zip');
  writeFileSync(jsonPath, text);
  writeFileSync(zipPath, zipOf([['chat.html', '<!doctype html>'], ['conversations.json', text]]));
  out(`${chats} chats, conversations.json ${(text.length / 1e6).toFixed(1)} MB, zipped ${(statSync(zipPath).size / 1e6).toFixed(1)} MB`);

  const host = JSON.parse(execFileSync(join(BUILD, 'host', 'tools', 'import_bench', 'import_bench'), [jsonPath, zipPath], { encoding: 'utf8' }));

  const home = join(work, 'home');
  const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, 'library.json'), JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(), settings: { onboarded: true, currentAi: 'grok' }, asks: [], items: [],
  }));
  const app = await startApp({ home, display: x.display, proxy: fixtures.proxyUrl, trust: fixtures.trust });
  try {
    await app.waitFor(() => app.eval('main', 'return !!window.__murmuro?.store && window.__murmuro.ui.view === "chat"'), 'the first view', 60000);
    await app.eval('main', `document.querySelector('#tool-list [data-view="settings"]').click(); return true;`);
    await app.waitFor(() => app.eval('main', 'return !!document.querySelector("button.import-chats")'), 'the import button', 60000);
    await app.chooseFile(zipPath);
    const started = await app.eval('main', RECORDER);
    const wall = performance.now();
    await app.eval('main', `document.querySelector('button.import-chats').click(); return true;`);
    const summary = await app.waitFor(() => app.eval('main', `
      return [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent).find((t) => t.startsWith('Imported') || t.includes('.zip')) ?? null;`),
    'the summary', 1800000);
    const importMs = performance.now() - wall;
    const page = await app.eval('main', `
      await window.__murmuro.store.settle();
      const end = performance.now();
      let gap = 0;
      let at = 0;
      for (const [from, to] of window.__bench.gaps) if (to > ${started} && to - from > gap) { gap = to - from; at = from - ${started}; }
      const big = window.__bench.gaps.filter(([from, to]) => to > ${started} && to - from > 50).map(([from, to]) => [Math.round(from - ${started}), Math.round(to - from)]);
      return { gap, at, big, savedMs: end - ${started} };`);
    // Memory learns from the new chats 2.5 s after the import; its pass is the page's too.
    const afterwards = await app.eval('main', `
      const from = performance.now();
      await new Promise((done) => setTimeout(done, 4000));
      let gap = 0;
      for (const [a, b] of window.__bench.gaps) if (b > from) gap = Math.max(gap, b - a);
      return gap;`);
    const saved = JSON.parse(readFileSync(join(dataDir, 'library.json'), 'utf8')).items.filter((i) => i.t === 'conv').length;
    out(`  summary: ${summary}`);
    out(`  import in the real program ${seconds(importMs)}; simdjson alone ${seconds(host.simdjsonMs)}: `
      + `${(importMs / host.simdjsonMs).toFixed(1)}× (goal 3×)`);
    out(`  the host's part: open the .zip ${seconds(host.openZipMs)} (${(host.openZipMs / host.simdjsonMs).toFixed(2)}×), `
      + `open the bare .json ${seconds(host.openJsonMs)} (${(host.openJsonMs / host.simdjsonMs).toFixed(2)}×), `
      + `${host.batches} batches out ${seconds(host.batchesMs)}`);
    out(`  longest frame gap during the import ${page.gap.toFixed(0)} ms, ${seconds(page.at)} after the click (goal under 50 ms)`);
    if (process.env.BENCH_GAPS) out(`  gaps over 50 ms [after ms, ms]: ${JSON.stringify(page.big)}`);
    out(`  longest frame gap in the 4 s after it, while memory learns from the new chats: ${afterwards.toFixed(0)} ms`);
    out(`  saved ${saved} chats to library.json ${seconds(page.savedMs)} after the click`);
  } finally {
    await app.stop();
  }
} finally {
  x.stop();
  await fixtures.stop();
  rmSync(work, { recursive: true, force: true });
}
