// A site that cannot be reached shows the app's own card over the stage, never the engine's
// error page: refused, and then silent for 20 s; "Try again" loads the site once it answers.

import { WAIT_MS } from '../launcher.mjs';

export default async function unreachable(ctx) {
  const { assert, fixtures } = ctx;
  fixtures.block('claude.ai', 'refuse');
  try {
    await ctx.click({ text: 'Get started' });
    await ctx.main("window.__murmuro.ui.view = 'chat'; return true;");
    await ctx.click({ css: '[data-key="claude"]' });
    const card = await ctx.waitText('Can\u2019t reach Claude');
    assert.match(card, /The connection to the site was refused or cut off\./);
    // The card stands in for the view: the view is taken off the screen.
    const hidden = () => ctx.waitFor(async () => (await ctx.view('claude'))?.visible !== true, 'the Claude view hidden');
    await hidden();
    await ctx.step('refused');

    // Silence: no answer for 20 s ends in the same card with its own reason.
    fixtures.block('claude.ai', 'stall');
    await ctx.click({ text: 'Try again' });
    await ctx.waitText('The site did not answer for 20 seconds.', 'main', 20000 + WAIT_MS);
    await hidden();
    await ctx.step('stalled');

    fixtures.block('claude.ai', null);
    await ctx.click({ text: 'Try again' });
    // Asked of the main UI and the geometry first: a script sent into a page that is still
    // being replaced may never be answered.
    await ctx.waitFor(async () => !(await ctx.main('return document.body.innerText')).includes('Can\u2019t reach'),
      'the card to go once the site loaded');
    await ctx.waitFor(async () => (await ctx.view('claude'))?.visible === true, 'the Claude view on screen');
    await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture in the view');
  } finally {
    fixtures.block('claude.ai', null);
  }
}
