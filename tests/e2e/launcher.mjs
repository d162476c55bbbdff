// Starts the real program (its test-only launcher) in a private X server with a temporary home,
// and drives it over the launcher's control socket.
import { spawn, execFileSync } from 'node:child_process';
import {
  mkdtempSync, mkdirSync, existsSync, rmSync, openSync, readFileSync, writeFileSync, chmodSync,
} from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BUILD = process.env.MURMURO_BUILD_DIR || join(ROOT, 'build');
export const LAUNCHER = join(BUILD, 'host', 'app', 'murmuro-test-launcher');
export const ARTIFACTS = join(ROOT, 'test-results', 'e2e');

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Deadlines, not expected durations: a wait ends as soon as what it waits for happens, so these
// only bound how long a broken run takes. They are generous because a loaded machine can be many
// times slower than an idle one.
export const WAIT_MS = 60000;
const XVFB_START_MS = 30000;
const SOCKET_OPEN_MS = 60000;
const REQUEST_MS = 60000;
const QUIT_MS = 10000;
const POLL_MS = 50;
// How many recent steps a failure report lists.
const TRAIL_LENGTH = 12;

/**
 * Removes a temporary folder of a test. The engine's helper processes may still be writing their
 * caches into it for a moment after the program ends, so a folder that cannot be removed is left
 * behind (harmless in the temporary directory) rather than failing the test.
 */
export function removeTemporary(path) {
  try {
    rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // Left for the system's temporary-file cleaning.
  }
}

// The X servers and programs started here, ended when this process ends for any reason (a test
// runner that gives up on a test does not wait for its clean-up), so none is left running.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});
function track(child) {
  running.add(child);
  child.on('exit', () => running.delete(child));
  return child;
}

/**
 * Starts an X server of its own on a free display, its screen `screen` pixels (WxH); answers
 * {display, stop}.
 */
export async function startXServer(screen = '1600x1000') {
  const logPath = join(mkdtempSync(join(tmpdir(), 'murmuro-x-')), 'display');
  const fd = openSync(logPath, 'w+');
  const server = track(spawn('Xvfb', ['-displayfd', String(3), '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  }));
  let exited = false;
  server.on('exit', () => { exited = true; });
  for (const end = Date.now() + XVFB_START_MS; Date.now() < end && !exited;) {
    const text = readFileSync(logPath, 'utf8').trim();
    if (text) return { display: `:${text}`, stop: () => server.kill() };
    await sleep(POLL_MS);
  }
  server.kill();
  throw new Error(exited ? 'Xvfb ended at start' : `Xvfb did not report a display within ${XVFB_START_MS} ms`);
}

/** The desktop file name of the recording stand-in for the default browser and mail program. */
export const OPENER_DESKTOP_FILE = 'murmuro-test-opener.desktop';

/**
 * Installs a recording stand-in as the desktop's default handler for http, https and mailto
 * addresses and for folders (the file manager), the way a desktop installs one: a .desktop file under XDG_DATA_HOME/applications
 * whose Exec is a small script that appends its argument to a file, and the defaults in
 * XDG_CONFIG_HOME/mimeapps.list. Answers the path of the record file. Nothing on the machine
 * running the tests ever opens a real browser this way.
 */
export function installRecordingOpener(dataHome, configHome) {
  const apps = join(dataHome, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(configHome, { recursive: true });
  const record = join(dataHome, 'opened-addresses.txt');
  const script = join(apps, 'murmuro-test-opener.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const schemes = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'inode/directory'];
  writeFileSync(join(apps, OPENER_DESKTOP_FILE), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recording opener', `Exec=${script} %u`, 'NoDisplay=true',
    'Terminal=false', `MimeType=${schemes.join(';')};`, '',
  ].join('\n'));
  writeFileSync(join(configHome, 'mimeapps.list'), [
    '[Default Applications]', ...schemes.map((s) => `${s}=${OPENER_DESKTOP_FILE}`), '',
    '[Added Associations]', ...schemes.map((s) => `${s}=${OPENER_DESKTOP_FILE};`), '',
  ].join('\n'));
  return record;
}

class Control {
  constructor(socket) {
    this.socket = socket;
    this.buffer = '';
    this.nextId = 1;
    this.waiting = new Map();
    this.closed = false;
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      this.buffer += chunk;
      let at;
      while ((at = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, at);
        this.buffer = this.buffer.slice(at + 1);
        const { id, ...answer } = JSON.parse(line);
        const waiter = this.waiting.get(id);
        this.waiting.delete(id);
        waiter?.resolve(answer);
      }
    });
    // A program that ends or drops the socket fails every request still waiting, at once.
    const fail = () => {
      this.closed = true;
      const waiting = [...this.waiting.values()];
      this.waiting.clear();
      for (const waiter of waiting) waiter.reject(new Error(`the control socket closed during ${waiter.what}`));
    };
    socket.on('close', fail);
    socket.on('error', fail);
  }

  // Each request carries an id and its answer the same id; answers come as the program finishes
  // them, so one slow script holds up no other request. One that is not answered in time fails
  // with what it asked.
  request(message) {
    const what = message.op === 'eval' ? `eval in ${message.view}: ${String(message.js).trim().slice(0, 120)}` : message.op;
    if (this.closed) return Promise.reject(new Error(`the control socket is closed (${what})`));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`no answer within ${REQUEST_MS} ms to ${what}`));
      }, REQUEST_MS);
      this.waiting.set(id, {
        what,
        resolve: (value) => { clearTimeout(timer); resolve(value); },
        reject: (error) => { clearTimeout(timer); reject(error); },
      });
      this.socket.write(JSON.stringify({ id, ...message }) + '\n');
    });
  }
}

/**
 * Starts the program. Options: proxy (URL), trust ([[host, pemPath]]), home (reuse a home folder
 * to test a restart), display (an X display already running), screen (the size of the X
 * server's screen started otherwise, "WxH"), env (further environment
 * variables), launcherArgs (further options of the test launcher). Answers an object with eval, call, invoke, geometry, setWindowSize, setTheme,
 * screenshot, openedAddresses, stop and the paths.
 */
export async function startApp(options = {}) {
  if (!existsSync(LAUNCHER)) throw new Error(`build the program first: ${LAUNCHER} is missing`);
  const x = options.display ? { display: options.display, stop() {} } : await startXServer(options.screen);
  const home = options.home || mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    DISPLAY: x.display,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
    ...(options.env || {}),
  };
  delete env.WAYLAND_DISPLAY;
  // The program meets no session bus unless a test gives it one of its own.
  if (!options.env?.DBUS_SESSION_BUS_ADDRESS) delete env.DBUS_SESSION_BUS_ADDRESS;
  mkdirSync(join(home, 'Downloads'), { recursive: true });
  const openerRecord = installRecordingOpener(env.XDG_DATA_HOME, env.XDG_CONFIG_HOME);
  const socketPath = join(mkdtempSync(join(tmpdir(), 'murmuro-ctl-')), 'control');
  const args = ['--control', socketPath];
  if (options.proxy) args.push('--proxy', options.proxy);
  for (const [host, pem] of options.trust || []) args.push('--trust', `${host}=${pem}`);
  args.push(...(options.launcherArgs || []));
  const child = track(spawn(LAUNCHER, args, { env, stdio: ['ignore', 'pipe', 'pipe'] }));
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });

  let socket;
  for (const end = Date.now() + SOCKET_OPEN_MS; Date.now() < end && !socket;) {
    if (exited) throw new Error(`the program ended at start (${JSON.stringify(exited)}):\n${log}`);
    if (existsSync(socketPath)) {
      socket = await new Promise((done) => {
        const s = createConnection(socketPath, () => done(s));
        s.on('error', () => done(null));
      });
    }
    if (!socket) await sleep(POLL_MS);
  }
  if (!socket) throw new Error(`the control socket did not open within ${SOCKET_OPEN_MS} ms:\n${log}`);
  const control = new Control(socket);
  const trail = [];
  const note = (step) => {
    trail.push(step);
    if (trail.length > TRAIL_LENGTH) trail.shift();
  };

  // The X window of the program's main window, for input and pictures of it alone.
  const windowId = () => {
    const env = { ...process.env, DISPLAY: x.display };
    const id = execFileSync('xdotool', ['search', '--sync', '--name', '^Murmuro$'], { env, encoding: 'utf8' }).trim().split('\n')[0];
    return { env, id };
  };
  const app = {
    home,
    pid: child.pid,
    /** The X window id of the program's main window. */
    windowId: () => windowId().id,
    display: x.display,
    dataDir: join(env.XDG_DATA_HOME, 'app.murmuro.desktop'),
    downloads: join(home, 'Downloads'),
    get log() { return log; },
    get exited() { return exited; },
    /**
     * Runs one test's body; a failure keeps a screenshot and gets the recent steps and the end of
     * the program's log added to its message, so the report says where it stopped and what it saw.
     */
    async report(name, body) {
      try {
        return await body();
      } catch (error) {
        try {
          app.screenshot(`${name}-failed`);
        } catch {
          // The screen may be gone with the program.
        }
        error.message += `\n--- last steps, the failing one last ---\n${trail.join('\n')}`;
        error.message += `\n--- program log (last 3000 characters) ---\n${log.slice(-3000)}`;
        throw error;
      }
    },
    /** The most recent steps (waits, calls, screenshots), oldest first, for a failure report. */
    get trail() { return [...trail]; },
    note,
    /** Runs an async function body in a view ("main" or "ai-<id>") and answers its value. */
    async eval(view, js, world = 'page') {
      const answer = await control.request({ op: 'eval', view, js, world });
      if (!answer.ok) throw new Error(`eval in ${view}: ${answer.error}`);
      return answer.value;
    },
    async tryEval(view, js, world = 'page') {
      return control.request({ op: 'eval', view, js, world });
    },
    /** Gives a view ("main" or "ai-<id>") the keyboard focus. */
    async focus(view) {
      const answer = await control.request({ op: 'focus', view });
      if (!answer.ok) throw new Error(`focus ${view}: ${answer.error}`);
    },
    /** Answers once the window has drawn two more frames: what the views drew is on the screen. */
    async painted() {
      const answer = await control.request({ op: 'painted' });
      if (!answer.ok) throw new Error(`painted: ${answer.error}`);
    },
    async geometry() {
      return (await control.request({ op: 'geometry' })).value;
    },
    /**
     * Clicks the pointer's first button at (left, top) in the main view's coordinates (those of
     * `geometry()`), as a user does: for what the window draws itself, such as the toasts over
     * the AI views, which no page script reaches.
     */
    async clickAt(left, top) {
      const { main } = await app.geometry();
      note(`click at ${left},${top}`);
      const { env, id } = windowId();
      execFileSync('xdotool', ['mousemove', '--window', id, String(Math.round(main.x + left)), String(Math.round(main.y + top)),
        'click', '1'], { env });
    },
    /** Answers the site dialog over an AI view as its OK (with `text`, for a prompt) or Cancel button. */
    async answerDialog(view, accept, text = '') {
      return (await control.request({ op: 'dialog', view, accept, text })).ok;
    },
    async setConfirm(answer) {
      await control.request({ op: 'confirm', answer });
    },
    /**
     * Answers the main view's next file chooser with the file at `path` (null cancels it);
     * answers the file choosers asked so far, each {mimeTypes, multiple}.
     */
    async chooseFile(path) {
      return (await control.request({ op: 'choose-file', path })).value;
    },
    /**
     * Answers the next save dialog with `path` (null cancels it); answers what the save dialogs
     * asked so far offered, each {name, folder}.
     */
    async chooseSave(path) {
      return (await control.request({ op: 'choose-save', path })).value;
    },
    /**
     * Answers the next folder chooser with the folder at `path` (null cancels it); answers the
     * titles of the folder choosers asked so far.
     */
    async chooseFolder(path) {
      return (await control.request({ op: 'choose-folder', path })).value;
    },
    /**
     * Lets the next save dialog be the desktop's own, on the screen (to picture it; keys answer
     * it); answers what the save dialogs asked so far offered.
     */
    async showNextSaveDialog() {
      return (await control.request({ op: 'choose-save', desktop: true })).value;
    },
    /**
     * Sizes the window (without the frame GTK draws around it) to w x h, as dragging its edges
     * would. How much of the asked size the frame takes depends on the window manager, so the
     * ask is corrected by what the window got until it has the size.
     */
    async setWindowSize(w, h) {
      note(`window size ${w}x${h}`);
      let ask = { w, h };
      for (let attempt = 0; attempt < 4; attempt += 1) {
        const before = (await app.geometry()).window;
        const answer = await control.request({ op: 'window-size', ...ask });
        if (!answer.ok) throw new Error(`window-size: ${answer.error}`);
        // The window's new size, once it has held for a moment (or the old one, if none came).
        let got = before;
        for (let seen = 0, end = Date.now() + 3000; Date.now() < end && seen < 3;) {
          await sleep(100);
          const now = (await app.geometry()).window;
          seen = now.w === got.w && now.h === got.h && (now.w !== before.w || now.h !== before.h) ? seen + 1 : 0;
          got = now;
        }
        if (got.w === w && got.h === h) return;
        // A window that did not change (a window manager restoring it first) is asked again.
        if (got.w !== before.w || got.h !== before.h) ask = { w: ask.w + w - got.w, h: ask.h + h - got.h };
      }
      throw new Error(`the window did not take the size ${w}x${h}: ${JSON.stringify((await app.geometry()).window)}`);
    },
    /**
     * Sets the app's theme ("light", "dark" or "system") the way Settings does; waits until the
     * page and GTK's own parts (title bar, native dialogs) both follow it.
     */
    async setTheme(theme) {
      note(`theme ${theme}`);
      await app.eval('main', `window.__murmuro.store.setSettings({ theme: ${JSON.stringify(theme)} });
        window.__murmuro.render();`);
      // "system" follows the desktop, which the page and GTK each read for themselves.
      const page = theme === 'system' ? 'true' : `document.documentElement.classList.contains('light') === ${theme === 'light'}`;
      await app.waitFor(async () => (await app.geometry()).darkTheme === (theme === 'dark') && app.eval('main', `return ${page}`),
        `the ${theme} theme in the page and GTK`);
    },
    /** The text on the desktop's clipboard, as another program would paste it (null when none). */
    async clipboard() {
      const answer = await control.request({ op: 'clipboard' });
      if (!answer.ok) throw new Error(`clipboard: ${answer.error}`);
      return answer.value;
    },
    /** Waits until fn() answers a truthy value; answers it. */
    async waitFor(fn, what, timeoutMs = WAIT_MS) {
      note(`wait for ${what}`);
      const end = Date.now() + timeoutMs;
      let last;
      while (Date.now() < end) {
        try {
          last = await fn();
          if (last) return last;
        } catch (error) {
          last = error;
        }
        await sleep(100);
      }
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last seen: ${
        last instanceof Error ? last.message : JSON.stringify(last)})`);
    },
    /**
     * Calls a command from the main view the way the main UI does, through whichever transport
     * its page offers; answers {ok: true, value} or {ok: false, error}.
     */
    async call(command, args = {}, view = 'main', world = 'page') {
      note(`call ${command} ${JSON.stringify(args).slice(0, 120)} from ${view}`);
      return app.eval(view, `
        const channel = window.webkit?.messageHandlers?.murmuro;
        try {
          if (channel) return { ok: true, value: (await channel.postMessage({ command: ${JSON.stringify(command)}, args: ${JSON.stringify(args)} })) ?? null };
          const r = await fetch('/__ipc/' + ${JSON.stringify(command)}, { method: 'POST', headers: { 'X-Murmuro-Call': '1' }, body: ${JSON.stringify(JSON.stringify(args))} });
          const text = await r.text();
          if (r.status !== 200) return { ok: false, error: text };
          // A text answer may come as the text itself, marked by a header.
          if (r.headers.get('X-Murmuro-Answer') === 'text') return { ok: true, value: text };
          return { ok: true, value: text === '' ? null : JSON.parse(text) };
        } catch (error) {
          return { ok: false, error: String(error?.message ?? error) };
        }`, world);
    },
    /** The addresses handed to the desktop's default handler so far, oldest first. */
    openedAddresses() {
      return existsSync(openerRecord) ? readFileSync(openerRecord, 'utf8').split('\n').filter(Boolean) : [];
    },
    /** Calls a command through the page API transport from the main view. */
    async invoke(command, args = {}) {
      note(`invoke ${command}`);
      return app.eval('main', `
        const r = await fetch('/__ipc/' + ${JSON.stringify(command)}, { method: 'POST', headers: { 'X-Murmuro-Call': '1' }, body: ${JSON.stringify(JSON.stringify(args))} });
        return { status: r.status, text: await r.text() };`);
    },
    /** The colour on screen at (left, top) of the main view's coordinates, as [red, green, blue]. */
    async pixel(left, top) {
      const { main } = await app.geometry();
      await app.painted();
      const { id } = windowId();
      const crop = `1x1+${Math.round(main.x + left)}+${Math.round(main.y + top)}`;
      const text = execFileSync('import', ['-display', x.display, '-window', id, '-crop', crop, '-depth', '8', 'txt:-'],
        { encoding: 'utf8' });
      const rgb = /\((\d+),(\d+),(\d+)/.exec(text.split('\n')[1] ?? '');
      if (!rgb) throw new Error(`no colour at ${left},${top}: ${text}`);
      return rgb.slice(1, 4).map(Number);
    },
    /** Keeps a picture of the whole screen as a test artifact. */
    screenshot(name) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `${name}.png`);
      execFileSync('import', ['-display', x.display, '-window', 'root', file]);
      return file;
    },
    async stop({ keepHome = false } = {}) {
      if (!exited) {
        control.request({ op: 'quit' }).catch(() => {});
        for (const end = Date.now() + QUIT_MS; Date.now() < end && !exited;) await sleep(POLL_MS);
        if (!exited) child.kill('SIGKILL');
      }
      socket.destroy();
      x.stop();
      if (!keepHome) removeTemporary(home);
    },
  };
  await app.waitFor(
    () => app.eval('main', "return location.href.startsWith('murmuro://app/') && document.readyState === 'complete'"),
    'the main UI to load');
  return app;
}
