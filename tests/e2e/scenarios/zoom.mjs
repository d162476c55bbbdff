// Zoom: Ctrl+plus and Ctrl+minus step the shown AI view's zoom like a browser's, whichever view
// has the focus; the level is kept per AI and put back after a restart; Ctrl+0 resets it.
const zoomIs = (ctx, level) => ctx.waitFor(async () => Math.abs(((await ctx.view('claude'))?.zoom ?? 0) - level) < 1e-6,
  `the Claude view at zoom ${level}`);

export default async function zoom(ctx) {
  const { assert } = ctx;
  await ctx.click({ text: 'Get started' });
  await ctx.click({ css: '#ai-list [data-key="claude"]' });
  await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture to load');

  await ctx.app.focus('ai-claude');
  ctx.press('ctrl+equal');
  await zoomIs(ctx, 1.1);
  await ctx.app.focus('main');
  ctx.press('ctrl+equal');
  await zoomIs(ctx, 1.25);
  ctx.press('ctrl+minus');
  await zoomIs(ctx, 1.1);
  await ctx.waitFor(() => ctx.library()?.settings?.zoom?.claude === 1.1, 'the level to be saved');
  await ctx.waitFor(() => ctx.library()?.settings?.currentAi === 'claude', 'the current AI to be saved');

  await ctx.restart();
  await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture after the restart');
  await zoomIs(ctx, 1.1);
  // The page draws larger: fewer CSS pixels fit the same view.
  const width = await ctx.site('claude', 'return window.innerWidth');
  const view = await ctx.view('claude');
  assert.ok(width < view.w, `the page is ${width} CSS pixels wide in a ${view.w} pixel view`);

  await ctx.app.focus('ai-claude');
  ctx.press('ctrl+0');
  await zoomIs(ctx, 1);
  await ctx.waitFor(() => ctx.library()?.settings?.zoom && !('claude' in ctx.library().settings.zoom), 'the reset to be saved');
}
