// The window's shortcuts work while a site has the keyboard focus (the site never sees them):
// Ctrl+K opens the Library, Ctrl+2 the sidebar's second AI, Ctrl+Shift+A the Ask view, Ctrl+?
// the keyboard shortcuts window, F6
// moves the focus back to the sidebar, and Ctrl+Q quits after the last changes are written.
const uiState = (ctx) => ctx.main('return { view: window.__murmuro.ui.view, ai: window.__murmuro.ui.ai }');

export default async function shortcuts(ctx) {
  const { assert } = ctx;
  await ctx.click({ text: 'Get started' });
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  // Keys typed into the site must not reach it as text either.
  await ctx.site('chatgpt', `window.__keysSeen = [];
    document.addEventListener('keydown', (e) => window.__keysSeen.push(e.key), true);
    return true;`);

  const focusSite = () => ctx.app.focus('ai-chatgpt');
  await focusSite();
  ctx.press('ctrl+k');
  await ctx.waitFor(async () => (await uiState(ctx)).view === 'library', 'Ctrl+K to open the Library');

  await focusSite();
  ctx.press('ctrl+2');
  await ctx.waitFor(async () => {
    const state = await uiState(ctx);
    return state.view === 'chat' && state.ai === 'claude';
  }, 'Ctrl+2 to open Claude');

  await focusSite();
  ctx.press('ctrl+shift+a');
  await ctx.waitFor(async () => (await uiState(ctx)).view === 'ask', 'Ctrl+Shift+A to open the Ask view');
  // Ctrl+? opens the keyboard shortcuts window over the site too, and again closes it.
  const shortcutsOpen = () => ctx.main("return !!document.querySelector('.modal.shortcuts-window')");
  await focusSite();
  ctx.press('ctrl+question');
  await ctx.waitFor(shortcutsOpen, 'Ctrl+? to open the keyboard shortcuts');
  await ctx.step('shortcuts-window');
  ctx.press('ctrl+question');
  await ctx.waitFor(async () => !(await shortcutsOpen()), 'Ctrl+? again to close them');
  const seen = await ctx.site('chatgpt', 'return window.__keysSeen');
  assert.ok(!seen.some((key) => ['k', '2', 'a', 'A', '?'].includes(key)), `the site saw ${JSON.stringify(seen)}`);

  await ctx.app.focus('main');
  ctx.press('F6');
  await ctx.waitFor(() => ctx.main("return document.activeElement?.classList.contains('nav-item') === true"),
    'F6 to move the focus to the sidebar');

  ctx.press('ctrl+q');
  await ctx.waitFor(() => ctx.app.exited !== null, 'Ctrl+Q to end the program');
  assert.equal(ctx.app.exited.code, 0);
  assert.equal(ctx.library()?.settings?.onboarded, true, 'the last changes were written');
}
