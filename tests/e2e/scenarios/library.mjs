// The Library in the real program: a chat captured on ChatGPT is found by typing a query, its
// snippet is marked, it opens in the reader, "Save as file" writes exactly the chat's Markdown
// into the Downloads folder, "Copy" puts the same text on the desktop's clipboard, and a
// deleted chat stays gone after a restart.
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { conversationToMarkdown } from '../../../ui/src/model/markdown.js';

const QUERY = 'tides';

async function typeQuery(ctx, text) {
  // One input event per character, as typing makes them.
  await ctx.main(`const box = document.querySelector('.lib-search');
    box.focus();
    box.value = '';
    for (const ch of ${JSON.stringify(text)}) {
      box.value += ch;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    }`);
}

const toastWith = (ctx, text) => ctx.waitFor(() => ctx.main(`
  return [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent).find((t) => t.startsWith(${JSON.stringify(text)})) ?? null`),
`a toast "${text}"`);

async function openLibrary(ctx) {
  await ctx.click({ css: '#tool-list [data-view="library"]' });
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('.library-view .lib-items')"), 'the Library view');
}

export default async function library(ctx) {
  const { assert, fixtures } = ctx;
  await ctx.waitText('Get started');
  await ctx.click({ text: 'Get started' });
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  // The fixture sites are shared by every scenario of a run: this chat is the one started now.
  const before = fixtures.chatsOf('chatgpt').length;
  await ctx.site('chatgpt', "window.fixture.say('How do tides work?')");
  await ctx.waitFor(() => fixtures.chatsOf('chatgpt').length > before, 'ChatGPT to start a conversation');
  const chat = fixtures.chatsOf('chatgpt').at(-1);
  const id = `chatgpt:${chat.id}`;
  await ctx.waitForConversation((c) => c.id === id && c.messages.length === 2 && c.messages[1].text.startsWith('Answer'),
    'the whole exchange in library.json');

  await openLibrary(ctx);
  // Hiding the view takes a placement round trip to the host after the Library is drawn.
  await ctx.waitFor(async () => ((await ctx.view('chatgpt'))?.visible ?? false) === false, 'no AI view over the Library');
  await typeQuery(ctx, QUERY);
  const row = await ctx.waitFor(() => ctx.main(`const row = document.querySelector('.lib-item');
    return row && { title: row.querySelector('.t').textContent, marks: [...row.querySelectorAll('.s mark')].map((m) => m.textContent) }`),
  'a result row');
  assert.deepEqual(row, { title: 'How do tides work?', marks: ['tides'] });
  await ctx.step('search');

  await ctx.click({ css: '.lib-item' });
  const reader = await ctx.waitFor(() => ctx.main(`const r = document.querySelector('.reader');
    return r.querySelector('h1') && { title: r.querySelector('h1').textContent, messages: r.querySelectorAll('.msg').length,
      marked: [...r.querySelectorAll('.msg mark')].map((m) => m.textContent) }`), 'the chat in the reader');
  assert.deepEqual(reader, { title: 'How do tides work?', messages: 2, marked: ['tides', 'tides'] });
  await ctx.step('reader');

  // The stored record, as the page holds it, is what both buttons write out.
  const stored = ctx.conversations().find((c) => c.id === id);
  const markdown = conversationToMarkdown(stored);

  // Save as file, on a desktop without a Downloads folder: the save dialog starts in the home
  // folder, offering the title as a safe name (only the question mark, which Windows refuses,
  // goes); a folder that cannot be written is named in the error.
  rmSync(ctx.app.downloads, { recursive: true, force: true });
  const { home } = ctx.app;
  await ctx.app.chooseSave(join(home, 'gone', 'tides.md'));
  await ctx.click({ text: 'Save as file' });
  assert.equal(await toastWith(ctx, 'Couldn'), `Couldn't save tides.md in ${join(home, 'gone')}: No such file or directory`);
  const path = join(home, 'How do tides work.md');
  await ctx.app.chooseSave(path);
  await ctx.click({ text: 'Save as file' });
  assert.equal(await toastWith(ctx, 'Saved to '), `Saved to ${path}`);
  const offered = await ctx.app.chooseSave(null);
  assert.deepEqual(offered.at(-1), { name: 'How do tides work.md', folder: home });
  assert.ok(readFileSync(path).equals(Buffer.from(markdown, 'utf8')), 'the file holds the Markdown export, byte for byte');

  await ctx.click({ text: 'Copy' });
  await toastWith(ctx, 'Copied as Markdown');
  assert.equal(await ctx.app.clipboard(), markdown, 'the clipboard holds the same Markdown');

  // Delete acts at once, with Undo in a toast; Undo brings the chat back, on disk too.
  const deleteIt = async () => {
    await ctx.click({ css: '.reader-actions .btn.danger' });
    await ctx.waitFor(() => ctx.main(`return document.querySelector('.reader > .empty')?.textContent === 'Pick a chat to read it.'
      && document.querySelector('.lib-items > .empty')?.textContent === 'Nothing matches.'`), 'the chat to leave the view');
    await ctx.waitForConversation((c) => c.id === id && c.ignored === true && c.kept?.title === stored.title,
      'the Deleted-chat record, holding the chat, in library.json');
  };
  await deleteIt();
  await ctx.step('deleted');
  await ctx.click({ css: '#toasts .toast-action' });
  await ctx.waitFor(() => ctx.main(`return document.querySelector('.reader h1')?.textContent === ${JSON.stringify(stored.title)}`), 'Undo to bring it back');
  await ctx.waitForConversation((c) => c.id === id && !c.ignored && c.messages.length === stored.messages.length, 'the chat back in library.json');
  await deleteIt();

  await ctx.restart();
  await ctx.waitFor(() => ctx.main('return !!window.__murmuro'), 'the main UI to start again');
  // The status names the indexing while the index is being built at start.
  await ctx.waitFor(() => ctx.main('return window.__murmuro.store.indexComplete !== false'), 'the index');
  await openLibrary(ctx);
  const after = await ctx.main(`return {
    list: document.querySelector('.lib-items > .empty').textContent,
    offers: [...document.querySelectorAll('.lib-items button')].map((b) => b.textContent),
    reader: document.querySelector('.reader').textContent,
    status: document.querySelector('.library-view .status').textContent }`);
  assert.deepEqual(after, {
    list: 'No chats yet. Open an AI on the left and chat as usual: each conversation is saved here.',
    offers: ['Import chats from ChatGPT or Claude\u2026'],
    reader: 'Pick a chat to read it.',
    status: '0 chats, all on this computer',
  });
  await typeQuery(ctx, QUERY);
  assert.equal(await ctx.main("return document.querySelectorAll('.lib-item').length"), 0, 'the search finds nothing either');
  await ctx.step('after-restart');

  // It waits under "Recently deleted" after the restart; deleted for good, only its marker stays.
  await ctx.click({ css: '.lib-filters .chip[data-tab="deleted"]' });
  await ctx.waitFor(() => ctx.main(`return document.querySelector('.deleted-item .t')?.textContent === ${JSON.stringify(stored.title)}`),
    'the chat under Recently deleted');
  await ctx.step('recently-deleted');
  await ctx.click({ text: 'Delete for good' });
  await ctx.waitFor(() => {
    const record = ctx.conversations().find((c) => c.id === id);
    return JSON.stringify(record) === JSON.stringify({ id, platform: 'chatgpt', remoteId: chat.id, title: '', messages: [], ignored: true });
  }, 'only the Deleted-chat record left in library.json');
}
