// Importing the data exports of ChatGPT and Claude in the real program, through the file chooser:
// the ChatGPT .zip from the Library's empty state, then a damaged .zip (refused, nothing changes)
// and the Claude .zip from Settings, and the Claude one once more (nothing changes). The chats
// on disk are those the capture saves from the same conversations' site data.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { SITE_DATA_CASES, exportZip, fixtureDir } from '../../support/chat-exports.mjs';

const IMPORT = 'Import chats from ChatGPT or Claude…';

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'grok' } });
}

/** What the capture sent for a fixture folder through the site-data path, as checked and kept. */
function captured(name) {
  return JSON.parse(readFileSync(join(fixtureDir(name), 'expected.json'), 'utf8')).conv;
}

export default async function chatImport(ctx) {
  const { assert } = ctx;
  const files = {
    chatgpt: join(ctx.home, 'chatgpt-export.zip'),
    claude: join(ctx.home, 'data-2025-03-02-09-00-00.zip'),
    damaged: join(ctx.home, 'half-downloaded.zip'),
  };
  writeFileSync(files.chatgpt, exportZip('chatgpt'));
  writeFileSync(files.claude, exportZip('claude'));
  writeFileSync(files.damaged, exportZip('claude').subarray(0, 700));

  const toasts = () => ctx.main("return [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent)");
  const clearToasts = () => ctx.main('document.querySelectorAll("#toasts .toast").forEach((t) => t.remove())');
  const importFile = async (file, wanted) => {
    await clearToasts();
    await ctx.app.chooseFile(file);
    await ctx.click({ css: 'button.import-chats' });
    return ctx.waitFor(async () => (await toasts()).find((t) => t.startsWith(wanted)), `the toast "${wanted}"`, 20000);
  };

  // The Library's empty state offers the import.
  await ctx.click({ css: '#tool-list [data-view="library"]' });
  await ctx.waitText(IMPORT);
  await ctx.step('empty-library');
  await importFile(files.chatgpt, 'Imported 2 chats; 3 could not be read; 1 was in the file twice');
  const asked = await ctx.app.chooseFile(null);
  assert.ok(asked.length === 1 && asked[0].mimeTypes.includes('application/zip') && !asked[0].multiple,
    `one .zip or JSON file was asked for: ${JSON.stringify(asked)}`);
  await ctx.waitFor(() => ctx.conversations().length === 2, 'the ChatGPT chats in library.json');
  await ctx.step('chatgpt-imported');

  // Bad input: a .zip cut short is refused with a clear text, and the library stays as it was.
  await ctx.click({ css: '#tool-list [data-view="settings"]' });
  await ctx.waitText(IMPORT);
  const before = readFileSync(ctx.libraryPath(), 'utf8');
  const refused = await importFile(files.damaged, 'This .zip is damaged or incomplete');
  assert.match(refused, /Download the export again\.$/);
  assert.equal(await ctx.main("return !!document.querySelector('.import-dialog')"), false, 'no dialog is left open');

  await importFile(files.claude, 'Imported 3 chats; 3 could not be read; 1 was in the file twice');
  await ctx.waitFor(() => ctx.conversations().length === 5, 'the Claude chats in library.json');
  assert.notEqual(readFileSync(ctx.libraryPath(), 'utf8'), before);
  await ctx.step('claude-imported');

  // Each chat on disk is the one the capture keeps from the same site data.
  for (const name of [...SITE_DATA_CASES.chatgpt, ...SITE_DATA_CASES.claude]) {
    const live = captured(name);
    const record = ctx.conversations().find((c) => c.id === `${live.platform}:${live.remoteId}`);
    assert.ok(record, `${name} was imported`);
    assert.equal(record.source, 'import');
    for (const field of ['platform', 'remoteId', 'url', 'model', 'createdAt']) assert.equal(record[field], live[field], `${name}: ${field}`);
    // A chat without a title of its own is named by its first question, as a captured one is.
    assert.equal(record.title, live.title ?? live.messages.find((m) => m.role === 'user').text, `${name}: title`);
    assert.deepEqual(record.messages, live.messages.map(({ role, text, ts }) => ({ role, text, ...(ts ? { ts } : {}) })), `${name}: messages`);
  }

  // The imported chats are searchable like captured ones.
  const found = await ctx.main("return window.__murmuro.store.index.search('checklist').map((r) => r.id)");
  assert.ok(found.includes('claude:8d9e0f1a-2b3c-4d5e-8f70-a1b2c3d4e5f6'), JSON.stringify(found));

  // Importing the same export again adds nothing and changes no chat.
  const chats = JSON.stringify(ctx.conversations());
  await importFile(files.claude, 'Imported 0 chats; 3 were already here; 3 could not be read; 1 was in the file twice');
  await ctx.main('await window.__murmuro.store.settle()');
  assert.equal(JSON.stringify(ctx.conversations()), chats);
}
