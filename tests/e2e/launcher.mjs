// Starts the real program (its test-only launcher) in a private X server with a temporary home,
// and drives it over the launcher's control socket.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, existsSync, rmSync, openSync, readFileSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BUILD = process.env.MURMURO_BUILD_DIR || join(ROOT, 'build');
export const LAUNCHER = join(BUILD, 'host', 'app', 'murmuro-test-launcher');
export const ARTIFACTS = join(ROOT, 'test-results', 'e2e');

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Starts an X server of its own on a free display; answers {display, stop}. */
export async function startXServer() {
  const logPath = join(mkdtempSync(join(tmpdir(), 'murmuro-x-')), 'display');
  const fd = openSync(logPath, 'w+');
  const server = spawn('Xvfb', ['-displayfd', String(3), '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  });
  for (let i = 0; i < 100; i += 1) {
    const text = readFileSync(logPath, 'utf8').trim();
    if (text) return { display: `:${text}`, stop: () => server.kill() };
    await sleep(50);
  }
  server.kill();
  throw new Error('Xvfb did not start');
}

class Control {
  constructor(socket) {
    this.socket = socket;
    this.buffer = '';
    this.waiting = [];
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      this.buffer += chunk;
      let at;
      while ((at = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, at);
        this.buffer = this.buffer.slice(at + 1);
        this.waiting.shift()?.(JSON.parse(line));
      }
    });
  }

  // Requests are answered in order, one line each.
  request(message) {
    return new Promise((done) => {
      this.waiting.push(done);
      this.socket.write(JSON.stringify(message) + '\n');
    });
  }
}

/**
 * Starts the program. Options: proxy (URL), trust ([[host, pemPath]]), home (reuse a home folder
 * to test a restart). Answers an object with eval, geometry, screenshot, stop and the paths.
 */
export async function startApp(options = {}) {
  if (!existsSync(LAUNCHER)) throw new Error(`build the program first: ${LAUNCHER} is missing`);
  const x = options.display ? { display: options.display, stop() {} } : await startXServer();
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
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  mkdirSync(join(home, 'Downloads'), { recursive: true });
  const socketPath = join(mkdtempSync(join(tmpdir(), 'murmuro-ctl-')), 'control');
  const args = ['--control', socketPath];
  if (options.proxy) args.push('--proxy', options.proxy);
  for (const [host, pem] of options.trust || []) args.push('--trust', `${host}=${pem}`);
  const child = spawn(LAUNCHER, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });

  let socket;
  for (let i = 0; i < 200 && !socket; i += 1) {
    if (exited) throw new Error(`the program ended at start (${JSON.stringify(exited)}):\n${log}`);
    if (existsSync(socketPath)) {
      socket = await new Promise((done) => {
        const s = createConnection(socketPath, () => done(s));
        s.on('error', () => done(null));
      });
    }
    if (!socket) await sleep(50);
  }
  if (!socket) throw new Error(`the control socket never opened:\n${log}`);
  const control = new Control(socket);

  const app = {
    home,
    display: x.display,
    dataDir: join(env.XDG_DATA_HOME, 'app.murmuro.desktop'),
    downloads: join(home, 'Downloads'),
    get log() { return log; },
    get exited() { return exited; },
    /** Runs an async function body in a view ("main" or "ai-<id>") and answers its value. */
    async eval(view, js, world = 'page') {
      const answer = await control.request({ op: 'eval', view, js, world });
      if (!answer.ok) throw new Error(`eval in ${view}: ${answer.error}`);
      return answer.value;
    },
    async tryEval(view, js, world = 'page') {
      return control.request({ op: 'eval', view, js, world });
    },
    async geometry() {
      return (await control.request({ op: 'geometry' })).value;
    },
    async setConfirm(answer) {
      await control.request({ op: 'confirm', answer });
    },
    /** Waits until fn() answers a truthy value; answers it. */
    async waitFor(fn, what, timeoutMs = 15000) {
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
      throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    },
    /** Calls a command through the page API transport from the main view. */
    async invoke(command, args = {}) {
      return app.eval('main', `
        const r = await fetch('/__ipc/' + ${JSON.stringify(command)}, { method: 'POST', body: ${JSON.stringify(JSON.stringify(args))} });
        return { status: r.status, text: await r.text() };`);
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
        for (let i = 0; i < 50 && !exited; i += 1) await sleep(100);
        if (!exited) child.kill('SIGKILL');
      }
      socket.destroy();
      x.stop();
      if (!keepHome) rmSync(home, { recursive: true, force: true });
    },
  };
  await app.waitFor(() => app.eval('main', "return document.readyState === 'complete'"), 'the main UI to load');
  return app;
}
