// Toasts over an AI view, in the real program: the window draws them above the view, which keeps
// its size while they come and go, and their buttons, pressed with the pointer, do what the
// page's do: a saved file's path opens its folder, and Undo brings a deleted chat back.
import { join } from 'node:path';

const ID = 'claude:tides';
const TITLE = 'How do tides work?';

export function prepare(ctx) {
  const now = Date.now();
  ctx.writeLibrary({
    settings: { currentAi: 'chatgpt' },
    items: [{
      t: 'conv',
      id: ID,
      data: {
        id: ID, platform: 'claude', remoteId: 'tides', title: TITLE, url: null, model: null,
        messages: [{ role: 'user', text: TITLE }, { role: 'assistant', text: 'The Moon pulls on the sea.' }],
        messageCount: 2, createdAt: now, updatedAt: now, capturedAt: now,
        folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
      },
    }],
  });
}

const rect = ({ x, y, w, h }) => ({ x, y, w, h });

export default async function windowToasts(ctx) {
  const { assert, app } = ctx;
  const shown = async () => {
    const view = await ctx.view('chatgpt');
    return view?.visible && !view.loading && view;
  };
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  const placed = rect(await ctx.waitFor(shown, 'the ChatGPT view'));

  const readChat = async () => {
    await ctx.click({ css: '#tool-list [data-view="library"]' });
    await ctx.click({ css: `.lib-item[data-id="${ID}"]` });
    await ctx.waitFor(() => ctx.main(`return document.querySelector('.reader h1')?.textContent === ${JSON.stringify(TITLE)}`),
      'the chat in the reader');
  };
  const pageToast = (start) => ctx.waitFor(() => ctx.main(`return [...document.querySelectorAll('#toasts .toast')]
    .some((t) => t.textContent.startsWith(${JSON.stringify(start)}))`), `a toast "${start}" on the page`);
  const backToChatGpt = async () => {
    await ctx.click({ css: '#ai-list [data-key="chatgpt"]' });
    return ctx.waitFor(shown, 'the ChatGPT view again');
  };

  // A saved file's toast, shown in the Library, moves to the window once the view covers it; its
  // path, pressed there, opens the folder holding the file.
  await readChat();
  const path = join(ctx.home, 'Tides.md');
  await app.chooseSave(path);
  await ctx.click({ text: 'Save as file' });
  await pageToast('Saved to');
  await backToChatGpt();
  const opened = app.openedAddresses().length;
  const saved = await ctx.pressToast(path);
  assert.equal(saved.text, 'Saved to');
  // The desktop's handler gets the folder as a path or a file: address.
  const folder = (address) => (address.startsWith('file:') ? decodeURIComponent(new URL(address).pathname) : address).replace(/\/$/, '');
  await ctx.waitFor(() => app.openedAddresses().slice(opened).some((address) => folder(address) === ctx.home),
    'the saved file\u2019s folder to open');

  // Delete, then back to the AI: the Undo toast is drawn by the window over the view, the view's
  // placement unchanged, the page's own copy not drawn as well.
  await readChat();
  await ctx.click({ css: '.reader-actions .btn.danger' });
  await ctx.waitForConversation((c) => c.id === ID && c.ignored === true, 'the chat deleted in library.json');
  await pageToast('Deleted');
  await backToChatGpt();
  const undo = await ctx.waitFor(async () => (await app.geometry()).toasts
    .find((t) => t.buttons.some((b) => b.label === 'Undo')), 'the Undo toast drawn by the window');
  assert.deepEqual(rect(await ctx.view('chatgpt')), placed, 'the view keeps its placement under the toast');
  assert.ok(undo.x >= placed.x && undo.x + undo.w <= placed.x + placed.w
    && undo.y >= placed.y && undo.y + undo.h <= placed.y + placed.h, `the toast ${JSON.stringify(rect(undo))} lies over the view`);
  assert.equal(await ctx.main("return getComputedStyle(document.getElementById('toasts')).opacity"), '0',
    'the page\u2019s copy is not drawn under the view');
  await ctx.step('undo-over-view');

  await ctx.pressToast('Undo');
  await ctx.waitForConversation((c) => c.id === ID && !c.ignored && c.messages.length === 2, 'the chat back in library.json');
  await ctx.waitFor(async () => !(await app.geometry()).toasts.some((t) => t.buttons.some((b) => b.label === 'Undo')),
    'the Undo toast to close');
  assert.deepEqual(rect(await ctx.view('chatgpt')), placed, 'the view keeps its placement once the toast has gone');
  await readChat();
}
