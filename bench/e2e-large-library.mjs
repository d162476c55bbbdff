#!/usr/bin/env node
// The real program over a 100 MB library: how long from start to the first render of the main
// UI with the whole library loaded, and how long one capture takes to reach library.json.
// Figures, not a test:
//   node bench/e2e-large-library.mjs [MEGABYTES]     (MURMURO_BUILD_DIR picks the build)
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, startXServer } from '../tests/e2e/launcher.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';

const TARGET_MB = Number(process.argv[2] ?? 100);
const MESSAGES_PER_CHAT = 40;
const WORDS = ('the of and to in is it that for on with as was at by be this from or have an are not but can all '
  + 'tide moon river garden python loop array server cache memory kernel thread window chapter recipe budget '
  + 'travel lisbon kyoto sieve prime vector matrix gradient proof theorem lemma essay letter poem harbour').split(' ');

// A small deterministic generator, so every run measures the same document.
function words(seed, count) {
  let x = seed >>> 0 || 1;
  const out = [];
  for (let i = 0; i < count; i += 1) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out.push(WORDS[x % WORDS.length]);
  }
  return out.join(' ');
}

function makeLibrary(targetBytes) {
  const items = [];
  let bytes = 0;
  const start = Date.UTC(2025, 0, 1);
  for (let n = 0; bytes < targetBytes; n += 1) {
    const id = `0000${n.toString(16)}`.slice(-5);
    const remoteId = `aaaaaaaa-bbbb-4ccc-8ddd-eeeeeee${id}`;
    const messages = [];
    for (let m = 0; m < MESSAGES_PER_CHAT; m += 1) {
      messages.push({ role: m % 2 ? 'assistant' : 'user', text: words(n * 97 + m, m % 2 ? 300 : 40), ts: start + n * 60000 + m * 1000 });
    }
    const data = {
      platform: 'chatgpt', remoteId, title: words(n, 5), url: `https://chatgpt.com/c/${remoteId}`, model: null,
      createdAt: start + n * 60000, updatedAt: start + n * 60000 + 40000, capturedAt: start + n * 60000 + 50000, messages,
    };
    const item = { t: 'conv', id: `chatgpt:${remoteId}`, data };
    bytes += JSON.stringify(item).length + 1;
    items.push(item);
  }
  return {
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(),
    settings: { onboarded: true, currentAi: 'chatgpt', memoryOn: false }, asks: [], items,
  };
}

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

const fixtures = await startFixtures();
const x = await startXServer();
const home = mkdtempSync(join(tmpdir(), 'murmuro-bench-home-'));
const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
mkdirSync(dataDir, { recursive: true, mode: 0o700 });
const library = makeLibrary(TARGET_MB * 1024 * 1024);
const libraryPath = join(dataDir, 'library.json');
writeFileSync(libraryPath, JSON.stringify(library));
const size = statSync(libraryPath).size;
const chats = library.items.length;
library.items = null;

let app;
try {
  const started = Date.now();
  app = await startApp({ home, display: x.display, proxy: fixtures.proxyUrl, trust: fixtures.trust });
  await app.waitFor(() => app.eval('main', `
    const count = document.querySelector('#tool-list [data-view="library"] .count')?.textContent;
    return count === ${JSON.stringify(String(chats))} && window.__murmuro?.ui.view === 'chat';`),
  'the first render with the whole library', 180000);
  const firstRender = Date.now() - started;

  await app.waitFor(() => app.eval('ai-chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture', 60000);
  const before = statSync(libraryPath).mtimeMs;
  await app.eval('ai-chatgpt', "window.fixture.say('One more question for a large library')");
  await app.waitFor(() => app.eval('ai-chatgpt', 'return window.fixture.id !== null && !window.fixture.streaming'), 'the answer', 60000);
  const answered = Date.now();
  const [chat] = fixtures.chatsOf('chatgpt');
  await app.waitFor(() => app.eval('main', `return window.__murmuro.store.convs.has(${JSON.stringify(`chatgpt:${chat.id}`)})`),
    'the capture in the store', 60000);
  const stored = Date.now();
  await app.waitFor(() => statSync(libraryPath).mtimeMs > before, 'library.json to be replaced', 120000);
  const saved = Date.now();
  if (!readFileSync(libraryPath, 'utf8').includes(chat.id)) throw new Error('the saved library lacks the new chat');

  console.log(`e2e-large-library: library ${(size / 1048576).toFixed(1)} MB, ${chats} chats`);
  console.log(`e2e-large-library: start-up to first render ${seconds(firstRender)} (program start, library load, render)`);
  console.log(`e2e-large-library: capture ${seconds(stored - answered)} from the end of the answer to the store `
    + '(the capture loop settles first), '
    + `save ${seconds(saved - stored)} from the store to library.json replaced (700 ms save delay included)`);
} finally {
  await app?.stop();
  x.stop();
  await fixtures.stop();
  rmSync(home, { recursive: true, force: true });
}
