// Starts that cannot go the usual way, in the real program. A library on a read-only disk opens
// read-only: every view works, chats are kept in memory, and the status line and Settings say
// that nothing new is saved. A start that fails (another copy holds the library and there is no
// session bus to hand over to it) is told in a window, in plain words, not only on standard error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ARTIFACTS, LAUNCHER, WAIT_MS, removeTemporary, startApp, startXServer } from './launcher.mjs';
import { startFixtures } from './fixtures/server.mjs';

const READ_ONLY = 'This library is read-only: new chats are not saved';
const FAILURE_TITLE = 'Murmuro could not start';
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function dataDirOf(home) {
  return join(home, '.local', 'share', 'app.murmuro.desktop');
}

function libraryWith(titles) {
  return JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: 1, settings: { onboarded: true, currentAi: 'chatgpt' }, asks: [],
    items: titles.map((title, n) => {
      const id = `chatgpt:kept-${n}`;
      return {
        t: 'conv', id,
        data: {
          id, platform: 'chatgpt', remoteId: `kept-${n}`, title, url: null, model: null,
          messages: [{ role: 'user', text: title }], messageCount: 1, createdAt: 1, updatedAt: 1, capturedAt: 1,
          folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
        },
      };
    }),
  });
}

/** Mounts a small tmpfs at `dir`; false where the test may not mount (not root). */
function mountTmpfs(dir) {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=16m,mode=0700', 'tmpfs', dir], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

async function waitFor(what, check, ms = WAIT_MS) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`gave up waiting for ${what} after ${ms} ms`);
    await sleep(200);
  }
}

test('a library on a read-only disk opens read-only, and every view still works', { timeout: 240000 }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const dataDir = dataDirOf(home);
  mkdirSync(dataDir, { recursive: true });
  if (!mountTmpfs(dataDir)) {
    removeTemporary(home);
    t.skip('cannot mount a file system here');
    return;
  }
  const library = libraryWith(['Kept on a read-only disk', 'A second chat']);
  writeFileSync(join(dataDir, 'library.json'), library);
  execFileSync('mount', ['-o', 'remount,ro', dataDir]);
  const fixtures = await startFixtures();
  let app;
  try {
    app = await startApp({ home, proxy: fixtures.proxyUrl, trust: fixtures.trust });
    await app.report('read-only', async () => {
      const main = (js) => app.eval('main', js);
      await app.waitFor(() => main('return window.__murmuro?.store?.visibleConvs().length === 2'), 'the library to load');
      await app.waitFor(async () => (await main("return document.getElementById('top-status')?.textContent")) === READ_ONLY,
        'the status line to say the library is read-only');
      // The AI view works: a chat on the site is captured into memory, and nothing is written.
      await app.waitFor(() => app.eval('ai-chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
      await app.eval('ai-chatgpt', "window.fixture.say('Is this saved?')");
      await app.waitFor(() => main('return window.__murmuro.store.visibleConvs().length === 3'), 'the chat captured in memory');
      await sleep(1500);
      assert.equal(await main("return document.getElementById('top-status').textContent"), READ_ONLY);
      assert.deepEqual(await main("return [...document.querySelectorAll('.toast.bad')].map((t) => t.textContent)"), [],
        'no failed save is reported, since none is tried');
      assert.equal(readFileSync(join(dataDir, 'library.json'), 'utf8'), library);
      // The other views draw, and Settings says it too.
      for (const view of ['library', 'memory', 'ask', 'settings']) {
        await main(`document.querySelector('#tool-list [data-view="${view}"]').click(); return true;`);
        await app.waitFor(() => main(`return window.__murmuro.ui.view === ${JSON.stringify(view)}
          && document.getElementById('main').childElementCount > 0 && !document.querySelector('.load-failed')`),
        `the ${view} view`);
      }
      await app.waitFor(async () => (await main('return document.body.innerText')).includes(READ_ONLY),
        'Settings to say the library is read-only');
      app.screenshot('read-only-settings');
    });
  } finally {
    await app?.stop({ keepHome: true });
    await fixtures.stop();
    // Lazily: a web process of the program may still hold a file open for a moment.
    try {
      execFileSync('umount', ['-l', dataDir]);
    } catch {
      // Left mounted in the temporary directory.
    }
    removeTemporary(home);
  }
});

/** The ids of the windows titled `title` on the display (with `shown`, only those on screen). */
function windowsTitled(display, title, { shown = false } = {}) {
  try {
    return execFileSync('xdotool', ['search', ...(shown ? ['--onlyvisible'] : []), '--name', `^${title}$`],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

test('a start that fails says why in a window, and ends when it is closed', { timeout: 120000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const dataDir = dataDirOf(home);
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const x = await startXServer();
  // Another copy holds the library: its lock, taken the way the program takes it.
  const lockFile = join(dataDir, 'instance.lock');
  // In a process group of its own, ended as a whole (the sleep under flock too).
  const holder = spawn('flock', ['--exclusive', lockFile, 'sleep', '600'], { stdio: 'ignore', detached: true });
  let child;
  try {
    await waitFor('the other copy to hold the lock', () => {
      try {
        execFileSync('flock', ['--nonblock', lockFile, 'true'], { stdio: 'ignore' });
        return false;
      } catch {
        return true;
      }
    });
    const env = {
      ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'), DISPLAY: x.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1',
      LIBGL_ALWAYS_SOFTWARE: '1',
    };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.WAYLAND_DISPLAY;
    child = spawn(LAUNCHER, ['--control', join(home, 'control')], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const ended = new Promise((done) => child.on('exit', (code) => done(code)));
    // On screen: a window not shown yet cannot take the focus.
    const [id] = await waitFor('the failure window', () => windowsTitled(x.display, FAILURE_TITLE, { shown: true }).length > 0
      && windowsTitled(x.display, FAILURE_TITLE, { shown: true }));
    assert.equal(child.exitCode, null, 'the program waits for the user to read it');
    assert.deepEqual(windowsTitled(x.display, 'Murmuro'), [], 'no main window opens');
    // The same words go to standard error, which may reach the pipe after the window is drawn.
    const said = /Another copy of Murmuro is already using your library in .*app\.murmuro\.desktop\. Switch to its window/;
    await waitFor('the reason on standard error', () => said.test(output));
    mkdirSync(ARTIFACTS, { recursive: true });
    execFileSync('import', ['-display', x.display, '-window', 'root', join(ARTIFACTS, 'start-failure.png')]);
    // Closing the window ends the program with the failure's status.
    const xenv = { ...process.env, DISPLAY: x.display };
    execFileSync('xdotool', ['windowfocus', '--sync', id], { env: xenv });
    execFileSync('xdotool', ['key', 'Escape'], { env: xenv });
    assert.equal(await Promise.race([ended, sleep(20000).then(() => 'running')]), 1);
  } finally {
    if (child && child.exitCode === null) child.kill('SIGKILL');
    try {
      process.kill(-holder.pid, 'SIGKILL');
    } catch {
      // Already ended.
    }
    x.stop();
    removeTemporary(home);
  }
});
