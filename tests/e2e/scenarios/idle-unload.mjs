// Freeing the memory of idle AI views in the real program: the page's idle check, run with a
// time 31 minutes ahead, unloads the hidden ChatGPT view (its web process ends) but keeps the
// hidden Claude view whose chat box holds typed text; ChatGPT opened again comes back at the
// chat it showed, without an error.
import { processTree } from '../../../bench/process-memory.mjs';

const AHEAD_MS = 31 * 60 * 1000;

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'chatgpt' } });
}

export default async function idleUnload(ctx) {
  const { assert, app, fixtures } = ctx;
  const loaded = (key) => ctx.waitFor(() => ctx.site(key, "return !!window.fixture && document.readyState === 'complete'"),
    `the ${key} fixture to load`);
  const idleCheck = () => ctx.main(`return window.__murmuro.idle.check(Date.now() + ${AHEAD_MS})`);

  // ChatGPT shows a chat of its own, saved to the library.
  await loaded('chatgpt');
  await ctx.site('chatgpt', "window.fixture.say('Why is the sky blue?')");
  const chat = await ctx.waitFor(() => fixtures.chatsOf('chatgpt')[0], 'the site to start a conversation');
  const address = `https://chatgpt.com/c/${chat.id}`;
  await ctx.waitForConversation((c) => c.remoteId === chat.id, 'the chat in library.json');
  await ctx.waitFor(async () => !(await ctx.site('chatgpt', 'return window.fixture.streaming')), 'the answer to end');
  assert.equal(await ctx.site('chatgpt', 'return location.href'), address);

  // Claude gets a half-written question, then both are left for the Library.
  await ctx.click({ css: '#ai-list [data-key="claude"]' });
  await loaded('claude');
  await ctx.site('claude', "window.fixture.type('Half a question'); return true");
  await ctx.click({ css: '#tool-list [data-view="library"]' });
  await ctx.waitFor(async () => (await app.geometry()).views.every((v) => !v.visible), 'every AI view hidden');

  const before = processTree(app.pid).length;
  assert.deepEqual(await idleCheck(), ['chatgpt'], 'only the view without typed text is unloaded');
  await ctx.waitFor(() => processTree(app.pid).length < before, 'the unloaded view\'s web process to end');
  assert.equal(await ctx.site('claude', 'return window.fixture.box'), 'Half a question', 'Claude keeps its typed text');
  assert.deepEqual(await app.call('ai_url', { key: 'chatgpt' }), { ok: true, value: address }, 'the address is remembered');
  assert.deepEqual(await idleCheck(), [], 'an unloaded view is not unloaded again; a busy one stays');
  await ctx.step('chatgpt-unloaded');

  // Shown again, ChatGPT comes back at its chat, and the chat view says nothing went wrong.
  await ctx.click({ css: '#ai-list [data-key="chatgpt"]' });
  await ctx.waitFor(async () => (await ctx.view('chatgpt'))?.visible === true, 'the ChatGPT view on screen');
  await loaded('chatgpt');
  assert.equal(await ctx.site('chatgpt', 'return location.href'), address);
  assert.equal(await ctx.main("return window.__murmuro.idle.isUnloaded('chatgpt')"), false);
  assert.deepEqual(await ctx.main("return [...document.querySelectorAll('#toasts .toast.bad')].map((t) => t.textContent)"), []);
  assert.doesNotMatch(await ctx.main("return document.getElementById('top-status')?.textContent ?? ''"), /fail|error|can.t/i);
  await ctx.step('chatgpt-back');
}
