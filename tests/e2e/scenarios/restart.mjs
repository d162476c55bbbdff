// Restart: a chat captured on Claude (from its site data) survives the program's restart; the
// sidebar counts it and the last AI is opened again; the site's sign-in cookie survives too,
// since every AI view shares one persistent network session; and a change made just before the
// window closes is written before the program ends.
import { CLAUDE_MODEL } from '../fixtures/server.mjs';

export default async function restart(ctx) {
  const { assert, fixtures } = ctx;
  await ctx.click({ text: 'Get started' });
  await ctx.click({ css: '#ai-list [data-key="claude"]' });
  await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture to load');
  await ctx.site('claude', "window.fixture.say('Plan a week in Kyoto')");
  await ctx.waitFor(() => fixtures.chatsOf('claude').length === 1, 'Claude to start a conversation');
  const [chat] = fixtures.chatsOf('claude');
  const saved = await ctx.waitForConversation((c) => c.remoteId === chat.id, 'the Claude chat in library.json');
  assert.equal(saved.model, CLAUDE_MODEL, 'read from the site data');
  assert.equal(saved.messages.length, 2);
  await ctx.waitFor(() => ctx.library()?.settings?.currentAi === 'claude', 'the current AI to be saved');
  // A lasting cookie, the way a site keeps a sign-in.
  await ctx.site('claude', "document.cookie = 'signed-in=kept; max-age=86400; path=/; secure'");
  await ctx.step('before-restart');
  // A change made just before the window closes is still waiting for its save; closing the
  // window writes it before the program ends.
  await ctx.main("window.__murmuro.store.setSettings({ theme: 'dark' })");

  await ctx.restart();
  const state = await ctx.waitFor(() => ctx.main(`const m = window.__murmuro;
    return m && { view: m.ui.view, ai: m.ui.ai, count: m.store.visibleConvs().length }`), 'the main UI to start again');
  assert.deepEqual(state, { view: 'chat', ai: 'claude', count: 1 });
  assert.equal(ctx.library().settings.theme, 'dark', 'the last change was saved as the window closed');
  const counts = await ctx.waitFor(() => ctx.main(`
    const claude = document.querySelector('#ai-list [data-key="claude"] .count')?.textContent;
    const library = document.querySelector('#tool-list [data-view="library"] .count')?.textContent;
    return claude && { claude, library };`), 'the sidebar counts');
  assert.deepEqual(counts, { claude: '1', library: '1' });
  // The last AI is open again, on its home page, over the stage.
  await ctx.waitFor(async () => (await ctx.view('claude'))?.visible, 'the Claude view to show');
  assert.equal((await ctx.view('chatgpt'))?.visible ?? false, false);
  await ctx.waitFor(() => ctx.site('claude', 'return document.readyState === "complete" && !!window.fixture'),
    'the Claude fixture to load again');
  assert.match(await ctx.site('claude', 'return document.cookie'), /(^|; )signed-in=kept(;|$)/, 'the sign-in survives');
  const onDisk = ctx.conversations().find((c) => c.remoteId === chat.id);
  assert.deepEqual(onDisk.messages, saved.messages, 'the stored chat is unchanged');
  await ctx.step('after-restart');
}
