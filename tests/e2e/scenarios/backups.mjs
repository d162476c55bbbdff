// Backups and deleting everything in the real program: two chats captured on the fixture sites
// are saved as a password-protected backup in the Downloads folder, everything is deleted (the
// welcome page does not come back), and the backup is opened again through the file chooser (a
// wrong password is said in the dialog, which stays open for the right one); then a protected
// backup made with Node's own crypto opens with its password and not without it.
import { createCipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Sites no other scenario starts chats on: the fixture sites are shared, and others count theirs.
const SITES = [
  { key: 'grok', question: 'What is a backup?' },
  { key: 'perplexity', question: 'How do I keep my files safe?' },
];

const LOCKED_CHAT = {
  platform: 'grok', remoteId: 'locked-1', title: 'Kept under a password', source: 'import', createdAt: 1, updatedAt: 2,
  messages: [{ role: 'user', text: 'Secret question' }, { role: 'assistant', text: 'Secret answer' }],
};

/** A password-protected backup: PBKDF2-SHA-256 and AES-256-GCM with the tag after the ciphertext. */
export function lockedBackup(password) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const iterations = 100000;
  const key = pbkdf2Sync(Buffer.from(password, 'utf8'), salt, iterations, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const plain = JSON.stringify({ app: 'Murmuro', format: 1, exportedAt: Date.now(), conversations: [LOCKED_CHAT], folders: [], prompts: [], settings: {} });
  const data = Buffer.concat([cipher.update(plain, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return JSON.stringify({ encrypted: true, salt: salt.toString('base64'), iterations, iv: iv.toString('base64'), data: data.toString('base64') });
}

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'grok' } });
}

export default async function backups(ctx) {
  const { assert, fixtures } = ctx;
  const chats = [];
  for (const { key, question } of SITES) {
    await ctx.click({ css: `#ai-list [data-key="${key}"]` });
    await ctx.waitFor(() => ctx.site(key, 'return !!window.fixture'), `the ${key} fixture to load`);
    const before = fixtures.chatsOf(key).length;
    await ctx.site(key, `window.fixture.say(${JSON.stringify(question)})`);
    await ctx.waitFor(() => fixtures.chatsOf(key).length > before, `${key} to start a conversation`);
    const chat = fixtures.chatsOf(key).at(-1);
    await ctx.waitForConversation((c) => c.platform === key && c.remoteId === chat.id && c.messages.length === 2,
      `the ${key} chat in library.json`);
    chats.push(`${key}:${chat.id}`);
  }
  const chatIds = () => ctx.conversations().filter((c) => !c.ignored).map((c) => c.id).sort();
  assert.deepEqual(chatIds(), [...chats].sort());

  await ctx.click({ css: '#tool-list [data-view="settings"]' });
  await ctx.waitText('Delete everything Murmuro saved');
  await ctx.waitFor(async () => (await ctx.app.geometry()).views.every((v) => !v.visible), 'no AI view over Settings');
  await ctx.step('settings');

  // Save a backup with a password: the file lands in Downloads under today's UTC date, and no
  // chat can be read in it.
  await ctx.click({ text: 'Save a backup' });
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('.save-backup-dialog')"), 'the save dialog');
  await ctx.main(`for (const id of ['backup-new-password', 'backup-new-password-again']) document.getElementById(id).value = 'harbour lights';
    return true;`);
  await ctx.step('save-backup');
  const path = join(ctx.app.downloads, `murmuro-backup-${new Date().toISOString().slice(0, 10)}.json`);
  await ctx.app.chooseSave(path);
  await ctx.click({ css: '.save-backup-dialog button[type=submit]' });
  await ctx.waitText(`Saved to ${path}`, 'main', 30000);
  const saved = JSON.parse(readFileSync(path, 'utf8'));
  assert.equal(saved.encrypted, true);
  for (const id of chats) assert.ok(!readFileSync(path, 'utf8').includes(id.split(':')[1]), 'no chat readable in the file');

  // Delete everything, signing out of every AI too: the library empties and no copy of the chats
  // is left in the data folder (the backup holding every chat, a damaged copy kept aside); the
  // sites' sign-ins are gone; the AI views stay where they were.
  await ctx.waitFor(() => existsSync(join(ctx.dataDir, 'library.json.bak')), 'a backup copy of the library');
  writeFileSync(join(ctx.dataDir, 'library.json.damaged-20260101T000000Z'), JSON.stringify(ctx.library()));
  await ctx.site('grok', "document.cookie = 'signed-in=yes; max-age=86400; path=/; secure'; return true;");
  assert.match(await ctx.site('grok', 'return document.cookie'), /signed-in=yes/);
  const viewsBefore = (await ctx.app.geometry()).views.map((v) => [v.label, v.url]).sort();
  await ctx.click({ text: 'Delete everything Murmuro saved' });
  await ctx.waitText('What stays:');
  await ctx.main("document.getElementById('wipe-sign-out').click(); return true;");
  await ctx.click({ css: '.wipe-dialog .btn.danger' });
  await ctx.waitText('Deleted, and signed out of every AI');
  assert.equal(ctx.library()?.items.length, 0, 'an empty library on disk');
  assert.equal(ctx.library().settings.onboarded, true);
  const { readdirSync } = await import('node:fs');
  assert.deepEqual(readdirSync(ctx.dataDir).filter((f) => f.startsWith('library.json')), ['library.json'],
    'no other copy of the library is left');
  await ctx.waitFor(async () => !(await ctx.site('grok', 'return document.cookie')).includes('signed-in'),
    'the site\u2019s sign-in to be gone');
  assert.deepEqual((await ctx.app.geometry()).views.map((v) => [v.label, v.url]).sort(), viewsBefore);
  await ctx.step('deleted');

  // Quitting and starting again brings back no backup of the deleted chats.
  await ctx.restart();
  const backup = join(ctx.dataDir, 'library.json.bak');
  assert.ok(!existsSync(backup) || !readFileSync(backup, 'utf8').includes(chats[0].split(':')[1]),
    'no backup holds a deleted chat');
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('#main .topbar')"), 'the first view');
  assert.equal(await ctx.main("return !!document.querySelector('.welcome')"), false, 'no welcome page after a wipe');
  assert.equal(await ctx.main('return window.__murmuro.store.visibleConvs().length'), 0);

  const toasts = () => ctx.main("return [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent)");
  // Opens a protected backup through the chooser: each password but the last is wrong and said
  // so in the dialog, which stays open; the last one opens it.
  const openFile = async (file, passwords, wanted) => {
    await ctx.app.chooseFile(file);
    await ctx.click({ text: 'Open a backup file' });
    await ctx.waitFor(() => ctx.main("return !!document.querySelector('.password-dialog input[type=password]')"), 'the password dialog');
    for (const [n, password] of passwords.entries()) {
      await ctx.main(`const field = document.querySelector('.password-dialog input');
        field.value = ${JSON.stringify(password)};
        document.querySelector('.password-dialog button[type=submit]').click();`);
      if (n === passwords.length - 1) break;
      await ctx.waitText('Wrong password, or the file is damaged.', 'main', 30000);
      assert.equal(await ctx.main("return document.querySelector('.password-dialog .field-error')?.textContent"),
        'Wrong password, or the file is damaged.', 'said in the dialog, which stays open');
      await ctx.step('wrong-password');
    }
    await ctx.waitFor(async () => (await toasts()).includes(wanted), `the toast "${wanted}"`, 30000);
  };
  await ctx.click({ css: '#tool-list [data-view="settings"]' });
  await openFile(path, ['harbour light', 'harbour lights'], 'Added 2 chats from the backup');
  const asked = await ctx.app.chooseFile(null);
  assert.ok(asked.length === 1 && asked[0].mimeTypes.includes('application/json') && !asked[0].multiple,
    `one JSON file was asked for: ${JSON.stringify(asked)}`);
  await ctx.waitFor(() => chatIds().length === 2, 'the chats back in library.json');
  assert.deepEqual(chatIds(), [...chats].sort());
  await ctx.main('document.querySelectorAll("#toasts .toast").forEach((t) => t.remove())');
  await openFile(path, ['harbour lights'], 'Added 0 chats from the backup');

  // A protected backup made elsewhere: the wrong password first, then the right one.
  const lockedPath = join(ctx.home, 'locked-backup.json');
  writeFileSync(lockedPath, lockedBackup('open sesame'));
  await openFile(lockedPath, ['open says me', 'open sesame'], 'Added 1 chat from the backup');
  const locked = await ctx.waitForConversation((c) => c.id === 'grok:locked-1', 'the protected chat in library.json');
  assert.deepEqual(locked.messages.map((m) => m.text), ['Secret question', 'Secret answer']);
  assert.equal(chatIds().length, 3);
  assert.ok(existsSync(path));
  await ctx.step('restored');
}
