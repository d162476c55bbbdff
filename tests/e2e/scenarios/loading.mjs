// While an AI site has not answered yet, its view stays off the screen and the stage says
// "Loading <AI>…"; the view comes up once the site's page arrives.

export default async function loading(ctx) {
  const { assert, fixtures } = ctx;
  fixtures.block('claude.ai', 'stall');
  try {
    await ctx.click('Get started');
    await ctx.click('#ai-list [data-key="claude"]');
    await ctx.waitText('Loading Claude\u2026');
    // The view exists and is placed on the stage, but is not drawn over the note.
    const placed = await ctx.waitFor(() => ctx.view('claude'), 'the Claude view to be created');
    await ctx.sleep(1500);
    assert.equal((await ctx.view('claude')).visible, false, 'the view stays hidden while the site is silent');
    assert.equal(placed.visible, false);
    await ctx.step('loading');

    fixtures.block('claude.ai', null);
    const answer = await ctx.app.call('ai_load', { key: 'claude' });
    assert.deepEqual(answer, { ok: true, value: null });
    await ctx.waitFor(async () => (await ctx.view('claude'))?.visible === true, 'the Claude view on screen');
    await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture in the view');
  } finally {
    fixtures.block('claude.ai', null);
  }
}
