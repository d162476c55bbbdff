// While an AI site has not answered yet, its view stays off the screen and the stage says
// "Loading <AI>…"; the view comes up once the site's page arrives.

export default async function loading(ctx) {
  const { assert, fixtures } = ctx;
  fixtures.block('claude.ai', 'stall');
  try {
    await ctx.click({ text: 'Get started' });
    await ctx.click({ css: '#ai-list [data-key="claude"]' });
    await ctx.waitText('Loading Claude\u2026');
    // The view exists and is placed on the stage, but is not drawn over the note.
    const placed = await ctx.waitFor(() => ctx.view('claude'), 'the Claude view to be created');
    assert.equal(placed.visible, false);
    // Once the site's request is held at the proxy and the screen is drawn, the view could only
    // come up from something the host or the page decided without an answer from the site.
    await ctx.waitFor(() => fixtures.stalledTo('claude.ai') > 0, 'the request to Claude to be held');
    await ctx.step('loading');
    assert.equal((await ctx.view('claude')).visible, false, 'the view stays hidden while the site is silent');

    fixtures.block('claude.ai', null);
    const answer = await ctx.app.call('ai_load', { key: 'claude' });
    assert.deepEqual(answer, { ok: true, value: null });
    await ctx.waitFor(async () => (await ctx.view('claude'))?.visible === true, 'the Claude view on screen');
    await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture in the view');
  } finally {
    fixtures.block('claude.ai', null);
  }
}
