// Runs one scenario: a module whose default export is `async (ctx) => {}` that drives the real
// program's main UI and the fixture sites and checks the library file on disk. A scenario may
// export `prepare(ctx)`, run before the program starts (ctx.home and ctx.dataDir exist then, so
// it can lay down a library), `env`, further environment variables for the program, `screen`,
// the size of the X server's screen ("WxH"), `display`, an X display already running to
// use instead (one with a window manager, say), and `launcherArgs`, further options of the test
// launcher (its test-only settings).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startApp } from './launcher.mjs';
import { startFixtures } from './fixtures/server.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Tools for one scenario around one running program. */
function makeContext(name, fixtures, home, options) {
  let shots = 0;
  const ctx = {
    name,
    assert,
    fixtures,
    home,
    dataDir: join(home, '.local', 'share', 'app.murmuro.desktop'),
    app: null,
    /** Holds still for a while, as a user does (a workload's pace); never a wait for something. */
    sleep,
    log: (...parts) => console.log(`[${name}]`, ...parts),

    async start() {
      ctx.app = await startApp({ home, proxy: fixtures.proxyUrl, trust: fixtures.trust, ...options });
      return ctx.app;
    },
    /** Stops the program and starts it again over the same home folder. */
    async restart() {
      await ctx.app.stop({ keepHome: true });
      return ctx.start();
    },
    /**
     * Keeps a screenshot of the screen as test-results/e2e/<scenario>-<n>-<label>.png, once the
     * main UI and every shown AI view have drawn two more frames and the window has then been
     * painted twice, so the picture holds what they drew. A view that is being hidden draws no
     * more frames; it is waited for only until its page says it is hidden.
     */
    async step(label) {
      shots += 1;
      const frames = `if (document.visibilityState === 'hidden') return 'hidden';
        return new Promise((done) => {
          const hidden = () => { if (document.visibilityState === 'hidden') done('hidden'); };
          document.addEventListener('visibilitychange', hidden);
          requestAnimationFrame(() => requestAnimationFrame(() => {
            document.removeEventListener('visibilitychange', hidden);
            done('drawn');
          }));
        });`;
      const shown = (await ctx.app.geometry()).views.filter((v) => v.visible).map((v) => v.label);
      await Promise.all(['main', ...shown].map((view) => ctx.app.tryEval(view, frames)));
      await ctx.app.painted();
      ctx.app.note(`step ${label}`);
      return ctx.app.screenshot(`${name}-${String(shots).padStart(2, '0')}-${label}`);
    },
    waitFor: (fn, what, ms) => ctx.app.waitFor(fn, what, ms),
    /** Types keys (xdotool's names, e.g. "ctrl+k") into the program's window as a user would. */
    press(keys) {
      ctx.app.note(`press ${keys}`);
      const env = { ...process.env, DISPLAY: ctx.app.display };
      // Without a window manager the X focus must be given to the window by hand.
      const id = execFileSync('xdotool', ['search', '--sync', '--name', '^Murmuro$'], { env, encoding: 'utf8' })
        .trim().split('\n')[0];
      execFileSync('xdotool', ['windowfocus', '--sync', id], { env });
      execFileSync('xdotool', ['key', '--clearmodifiers', keys], { env });
    },

    /** Runs an async function body in the main UI page. */
    main: (js) => ctx.app.eval('main', js),
    /** Runs an async function body in an AI view's page (its main world), e.g. to drive a fixture. */
    site: (key, js, world = 'page') => ctx.app.eval(`ai-${key}`, js, world),
    /**
     * Clicks an element of the main UI once there is one (the page may still be drawing it):
     * `{ css }`, the first element matching a CSS selector, or `{ text }`, the first button,
     * link or element with the button role whose text is exactly that.
     */
    async click(target) {
      const { css, text } = target ?? {};
      if ((css === undefined) === (text === undefined)) {
        throw new Error(`click takes { css } or { text }, not ${JSON.stringify(target)}`);
      }
      const what = css !== undefined ? `css ${css}` : `text "${text}"`;
      ctx.app.note(`click ${what}`);
      await ctx.waitFor(() => ctx.main(`
        const css = ${JSON.stringify(css ?? null)};
        const text = ${JSON.stringify(text ?? null)};
        const el = css !== null ? document.querySelector(css)
          : [...document.querySelectorAll('button, a, [role="button"]')].find((b) => b.textContent.trim() === text);
        if (!el) return false;
        el.click();
        return true;`), `something to click: ${what}`);
    },
    /**
     * Presses the button `label` of a toast the window draws over the AI views, with the pointer,
     * once there is one; answers that toast ({text, x, y, w, h, buttons}).
     */
    async pressToast(label) {
      const shown = await ctx.waitFor(async () => (await ctx.app.geometry()).toasts
        .find((t) => t.buttons.some((b) => b.label === label && b.w > 0)), `a toast drawn by the window with "${label}"`);
      const button = shown.buttons.find((b) => b.label === label);
      await ctx.app.clickAt(button.x + button.w / 2, button.y + button.h / 2);
      return shown;
    },
    /** Waits until the main UI (or an AI view) shows the text; answers the page's text. */
    waitText(text, view = 'main', ms) {
      return ctx.waitFor(async () => {
        const body = await ctx.app.eval(view, 'return document.body ? document.body.innerText : ""');
        return body.includes(text) ? body : false;
      }, `"${text}" in ${view}`, ms);
    },
    /** The allocated rectangle of an AI view, or undefined when it was never created. */
    async view(key) {
      const geometry = await ctx.app.geometry();
      return geometry.views.find((v) => v.label === `ai-${key}`);
    },
    /**
     * Waits until the AI view `key` is shown over the rectangle that `area()` answers, to the pixel
     * the engine allocates; answers the view. Both are read afresh each time, since the page may
     * still be laying itself out; a view that stays elsewhere fails with both rectangles.
     */
    async waitOver(key, area, what) {
      let seen;
      try {
        return await ctx.waitFor(async () => {
          const target = await area();
          const view = await ctx.view(key);
          seen = { view, target };
          const over = view?.visible && target && ['x', 'y', 'w', 'h'].every((side) => Math.abs(view[side] - target[side]) <= 1);
          return over ? view : false;
        }, what);
      } catch (error) {
        error.message += `\nlast seen: view ${JSON.stringify(seen?.view)}, over ${JSON.stringify(seen?.target)}`;
        throw error;
      }
    },
    /** The stage's rectangle in the main UI, rounded the way the engine allocates widgets. */
    async stage() {
      return ctx.main(`const b = document.getElementById('stage')?.getBoundingClientRect();
        return b ? { x: b.x, y: b.y, w: b.width, h: b.height } : null;`);
    },
    libraryPath: () => join(ctx.dataDir, 'library.json'),
    /**
     * Lays down the library of a user who has passed the welcome page, with these further
     * settings and stored items.
     */
    writeLibrary({ settings = {}, items = [] } = {}) {
      writeFileSync(ctx.libraryPath(), JSON.stringify({
        app: 'Murmuro desktop', v: 1, savedAt: Date.now(), settings: { onboarded: true, ...settings }, asks: [], items,
      }));
    },
    /** The library document on disk, or null when there is none yet. */
    library() {
      const path = ctx.libraryPath();
      return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : null;
    },
    /** The stored conversations on disk, each with its id. */
    conversations() {
      const items = ctx.library()?.items ?? [];
      return items.filter((item) => item.t === 'conv').map((item) => ({ ...item.data, id: item.id }));
    },
    /** Waits until a conversation on disk passes the test; answers it. */
    waitForConversation(test, what, ms) {
      return ctx.waitFor(() => ctx.conversations().find(test), what, ms);
    },
  };
  return ctx;
}

/**
 * Runs the scenario file (or an imported module) against the fixture sites (started here unless
 * given) and a fresh program in a temporary home. Failures keep a screenshot and the program's
 * log in the error.
 */
export async function runScenario(file, { fixtures: shared } = {}) {
  const module = typeof file === 'string' ? await import(pathToFileURL(resolve(file)).href) : file;
  const name = module.name ?? basename(String(file)).replace(/\.m?js$/, '');
  const fixtures = shared ?? await startFixtures();
  fixtures.reset();
  const home = mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const ctx = makeContext(name, fixtures, home, {
    env: module.env, screen: module.screen, display: module.display, launcherArgs: module.launcherArgs,
  });
  try {
    if (module.prepare) {
      mkdirSync(ctx.dataDir, { recursive: true, mode: 0o700 });
      await module.prepare(ctx);
    }
    await ctx.start();
    await module.default(ctx);
  } catch (error) {
    if (ctx.app) {
      try {
        ctx.app.screenshot(`${name}-failed`);
      } catch {
        // The screen may be gone with the program.
      }
      error.message += `\n--- last steps, the failing one last ---\n${ctx.app.trail.join('\n')}`;
      error.message += `\n--- program log (last 3000 characters) ---\n${ctx.app.log.slice(-3000)}`;
    }
    error.message += `\n--- fixture sites (the last tunnels and requests) ---\n${fixtures.traffic.join('\n')}`;
    error.message += `\n--- failed at ${new Date().toISOString().slice(11, 23)} ---`;
    throw error;
  } finally {
    await ctx.app?.stop();
    if (!shared) await fixtures.stop();
  }
}
