// The real program under an X server of its own: the window, the main UI view and the page API.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { startApp } from './launcher.mjs';

// A rectangle's size alone (the main view's also says where its corner is).
const size = ({ w, h }) => ({ w, h });

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

test('window main opens at 1320 by 860 with the main UI covering its client area', () => app.report('window-1', async () => {
  const geometry = await app.geometry();
  assert.deepEqual(geometry.client, { w: 1320, h: 860 });
  assert.deepEqual(size(geometry.main), { w: 1320, h: 860 });
  const inner = await app.eval('main', 'return [window.innerWidth, window.innerHeight, document.title]');
  assert.deepEqual(inner, [1320, 860, 'Murmuro']);
  assert.ok(existsSync(app.screenshot('window')));
}));

test('one bar: no title row above the page, the window\'s buttons over its top bar, which keeps their room', () => app.report('window-bar', async () => {
  const geometry = await app.geometry();
  // The main UI starts at the top of the window's content: GTK draws no title row above it.
  assert.deepEqual(geometry.client, size(geometry.main));
  const controls = JSON.parse((await app.invoke('window_controls')).text);
  assert.ok(controls.end > 40, `the close button's room at the end: ${controls.end}`);
  await app.waitFor(async () => (await app.eval('main',
    "return getComputedStyle(document.documentElement).getPropertyValue('--controls-end')")) === `${Math.round(controls.end)}px`,
  'the page keeping that room free');
  for (const action of ['maximize', 'maximize']) {
    assert.equal((await app.invoke('window_action', { action })).status, 200, action);
  }
  const refused = await app.invoke('window_action', { action: 'close' });
  assert.equal(refused.status, 400);
}));

test('the page API answers app_info', () => app.report('window-2', async () => {
  const answer = await app.invoke('app_info');
  assert.equal(answer.status, 200);
  // The version set once in CMakeLists.txt reaches the page.
  const version = /^project\(\s*murmuro\s+VERSION\s+(\S+)/m.exec(readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8'))[1];
  assert.deepEqual(JSON.parse(answer.text), { version, os: 'linux', dataDir: app.dataDir });
}));

test('malformed calls get clear errors and the program keeps running', () => app.report('window-3', async () => {
  const cases = [
    { name: 'unknown command', command: 'nope', args: {}, want: /^unknown command: nope$/ },
    { name: 'letter case differs', command: 'App_info', args: {}, want: /^unknown command: App_info$/ },
    { name: 'wrong type', command: 'ai_url', args: { key: 5 }, want: /"key".*ai_url|ai_url.*"key"/ },
    { name: 'missing argument', command: 'ai_eval', args: { key: 'chatgpt' }, want: /"js".*ai_eval|ai_eval.*"js"/ },
    { name: 'not an object', command: 'ai_url', args: [1], want: /ai_url/ },
  ];
  for (const { name, command, args, want } of cases) {
    const answer = await app.invoke(command, args);
    assert.notEqual(answer.status, 200, name);
    assert.match(answer.text, want, name);
  }
  const badJson = await app.eval('main', `
    const r = await fetch('/__ipc/ai_url', { method: 'POST', headers: { 'X-Murmuro-Call': '1' }, body: '{"key":' });
    return { status: r.status, text: await r.text() };`);
  assert.equal(badJson.status, 400);
  assert.match(badJson.text, /ai_url/);
  // The main UI may not call the capture scripts' command.
  const bridge = await app.invoke('bridge', { data: '{}' });
  assert.equal(bridge.status, 403);
  assert.equal((await app.invoke('app_info')).status, 200);
  assert.equal(app.exited, null);
}));

test('every main UI file is served with its type and the content security policy, which holds', () => app.report('window-4', async () => {
  const config = readFileSync(new URL('../../host/core/config.hpp', import.meta.url), 'utf8');
  const declared = config.slice(config.indexOf('kContentSecurityPolicy ='));
  const policy = [...declared.slice(0, declared.indexOf(';\n')).matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
  const files = await app.eval('main', `
    const out = {};
    for (const path of ['/index.html', '/main.js', '/styles.css', '/icon.png', '/missing']) {
      const r = await fetch(path);
      out[path] = { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') };
    }
    return out;`);
  assert.deepEqual(Object.fromEntries(Object.entries(files).map(([p, f]) => [p, [f.status, f.type?.split(';')[0]]])), {
    '/index.html': [200, 'text/html'], '/main.js': [200, 'text/javascript'], '/styles.css': [200, 'text/css'],
    '/icon.png': [200, 'image/png'], '/missing': [404, 'text/plain'],
  });
  for (const [path, file] of Object.entries(files)) assert.equal(file.csp, policy, path);
  // An inline script added to the page does not run: the policy refuses it (an inline script
  // that may run runs as it is added).
  const ran = await app.eval('main', `
    window.__inlineRan = false;
    const refused = new Promise((done) => document.addEventListener('securitypolicyviolation',
      (e) => done(e.effectiveDirective), { once: true }));
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.body.append(s);
    return [window.__inlineRan, await refused];`);
  assert.equal(ran[0], false);
  assert.match(ran[1], /^script-src/);
}));

test('sized to its minimum 800 by 600 and to 1400 by 900, the window is filled by the main UI', () => app.report('window-sizes', async () => {
  for (const [w, h] of [[800, 600], [1400, 900]]) {
    await app.setWindowSize(w, h);
    assert.deepEqual(size((await app.geometry()).main), { w, h });
    await app.waitFor(async () => JSON.stringify(await app.eval('main', 'return [innerWidth, innerHeight]')) === JSON.stringify([w, h]),
      `the page at ${w}x${h}`);
  }
}));
