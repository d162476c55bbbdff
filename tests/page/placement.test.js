// Where the page asks the host to put the AI views: over the chat stage, over
// the Ask grid's cells, nowhere while a dialog is open or in the tool views,
// and the banner and gate after a refused Google sign-in.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { closeBrowser, lastPlacement, libraryDoc, openPage } from './harness.js';

after(closeBrowser);

function chatOf(ai, options = {}) {
  return openPage({ library: libraryDoc({ settings: { onboarded: true, currentAi: ai, memorySeen: true } }), ...options });
}

const stageBox = (page) => page.locator('#stage').evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
});

/** Resizes an element and fires the window's resize, as a layout change does. */
async function resizeThenPlace(session, fn, arg) {
  const before = session.callsOf('ai_place').length;
  await session.page.evaluate(fn, arg);
  await session.page.evaluate(() => window.dispatchEvent(new Event('resize')));
  await session.waitForCall('ai_place', () => true, { since: before });
  return lastPlacement(session, { after: before });
}

describe('placements', () => {
  test('the chat view puts its AI over #stage, fractions kept', async () => {
    const s = await chatOf('claude');
    try {
      assert.deepEqual(await lastPlacement(s), [{ key: 'claude', x: 232, y: 48, w: 1088, h: 812 }]);
      const placed = await resizeThenPlace(s, () => {
        Object.assign(document.getElementById('stage').style, { flex: 'none', width: '500.5px', height: '300.25px' });
      });
      assert.deepEqual(placed, [{ key: 'claude', ...(await stageBox(s.page)) }]);
      assert.equal(placed[0].w, 500.5);
      assert.equal(placed[0].h, 300.25);
    } finally {
      await s.close();
    }
  });

  test('the 10-pixel rules: stage by width only, Ask cells by width and height', async () => {
    const s = await chatOf('chatgpt');
    try {
      const stage = (w, h) => resizeThenPlace(s, ([width, height]) => {
        Object.assign(document.getElementById('stage').style, { flex: 'none', width, height, minHeight: '0' });
      }, [w, h]);
      assert.deepEqual(await stage('10px', '300px'), []);
      assert.deepEqual((await stage('11px', '0px')).map((p) => [p.key, p.w, p.h]), [['chatgpt', 11, 0]]);

      await s.page.evaluate(() => { window.__murmuro.ui.view = 'ask'; window.__murmuro.render(); });
      const placed = await resizeThenPlace(s, (cells) => {
        const grid = document.createElement('div');
        for (const [key, w, h] of cells) {
          const cell = document.createElement('div');
          cell.className = 'cell-body';
          cell.dataset.key = key;
          Object.assign(cell.style, { width: w, height: h });
          grid.append(cell);
        }
        const unkeyed = document.createElement('div');
        unkeyed.className = 'cell-body';
        unkeyed.style.height = '50px';
        grid.append(unkeyed);
        document.getElementById('main').append(grid);
      }, [['gemini', '200px', '150px'], ['claude', '11px', '0px'], ['grok', '10px', '100px'], ['chatgpt', '11px', '11px']]);
      assert.deepEqual(placed.map((p) => [p.key, p.w, p.h]), [['gemini', 200, 150], ['chatgpt', 11, 11]]);
    } finally {
      await s.close();
    }
  });

  test('the welcome page and the tool views show no AI view', async () => {
    const s = await openPage({ library: libraryDoc({}) });
    try {
      assert.deepEqual(await lastPlacement(s), []);
      for (const view of ['Library', 'Memory', 'Settings', 'Ask several AIs']) {
        await s.page.locator('#ai-list .nav-item', { hasText: 'Claude' }).click();
        assert.deepEqual((await lastPlacement(s)).map((p) => p.key), ['claude']);
        await s.page.locator('#tool-list .nav-item', { hasText: view }).click();
        assert.deepEqual(await lastPlacement(s), [], view);
      }
    } finally {
      await s.close();
    }
  });

  test('each burst of layout changes sends one ai_place about a frame later', async () => {
    const s = await chatOf('grok', { clock: true });
    try {
      await s.page.clock.runFor(100);
      await s.settle();
      const before = s.callsOf('ai_place').length;
      await s.page.evaluate(() => { for (let i = 0; i < 20; i += 1) window.dispatchEvent(new Event('resize')); });
      await s.page.clock.runFor(15);
      await s.page.waitForTimeout(50);
      assert.equal(s.callsOf('ai_place').length, before);
      await s.page.clock.runFor(1);
      await s.waitForCall('ai_place', () => true, { since: before });
      await s.settle();
      assert.equal(s.callsOf('ai_place').length, before + 1);
    } finally {
      await s.close();
    }
  });
});

describe('dialogs', () => {
  const PREAMBLE = 'Things to know about me:\n- I live in Porto';
  const standInMemory = ({ text = PREAMBLE, items = ['one'] } = {}) =>
    (page) => page.evaluate(([t, i]) => {
      window.__murmuro.mem = { preambleFor: () => ({ text: t }), items: () => i, refresh: async () => 0 };
    }, [text, items]);

  test('opening hides every AI view at once; closing brings them back 16 ms later', async () => {
    const s = await chatOf('claude', { clock: true });
    try {
      const { page } = s;
      await page.clock.runFor(100);
      await s.settle();
      await standInMemory()(page);
      const before = s.callsOf('ai_place').length;
      await page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
      const hidden = await s.waitForCall('ai_place', () => true, { since: before });
      assert.deepEqual(hidden.args.placements, []);
      assert.equal(await page.locator('.modal h2').innerText(), 'Put your memory into Claude');
      assert.equal(await page.locator('.modal .preview').innerText(), PREAMBLE);

      const cases = [
        ['Cancel', () => page.locator('.modal').getByRole('button', { name: 'Cancel' }).click()],
        ['Escape', () => page.keyboard.press('Escape')],
        ['backdrop', () => page.locator('.modal-back').click({ position: { x: 5, y: 5 } })],
      ];
      for (const [how, closeIt] of cases) {
        if (how !== 'Cancel') {
          await page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
          await page.locator('.modal').waitFor();
          await page.locator('.modal p').click(); // a click inside the dialog keeps it open
          assert.equal(await page.locator('.modal').count(), 1, how);
          // So does a drag that starts inside it and is let go over the backdrop.
          const box = await page.locator('.modal .preview').boundingBox();
          await page.mouse.move(box.x + 5, box.y + 5);
          await page.mouse.down();
          await page.mouse.move(5, 5, { steps: 3 });
          await page.mouse.up();
          assert.equal(await page.locator('.modal').count(), 1, `${how}: after a drag out`);
        }
        const closedAt = s.callsOf('ai_place').length;
        await closeIt();
        assert.equal(await page.locator('.modal-back').count(), 0, how);
        await page.clock.runFor(15);
        await page.waitForTimeout(40);
        assert.equal(s.callsOf('ai_place').length, closedAt, `${how}: nothing before 16 ms`);
        await page.clock.runFor(1);
        const back = await s.waitForCall('ai_place', () => true, { since: closedAt });
        assert.deepEqual(back.args.placements.map((p) => p.key), ['claude'], how);
        assert.equal(await page.evaluate(() => window.__murmuro.ui.modalOpen), false);
      }
    } finally {
      await s.close();
    }
  });

  test('putting memory in: the preamble is typed, or goes on the clipboard when the box is out of reach', async () => {
    const s = await chatOf('gemini', {
      answers: { ai_eval: () => false },
      permissions: ['clipboard-read', 'clipboard-write'],
    });
    try {
      const { page } = s;
      await standInMemory()(page);
      await page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
      await page.getByRole('button', { name: 'Put it in the chat box' }).click();
      const call = await s.waitForCall('ai_eval');
      const message = JSON.parse(/__murmuroDispatch\((.*), \d+\);$/.exec(call.args.js)[1]);
      assert.deepEqual(message, { type: 'insert-prompt', text: PREAMBLE + '\n\n' });
      await page.locator('.toast.bad', { hasText: "Couldn't reach the chat box. It's on the clipboard to paste." }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), PREAMBLE);
      assert.equal(await page.locator('.modal').count(), 0);
    } finally {
      await s.close();
    }
  });

  for (const { name, items, want } of [
    { name: 'memory off for this AI', items: ['one'], want: 'Memory is switched off for Gemini.' },
    { name: 'empty memory', items: [], want: 'Your memory is empty so far.' },
  ]) {
    test(`no preamble (${name}) opens no dialog`, async () => {
      const s = await chatOf('gemini');
      try {
        await standInMemory({ text: '', items })(s.page);
        await s.page.locator('.topbar').getByRole('button', { name: 'Memory', exact: true }).click();
        await s.page.locator('.toast', { hasText: want }).waitFor();
        assert.equal(await s.page.locator('.modal').count(), 0);
      } finally {
        await s.close();
      }
    });
  }
});

describe('refused Google sign-in', () => {
  const BANNER = 'Google turned away the sign-in inside Murmuro. Try the site\u2019s email sign-in instead, or open ';

  test('Gemini: the gate replaces its view, under the banner; "Try again" reloads and clears both', async () => {
    const s = await chatOf('gemini');
    try {
      const { page } = s;
      assert.deepEqual((await lastPlacement(s)).map((p) => p.key), ['gemini']);
      await s.emit('google-blocked', 'gemini');
      await page.locator('#stage .gate').waitFor();
      assert.equal(await page.locator('.banner .banner-text').innerText(), BANNER + 'Gemini in your browser.');
      assert.equal(await page.locator('#stage .gate p').innerText(),
        'Gemini only signs in with a Google account, and Google refused the sign-in inside Murmuro.');
      assert.deepEqual(await lastPlacement(s), []);

      await page.getByRole('button', { name: 'Open Gemini in your browser' }).click();
      assert.deepEqual((await s.waitForCall('open_external')).args, { url: 'https://gemini.google.com/app' });

      await page.getByRole('button', { name: 'Try inside Murmuro again' }).click();
      assert.deepEqual((await s.waitForCall('ai_load')).args, { key: 'gemini' });
      assert.equal(await page.locator('.banner, #stage .gate').count(), 0);
      assert.deepEqual((await lastPlacement(s)).map((p) => p.key), ['gemini']);

      await s.emit('google-blocked', 'gemini');
      await page.locator('#stage .gate').waitFor();
      await page.locator('.banner').getByRole('button', { name: 'Try again' }).click();
      assert.equal(s.callsOf('ai_load').length, 2);
      assert.equal(await page.locator('.banner, #stage .gate').count(), 0);
    } finally {
      await s.close();
    }
  });

  test('Claude: only the banner, with its view kept in place below it', async () => {
    const s = await chatOf('claude');
    try {
      const { page } = s;
      await s.emit('google-blocked', 'claude');
      await page.locator('.banner').waitFor();
      assert.equal(await page.locator('#stage .gate').count(), 0);
      assert.equal(await page.locator('#stage .stage-note').innerText(), 'Loading Claude\u2026');
      const placed = await lastPlacement(s);
      assert.deepEqual(placed, [{ key: 'claude', ...(await stageBox(page)) }]);
      assert.ok(placed[0].y > 48, 'the stage starts below the banner');

      await page.locator('.banner').getByRole('button', { name: 'Open in browser' }).click();
      assert.deepEqual((await s.waitForCall('open_external')).args, { url: 'https://claude.ai/new' });
    } finally {
      await s.close();
    }
  });

  test('an AI that is not on screen changes nothing until it is opened', async () => {
    const s = await chatOf('chatgpt');
    try {
      const { page } = s;
      await s.settle();
      const before = s.callsOf('ai_place').length;
      await s.emit('google-blocked', 'gemini');
      await page.waitForTimeout(60);
      assert.equal(s.callsOf('ai_place').length, before);
      assert.equal(await page.locator('.banner').count(), 0);
      await page.locator('#ai-list .nav-item', { hasText: 'Gemini' }).click();
      await page.locator('#stage .gate').waitFor();
      assert.deepEqual(await lastPlacement(s), []);
    } finally {
      await s.close();
    }
  });
});
