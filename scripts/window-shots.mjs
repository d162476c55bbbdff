// Pictures of the real program's window for a look by eye: each view at 800 × 600 and
// 1600 × 1000, light and dark, against the fixture sites. A scenario module:
//   SHOTS_DIR=/some/folder node tests/e2e/run-scenario.mjs scripts/window-shots.mjs
// Each picture is the window alone, named <size>-<theme>-<what>.png.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

const SIZES = [[800, 600], [1600, 1000]];
const THEMES = ['light', 'dark'];
const CHATS = ['How do tides work?', 'A packing list for a week in Lisbon', 'Why is the sky blue?'].map((title, i) => ({
  t: 'conv',
  id: `claude:c${i}`,
  data: {
    id: `claude:c${i}`, platform: 'claude', remoteId: `c${i}`, title, url: null, model: null,
    messages: [{ role: 'user', text: title }, { role: 'assistant', text: 'Here is a short answer, with **bold** words and `code`.' }],
    messageCount: 2, createdAt: Date.now() - i * 86400000, updatedAt: Date.now() - i * 86400000, capturedAt: Date.now(),
    folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
  },
}));

// A right-to-left chat with a code block: the reader draws it from the right, the code from the left.
CHATS.push({
  t: 'conv',
  id: 'claude:rtl',
  data: {
    id: 'claude:rtl', platform: 'claude', remoteId: 'rtl', title: '\u05EA\u05DB\u05E0\u05D5\u05DF \u05D8\u05D9\u05D5\u05DC', url: null, model: null,
    messages: [
      { role: 'user', text: '\u05D0\u05D9\u05DA \u05DE\u05D3\u05E4\u05D9\u05E1\u05D9\u05DD \u05E9\u05DC\u05D5\u05DD?' },
      { role: 'assistant', text: '\u05DB\u05DA:\n\n```python\nprint("\u05E9\u05DC\u05D5\u05DD")  # a short first line\n```' },
    ],
    messageCount: 2, createdAt: Date.now() - 3 * 86400000, updatedAt: Date.now() - 3 * 86400000, capturedAt: Date.now(),
    folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
  },
});

export async function prepare(ctx) {
  const { writeFileSync } = await import('node:fs');
  writeFileSync(ctx.libraryPath(), JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(), settings: { onboarded: true, currentAi: 'chatgpt', memoryOn: true },
    asks: [], items: CHATS,
  }));
}

export default async function windowShots(ctx) {
  const dir = process.env.SHOTS_DIR || join(process.cwd(), 'test-results', 'shots');
  mkdirSync(dir, { recursive: true });
  const env = { ...process.env, DISPLAY: ctx.app.display };
  const id = execFileSync('xdotool', ['search', '--sync', '--name', '^Murmuro$'], { env, encoding: 'utf8' }).trim().split('\n')[0];
  const settle = async () => {
    await new Promise((done) => setTimeout(done, 700));
    await ctx.app.painted();
  };
  const shoot = async (name) => {
    await settle();
    execFileSync('import', ['-display', ctx.app.display, '-window', id, join(dir, `${name}.png`)]);
  };
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('#tool-list [data-view=ask]')"), 'the sidebar');
  for (const [w, h] of SIZES) {
    execFileSync('xdotool', ['windowsize', '--sync', id, String(w), String(h)], { env });
    for (const theme of THEMES) {
      const tag = `${w}x${h}-${theme}`;
      await ctx.main(`window.__murmuro.store.setSettings({ theme: ${JSON.stringify(theme)} }); window.__murmuro.render(); return true`);
      await ctx.main("document.querySelector('#ai-list [data-key=chatgpt]').click(); return true");
      await shoot(`${tag}-chat`);
      // A toast over the AI view, which keeps its size: the window draws the toast above it.
      await ctx.main("document.querySelector('.chat-view .topbar button[aria-label=\"Save now\"]').click(); return true");
      await shoot(`${tag}-toast-over-view`);
      await ctx.main("document.querySelector('#tool-list [data-view=ask]').click(); return true");
      await ctx.main(`for (const chip of document.querySelectorAll('.ask-chips .chip:not(.on)')) chip.click();
        const box = document.querySelector('.ask-input');
        box.value = 'Why do cats purr?';
        box.dispatchEvent(new Event('input', { bubbles: true }));
        [...document.querySelectorAll('.ask-box button')].find((b) => b.textContent === 'Ask').click();
        return true`);
      await shoot(`${tag}-ask-seven`);
      await ctx.main("[...document.querySelectorAll('.cell button')].find((b) => b.textContent === 'Open full size').click(); return true");
      await shoot(`${tag}-ask-full-size`);
      await ctx.main(`window.__murmuroEvent('shortcut', { name: 'zoom-in', view: 'ai-chatgpt' }); return true`);
      await shoot(`${tag}-zoom-level`);
      await ctx.main(`window.__murmuroEvent('shortcut', { name: 'zoom-reset', view: 'ai-chatgpt' }); return true`);
      for (const view of ['library', 'memory', 'settings']) {
        await ctx.main(`document.querySelector('#tool-list [data-view=${view}]').click(); return true`);
        await shoot(`${tag}-${view}`);
        if (view === 'library') {
          await ctx.main("document.querySelector('.lib-item[data-id=\"claude:rtl\"]')?.click(); return true");
          await shoot(`${tag}-reader-rtl-code`);
        }
      }
      await ctx.main("document.querySelector('.page.settings').scrollTop = 1e6; return true");
      await shoot(`${tag}-settings-end`);
      await ctx.main(`document.dispatchEvent(new KeyboardEvent('keydown', { key: '?', ctrlKey: true, shiftKey: true, bubbles: true }));
        return true`);
      await shoot(`${tag}-shortcuts-window`);
      await ctx.main("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true");
      // A saved file's toast, its path a link to the folder.
      await ctx.app.chooseSave(join(ctx.home ?? dir, `${tag}-Tides.md`));
      await ctx.main(`document.querySelector('#tool-list [data-view=library]').click();
        document.querySelector('.lib-item')?.click();
        return true`);
      await settle();
      await ctx.main("[...document.querySelectorAll('.reader button, .reader-actions button')].find((b) => b.textContent === 'Save as file')?.click(); return true");
      await shoot(`${tag}-toast-path`);
    }
  }
}
