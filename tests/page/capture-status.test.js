// Nothing fails in silence: every reason a capture was not saved reaches the
// chat view's status line in words and marks the AI in the sidebar until a
// capture succeeds; "Saved" is said only once the save has been answered; a
// failed save says why and offers "Try again"; the mark's menu saves what is
// on screen and makes a report.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, fail, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

const CANT_READ = 'Not saving: Murmuro can\u2019t read this page';
const STILL_WRITING = 'Not saved yet: the answer is still being written';
const NOT_SAVED = 'Couldn\u2019t save this chat';
const CONV = {
  platform: 'grok', remoteId: 'g1', title: 'Tides', url: 'https://grok.com/c/g1',
  messages: [{ role: 'user', text: 'How do tides work?' }, { role: 'assistant', text: 'The Moon.' }],
};

let nextId = 100;
/** Hands the page one message of grok's capture script and waits for its answer. */
async function fromScript(s, msg) {
  nextId += 1;
  const id = nextId;
  await s.emit('ai-msg', { key: 'grok', url: 'https://grok.com/c/g1', ticket: id, data: JSON.stringify({ __mr: 'msg', id, msg }) });
  await s.waitForCall('bridge_reply', (a) => a.ticket === id);
}

const status = (page) => page.locator('#top-status').innerText();
const mark = (page) => page.locator('#ai-list .nav-item[data-key="grok"] .health-mark');
const retryShown = async (page) => (await page.locator('#status-retry').count()) === 1;

/** A page on grok's chat view whose saves wait for `gate.open()` and fail while `gate.failing`. */
async function openGrok(settings = {}) {
  const gate = { failing: '', waiting: [], open() { for (const done of this.waiting.splice(0)) done(); } };
  const save = () => new Promise((done) => gate.waiting.push(done))
    .then(() => (gate.failing ? fail(gate.failing) : null));
  const s = await openPage({
    library: libraryDoc({ settings: { onboarded: true, currentAi: 'grok', ...settings } }),
    answers: { lib_save: save, lib_patch: () => fail('not patched: the recorder holds no document') },
  });
  return { s, gate };
}

describe('the status line and the sidebar mark', () => {
  test('say every reason a capture was not saved, until a capture succeeds', async () => {
    const { s, gate } = await openGrok();
    try {
      const { page } = s;
      const steps = [
        { health: { ok: false, reason: 'no-messages-found' }, want: CANT_READ, marked: true },
        { health: { ok: false, reason: 'one-role-only' }, want: CANT_READ, marked: true },
        { health: { ok: false, reason: 'still-writing' }, want: STILL_WRITING, marked: true },
        { health: { ok: false, reason: 'not-saved', method: 'page', count: 2 }, want: NOT_SAVED, marked: true },
        { health: { ok: false, reason: 'no-answer', method: 'page', count: 2 }, want: NOT_SAVED, marked: true },
        // A capture that worked ends the mark.
        { health: { ok: true, method: 'page', count: 2 }, want: 'Saving this chat (2 messages)', marked: false },
        { health: { ok: false, reason: 'one-role-only' }, want: CANT_READ, marked: true },
        { health: { ok: true, idle: true }, want: 'Open or start a chat and Murmuro saves it', marked: false },
        // A reason the page does not report as a failure changes nothing.
        { health: { ok: false, reason: 'something-else' }, want: 'Open or start a chat and Murmuro saves it', marked: false },
      ];
      for (const { health, want, marked } of steps) {
        await fromScript(s, { type: 'health', ...health });
        assert.equal(await status(page), want, JSON.stringify(health));
        assert.equal(await mark(page).count(), marked ? 1 : 0, JSON.stringify(health));
        if (marked) assert.equal(await mark(page).getAttribute('title'), want);
      }
      gate.open();
    } finally {
      await s.close();
    }
  });

  test('say "Paused" while saving is off', async () => {
    const { s } = await openGrok({ captureOn: false });
    try {
      assert.equal(await status(s.page), 'Paused: saving is off');
      await fromScript(s, { type: 'health', ok: true, idle: true });
      assert.equal(await status(s.page), 'Paused: saving is off');
    } finally {
      await s.close();
    }
  });
});

describe('"Saved"', () => {
  test('is said once the save is answered, not when the chat is captured', async () => {
    const { s, gate } = await openGrok();
    try {
      const { page } = s;
      await fromScript(s, { type: 'capture', conv: CONV, method: 'structure' });
      assert.equal(await status(page), 'Saving: Tides');
      const save = await s.waitForCall('lib_save', (a) => a.data.includes('"g1"'), { timeout: 5000 });
      // The save holds when and how the chat was read, for Settings.
      assert.equal(JSON.parse(save.args.data).settings.lastSaves.grok.method, 'structure');
      assert.equal(await status(page), 'Saving: Tides', 'still saving while the host writes');
      gate.open();
      await page.locator('#top-status', { hasText: 'Saved: Tides' }).waitFor();
    } finally {
      await s.close();
    }
  });

  test('a failed save says why, marks the AI, and "Try again" saves it', async () => {
    const { s, gate } = await openGrok();
    try {
      const { page } = s;
      gate.failing = 'disk full';
      await fromScript(s, { type: 'capture', conv: CONV, method: 'page' });
      await s.waitForCall('lib_save', () => true, { timeout: 5000 });
      gate.open();
      await page.locator('#top-status', { hasText: 'Not saved: disk full' }).waitFor();
      assert.equal(await retryShown(page), true);
      assert.equal(await mark(page).getAttribute('title'), 'Not saved: disk full');
      // A health report of the capture that went through does not hide that the save failed.
      await fromScript(s, { type: 'health', ok: true, method: 'page', count: 2 });
      assert.equal(await status(page), 'Not saved: disk full');

      gate.failing = '';
      const before = s.callsOf('lib_save').length;
      await page.getByRole('button', { name: 'Try again' }).click();
      await s.waitForCall('lib_save', () => true, { since: before });
      gate.open();
      await page.locator('#top-status', { hasText: 'Saved: Tides' }).waitFor();
      assert.equal(await retryShown(page), false);
      assert.equal(await mark(page).count(), 0);
    } finally {
      await s.close();
    }
  });
});

describe('the mark\'s menu', () => {
  test('saves what is on screen and makes a report into Downloads', async () => {
    const replies = { 'capture-screen': { ok: false, reason: 'no-messages-found' }, 'page-report': { ok: true, site: 'grok', report: 'Murmuro page report\n<main {12}>' } };
    let s;
    s = (await openPage({
      library: libraryDoc({ settings: { onboarded: true, currentAi: 'grok' } }),
      answers: {
        ai_eval: ({ js }) => {
          const found = /__murmuroDispatch\((\{.*\}), (\d+)\);$/.exec(js);
          if (found) {
            const data = JSON.stringify({ __mr: 'reply', id: Number(found[2]), value: replies[JSON.parse(found[1]).type] });
            setTimeout(() => s.emit('ai-msg', { key: 'grok', url: 'https://grok.com/c/g1', data }), 0);
          }
          return true;
        },
        lib_export: ({ name }) => `/home/u/Downloads/${name}`,
      },
    }));
    try {
      const { page } = s;
      await fromScript(s, { type: 'health', ok: false, reason: 'one-role-only' });
      await mark(page).click();
      assert.equal(await page.locator('.mark-menu .mark-words').innerText(), CANT_READ);
      assert.equal(await page.locator('#main .chat-view').count(), 1, 'the mark opens its menu, not another view');

      await page.getByRole('button', { name: 'Save what\u2019s on screen' }).click();
      await page.locator('.toast.bad', { hasText: `Grok: ${CANT_READ}` }).waitFor();

      await mark(page).click();
      await page.getByRole('button', { name: 'Make a report' }).click();
      const exported = await s.waitForCall('lib_export');
      assert.match(exported.args.name, /^murmuro-page-report-grok-\d{4}-\d\d-\d\d\.txt$/);
      assert.equal(exported.args.data, 'Murmuro page report\n<main {12}>');
      await page.locator('.toast', { hasText: `Saved to /home/u/Downloads/${exported.args.name}` }).waitFor();
    } finally {
      await s.close();
    }
  });
});

describe('Settings', () => {
  test('says per AI when it last saved and how', async () => {
    const at = Date.UTC(2026, 11, 24, 9, 30);
    const s = await openPage({
      library: libraryDoc({
        settings: {
          onboarded: true, enabledAis: ['chatgpt', 'claude', 'grok', 'gemini'],
          lastSaves: { chatgpt: { at, method: 'site-data' }, claude: { at, method: 'page' }, grok: { at, method: 'structure' } },
        },
      }),
    });
    try {
      const { page } = s;
      await page.locator('#tool-list [data-view="settings"]').click();
      const lines = await page.locator('.last-saves li').allInnerTexts();
      assert.equal(lines.length, 4);
      assert.match(lines[0], /^ChatGPT.*2026, .*, from the site’s own data$/s);
      assert.match(lines[1], /^Claude.*, from the page$/s);
      assert.match(lines[2], /^Grok.*, from the page’s structure$/s);
      assert.match(lines[3], /^Gemini.*Not saved yet$/s);
    } finally {
      await s.close();
    }
  });
});
