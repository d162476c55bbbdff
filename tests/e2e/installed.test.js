// The program as a user installs it: `cmake --install` into a temporary prefix puts the binary,
// the launcher entry, the AppStream metainfo and the icons in place; the entry and the metainfo
// pass the desktop's own validators; the installed binary opens its window; and a second start
// on the same library never runs beside the first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, removeTemporary, startXServer } from './launcher.mjs';

const ID = 'app.murmuro.desktop';
const WINDOW_DEADLINE_MS = 60000;

function install() {
  const prefix = mkdtempSync(join(tmpdir(), 'murmuro-prefix-'));
  execFileSync('cmake', ['--install', BUILD, '--prefix', prefix], { stdio: 'pipe' });
  return prefix;
}

function userEnv(home, display, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
    DBUS_SESSION_BUS_ADDRESS: '',
    ...extra,
  };
}

// The top-level windows named Murmuro on the display.
function murmuroWindows(display) {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' });
  return tree.split('\n').filter((line) => /"Murmuro"/.test(line)).length;
}

// The window that says the program could not start, if one is open.
function failureWindow(display) {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' });
  const line = tree.split('\n').find((l) => /"Murmuro could not start"/.test(l));
  if (!line) return null;
  // A window can be in the tree before it is on screen, and only one on screen takes the focus.
  const id = line.trim().split(/\s+/)[0];
  const info = execFileSync('xwininfo', ['-display', display, '-id', id], { encoding: 'utf8' });
  return /Map State: IsViewable/.test(info) ? id : null;
}

async function waitFor(what, check, ms = WINDOW_DEADLINE_MS) {
  const until = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`gave up waiting for ${what} after ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

function start(binary, env) {
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

test('installs the binary, launcher entry, metainfo and icons, which validate', () => {
  const prefix = install();
  try {
    const files = [
      'bin/murmuro',
      `share/applications/${ID}.desktop`,
      `share/metainfo/${ID}.metainfo.xml`,
      `share/icons/hicolor/scalable/apps/${ID}.svg`,
      ...[16, 24, 32, 48, 64, 128, 256, 512].map((s) => `share/icons/hicolor/${s}x${s}/apps/${ID}.png`),
    ];
    for (const file of files) assert.ok(existsSync(join(prefix, file)), `${file} is installed`);
    assert.ok(!existsSync(join(prefix, 'bin/murmuro-test-launcher')), 'the test launcher is not installed');
    assert.ok(!existsSync(join(prefix, 'bin/web-process-extension')), 'no library among the executables');
    execFileSync('desktop-file-validate', [join(prefix, `share/applications/${ID}.desktop`)], { stdio: 'pipe' });
    execFileSync('appstreamcli', ['validate', '--no-net', join(prefix, `share/metainfo/${ID}.metainfo.xml`)], { stdio: 'pipe' });
  } finally {
    removeTemporary(prefix);
  }
});

test('the Debian package names its maintainer, carries its copyright and a stripped binary', () => {
  const out = mkdtempSync(join(tmpdir(), 'murmuro-deb-'));
  try {
    execFileSync('cpack', ['-G', 'DEB', '--config', join(BUILD, 'CPackConfig.cmake'), '-B', out], { stdio: 'pipe' });
    const deb = readdirSync(out).find((name) => name.endsWith('.deb'));
    assert.ok(deb, 'a package is made');
    const maintainer = execFileSync('dpkg-deb', ['-f', join(out, deb), 'Maintainer'], { encoding: 'utf8' }).trim();
    assert.match(maintainer, /^\S.* <[^@\s]+@[^>\s]+>$/, 'a name before the address');
    const contents = execFileSync('dpkg-deb', ['-c', join(out, deb)], { encoding: 'utf8' });
    assert.match(contents, /\.\/usr\/share\/doc\/murmuro\/copyright\n/);
    const unpacked = join(out, 'root');
    execFileSync('dpkg-deb', ['-x', join(out, deb), unpacked]);
    assert.match(execFileSync('file', [join(unpacked, 'usr/bin/murmuro')], { encoding: 'utf8' }), /, stripped/);
  } finally {
    removeTemporary(out);
  }
});

// The X11 class of a window, as docks read it to match the window to its launcher entry.
function windowClasses(display) {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' });
  const line = tree.split('\n').find((l) => /"Murmuro"/.test(l));
  const id = line.trim().split(/\s+/)[0];
  const text = execFileSync('xprop', ['-display', display, '-id', id, 'WM_CLASS'], { encoding: 'utf8' });
  return [...text.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

test('the installed program opens its window, and a second start never runs beside it', { timeout: 180000 }, async () => {
  const prefix = install();
  const home = mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const x = await startXServer();
  const running = [];
  try {
    const env = userEnv(home, x.display, { XDG_DATA_DIRS: `${join(prefix, 'share')}:/usr/share` });
    const first = start(join(prefix, 'bin/murmuro'), env);
    running.push(first);
    await waitFor('the first window', () => murmuroWindows(x.display) === 1 || first.exitCode !== null);
    assert.equal(first.exitCode, null, `the first copy is still running: ${first.output}`);
    const entry = readFileSync(join(prefix, `share/applications/${ID}.desktop`), 'utf8');
    const wmClass = entry.match(/^StartupWMClass=(.*)$/m)[1];
    assert.ok(windowClasses(x.display).includes(wmClass), `the window's WM_CLASS names ${wmClass}`);

    // No session bus here, so the second copy cannot hand over to the first: it must refuse
    // to use the same library and say why, in a window, and end once that is closed.
    const second = start(join(prefix, 'bin/murmuro'), env);
    running.push(second);
    const failure = await waitFor('the second copy\u2019s failure window', () => failureWindow(x.display) || second.exitCode !== null);
    assert.equal(second.exitCode, null, `the second copy shows why it cannot start: ${second.output}`);
    // The same line goes to its error output, which may reach this process after the window shows.
    const said = /Another copy of Murmuro is already using your library in /;
    await waitFor('the second copy to say why', () => said.test(second.output) || second.exitCode !== null);
    assert.match(second.output, said);
    assert.equal(murmuroWindows(x.display), 1, 'one main window');
    const xenv = { ...process.env, DISPLAY: x.display };
    execFileSync('xdotool', ['windowfocus', '--sync', failure], { env: xenv });
    execFileSync('xdotool', ['key', 'Escape'], { env: xenv });
    const code = await Promise.race([second.ended, new Promise((r) => setTimeout(() => r('running'), 30000))]);
    assert.equal(code, 1, 'the second copy ended once its window was closed');
  } finally {
    for (const child of running) if (child.exitCode === null) child.kill('SIGTERM');
    await Promise.all(running.map((c) => c.ended));
    x.stop();
    removeTemporary(home);
    removeTemporary(prefix);
  }
});

test('with a session bus, a second start brings the running window forward', { timeout: 180000 }, async () => {
  const prefix = install();
  const home = mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const x = await startXServer();
  const busDir = mkdtempSync(join(tmpdir(), 'murmuro-bus-'));
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1', `--address=unix:path=${join(busDir, 'bus')}`],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const running = [];
  try {
    const address = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).trim())));
    const env = userEnv(home, x.display, { DBUS_SESSION_BUS_ADDRESS: address });
    const first = start(join(prefix, 'bin/murmuro'), env);
    running.push(first);
    await waitFor('the first window', () => murmuroWindows(x.display) === 1 || first.exitCode !== null);
    assert.equal(first.exitCode, null, first.output);

    const second = start(join(prefix, 'bin/murmuro'), env);
    running.push(second);
    const code = await Promise.race([second.ended, new Promise((r) => setTimeout(() => r('running'), 30000))]);
    assert.equal(code, 0, `the second copy handed over and ended: ${second.output}`);
    assert.equal(first.exitCode, null, 'the first copy still runs');
    assert.equal(murmuroWindows(x.display), 1, 'one window');
  } finally {
    for (const child of running) if (child.exitCode === null) child.kill('SIGTERM');
    await Promise.all(running.map((c) => c.ended));
    bus.kill();
    x.stop();
    removeTemporary(busDir);
    removeTemporary(home);
    removeTemporary(prefix);
  }
});
