// The Markdown folder in the real program: a folder chosen through the folder chooser gets one
// file per chat, written within two seconds of each save, rewritten when the chat goes on, moved
// when it is renamed and to .trash/ when it is deleted; a file the user changed is kept and the
// new version goes beside it; a folder made read-only stops the mirror without touching the
// library, which catches up once the folder is writable again; and "Delete everything" empties
// the folder of what Murmuro wrote.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { conversationToMarkdown, isoDay } from '../../../ui/src/model/markdown.js';
import { setReadOnly } from '../../support/read-only.mjs';

// Sites no other scenario counts chats on: the fixture sites are shared.
const SITE = 'deepseek';
const AI = 'DeepSeek';

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: SITE } });
}

/** Every file under `folder`, relative, hidden ones included. */
function filesUnder(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else found.push(relative(folder, path));
    }
  };
  if (existsSync(folder)) walk(folder);
  return found.sort();
}

export default async function markdownFolder(ctx) {
  const { assert, fixtures } = ctx;
  const folder = join(ctx.home, 'Notes', 'AI chats');
  mkdirSync(folder, { recursive: true });
  const status = () => ctx.main("return document.querySelector('.mirror-status')?.textContent ?? ''");
  const openSettings = async () => {
    await ctx.click({ css: '#tool-list [data-view="settings"]' });
    await ctx.waitText('Markdown folder');
  };

  // Off until a folder is chosen; a cancelled chooser changes nothing.
  await openSettings();
  assert.equal(await ctx.main("return document.querySelector('[data-setting=mirrorOn]').disabled"), true);
  await ctx.app.chooseFolder(null);
  await ctx.click({ text: 'Choose folder…' });
  await ctx.waitFor(async () => (await ctx.app.chooseFolder(null)).length === 1, 'the folder chooser to be asked');
  await ctx.app.chooseFolder(folder);
  assert.equal(await ctx.main('return window.__murmuro.store.settings.mirrorOn'), false);
  await ctx.click({ text: 'Choose folder…' });
  await ctx.waitFor(async () => (await status()) === '0 chats in ~/Notes/AI chats', 'the folder in Settings');
  await ctx.waitFor(() => ctx.main("return document.querySelector('[data-setting=mirrorOn]').getAttribute('aria-checked') === 'true'"), 'the switch on');
  await ctx.step('chosen');

  // A captured chat is written within two seconds of its save.
  await ctx.click({ css: `#ai-list [data-key="${SITE}"]` });
  await ctx.waitFor(() => ctx.site(SITE, 'return !!window.fixture'), 'the fixture site to load');
  const before = fixtures.chatsOf(SITE).length;
  await ctx.site(SITE, "window.fixture.say('Plan a trip: Lisbon or Porto?')");
  await ctx.waitFor(() => fixtures.chatsOf(SITE).length > before, 'a conversation on the site');
  const id = `${SITE}:${fixtures.chatsOf(SITE).at(-1).id}`;
  const saved = await ctx.waitForConversation((c) => c.id === id && c.messages.length === 2, 'the chat in library.json');
  const savedAt = Date.now();
  const file = (title, record) => join(folder, AI, `${isoDay(record.createdAt)} ${title}.md`);
  const first = file('Plan a trip Lisbon or Porto', saved);
  await ctx.waitFor(() => existsSync(first) && readFileSync(first, 'utf8') === conversationToMarkdown(saved),
    'the chat\'s Markdown file', 2000);
  ctx.log(`file written ${Date.now() - savedAt} ms after library.json held the chat`);

  // The chat goes on: its file is rewritten in place.
  await ctx.site(SITE, "window.fixture.say('And how long should I stay?')");
  const longer = await ctx.waitForConversation((c) => c.id === id && c.messages.length === 4, 'the longer chat');
  await ctx.waitFor(() => readFileSync(first, 'utf8') === conversationToMarkdown(longer), 'the file rewritten', 2500);

  // Renamed: the file moves with it.
  await ctx.main(`window.__murmuro.store.updateConv(${JSON.stringify(id)}, { title: 'Lisbon in May' })`);
  const renamed = file('Lisbon in May', longer);
  const named = await ctx.waitForConversation((c) => c.id === id && c.title === 'Lisbon in May', 'the new title saved');
  await ctx.waitFor(() => existsSync(renamed) && !existsSync(first), 'the file under its new name', 2500);
  assert.equal(readFileSync(renamed, 'utf8'), conversationToMarkdown(named));

  // The user edits the file: it stays theirs, and the next version goes beside it, said once.
  writeFileSync(renamed, `${readFileSync(renamed, 'utf8')}\nMy own notes.\n`);
  const edited = readFileSync(renamed, 'utf8');
  await ctx.site(SITE, "window.fixture.say('What should I pack?')");
  const third = await ctx.waitForConversation((c) => c.id === id && c.messages.length === 6, 'the third exchange');
  const beside = join(folder, AI, `${isoDay(third.createdAt)} Lisbon in May (from Murmuro).md`);
  await ctx.waitFor(() => existsSync(beside) && readFileSync(beside, 'utf8') === conversationToMarkdown(third),
    'the new version beside the edited file', 2500);
  assert.equal(readFileSync(renamed, 'utf8'), edited, 'the edited file is as the user left it');
  await ctx.waitFor(() => ctx.main(`return [...document.querySelectorAll('#toasts .toast')]
    .some((t) => t.textContent.startsWith('You changed a file in the folder'))`), 'the note about the edited file');

  // A read-only folder stops the mirror with a clear status; the library saves as ever.
  const aiFolder = join(folder, AI);
  setReadOnly(aiFolder, true);
  try {
    await ctx.site(SITE, "window.fixture.say('Is May too hot?')");
    const fourth = await ctx.waitForConversation((c) => c.id === id && c.messages.length === 8, 'the fourth exchange saved');
    assert.equal(fourth.messages.length, 8);
    await openSettings();
    await ctx.waitFor(async () => (await status()).startsWith('Stopped: the folder is read-only: ~/Notes/AI chats'),
      'the stopped status', 10000).catch(async (error) => {
      error.message += ` (status: ${await status()}, files: ${filesUnder(folder).join(', ')})`;
      throw error;
    });
    await ctx.step('read-only');
  } finally {
    setReadOnly(aiFolder, false);
  }
  // Writable again: the next save catches the folder up.
  await ctx.main(`window.__murmuro.store.updateConv(${JSON.stringify(id)}, { tags: ['travel'] })`);
  const tagged = await ctx.waitForConversation((c) => c.id === id && c.tags?.length === 1, 'the tag saved');
  await ctx.waitFor(() => readFileSync(beside, 'utf8') === conversationToMarkdown(tagged), 'the folder caught up', 5000);
  await ctx.waitFor(async () => (await status()).startsWith('1 chat in ~/Notes/AI chats, last written'), 'the status back');

  // Open folder hands the folder to the file manager.
  await ctx.click({ text: 'Open folder' });
  await ctx.waitFor(() => ctx.app.openedAddresses().some((a) => /Notes\/AI(%20| )chats/.test(a)), 'the folder opened');

  // Deleted: the file goes to .trash/, never away.
  await ctx.app.setConfirm(true);
  await ctx.main(`const record = window.__murmuro.store.convs.get(${JSON.stringify(id)});
    window.__murmuro.store.put('conv', record.id, { id: record.id, platform: record.platform, remoteId: record.remoteId,
      title: '', messages: [], ignored: true });`);
  await ctx.waitFor(() => existsSync(join(folder, '.trash', AI, `${isoDay(third.createdAt)} Lisbon in May.md`)),
    'the file in the trash', 2500);
  assert.ok(!existsSync(renamed));

  // A chat on another AI, then Delete everything with the folder emptied too: what Murmuro
  // wrote goes, and the file the user changed (now in the trash) stays.
  await ctx.click({ css: '#ai-list [data-key="copilot"]' });
  await ctx.waitFor(() => ctx.site('copilot', 'return !!window.fixture'), 'the second fixture site');
  const count = fixtures.chatsOf('copilot').length;
  await ctx.site('copilot', "window.fixture.say('Best bakery in Porto?')");
  await ctx.waitFor(() => fixtures.chatsOf('copilot').length > count, 'a second conversation');
  const secondId = `copilot:${fixtures.chatsOf('copilot').at(-1).id}`;
  const second = await ctx.waitForConversation((c) => c.id === secondId && c.messages.length === 2, 'the second chat');
  const secondFile = join(folder, 'Copilot', `${isoDay(second.createdAt)} Best bakery in Porto.md`);
  await ctx.waitFor(() => existsSync(secondFile), 'the second chat\'s file', 2500);
  await openSettings();
  await ctx.click({ text: 'Delete everything Murmuro saved' });
  await ctx.main("document.getElementById('wipe-empty-folder').click(); return true;");
  await ctx.click({ css: '.wipe-dialog .btn.danger' });
  await ctx.waitFor(() => ctx.library()?.items.length === 0, 'an empty library');
  await ctx.waitFor(() => ctx.main(`return [...document.querySelectorAll('#toasts .toast')]
    .some((t) => t.textContent === 'Kept 1 file you changed in the Markdown folder')`), 'the note of the kept file');
  assert.deepEqual(filesUnder(folder), [join('.trash', AI, `${isoDay(third.createdAt)} Lisbon in May.md`)]);
  assert.equal(readFileSync(join(folder, '.trash', AI, `${isoDay(third.createdAt)} Lisbon in May.md`), 'utf8'), edited);
  assert.equal(await ctx.main('return window.__murmuro.store.settings.mirrorOn'), false, 'the mirror is off after the wipe');
  await ctx.step('wiped');
}
