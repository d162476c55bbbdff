// The Settings view in Chromium against a recording host: the sidebar's AI chips, the theme,
// the About line, deleting everything, and saving and opening backups through the real file
// input.

import assert from 'node:assert/strict';
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { after, describe, test } from 'node:test';
import { closeBrowser, fail, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const ONBOARDED = { onboarded: true, currentAi: 'claude' };
const TWO_CHATS = [{ platform: 'claude', remoteId: 'c1', title: 'First' }, { platform: 'grok', remoteId: 'g1', title: 'Second' }];

async function openSettings(options = {}) {
  const s = await openPage({ library: libraryDoc({ settings: ONBOARDED, convs: TWO_CHATS }), ...options });
  await s.page.locator('#tool-list [data-view="settings"]').click();
  await s.page.locator('.settings h1', { hasText: 'Settings' }).waitFor();
  return s;
}

const sidebarAis = (page) => page.locator('#ai-list .nav-item').evaluateAll((els) => els.map((el) => el.dataset.key));
const toastTexts = (page) => page.locator('#toasts .toast').evaluateAll((els) => els.map((el) => ({ text: el.textContent, bad: el.classList.contains('bad') })));
const storeSettings = (page) => page.evaluate(() => window.__murmuro.store.settings);

describe('Settings view', () => {
  test('shows every item in order, and the links open outside the app', async () => {
    const s = await openSettings();
    try {
      const { page } = s;
      assert.deepEqual(await page.locator('.settings h1, .settings h2').allInnerTexts(),
        ['Settings', 'AIs in the sidebar', 'Last saved', 'Markdown folder', 'Backups', 'Your data', 'About']);
      assert.deepEqual(await page.locator('.settings .switch').allInnerTexts(), ['Save my chats as I go', 'Ask: press send for me',
        "Free memory of AIs you haven't used for 30 minutes", 'Keep a Markdown copy of every chat']);
      // Off, and not to be switched on, until a folder is chosen.
      assert.equal(await page.getByLabel('Keep a Markdown copy of every chat').isDisabled(), true);
      assert.equal(await page.locator('.mirror-status').textContent(), 'Choose a folder to start.');
      assert.deepEqual(await page.locator('#setting-theme option').allInnerTexts(), ['Match Linux', 'Dark', 'Light']);
      assert.equal(await page.locator('.about-help').textContent(), 'Questions or problems: support@murmuro.app  \u00B7  murmuro.app');
      assert.equal(await page.locator('input.backup-file').getAttribute('accept'), '.json,application/json');
      await page.getByRole('link', { name: 'murmuro.app', exact: true }).click();
      await page.getByRole('link', { name: 'support@murmuro.app' }).click();
      await s.waitForCall('open_external', (a) => a.url.startsWith('mailto:'));
      assert.deepEqual(s.callsOf('open_external').map((c) => c.args.url), ['https://murmuro.app', 'mailto:support@murmuro.app']);
      // The texts speak of this app: no browser extension, and the data folder by its path.
      assert.doesNotMatch(await page.locator('.settings').innerText(), /extension|Chrome/i);
      assert.equal(await page.locator('.data-dir').textContent(), '/home/u/.local/share/app.murmuro.desktop');
      await page.locator('.data-folder').getByRole('button', { name: 'Open folder' }).click();
      await s.waitForCall('open_data_dir');
      // Red only where a click deletes: "Delete everything" asks first, in a dialog whose button is red.
      assert.equal(await page.locator('.settings .btn.danger').count(), 0);
    } finally {
      await s.close();
    }
  });

  test('switches save their setting', async () => {
    const s = await openSettings();
    try {
      const { page } = s;
      const freeIdle = page.getByLabel("Free memory of AIs you haven't used for 30 minutes");
      assert.equal(await freeIdle.isChecked(), true, 'a library saved without the setting has it on');
      await page.getByLabel('Save my chats as I go').uncheck();
      await page.getByLabel('Ask: press send for me').uncheck();
      await freeIdle.uncheck();
      const saved = await s.waitForCall('lib_save', (a) => JSON.parse(a.data).settings.freeIdleAis === false);
      const { captureOn, askAutoSend, freeIdleAis } = JSON.parse(saved.args.data).settings;
      assert.deepEqual({ captureOn, askAutoSend, freeIdleAis }, { captureOn: false, askAutoSend: false, freeIdleAis: false });
      assert.equal(await page.getByLabel('Save my chats as I go').isChecked(), false, 'the redrawn view shows the change');
      // Switches, for the keyboard as well: Space turns one, and it says its state.
      const capture = page.getByRole('switch', { name: 'Save my chats as I go' });
      await capture.focus();
      await page.keyboard.press('Space');
      await s.waitForCall('lib_save', (a) => JSON.parse(a.data).settings.captureOn === true);
      assert.equal(await page.getByRole('switch', { name: 'Save my chats as I go' }).getAttribute('aria-checked'), 'true');
    } finally {
      await s.close();
    }
  });

  test('the AI chips keep the fixed order and the last AI cannot be removed', async () => {
    const s = await openPage({ library: libraryDoc({ settings: { ...ONBOARDED, enabledAis: ['chatgpt', 'deepseek'] } }) });
    try {
      const { page } = s;
      await page.locator('#tool-list [data-view="settings"]').click();
      const chips = page.locator('.chips .chip');
      assert.deepEqual(await chips.allInnerTexts(), ['ChatGPT', 'Claude', 'Gemini', 'Grok', 'Perplexity', 'DeepSeek', 'Copilot']);
      assert.deepEqual(await page.locator('.chips .chip.on').allInnerTexts(), ['ChatGPT', 'DeepSeek']);

      await page.locator('.chip[data-key="gemini"]').click();
      assert.deepEqual(await sidebarAis(page), ['chatgpt', 'gemini', 'deepseek']);
      await page.locator('.chip[data-key="chatgpt"]').click();
      await page.locator('.chip[data-key="deepseek"]').click();
      assert.deepEqual(await sidebarAis(page), ['gemini']);

      await page.locator('.chip[data-key="gemini"]').click();
      assert.deepEqual(await sidebarAis(page), ['gemini'], 'the last AI stays');
      assert.deepEqual((await storeSettings(page)).enabledAis, ['gemini']);
      assert.equal(await page.locator('.chip[data-key="gemini"]').getAttribute('aria-pressed'), 'true');
    } finally {
      await s.close();
    }
  });

  test('a new theme shows at once', async () => {
    const s = await openSettings({ colorScheme: 'dark' });
    try {
      const { page } = s;
      const light = () => page.evaluate(() => document.documentElement.classList.contains('light'));
      assert.equal(await light(), false, 'system theme with a dark preference');
      await page.locator('#setting-theme').selectOption('light');
      assert.equal(await light(), true);
      assert.equal((await storeSettings(page)).theme, 'light');
      await page.locator('#setting-theme').selectOption('dark');
      assert.equal(await light(), false);

      await page.emulateMedia({ colorScheme: 'light' });
      assert.equal(await light(), false, 'a chosen theme ignores the system preference');
      await page.locator('#setting-theme').selectOption('system');
      assert.equal(await light(), true);
      assert.equal(await page.locator('#setting-theme').inputValue(), 'system');
      // The window's native parts are told each choice once: at start, then as it changes.
      assert.deepEqual(s.callsOf('app_theme').map((c) => c.args.theme), ['system', 'light', 'dark', 'system']);
    } finally {
      await s.close();
    }
  });

  test('the About line names the system and version from app_info', async () => {
    const cases = [
      { name: 'the app', options: {}, want: 'Murmuro for Linux 1.0.0' },
      { name: 'preview mode', options: { shell: false }, want: 'Murmuro for the browser preview' },
      { name: 'app_info failing', options: { answers: { app_info: () => fail('nope') } }, want: 'Murmuro for Linux' },
    ];
    for (const { name, options, want } of cases) {
      const s = await openSettings(options);
      try {
        if (options.shell !== false) await s.waitForCall('app_info');
        // The line is written once app_info has answered (or failed).
        await s.page.waitForFunction((text) => document.querySelector('.about-version')?.textContent === text, want)
          .catch(() => {});
        assert.equal(await s.page.locator('.about-version').textContent(), want, name);
      } finally {
        await s.close();
      }
    }
  });
});

describe('Delete everything', () => {
  for (const { answer, signOut } of [{ answer: 'Cancel' }, { answer: 'Delete everything', signOut: false },
    { answer: 'Delete everything', signOut: true }]) {
    const name = answer === 'Cancel' ? 'declined, nothing changes'
      : `confirmed${signOut ? ' with signing out' : ''}, the library and its copies go and the welcome page is passed`;
    test(name, async () => {
      const s = await openSettings();
      try {
        const { page } = s;
        await page.locator('#setting-theme').selectOption('light');
        await s.waitForCall('lib_save');
        const savesBefore = s.callsOf('lib_save').length;
        await page.getByRole('button', { name: 'Delete everything Murmuro saved' }).click();
        const dialog = page.locator('.wipe-dialog');
        // The question says what goes and, plainly, what stays.
        const question = await dialog.innerText();
        assert.match(question, /Delete everything Murmuro saved\?/);
        assert.match(question, /the backup copy and any damaged copies/);
        assert.match(question, /What stays: your chats on the AI sites themselves, your sign-ins and site data of the AIs/);
        assert.match(question, /backup or Markdown files you saved to your Downloads folder/);
        if (signOut) await dialog.getByLabel(/Also sign out of every AI/).check();
        await dialog.getByRole('button', { name: answer, exact: true }).click();
        if (answer === 'Cancel') {
          await page.waitForTimeout(900);
          assert.equal(s.callsOf('lib_save').length + s.callsOf('lib_wipe').length, savesBefore, 'nothing saved');
          assert.equal(await page.evaluate(() => window.__murmuro.store.visibleConvs().length), 2);
          assert.equal((await storeSettings(page)).theme, 'light');
          assert.deepEqual(await toastTexts(page), []);
          return;
        }
        const wiped = JSON.parse((await s.waitForCall('lib_wipe')).args.data);
        assert.deepEqual(wiped.items, []);
        assert.equal(wiped.settings.onboarded, true);
        assert.equal(wiped.settings.theme, 'system');
        const done = signOut ? 'Deleted, and signed out of every AI' : 'Deleted';
        await page.waitForFunction((text) => [...document.querySelectorAll('.toast')].some((t) => t.textContent === text), done);
        assert.equal(s.callsOf('ai_clear_data').length, signOut ? 1 : 0);
        assert.equal(await page.locator('#tool-list [data-view="library"] .count').count(), 0);
        assert.equal(s.callsOf('ai_load').length + s.callsOf('ai_eval').length, 0, 'no AI view is touched');
      } finally {
        await s.close();
      }
    });
  }
});

/** Encrypts a backup document's JSON as a protected wrapper with Node's own crypto. */
function encryptedBackup(doc, password, iterations = 1000) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(Buffer.from(password, 'utf8'), salt, iterations, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const data = Buffer.concat([cipher.update(JSON.stringify(doc), 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return { encrypted: true, salt: salt.toString('base64'), iterations, iv: iv.toString('base64'), data: data.toString('base64') };
}

const BACKUP = {
  app: 'Murmuro',
  format: 1,
  conversations: [
    { platform: 'chatgpt', remoteId: 'b1', title: 'From the backup', messages: [{ role: 'user', text: 'one' }] },
    { platform: 'claude', remoteId: 'b2', title: 'Also from it', messages: [{ role: 'user', text: 'two' }] },
  ],
  folders: [],
  prompts: [],
};

/** Chooses a file through "Open a backup file", as a user does in the file chooser. */
async function chooseFile(page, name, content) {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Open a backup file' }).click();
  await (await chooser).setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(content) });
}

/** "Save a backup" through its dialog, with a password (typed twice) or none. */
async function saveBackup(page, password = '', again = password) {
  await page.getByRole('button', { name: 'Save a backup' }).click();
  await page.locator('#backup-new-password').fill(password);
  await page.locator('#backup-new-password-again').fill(again);
  await page.locator('.save-backup-dialog').getByRole('button', { name: 'Save' }).click();
}

async function nextToast(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#toasts .toast').length >= n, count);
  return (await toastTexts(page))[count - 1];
}

describe('backups', () => {
  test('"Save a backup" exports the visible chats under the UTC date and says where', async () => {
    const s = await openSettings({
      answers: { lib_save_as: (args) => `/home/u/Downloads/${args.name}` },
    });
    try {
      const { page } = s;
      await saveBackup(page);
      const { args } = await s.waitForCall('lib_save_as');
      const day = new Date().toISOString().slice(0, 10);
      assert.equal(args.name, `murmuro-backup-${day}.json`);
      const doc = JSON.parse(args.data);
      assert.deepEqual(doc.conversations.map((c) => c.id).sort(), ['claude:c1', 'grok:g1']);
      assert.deepEqual(doc.settings, {});
      assert.deepEqual(await nextToast(page, 1), { text: `Saved to /home/u/Downloads/murmuro-backup-${day}.json`, bad: false });
    } finally {
      await s.close();
    }
  });

  test('a backup saved with a password opens only with it; two different passwords save nothing', async () => {
    const s = await openSettings({ answers: { lib_save_as: (args) => `/home/u/Downloads/${args.name}` } });
    try {
      const { page } = s;
      await saveBackup(page, 'tide tables', 'tide tablez');
      assert.equal(await page.locator('.save-backup-dialog .field-error').textContent(), 'The two passwords are not the same.');
      assert.equal(s.callsOf('lib_save_as').length, 0);
      await page.locator('#backup-new-password-again').fill('tide tables');
      await page.locator('#backup-new-password-again').press('Enter');
      const { args } = await s.waitForCall('lib_save_as');
      const wrapper = JSON.parse(args.data);
      assert.equal(wrapper.encrypted, true);
      assert.ok(!args.data.includes('claude:c1'), 'no chat can be read in the file');
      assert.equal(wrapper.iterations, 600000);
      // Node's own crypto opens it with the password: the format any reader of protected backups knows.
      const key = pbkdf2Sync(Buffer.from('tide tables'), Buffer.from(wrapper.salt, 'base64'), wrapper.iterations, 32, 'sha256');
      const data = Buffer.from(wrapper.data, 'base64');
      const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(wrapper.iv, 'base64'));
      decipher.setAuthTag(data.subarray(data.length - 16));
      const doc = JSON.parse(Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8'));
      assert.deepEqual(doc.conversations.map((c) => c.id).sort(), ['claude:c1', 'grok:g1']);
    } finally {
      await s.close();
    }
  });

  test('a failed export shows the host\'s text', async () => {
    const s = await openSettings({ answers: { lib_save_as: () => fail('No space left on device') } });
    try {
      await saveBackup(s.page);
      assert.deepEqual(await nextToast(s.page, 1), { text: 'No space left on device', bad: true });
    } finally {
      await s.close();
    }
  });

  test('a backup whose chats the host cannot give says so in the dialog and writes nothing', async () => {
    const doc = libraryDoc({ settings: ONBOARDED, convs: TWO_CHATS });
    const messages = new Map();
    for (const item of doc.items) {
      if (item.t !== 'conv') continue;
      messages.set(item.id, item.data.messages);
      const { messages: _, ...rest } = item.data;
      item.data = { ...rest, heldMessages: messages.get(item.id).length };
    }
    let hostAnswers = true;
    const s = await openSettings({
      answers: {
        lib_load_lists: () => JSON.stringify(doc),
        lib_chat: ({ ids }) => (hostAnswers
          ? JSON.stringify(Object.fromEntries(JSON.parse(ids).map((id) => [id, messages.get(id) ?? null])))
          : fail('the library file could not be read')),
      },
    });
    try {
      const { page } = s;
      await page.waitForFunction(() => window.__murmuro.store.indexComplete);
      hostAnswers = false;
      await saveBackup(page);
      await page.locator('.save-backup-dialog .field-error', { hasText: 'the library file could not be read' }).waitFor();
      assert.match(await page.locator('.save-backup-dialog .field-error').textContent(), /^Couldn't make the backup: /);
      assert.equal(s.callsOf('lib_save_as').length, 0);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });

  test('a backup merges once; the same file again adds 0; bad files say why and change nothing', async () => {
    const s = await openSettings();
    try {
      const { page } = s;
      const count = () => page.evaluate(() => window.__murmuro.store.visibleConvs().length);
      await chooseFile(page, 'backup.json', JSON.stringify(BACKUP));
      assert.deepEqual(await nextToast(page, 1), { text: 'Added 2 chats from the backup', bad: false });
      assert.equal(await count(), 4);
      assert.equal(await page.locator('#tool-list [data-view="library"] .count').textContent(), '4', 'the UI is drawn again');
      await chooseFile(page, 'backup.json', JSON.stringify(BACKUP));
      assert.deepEqual(await nextToast(page, 2), { text: 'Added 0 chats from the backup', bad: false });

      const one = { conversations: [{ platform: 'grok', remoteId: 'new', messages: [{ role: 'user', text: 'x' }] }] };
      await chooseFile(page, 'one.json', JSON.stringify(one));
      assert.deepEqual(await nextToast(page, 3), { text: 'Added 1 chat from the backup', bad: false });

      const notJson = await page.evaluate(() => { try { JSON.parse('{oops'); } catch (e) { return e.message; } });
      await chooseFile(page, 'broken.json', '{oops');
      assert.deepEqual(await nextToast(page, 4), { text: notJson, bad: true });
      await chooseFile(page, 'other.json', '{"chats":[]}');
      assert.deepEqual(await nextToast(page, 5), { text: 'This isn\u2019t a Murmuro backup file.', bad: true });
      await chooseFile(page, 'newer.json', JSON.stringify({ ...one, format: 99 }));
      assert.deepEqual(await nextToast(page, 6),
        { text: 'This backup was made by a newer Murmuro. Update Murmuro to open it.', bad: true });
      // Asking for a hundred million key rounds is refused at once, with no password asked for.
      await chooseFile(page, 'slow.json', JSON.stringify({ ...encryptedBackup(BACKUP, 'pw'), iterations: 1e8 }));
      assert.match((await nextToast(page, 7)).text, /asks for 100000000 rounds, and Murmuro opens backups with 1,000 to 10,000,000/);
      assert.equal(await page.locator('.password-dialog').count(), 0);
      assert.equal(await count(), 5);
      // Messages that are no text are left out, and the toast says how many.
      const odd = { conversations: [{ platform: 'grok', remoteId: 'odd', messages: [{ role: {}, text: 7 }, null, { role: 'user', text: 'fine' }] }] };
      await chooseFile(page, 'odd.json', JSON.stringify(odd));
      assert.deepEqual(await nextToast(page, 8),
        { text: 'Added 1 chat from the backup; 2 messages were left out (no role or text)', bad: false });
      assert.deepEqual(await page.evaluate(() => window.__murmuro.store.convs.get('grok:odd').messages.map((m) => m.text)), ['fine']);
      assert.equal(await count(), 6);
      assert.equal(await page.locator('input.backup-file').inputValue(), '', 'the chooser is cleared');
    } finally {
      await s.close();
    }
  });

  test('a protected backup asks for its password; a wrong one is said in the dialog, which stays for another try', async () => {
    const s = await openSettings();
    try {
      const { page } = s;
      const file = JSON.stringify(encryptedBackup(BACKUP, 'correct horse'));
      const dialog = page.locator('.password-dialog');
      const field = dialog.locator('input');

      await chooseFile(page, 'locked.json', file);
      assert.equal(await dialog.locator('label').textContent(), 'This backup has a password. Type it to open it:');
      assert.equal(await field.getAttribute('type'), 'password');
      await field.fill('wrong');
      await field.press('Enter');
      await dialog.locator('.field-error', { hasText: 'Wrong password, or the file is damaged.' }).waitFor();
      assert.equal(await field.evaluate((el) => el === document.activeElement && el.selectionEnd - el.selectionStart), 5,
        'the wrong password is selected, to be typed over');
      await field.fill('correct horse');
      await field.press('Enter');
      assert.deepEqual(await nextToast(page, 1), { text: 'Added 2 chats from the backup', bad: false });
      await dialog.waitFor({ state: 'detached' });

      for (const dismiss of [() => page.keyboard.press('Escape'), () => dialog.getByRole('button', { name: 'Open' }).click()]) {
        await chooseFile(page, 'locked.json', file);
        await field.waitFor();
        await dismiss();
        await dialog.waitFor({ state: 'detached' });
      }
      await page.waitForTimeout(200);
      assert.equal((await toastTexts(page)).length, 1, 'cancel and an empty password stop silently');
    } finally {
      await s.close();
    }
  });

  test('a large file shows progress at once, not only once the work has taken a while', async () => {
    const s = await openSettings();
    try {
      const { page } = s;
      // Records the progress dialog's name, and whether the next frame was drawn with it still up.
      await page.evaluate(() => {
        window.seenProgress = [];
        new MutationObserver(() => {
          const name = document.querySelector('.progress-dialog .progress-name')?.textContent;
          if (name && !window.seenProgress.some((p) => p.name === name)) {
            const seen = { name, painted: false };
            window.seenProgress.push(seen);
            requestAnimationFrame(() => { seen.painted = !!document.querySelector('.progress-dialog'); });
          }
        }).observe(document.body, { childList: true, subtree: true });
      });
      const big = { ...BACKUP, conversations: [{ ...BACKUP.conversations[0], messages: [{ role: 'user', text: 'x'.repeat(5 * 1024 * 1024) }] }] };
      await chooseFile(page, 'big-backup.json', JSON.stringify(big));
      assert.deepEqual(await nextToast(page, 1), { text: 'Added 1 chat from the backup', bad: false });
      assert.deepEqual(await page.evaluate(() => window.seenProgress), [{ name: 'big-backup.json', painted: true }]);
      assert.equal(await page.locator('.progress-dialog').count(), 0);
    } finally {
      await s.close();
    }
  });

  test('a slow decryption shows progress with the file name while the page stays responsive', async () => {
    const s = await openSettings();
    try {
      const { page } = s;
      await chooseFile(page, 'slow-backup.json', JSON.stringify(encryptedBackup(BACKUP, 'pw', 10_000_000)));
      await page.locator('.password-dialog input').fill('pw');
      await page.locator('.password-dialog input').press('Enter');
      const progress = page.locator('.progress-dialog');
      await progress.waitFor();
      assert.equal(await progress.locator('.progress-name').textContent(), 'slow-backup.json');
      // A timer runs on time while the key is derived: the script thread is free.
      const late = await page.evaluate(() => new Promise((done) => {
        const start = performance.now();
        setTimeout(() => done(performance.now() - start), 0);
      }));
      assert.ok(late < 500, `the page answers while the key is derived (timer ${late} ms late)`);
      await page.keyboard.press('Escape');
      await page.mouse.click(5, 5);
      assert.equal(await progress.count(), 1, 'neither Escape nor the backdrop closes it');
      assert.deepEqual(await nextToast(page, 1), { text: 'Added 2 chats from the backup', bad: false });
      assert.equal(await progress.count(), 0, 'the dialog goes once the merge has ended');
    } finally {
      await s.close();
    }
  });
});
