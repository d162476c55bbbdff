#!/usr/bin/env node
// Pictures of the real program's window for a look by eye: every view and state a careful user
// meets, at 800 × 600 and 1600 × 1000, light and dark, against the fixture sites.
//   node scripts/window-shots.mjs [--display :N] [OUTPUT_FOLDER [800x600-dark ...]]
// (default folder: test-results/window-shots; naming sizes and themes shoots only those). With
// --display the program runs on that X server (one with a window manager, such as
// `mutter --x11`, shows the window and its dialogs as a desktop places and frames them);
// otherwise on an X server of its own, without one.
// Each size and theme gets a fresh program over the same library, sized and themed through the
// test launcher the way a user would (dragging the window's edges, the theme in Settings).
// Each picture is the window alone, without the frame GTK draws around it, named
// <size>-<theme>-<what>.png; the desktop's own save dialog is pictured with the window under it.
// Build the test launcher first (scripts/build.sh murmuro-test-launcher).
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ROOT } from '../tests/e2e/launcher.mjs';
import { runScenario } from '../tests/e2e/scenario.mjs';
import { startFixtures } from '../tests/e2e/fixtures/server.mjs';
import { lockedBackup } from '../tests/e2e/scenarios/backups.mjs';

const SIZES = [[800, 600], [1600, 1000]];
const THEMES = ['light', 'dark'];
// Room around the largest window for GTK's frame.
const SCREEN = '1920x1200';
const DAY = 86400000;

const isoDay = (ms) => new Date(ms).toISOString().slice(0, 10);

/** The library every run starts from: chats of several dates, languages and kinds, and memory. */
function library(now) {
  const chat = (platform, remoteId, title, daysAgo, messages, extra = {}) => {
    const at = now - daysAgo * DAY;
    const id = `${platform}:${remoteId}`;
    return {
      t: 'conv',
      id,
      data: {
        id, platform, remoteId, title, url: null, model: null, messages, messageCount: messages.length,
        createdAt: at - DAY, updatedAt: at, capturedAt: at, folderId: null, tags: [], pinned: false, note: '',
        source: 'desktop', ...extra,
      },
    };
  };
  const qa = (question, answer) => [{ role: 'user', text: question }, { role: 'assistant', text: answer }];
  const python = '```python\ndef tides(hours):\n    return [round(2.1 * math.sin(h / 12.42 * math.tau), 2) for h in range(hours)]\n```';
  const js = '```js\nconst packed = items.filter((item) => item.checked);\n```';
  const items = [
    chat('claude', 'tides', 'How do tides work?', 0, qa('How do tides work?', `The Moon pulls the oceans. A small model:\n\n${python}\n\nRun it for 24 hours.`)),
    chat('chatgpt', 'lisbon', 'A packing list for a week in Lisbon', 1,
      qa('A packing list for a week in Lisbon', 'Stay in **Baixa**: light clothes, good shoes for the hills of Lisbon, and a jacket.\n\n' + js),
      { tags: ['travel', 'family'], folderId: 'trips' }),
    chat('gemini', 'laptop', 'Which laptop for travel?', 3,
      qa('Which laptop should I take on top of a carry-on?', 'A 13-inch laptop fits the top pocket; put the laptop on top of your clothes.')),
    chat('chatgpt', 'tacos', 'Taco night \u{1F32E}', 12, qa('Ideas for a taco night \u{1F32E}\u{1F389}', '\u{1F32E}\u{1F32E} Three fillings, two salsas and lime.')),
    chat('claude', 'rtl', '\u0645\u0627 \u0647\u064a \u0639\u0627\u0635\u0645\u0629 \u0627\u0644\u0628\u0631\u062a\u063a\u0627\u0644\u061f', 40,
      qa('\u0645\u0627 \u0647\u064a \u0639\u0627\u0635\u0645\u0629 \u0627\u0644\u0628\u0631\u062a\u063a\u0627\u0644\u061f',
        '\u0639\u0627\u0635\u0645\u0629 \u0627\u0644\u0628\u0631\u062a\u063a\u0627\u0644 \u0647\u064a \u0644\u0634\u0628\u0648\u0646\u0629\u060c \u0639\u0644\u0649 \u0646\u0647\u0631 \u062a\u0627\u062c\u0629.'
        // Code in a right-to-left chat is still drawn from the left; a short first line.
        + '\n\n```python\nprint("\u0644\u0634\u0628\u0648\u0646\u0629")\n```')),
    chat('deepseek', 'long', 'Donaudampfschifffahrtsgesellschaftskapit\u00e4nswitwenrentenversicherungsanstaltsformularausf\u00fcllhilfe', 75,
      qa('What does this long German word mean?', 'It is a made-up compound: a form-filling help for the pension fund of the widows of steamship captains.')),
    chat('grok', 'sky', 'Why is the sky blue?', 130, qa('Why is the sky blue?', `Sunlight scatters off the air; blue scatters most.\n\n${python}`), { pinned: true }),
    { t: 'folder', id: 'trips', data: { id: 'trips', name: 'Trips' } },
  ];
  const facts = [['I work as a nurse in Leeds.', 'work', 'auto'], ['My name is Sam.', 'about', 'manual'],
    ['I prefer short answers with examples in Python.', 'preferences', 'manual']];
  facts.forEach(([text, cat, source], i) => items.push({ t: 'memory', id: `m${i}`, data: { id: `m${i}`, text, cat, source, createdAt: now - i } }));
  return {
    app: 'Murmuro desktop', v: 1, savedAt: now,
    settings: { onboarded: true, currentAi: 'chatgpt', memoryOn: true, askAis: ['chatgpt', 'claude'] },
    asks: [], items,
  };
}

/** One run of the program at one size and theme, keeping its pictures in `dir`. */
function shotsAt(dir, [w, h], theme, display) {
  const tag = `${w}x${h}-${theme}`;
  return {
    name: `window-shots-${tag}`,
    screen: SCREEN,
    display,
    prepare(ctx) {
      writeFileSync(ctx.libraryPath(), JSON.stringify(library(Date.now())));
    },
    async default(ctx) {
      const { app, fixtures } = ctx;
      const env = { ...process.env, DISPLAY: app.display };
      const id = app.windowId();
      const shown = [];
      // Toasts close by themselves within seconds (the window draws those over the AI views, so
      // they are waited for, never taken out of the page).
      const clearToasts = () => ctx.waitFor(() => ctx.main("return !document.querySelector('#toasts .toast')"), 'the toasts to close', 15000);
      // The window alone, without GTK's frame, once what every view drew is on the screen.
      const shoot = async (what, { keepToasts = true } = {}) => {
        if (!keepToasts) await clearToasts();
        // A moment for the AI views' pages, two frames of the main UI, then two of the window.
        await ctx.sleep(300);
        await ctx.main('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))');
        await app.painted();
        app.note(`picture ${what}`);
        const { window } = await app.geometry();
        const file = join(dir, `${tag}-${what}.png`);
        execFileSync('import', ['-display', app.display, '-window', id, '-crop', `${window.w}x${window.h}+${window.x}+${window.y}`, '+repage', file]);
        shown.push(file);
      };
      const openView = async (view) => {
        await ctx.click({ css: `#tool-list [data-view="${view}"]` });
        await ctx.waitFor(async () => (await app.geometry()).views.every((v) => !v.visible) || view === 'ask', `the ${view} view`);
      };
      const typeQuery = (text) => ctx.main(`const box = document.querySelector('.lib-search');
        box.focus();
        box.value = '';
        box.dispatchEvent(new Event('input', { bubbles: true }));
        for (const ch of ${JSON.stringify(text)}) {
          box.value += ch;
          box.dispatchEvent(new Event('input', { bubbles: true }));
        }`);
      const read = async (chatId) => {
        await ctx.click({ css: `.lib-items .lib-item[data-id="${chatId}"]` });
        await ctx.waitFor(() => ctx.main(`return document.querySelector('.reader')?.dataset.shows === ${JSON.stringify(chatId)}`), `${chatId} in the reader`);
      };
      const ask = async (question) => {
        await ctx.main(`const box = document.querySelector('.ask-input');
          box.value = ${JSON.stringify(question)};
          box.dispatchEvent(new Event('input', { bubbles: true }));`);
        await ctx.click({ text: 'Ask' });
      };

      await ctx.waitFor(() => ctx.main("return !!document.querySelector('#tool-list [data-view=ask]')"), 'the sidebar');
      await app.setWindowSize(w, h);
      await app.setTheme(theme);

      // The chat view: one bar with the title and controls, symbolic icons, the window's buttons.
      await ctx.click({ css: '#ai-list [data-key="chatgpt"]' });
      await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture');
      await shoot('chat');
      // A toast over the AI view, which keeps its size: the window draws the toast above it.
      await ctx.click({ css: '.chat-view .topbar button[aria-label="Save now"]' });
      await ctx.waitFor(() => ctx.main("return !!document.querySelector('#toasts .toast')"), 'a toast');
      await shoot('toast-over-view');
      await clearToasts();

      // Ask while Claude cannot be reached: "Not sent to Claude" with "Send again"; when the
      // question's time is up (the page's clock moved on), the clipboard fall-back.
      fixtures.block('claude.ai', 'refuse');
      try {
        await openView('ask');
        await ask('How far away is the horizon?');
        await ctx.waitText('Not sent to Claude');
        await shoot('ask-not-sent');
        await ctx.main('const hub = window.__murmuro.hub; window.__realNow = hub.now; const real = hub.now; hub.now = () => real() + 120000;');
        await ctx.waitText('on the clipboard to paste', 'main', 70000);
        await shoot('ask-expired');
        await ctx.main('window.__murmuro.hub.now = window.__realNow;');
      } finally {
        fixtures.block('claude.ai', null);
      }
      await ctx.click({ text: 'Send again' });
      await ctx.waitFor(() => ctx.main("return document.querySelector('.ask-outbox')?.hidden !== false"), 'the question to reach Claude', 90000);

      // Seven AIs in a 4 + 3 grid, one of them full size with "Back to all answers", zoomed.
      await ctx.main("for (const chip of document.querySelectorAll('.ask-chips .chip:not(.on)')) chip.click();");
      await ask('Why do cats purr?');
      await ctx.waitFor(async () => (await app.geometry()).views.filter((v) => v.visible).length === 7, 'seven answers');
      await shoot('ask-seven', { keepToasts: false });
      await ctx.click({ css: '.cell button[aria-label="Open full size"]' });
      await ctx.waitFor(() => ctx.main(`return [...document.querySelectorAll('.topbar button')]
        .some((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === 'Back to all answers')`), 'Back to all answers');
      await shoot('ask-full-size', { keepToasts: false });
      await ctx.main("window.__murmuroEvent('shortcut', { name: 'zoom-in', view: 'ai-chatgpt' });");
      await shoot('zoom-level', { keepToasts: false });
      await ctx.main("window.__murmuroEvent('shortcut', { name: 'zoom-reset', view: 'ai-chatgpt' });");

      // The Library: date groups and the order, the search syntax, "N of M chats" with plain
      // snippets, emoji, dates in the query, marks at word starts in the reader.
      await openView('library');
      await shoot('library', { keepToasts: false });
      await ctx.click({ css: '.search-help-button' });
      await shoot('search-help');
      await ctx.click({ css: '.search-help-button' });
      await typeQuery('baixa');
      await ctx.waitFor(() => ctx.main("return /\\d+ of \\d+ chats/.test(document.querySelector('.library-view .status').textContent)"), 'N of M chats');
      await shoot('search');
      await typeQuery('\u{1F32E}');
      await ctx.waitFor(() => ctx.main('return document.querySelectorAll(".lib-items .lib-item").length === 1'), 'the emoji chat alone');
      await shoot('search-emoji');
      const now = Date.now();
      await typeQuery(`after:${isoDay(now - 100 * DAY)} before:${isoDay(now - 10 * DAY)}`);
      await ctx.waitFor(() => ctx.main('return document.querySelectorAll(".lib-items .lib-item").length === 3'), 'the chats between the dates');
      await shoot('search-dates');
      await typeQuery('top');
      await read('gemini:laptop');
      await shoot('reader-word-start');
      await typeQuery('');
      await read('claude:rtl');
      await shoot('reader-rtl');
      await read('deepseek:long');
      await shoot('reader-long-title');
      await read('chatgpt:lisbon');
      await shoot('reader');
      await ctx.click({ text: 'Folder' });
      await ctx.waitFor(() => ctx.main("return !!document.querySelector('.edit-dialog')"), 'the folder dialog');
      await shoot('reader-folder-dialog');
      await ctx.click({ css: '.edit-dialog .row.end .btn:not(.primary)' });

      // Files: a saved file's toast with its path a link, an error naming the folder, the
      // desktop's own save dialog starting in Downloads.
      await app.chooseSave(join(app.home, 'A packing list for a week in Lisbon.md'));
      await ctx.click({ text: 'Save as file' });
      await ctx.waitText('Saved to');
      await shoot('toast-path');
      await clearToasts();
      await app.chooseSave(join(app.home, 'gone', 'Lisbon.md'));
      await ctx.click({ text: 'Save as file' });
      await ctx.waitText("Couldn't save");
      await shoot('file-error');
      await clearToasts();
      await app.showNextSaveDialog();
      await ctx.click({ text: 'Save as file' });
      const box = (win) => {
        const info = execFileSync('xwininfo', ['-id', win], { env, encoding: 'utf8' });
        const n = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
        return { x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), w: n('Width'), h: n('Height') };
      };
      // The dialog's window, once it is shown for good (GTK may map and replace one first).
      const saveDialog = () => {
        try {
          const found = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Save$'], { env, encoding: 'utf8' }).trim().split('\n')[0];
          return found ? { win: found, ...box(found) } : null;
        } catch {
          return null;
        }
      };
      let b = await ctx.waitFor(saveDialog, 'the desktop\u2019s save dialog');
      const a = box(id);
      // Without a window manager nothing places the dialog: it goes over the window's middle, as
      // the desktop puts a window's dialog.
      if (!display) {
        execFileSync('xdotool', ['windowmove', '--sync', b.win, String(Math.max(0, a.x + Math.round((a.w - b.w) / 2))),
          String(Math.max(0, a.y + Math.round((a.h - b.h) / 2)))], { env });
      }
      await ctx.sleep(1000);
      await app.painted();
      b = await ctx.waitFor(saveDialog, 'the save dialog in its place');
      const dialog = b.win;
      const left = Math.max(0, Math.min(a.x, b.x));
      const top = Math.max(0, Math.min(a.y, b.y));
      const file = join(dir, `${tag}-save-dialog.png`);
      execFileSync('import', ['-display', app.display, '-window', 'root', '-crop',
        `${Math.max(a.x + a.w, b.x + b.w) - left}x${Math.max(a.y + a.h, b.y + b.h) - top}+${left}+${top}`, '+repage', file]);
      shown.push(file);
      // Escape answers it as Cancel; the keys go to the focused window, as a user's do.
      execFileSync('xdotool', ['windowfocus', '--sync', dialog], { env });
      execFileSync('xdotool', ['key', 'Escape'], { env });
      await ctx.waitFor(() => {
        try {
          execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Save$'], { env });
          return false;
        } catch {
          return true;
        }
      }, 'the save dialog to close');

      // The Code tab: Copy buttons and the language filter; a block opens its chat scrolled to it.
      await ctx.click({ css: '.lib-filters .chip[data-tab="code"]' });
      await ctx.waitFor(() => ctx.main("return document.querySelectorAll('.code-item').length > 0"), 'the code list');
      await shoot('code-tab', { keepToasts: false });
      await ctx.main(`const select = document.querySelector('.lib-lang');
        select.value = 'python';
        select.dispatchEvent(new Event('change', { bubbles: true }));`);
      await ctx.waitFor(() => ctx.main("return [...document.querySelectorAll('.code-item .tag')].every((t) => t.textContent === 'python')"), 'only python');
      await shoot('code-language');
      // The first block: the chat it came from opens at it.
      const blockChat = await ctx.main("return document.querySelector('.code-item').dataset.id");
      await ctx.click({ css: '.code-item pre' });
      await ctx.waitFor(() => ctx.main(`return document.querySelector('.reader')?.dataset.shows === ${JSON.stringify(blockChat)}`), 'the block\u2019s chat');
      // The picture is kept either way; a block left unmarked is said, for the look by eye.
      await ctx.waitFor(() => ctx.main("return !!document.querySelector('.reader-messages pre.found')"), 'the block marked', 5000)
        .catch(() => ctx.log('the code block the list opened is not marked'));
      await shoot('code-block');
      await ctx.click({ css: '.lib-filters .chip[data-tab="chats"]' });

      // Deleting: the Undo toast, then the chat under "Recently deleted".
      await read('chatgpt:tacos');
      await ctx.click({ css: '.reader-actions .btn.danger' });
      await ctx.waitText('Undo');
      await shoot('undo-toast');
      await ctx.click({ css: '.lib-filters .chip[data-tab="deleted"]' });
      await ctx.waitFor(() => ctx.main("return !!document.querySelector('.deleted-item')"), 'Recently deleted');
      await shoot('recently-deleted', { keepToasts: false });

      // Memory with plain Delete buttons; Settings with switches and its texts.
      await openView('memory');
      await ctx.main("document.querySelector('.mem-fact')?.scrollIntoView({ block: 'center' });");
      await shoot('memory', { keepToasts: false });
      await openView('settings');
      await shoot('settings');
      await ctx.main("document.querySelector('.page.settings').scrollTop = 1e6;");
      await shoot('settings-end');

      // Backups: a password offered when saving; a wrong password said in the dialog.
      await ctx.click({ text: 'Save a backup' });
      await ctx.waitFor(() => ctx.main("return !!document.querySelector('.save-backup-dialog')"), 'the save dialog');
      await ctx.main(`for (const id of ['backup-new-password', 'backup-new-password-again']) document.getElementById(id).value = 'harbour lights';`);
      await shoot('backup-save-dialog');
      await ctx.main("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
      await ctx.waitFor(() => ctx.main("return !document.querySelector('.save-backup-dialog')"), 'the dialog to close');
      const locked = join(app.home, 'locked-backup.json');
      writeFileSync(locked, lockedBackup('open sesame'));
      await app.chooseFile(locked);
      await ctx.click({ text: 'Open a backup file' });
      await ctx.waitFor(() => ctx.main("return !!document.querySelector('.password-dialog input[type=password]')"), 'the password dialog');
      await ctx.main(`document.querySelector('.password-dialog input').value = 'open says me';
        document.querySelector('.password-dialog button[type=submit]').click();`);
      await ctx.waitText('Wrong password, or the file is damaged.', 'main', 30000);
      await shoot('backup-wrong-password');
      await ctx.main("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");

      // The keyboard shortcuts window (Ctrl+?).
      await ctx.main("document.dispatchEvent(new KeyboardEvent('keydown', { key: '?', ctrlKey: true, shiftKey: true, bubbles: true }));");
      await ctx.waitFor(() => ctx.main("return !!document.querySelector('.shortcuts-window, [aria-label=\"Keyboard shortcuts\"]')"), 'the shortcuts window');
      await shoot('shortcuts-window', { keepToasts: false });
      ctx.log(`${shown.length} pictures`);
    },
  };
}

export async function shootAll(dir, only = [], display = undefined) {
  mkdirSync(dir, { recursive: true });
  const fixtures = await startFixtures();
  try {
    for (const size of SIZES) {
      for (const theme of THEMES) {
        if (only.length && !only.includes(`${size.join('x')}-${theme}`)) continue;
        await runScenario(shotsAt(dir, size, theme, display), { fixtures });
      }
    }
  } finally {
    await fixtures.stop();
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--display');
  const display = at >= 0 ? args.splice(at, 2)[1] : undefined;
  const dir = resolve(args[0] ?? join(ROOT, 'test-results', 'window-shots'));
  await shootAll(dir, args.slice(1), display);
  console.log(`pictures in ${dir}`);
}
