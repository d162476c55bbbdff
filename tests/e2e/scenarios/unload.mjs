// Freeing the memory of a hidden AI view: once its script has captured the chat and said the page
// is not in use, ai_unload takes the view away and its web process really ends; placed on screen
// again, the view comes back at the chat it showed, at its zoom level, with a process of its own.
import { readFileSync } from 'node:fs';
import { processTree } from '../../../bench/process-memory.mjs';

// The engine's page processes below the program (bwrap runs each in a sandbox of its own).
function webProcesses(pid) {
  return processTree(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false; // ended while we looked
    }
  });
}

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'claude' } });
}

export default async function unload(ctx) {
  const { assert, app, fixtures } = ctx;
  const question = 'Why is the sky blue?';
  await ctx.waitFor(async () => (await ctx.view('claude'))?.visible, 'the Claude view to show');
  await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture to load');
  await ctx.site('claude', `window.fixture.say(${JSON.stringify(question)})`);
  await ctx.waitFor(() => fixtures.chatsOf('claude').length === 1, 'Claude to start a conversation');
  const [chat] = fixtures.chatsOf('claude');
  await ctx.waitForConversation((c) => c.platform === 'claude' && c.remoteId === chat.id, 'the chat in library.json');
  await ctx.waitFor(() => ctx.site('claude', 'return !window.fixture.streaming'), 'the answer to be written');
  const address = await ctx.site('claude', 'return location.href');
  assert.ok(address.includes(chat.id), address);
  assert.equal((await app.call('ai_zoom', { key: 'claude', level: 1.25 })).ok, true);

  // On screen it is refused; hidden behind another AI it may go.
  assert.deepEqual(await app.call('ai_unload', { key: 'claude' }), { ok: false, error: 'the view is on screen' });
  await ctx.click({ css: '#ai-list [data-key="chatgpt"]' });
  await ctx.waitFor(async () => (await ctx.view('chatgpt'))?.visible && !(await ctx.view('claude')).visible,
    'ChatGPT on screen and Claude hidden');
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');

  // Typed and not sent: the script says so, and the page would keep the view.
  await ctx.site('claude', "document.querySelector('[contenteditable=\"true\"]').textContent = 'half a thought'; return true");
  const busy = await ctx.main("return window.__murmuro.hub.dispatch('claude', { type: 'prepare-unload' }, 10000)");
  assert.deepEqual(busy, { ok: true, typing: true, streaming: false });
  await ctx.site('claude', "document.querySelector('[contenteditable=\"true\"]').textContent = ''; return true");
  const ready = await ctx.main("return window.__murmuro.hub.dispatch('claude', { type: 'prepare-unload' }, 10000)");
  assert.deepEqual(ready, { ok: true, typing: false, streaming: false });

  const before = webProcesses(app.pid);
  assert.deepEqual(await app.call('ai_unload', { key: 'claude' }), { ok: true, value: { url: address } });
  const after = await ctx.waitFor(() => {
    const now = webProcesses(app.pid);
    return now.length === before.length - 1 && now;
  }, 'the Claude view\'s web process to end');
  assert.ok(after.every((pid) => before.includes(pid)), 'no process was started in its place');
  assert.equal(await ctx.view('claude'), undefined, 'the view is gone');
  await ctx.step('unloaded');

  // While unloaded: the address is kept, scripts are refused, a second unload answers the same.
  assert.deepEqual(await app.call('ai_url', { key: 'claude' }), { ok: true, value: address });
  assert.deepEqual(await app.call('ai_eval', { key: 'claude', js: '1' }), { ok: false, error: 'not loaded' });
  assert.deepEqual(await app.call('ai_unload', { key: 'claude' }), { ok: true, value: { url: address } });

  // Shown again through the main UI's own placement: the same chat, the same zoom.
  await ctx.click({ css: '#ai-list [data-key="claude"]' });
  await ctx.waitFor(async () => (await ctx.view('claude'))?.visible, 'the Claude view to show again');
  await ctx.waitFor(() => ctx.site('claude', `return location.href === ${JSON.stringify(address)}
    && document.body.innerText.includes(${JSON.stringify(question)})`), 'the chat back in the view');
  assert.equal((await ctx.view('claude')).zoom, 1.25);
  await ctx.waitFor(() => webProcesses(app.pid).length === before.length, 'a web process for the view again');
  await ctx.step('back');
}
