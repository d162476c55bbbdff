// Shared test harness for the capture script: Debian's Chromium through Playwright, every
// request routed to fixture pages and site-data JSON at the services' real https origins, and a
// recording stand-in for the host's bridge channel.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { readFileSync, existsSync, readdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fillWrapper, joinCapture, UNITS } from '../../capture/join.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const ROOT = join(HERE, '..', '..');
export const FIXTURES = join(HERE, 'fixtures');
export const CAPTURE_DIR = join(ROOT, 'capture');

// A fixed start time for the fake clock, so fixture records never depend on the day.
export const CLOCK_START = Date.UTC(2025, 0, 15, 12, 0, 0);
// How long before CLOCK_START the fake clock is installed (it runs until paused at CLOCK_START).
const CLOCK_INSTALL_LEAD_MS = 10 * 60 * 1000;

const ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

export function launch() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS });
}

let joined = null;
/** The joined capture script (cached). */
export function captureScript() {
  if (joined === null) joined = joinCapture({ warn: () => {} });
  return joined;
}

/** The text of single units (names as in the join order), each loaded on its own after the ones before it. */
export function unitScript(...names) {
  const unknown = names.filter((n) => !UNITS.includes(n));
  if (unknown.length) throw new Error('not a capture unit: ' + unknown.join(', '));
  return names.map((n) => readFileSync(join(CAPTURE_DIR, n + '.js'), 'utf8')).join('\n');
}

export const DEFAULT_ANSWERS = {
  'get-settings': { paused: {} },
  capture: { id: 'lib-1', changed: true },
  health: { ok: true },
  'peek-pending': null,
  'pending-result': { ok: true },
};

// Runs in the page before the capture script. Records every bridge envelope and answers each
// "msg" envelope as the host does, through the bridge call's own reply, from rec.answers: a value
// is the answer, "__none__" keeps the call waiting (a test may answer it later with
// rec.answer(id, value)), and { __seq: [a, b, ...] } answers the n-th message of that type with
// the n-th entry (the last one repeats). Other envelopes are answered null.
function standIn(config) {
  const rec = { envelopes: [], answers: config.answers, counts: {}, reject: false, waiting: {} };
  rec.answer = (id, value) => {
    const settle = rec.waiting[id];
    delete rec.waiting[id];
    if (settle) settle(value);
  };
  window.__rec = rec;
  if (config.noChannel) return;
  window.webkit = {
    messageHandlers: {
      murmuro: {
        postMessage(m) {
          let env;
          try { env = JSON.parse(m.args.data); } catch (e) { env = { unparsed: m }; }
          env.at = Date.now();
          rec.envelopes.push(env);
          if (rec.reject) return Promise.reject(new Error('too big'));
          if (env.__mr !== 'msg') return Promise.resolve(null);
          const type = env.msg && env.msg.type;
          rec.counts[type] = (rec.counts[type] || 0) + 1;
          if (!Object.prototype.hasOwnProperty.call(rec.answers, type)) return Promise.resolve(null);
          let a = rec.answers[type];
          if (a && Array.isArray(a.__seq)) a = a.__seq[Math.min(rec.counts[type], a.__seq.length) - 1];
          if (a === '__none__') return new Promise((resolve) => { rec.waiting[env.id] = resolve; });
          return Promise.resolve(a);
        },
      },
    },
  };
}

/** The stand-in as script text, for injecting it by other means than addInitScript. */
export function standInSource(opts = {}) {
  const config = { answers: { ...DEFAULT_ANSWERS, ...(opts.answers || {}) }, noChannel: !!opts.noChannel };
  return '(' + standIn.toString() + ')(' + JSON.stringify(config) + ');';
}

/** The wrapper with `unitText` in place of the joined units. */
export function wrapperWith(unitText) {
  const wrapper = readFileSync(join(CAPTURE_DIR, 'bootstrap.js'), 'utf8');
  return fillWrapper(wrapper, unitText);
}

/**
 * A fresh context and page.
 * opts: url (the page's address), html (its document), pages ({ url: html } for more pages),
 * siteData ({ path: json } on the page's origin; { __status: N } answers with status N;
 * { __seq: [a, b, ...] } answers the n-th request of that path with the n-th entry),
 * cookies ({ name: value } on the page's origin), answers (merged over DEFAULT_ANSWERS),
 * clock (install the fake clock, paused, at CLOCK_START), script (the injected text; default
 * the joined capture script; null injects nothing, not even the stand-in), noChannel (no bridge stand-in),
 * goto (default true).
 * Returns { context, page, fetched, errors }: the site-data paths requested, and the uncaught
 * errors that reached the page.
 */
export async function newPage(browser, opts) {
  const context = await browser.newContext();
  const url = new URL(opts.url);
  const pages = new Map();
  const key = (u) => u.origin + u.pathname;
  pages.set(key(url), opts.html || '<!doctype html><html><head></head><body></body></html>');
  for (const [u, html] of Object.entries(opts.pages || {})) pages.set(key(new URL(u)), html);
  const siteData = opts.siteData || {};
  const fetched = [];
  const served = new Map();
  const errors = [];

  await context.route('**/*', async (route) => {
    const req = route.request();
    const u = new URL(req.url());
    const isData = req.resourceType() === 'fetch' || req.resourceType() === 'xhr';
    if (!isData && pages.has(key(u))) {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: pages.get(key(u)) });
    }
    if (u.origin === url.origin && isData) {
      const path = u.pathname + u.search;
      fetched.push(path);
      let hit = Object.prototype.hasOwnProperty.call(siteData, path) ? siteData[path]
        : Object.prototype.hasOwnProperty.call(siteData, u.pathname) ? siteData[u.pathname] : undefined;
      if (hit && Array.isArray(hit.__seq)) {
        const n = served.get(path) || 0;
        served.set(path, n + 1);
        hit = hit.__seq[Math.min(n, hit.__seq.length - 1)];
      }
      if (hit === undefined) return route.fulfill({ status: 404, contentType: 'application/json', body: '{}' });
      if (hit && typeof hit === 'object' && !Array.isArray(hit) && typeof hit.__status === 'number') {
        return route.fulfill({ status: hit.__status, contentType: 'application/json', body: '{}' });
      }
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(hit) });
    }
    return route.abort();
  });
  if (opts.cookies) {
    await context.addCookies(Object.entries(opts.cookies).map(([name, value]) => ({ name, value, url: url.origin + '/' })));
  }
  const script = opts.script === undefined ? captureScript() : opts.script;
  if (script !== null) {
    await context.addInitScript(standIn, {
      answers: { ...DEFAULT_ANSWERS, ...(opts.answers || {}) },
      noChannel: !!opts.noChannel,
    });
  }
  if (script !== null) await context.addInitScript({ content: script });
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  if (opts.clock) {
    // Paused: timers fire only when a test moves the clock on. An installed clock runs until it
    // is paused and can only be paused ahead of its time, so it is installed well before the
    // time it pauses at: a loaded machine may take a while between the two calls.
    const start = opts.clock === true ? CLOCK_START : opts.clock;
    await page.clock.install({ time: start - CLOCK_INSTALL_LEAD_MS });
    await page.clock.pauseAt(start + 1);
  }
  if (opts.goto !== false) await page.goto(opts.url);
  return { context, page, fetched, errors };
}

/** All recorded bridge envelopes. */
/**
 * Runs fn with a fresh page on the fake clock and closes it after; the test fails when any error
 * reached the page meanwhile.
 */
export async function withPage(browser, opts, fn) {
  const p = await newPage(browser, { clock: true, ...opts });
  try {
    await fn(p);
    assert.deepEqual(p.errors, [], 'errors reached the page');
  } finally {
    await p.context.close();
  }
}

export function envelopes(page) {
  return page.evaluate(() => window.__rec.envelopes);
}

/** The Capture messages of the recorded "msg" envelopes, optionally of one type only. */
export async function sent(page, type) {
  const list = (await envelopes(page)).filter((e) => e.__mr === 'msg').map((e) => e.msg);
  return type ? list.filter((m) => m && m.type === type) : list;
}

/** The "reply" envelopes recorded so far. */
export async function replies(page) {
  return (await envelopes(page)).filter((e) => e.__mr === 'reply');
}

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls (in real time) until `check` gives a truthy value; throws after `ms`. */
export async function until(check, ms = 5000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await pause(15);
  }
}

/** Dispatches a message to the capture script as the main UI does, and waits for its reply. */
export async function dispatch(page, msg, id = 100001, ms = 5000) {
  await page.evaluate(([m, i]) => {
    window.__murmuroDispatch && window.__murmuroDispatch(m, i);
  }, [msg, id]);
  const env = await until(async () => (await replies(page)).find((e) => e.id === id), ms, 'reply ' + id);
  return env.value;
}

/** Every fixture folder: fixtures/<site>/<case> holding a meta.json, sorted. */
export function fixtureDirs(filter) {
  const out = [];
  if (!existsSync(FIXTURES)) return out;
  for (const site of readdirSync(FIXTURES).sort()) {
    const siteDir = join(FIXTURES, site);
    if (!statSync(siteDir).isDirectory()) continue;
    for (const c of readdirSync(siteDir).sort()) {
      const dir = join(siteDir, c);
      if (!existsSync(join(dir, 'meta.json'))) continue;
      const name = site + '/' + c;
      if (!filter || name === filter || site === filter) out.push({ name, dir });
    }
  }
  return out;
}

function readJson(file, fallback) {
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : fallback;
}

/**
 * Loads one fixture folder with the capture script, forces a capture and returns
 * { method, conv, fetched } as expected.json holds it.
 */
export async function captureFixture(browser, dir) {
  const meta = readJson(join(dir, 'meta.json'));
  const { context, page, fetched } = await newPage(browser, {
    url: meta.url,
    html: readFileSync(join(dir, 'page.html'), 'utf8'),
    siteData: readJson(join(dir, 'site-data.json'), {}),
    cookies: meta.cookies,
    clock: true,
  });
  try {
    await dispatch(page, { type: 'capture-now' }, 100001, 10000);
    const cap = (await sent(page, 'capture'))[0];
    return { method: cap ? cap.method : null, conv: cap ? cap.conv : null, fetched: fetched.slice() };
  } finally {
    await context.close();
  }
}
