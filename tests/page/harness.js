// Shared set-up for the main UI page tests: builds the page once, serves it
// at an https test origin under the host's content security policy, and
// stands in for the host with a recorder that answers each page API command
// and lets a test send host events.

import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { buildWeb } from '../../scripts/build-web.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const ORIGIN = 'https://murmuro.test';
export const SCREENSHOT_DIR = join(ROOT, 'test-results', 'screenshots');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

/** The policy the host sends with every main UI response, read from its configuration. */
export function hostContentSecurityPolicy() {
  const config = readFileSync(join(ROOT, 'host/core/config.hpp'), 'utf8');
  const match = /kContentSecurityPolicy\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/.exec(config);
  if (!match) throw new Error('no kContentSecurityPolicy in config.hpp');
  return [...match[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join('');
}

let built = null;
function builtPage() {
  built ??= (async () => {
    const dir = mkdtempSync(join(tmpdir(), 'murmuro-page-'));
    await buildWeb(dir);
    return dir;
  })();
  return built;
}

let browser = null;
export async function launchBrowser() {
  browser ??= await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return browser;
}

export async function closeBrowser() {
  await browser?.close();
  browser = null;
}

/** A library document with the given conversations (records need only platform and remoteId). */
export function libraryDoc({ settings = {}, convs = [] } = {}) {
  return {
    app: 'Murmuro desktop',
    v: 1,
    savedAt: 1,
    settings,
    asks: [],
    items: convs.map((c) => {
      const id = `${c.platform}:${c.remoteId}`;
      const data = c.ignored
        ? { id, platform: c.platform, remoteId: c.remoteId, title: '', messages: [], ignored: true }
        : {
          id, platform: c.platform, remoteId: c.remoteId, title: c.title ?? 'A chat', url: null, model: null,
          messages: [{ role: 'user', text: 'hello' }], messageCount: 1, createdAt: 1, updatedAt: 1, capturedAt: 1,
          folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
        };
      return { t: 'conv', id, data };
    }),
  };
}

const FAIL = Symbol('fail');
/** An answer that makes the command fail with the given error text. */
export const fail = (text) => ({ [FAIL]: text });

const DEFAULT_ANSWERS = {
  app_info: () => ({ version: '1.0.0', os: 'linux', dataDir: '/home/u/.local/share/app.murmuro.desktop' }),
  ai_eval: () => true,
  // The recorder keeps no document to patch, so the page writes every save whole, as lib_save.
  lib_patch: () => fail('not patched: the recorder holds no document'),
};

// Response bodies above this many characters go to the page in parts.
const LARGE_BODY = 32 * 1024 * 1024;

function splitText(text, size) {
  const parts = [];
  for (let at = 0; at < text.length; at += size) parts.push(text.slice(at, at + size));
  return parts;
}

// The fake clock flows with real time until paused; from here on only the
// test moves it (runFor), so timings can be checked to the millisecond. It
// pauses a moment after the page's own time, read just before; under load
// the page's clock can pass that moment before the pause reaches the page,
// and the pause is refused ("Cannot fast-forward to the past"). Then it is
// asked again from the page's time read afresh.
const PAUSE_AHEAD_MS = 50;
const PAUSE_TRIES = 5;

async function pauseSoon(page) {
  for (let tries = 1; ; tries += 1) {
    try {
      await page.clock.pauseAt(await page.evaluate((ahead) => Date.now() + ahead, PAUSE_AHEAD_MS));
      return;
    } catch (error) {
      if (tries === PAUSE_TRIES || !/fast-forward to the past/.test(String(error?.message))) throw error;
    }
  }
}

/**
 * Opens the page. Options:
 * - `shell`: drive the real page API transport against the recorder (default true); false is preview mode
 * - `library`: the document `lib_load` answers (null for a first start)
 * - `answers`: per command, a function of (args, call) giving the answer (or a promise of it); `fail(text)` fails it
 * - `colorScheme`, `viewport`, `permissions`, `clock` (a fake clock, paused once the page has started)
 * Returns the page, the recorded `calls`, and helpers.
 */
export async function openPage({
  shell = true, library = null, answers = {}, colorScheme = 'dark', viewport = { width: 1320, height: 860 },
  clock = false, waitReady = true, permissions = [],
} = {}) {
  const dir = await builtPage();
  const csp = hostContentSecurityPolicy();
  const context = await (await launchBrowser()).newContext({ viewport, colorScheme, permissions });
  const calls = [];
  const libraryText = library === null ? null : JSON.stringify(library);
  // The browser's request interception carries a response body in one
  // message, which a large library overflows (the page is closed); such a
  // library is handed over in parts instead (below).
  const parts = libraryText !== null && libraryText.length > LARGE_BODY ? splitText(libraryText, LARGE_BODY) : null;
  const table = {
    lib_load: () => libraryText,
    ...DEFAULT_ANSWERS,
    ...answers,
  };
  // The page starts from lib_load_lists; unless a test answers it, it gives the document as
  // lib_load does, messages and all, so the page holds every chat whole.
  table.lib_load_lists ??= (args, call) => table.lib_load(args, call);

  await context.route('**/*', async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    if (url.origin !== ORIGIN) return route.abort();
    if (url.pathname.startsWith('/__ipc/')) {
      const command = decodeURIComponent(url.pathname.slice('/__ipc/'.length));
      // As the host does: a call without the page API's header is no call of the page's script.
      if (!request.headers()['x-murmuro-call']) {
        return route.fulfill({ status: 403, contentType: 'text/plain; charset=utf-8', body: `unmarked call: ${command}` });
      }
      const args = JSON.parse(request.postData() || '{}');
      const call = { command, args, at: Date.now() };
      calls.push(call);
      let answer;
      try {
        answer = await (table[command] ?? (() => null))(args, call);
      } catch (error) {
        answer = fail(String(error?.message ?? error));
      }
      if (answer && typeof answer === 'object' && FAIL in answer) {
        return route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: answer[FAIL] });
      }
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer ?? null) });
    }
    const file = url.pathname === '/' ? '/index.html' : url.pathname;
    try {
      const body = readFileSync(join(dir, file));
      return route.fulfill({
        status: 200,
        body,
        headers: { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': csp },
      });
    } catch {
      return route.fulfill({ status: 404, body: 'not found' });
    }
  });

  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.addInitScript((useShell) => {
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
    if (useShell) window.__murmuroShell = true;
  }, shell);
  if (parts !== null) {
    await page.exposeFunction('__murmuroLibraryPart', (i) => parts[i] ?? null);
    await page.addInitScript((count) => {
      const realFetch = window.fetch.bind(window);
      window.fetch = async (url, init) => {
        if (!/\/__ipc\/lib_load(_lists)?$/.test(String(url))) return realFetch(url, init);
        let text = '';
        for (let i = 0; i < count; i += 1) text += await window.__murmuroLibraryPart(i);
        return new Response(JSON.stringify(text), { status: 200, headers: { 'Content-Type': 'application/json' } });
      };
    }, parts.length);
  }
  if (clock) await page.clock.install({ time: new Date('2025-03-01T10:00:00Z') });
  await page.goto(`${ORIGIN}/index.html`);
  if (waitReady) await page.waitForFunction(() => window.__murmuro !== undefined);
  if (clock) await pauseSoon(page);

  return {
    page,
    context,
    calls,
    errors,
    /** Calls of one command, in order. */
    callsOf: (command) => calls.filter((c) => c.command === command),
    /** Sends a host event to the page, as the host does. */
    emit: (name, payload) => page.evaluate(([n, p]) => window.__murmuroEvent(n, p), [name, payload]),
    /**
     * Waits until a call of the command matching the predicate has been
     * recorded, looking only at calls from position `since` of that command on.
     */
    async waitForCall(command, predicate = () => true, { since = 0, timeout = 3000 } = {}) {
      const start = Date.now();
      for (;;) {
        const found = calls.filter((c) => c.command === command).slice(since).find((c) => predicate(c.args));
        if (found) return found;
        if (Date.now() - start > timeout) throw new Error(`no ${command} call within ${timeout} ms`);
        await new Promise((r) => setTimeout(r, 10));
      }
    },
    /** Waits until no command has been recorded for a while (real time). */
    async settle(quietMs = 80) {
      let count = -1;
      while (count !== calls.length) {
        count = calls.length;
        await page.waitForTimeout(quietMs);
      }
    },
    close: () => context.close(),
  };
}

/** Waits until the page has stopped calling the host and gives the last `ai_place` list. */
export async function lastPlacement(session, { after = 0 } = {}) {
  await session.settle();
  const places = session.callsOf('ai_place').slice(after);
  return places.length ? places[places.length - 1].args.placements : undefined;
}
