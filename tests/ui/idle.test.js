import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { IDLE_AFTER_MS, IdleViews, PREPARE_UNLOAD_TIMEOUT_MS, shownAis, withActivity } from '../../ui/src/frame/idle.js';

const MINUTE = 60 * 1000;
const QUIET = { ok: true, typing: false, streaming: false };

/**
 * An idle clock over a fake host: `reply` answers 'prepare-unload' per AI (a value or a
 * function of the AI), `unloadError` makes `ai_unload` refuse. The UI state is a plain object.
 */
function makeIdle({ reply = () => QUIET, unloadError = null, enabled = true } = {}) {
  let clock = 0;
  const state = { view: 'settings', ai: 'chatgpt', askKeys: [] };
  const calls = [];
  const settings = { freeIdleAis: enabled };
  const idle = new IdleViews({
    invoke: async (command, args) => {
      calls.push([command, args]);
      if (unloadError) throw unloadError;
      return { url: `https://${args.key}.example/c/1` };
    },
    dispatch: async (key, msg, ms) => {
      calls.push(['dispatch', key, msg, ms]);
      return typeof reply === 'function' ? reply(key) : reply;
    },
    shown: () => shownAis(state),
    enabled: () => settings.freeIdleAis !== false,
    now: () => clock,
    log: () => {},
  });
  return {
    idle, state, calls, settings,
    at: () => clock,
    tick: (ms) => { clock += ms; },
    unloads: () => calls.filter((c) => c[0] === 'ai_unload').map((c) => c[1].key),
  };
}

/** Shows `key`'s chat view at time 0, then moves to Settings, so it is hidden from then on. */
function shownThenHidden(t, key = 'claude') {
  t.state.view = 'chat';
  t.state.ai = key;
  t.idle.noteShown();
  t.state.view = 'settings';
  t.idle.noteShown();
}

describe('idle check', () => {
  const cases = [
    { name: 'hidden and unused for 30 minutes: unloaded', after: IDLE_AFTER_MS, unloaded: ['claude'] },
    { name: 'a moment short of 30 minutes: kept', after: IDLE_AFTER_MS - 1, unloaded: [], asked: false },
    { name: 'on screen in the chat view: kept', after: 2 * IDLE_AFTER_MS, show: { view: 'chat', ai: 'claude' }, unloaded: [], asked: false },
    {
      name: 'in the Ask grid while it is on screen: kept', after: 2 * IDLE_AFTER_MS,
      show: { view: 'ask', askKeys: ['chatgpt', 'claude'] }, unloaded: [], asked: false,
    },
    {
      name: 'in the Ask grid of a view not on screen: unloaded', after: IDLE_AFTER_MS,
      show: { view: 'library', askKeys: ['claude'] }, unloaded: ['claude'],
    },
    { name: 'text typed in its chat box: kept', after: IDLE_AFTER_MS, reply: { ok: true, typing: true, streaming: false }, unloaded: [] },
    { name: 'an answer being written: kept', after: IDLE_AFTER_MS, reply: { ok: true, typing: false, streaming: true }, unloaded: [] },
    { name: 'no reply from its script: kept', after: IDLE_AFTER_MS, reply: null, unloaded: [] },
    { name: 'a reply that does not say it is quiet: kept', after: IDLE_AFTER_MS, reply: { ok: true }, unloaded: [] },
    { name: 'the setting off: kept, nothing asked', after: 2 * IDLE_AFTER_MS, enabled: false, unloaded: [], asked: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const t = makeIdle({ reply: () => c.reply === undefined ? QUIET : c.reply, enabled: c.enabled ?? true });
      shownThenHidden(t);
      t.tick(c.after);
      Object.assign(t.state, c.show ?? {});
      assert.deepEqual(await t.idle.check(), c.unloaded);
      assert.deepEqual(t.unloads(), c.unloaded);
      assert.equal(t.idle.isUnloaded('claude'), c.unloaded.length > 0);
      const asked = t.calls.filter((call) => call[0] === 'dispatch');
      if (c.asked === false) assert.deepEqual(asked, []);
      else assert.deepEqual(asked, [['dispatch', 'claude', { type: 'prepare-unload' }, PREPARE_UNLOAD_TIMEOUT_MS]]);
    });
  }

  test('a busy view is tried again at the next check, and unloaded once quiet', async () => {
    let busy = true;
    const t = makeIdle({ reply: () => ({ ok: true, typing: busy, streaming: false }) });
    shownThenHidden(t);
    t.tick(IDLE_AFTER_MS);
    assert.deepEqual(await t.idle.check(), []);
    busy = false;
    t.tick(MINUTE);
    assert.deepEqual(await t.idle.check(), ['claude']);
  });

  test('an unloaded view is not asked again until it has been shown, then idles anew', async () => {
    const t = makeIdle();
    shownThenHidden(t);
    t.tick(IDLE_AFTER_MS);
    await t.idle.check();
    t.tick(IDLE_AFTER_MS);
    assert.deepEqual(await t.idle.check(), []);
    assert.deepEqual(t.unloads(), ['claude']);

    shownThenHidden(t);
    assert.equal(t.idle.isUnloaded('claude'), false, 'shown again, it is loaded again');
    t.tick(IDLE_AFTER_MS - 1);
    assert.deepEqual(await t.idle.check(), []);
    t.tick(1);
    assert.deepEqual(await t.idle.check(), ['claude']);
  });

  test('the time of use is when it was last on screen, not when it was first shown', async () => {
    const t = makeIdle();
    t.state.view = 'chat';
    t.state.ai = 'claude';
    t.idle.noteShown();
    t.tick(20 * MINUTE);
    await t.idle.check();
    t.tick(20 * MINUTE);
    // Left for Settings 40 minutes after it was first shown.
    t.state.view = 'settings';
    t.idle.noteShown();
    t.tick(IDLE_AFTER_MS - 1);
    assert.deepEqual(await t.idle.check(), []);
    t.tick(1);
    assert.deepEqual(await t.idle.check(), ['claude']);
  });

  test('only the views that are due are unloaded, each once', async () => {
    const t = makeIdle();
    shownThenHidden(t, 'claude');
    t.tick(10 * MINUTE);
    shownThenHidden(t, 'grok');
    t.tick(IDLE_AFTER_MS - 10 * MINUTE);
    assert.deepEqual(await t.idle.check(), ['claude']);
    t.tick(10 * MINUTE);
    assert.deepEqual(await t.idle.check(), ['grok']);
    assert.deepEqual(t.unloads(), ['claude', 'grok']);
  });

  test('activity reported by its script counts as use', async () => {
    const t = makeIdle();
    const seen = [];
    const hooks = withActivity({ onCaptured: (...args) => seen.push(args) }, (key) => t.idle.used(key));
    shownThenHidden(t);
    t.tick(IDLE_AFTER_MS - MINUTE);
    hooks.onCaptured('id-1', true, 'claude');
    hooks.onPendingResult('grok', { ok: true });
    assert.deepEqual(seen, [['id-1', true, 'claude']], 'the status hooks still run');
    t.tick(MINUTE);
    assert.deepEqual(await t.idle.check(), [], 'used a minute ago');
    t.tick(IDLE_AFTER_MS);
    assert.deepEqual(await t.idle.check(), ['claude', 'grok'], 'a prompt handled in a hidden view makes it known');
  });

  test('used, shown or switched off while its script answers: kept', async () => {
    const during = [
      (t) => t.idle.used('claude'),
      (t) => Object.assign(t.state, { view: 'chat', ai: 'claude' }),
      (t) => { t.settings.freeIdleAis = false; },
    ];
    for (const change of during) {
      let t = null;
      t = makeIdle({ reply: () => { change(t); return QUIET; } });
      shownThenHidden(t);
      t.tick(IDLE_AFTER_MS);
      assert.deepEqual(await t.idle.check(), []);
      assert.deepEqual(t.unloads(), []);
    }
  });

  test('a refused unload is tried again at the next check', async () => {
    const t = makeIdle({ unloadError: 'ai_unload: claude is on screen' });
    shownThenHidden(t);
    t.tick(IDLE_AFTER_MS);
    assert.deepEqual(await t.idle.check(), []);
    assert.equal(t.idle.isUnloaded('claude'), false);
    t.tick(MINUTE);
    await t.idle.check();
    assert.deepEqual(t.unloads(), ['claude', 'claude']);
  });

  test('a view whose check is still waiting for its script is not asked twice', async () => {
    let answer;
    const t = makeIdle({ reply: () => new Promise((done) => { answer = done; }) });
    shownThenHidden(t);
    t.tick(IDLE_AFTER_MS);
    const first = t.idle.check();
    t.tick(MINUTE);
    assert.deepEqual(await t.idle.check(), []);
    answer(QUIET);
    assert.deepEqual(await first, ['claude']);
    assert.equal(t.calls.filter((c) => c[0] === 'dispatch').length, 1);
  });
});

describe('shownAis', () => {
  test('names the chat view\'s AI, the Ask grid\'s AIs, or none', () => {
    assert.deepEqual(shownAis({ view: 'chat', ai: 'grok', askKeys: ['claude'] }), ['grok']);
    assert.deepEqual(shownAis({ view: 'ask', ai: 'grok', askKeys: ['claude', 'gemini'] }), ['claude', 'gemini']);
    for (const view of ['welcome', 'library', 'memory', 'settings']) assert.deepEqual(shownAis({ view, ai: 'grok', askKeys: ['claude'] }), []);
  });
});
