// The soak: all seven fixture sites open side by side in the Ask view and answering for a minute,
// about ten page changes a second spread over the views, while a long chat drawn as a virtual
// list (eight rows at a time, many of its questions the same short "continue") is scrolled up
// and down. Afterwards every message of every chat is in library.json, once and in order, and
// the main UI kept drawing frames in time.
import { writeFileSync } from 'node:fs';
import { SITES, answerFor } from './fixtures/sites.mjs';

const AIS = ['chatgpt', 'claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot'];
const SOAK_MS = 60000;
// Each of the six streaming views asks once every SAY_EVERY_MS; one question and its streamed
// answer make about nine page changes.
const SAY_EVERY_MS = 5000;
const LONG_TURNS = 60;
const ROWS = 8;
const SCROLL_STEP = 4;
// The least time a scroll position is held: shorter than the capture's settle time, so some
// positions are passed over before they are captured, as in a quick scroll.
const SCROLL_DWELL_MS = 1000;
const FRAME_P95_LIMIT_MS = 50;

const roleText = (messages) => messages.map(({ role, text }) => ({ role, text }));

export const name = 'soak';

export function prepare(ctx) {
  writeFileSync(ctx.libraryPath(), JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(), asks: [], items: [],
    settings: { onboarded: true, currentAi: 'chatgpt', askAis: AIS, askAutoSend: true, memoryOn: false },
  }));
}

// A long DeepSeek chat on the fixture server; most of its questions are "continue".
function seedLongChat(fixtures) {
  const id = SITES.deepseek.newId();
  const turns = [];
  for (let n = 1; turns.length < LONG_TURNS; n++) {
    const question = n % 4 === 1 ? `Long chat question ${n}` : 'continue';
    const answer = answerFor(question, n);
    turns.push({ role: 'user', text: question }, { role: 'assistant', text: answer.markdown, html: answer.html });
  }
  const chat = { id, site: 'deepseek', title: 'Long chat question 1', createdAt: Date.now(), turns, virtual: ROWS };
  fixtures.chats.set(`deepseek:${id}`, chat);
  return chat;
}

// Whether the main UI's store holds `texts` as consecutive messages of chat `id`.
async function storeHolds(ctx, id, texts) {
  return ctx.main(`
    const held = window.__murmuro.store.convs.get(${JSON.stringify(id)})?.messages.map((m) => m.text) ?? [];
    const want = ${JSON.stringify(texts)};
    return held.some((_, i) => want.every((t, k) => held[i + k] === t));`);
}

export default async function soak(ctx) {
  const { assert, fixtures } = ctx;

  // One question to all seven: each site's page gets it typed and sent by the capture script.
  await ctx.click({ css: 'button[data-view="ask"]' });
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('.ask-input')"), 'the Ask view');
  await ctx.main(`document.querySelector('.ask-input').value = 'Soak: how are you?';
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Ask').click();`);
  for (const key of AIS) {
    await ctx.waitFor(() => fixtures.chatsOf(key).length === 1, `${key} to take the question`);
  }
  await ctx.waitFor(async () => {
    for (const key of AIS) if (!(await ctx.view(key))?.visible) return false;
    return true;
  }, 'all seven views on screen');
  await ctx.waitFor(() => AIS.every((key) => ctx.conversations().some((c) => c.remoteId === fixtures.chatsOf(key)[0].id
    && c.messages.length === 2)), 'the seven first answers in library.json');
  await ctx.step('seven');

  // DeepSeek's view moves on to the long chat, drawn from its last eight rows.
  const long = seedLongChat(fixtures);
  const loaded = await ctx.app.call('ai_load', { key: 'deepseek', url: `https://chat.deepseek.com${SITES.deepseek.chatPath(long.id)}` });
  assert.equal(loaded.ok, true, JSON.stringify(loaded));
  await ctx.waitFor(() => ctx.site('deepseek', `return window.fixture?.id === ${JSON.stringify(long.id)}`), 'the long chat');

  await ctx.main(`
    const frames = window.__soakFrames = [];
    let last = 0;
    const tick = (t) => {
      if (last) frames.push(t - last);
      last = t;
      if (!window.__soakFramesStop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);
  const streaming = AIS.filter((key) => key !== 'deepseek');
  for (const [i, key] of streaming.entries()) {
    // Each page asks by itself, staggered, so the changes spread over the views.
    await ctx.site(key, `
      let n = 0;
      const end = Date.now() + ${SOAK_MS};
      setTimeout(() => {
        const timer = setInterval(() => {
          if (Date.now() > end) return clearInterval(timer);
          if (!window.fixture.streaming) window.fixture.say('Soak ${key} ' + (++n));
        }, ${SAY_EVERY_MS});
      }, ${Math.round((i * SAY_EVERY_MS) / streaming.length)});`);
  }

  // Up to the top and back down, again and again for the minute, each window held until the
  // main UI has it, as a reader who stops to read.
  const texts = long.turns.map((t) => t.text);
  const started = Date.now();
  let top = LONG_TURNS - ROWS;
  let direction = -1;
  let steps = 0;
  while (Date.now() - started < SOAK_MS || steps < 2 * Math.ceil((LONG_TURNS - ROWS) / SCROLL_STEP)) {
    const next = Math.max(0, Math.min(LONG_TURNS - ROWS, top + direction * SCROLL_STEP));
    if (next === top) {
      direction = -direction;
      continue;
    }
    top = next;
    steps += 1;
    const shownAt = Date.now();
    await ctx.site('deepseek', `window.fixture.scrollTo(${top})`);
    await ctx.waitFor(() => storeHolds(ctx, `deepseek:${long.id}`, texts.slice(top, top + ROWS)),
      `rows ${top} to ${top + ROWS - 1} of the long chat in the main UI`);
    await ctx.sleep(Math.max(0, shownAt + SCROLL_DWELL_MS - Date.now()));
  }
  await ctx.main('window.__soakFramesStop = true;');
  // The last rows are drawn again and the long chat gets one more exchange.
  await ctx.site('deepseek', `window.fixture.scrollTo(${LONG_TURNS}); window.fixture.say('continue')`);
  await ctx.step('soaked');

  for (const key of streaming) await ctx.waitFor(() => ctx.site(key, 'return !window.fixture.streaming'), `${key} to finish`);
  const chats = [...fixtures.chats.values()].filter((c) => AIS.includes(c.site));
  assert.equal(chats.length, 8);
  let last = null;
  try {
    await ctx.waitFor(() => {
      const stored = ctx.conversations();
      last = chats.map((chat) => {
        const record = stored.filter((c) => c.platform === chat.site && c.remoteId === chat.id);
        return { chat, record };
      });
      return last.every(({ chat, record }) => record.length === 1
        && JSON.stringify(roleText(record[0].messages)) === JSON.stringify(roleText(chat.turns)));
    }, 'every message of every chat in library.json');
  } catch (error) {
    for (const { chat, record } of last ?? []) {
      assert.equal(record.length, 1, `${chat.site}:${chat.id} stored once`);
      assert.deepEqual(roleText(record[0].messages), roleText(chat.turns), `${chat.site}:${chat.id}`);
    }
    throw error;
  }
  const total = chats.reduce((sum, c) => sum + c.turns.length, 0);

  const frames = await ctx.main('return window.__soakFrames');
  assert.ok(frames.length > 100, `the main UI drew ${frames.length} frames`);
  const sorted = [...frames].sort((a, b) => a - b);
  const p95 = sorted[Math.floor(sorted.length * 0.95)];
  const p50 = sorted[Math.floor(sorted.length * 0.5)];
  ctx.log(`${chats.length} chats, ${total} messages, ${steps} scroll steps; main UI frame time p50 ${p50.toFixed(1)} ms, `
    + `p95 ${p95.toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms over ${frames.length} frames`);
  assert.ok(p95 < FRAME_P95_LIMIT_MS, `frame time p95 ${p95.toFixed(1)} ms`);
}
