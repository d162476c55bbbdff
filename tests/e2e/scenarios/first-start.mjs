// First start: the welcome page; "Get started" opens ChatGPT, whose fixture site shows over the
// stage at the stage's rectangle.
export default async function firstStart(ctx) {
  const { assert } = ctx;
  await ctx.waitText('Welcome to Murmuro');
  // The page's own style sheet applies (the stage's size comes from it).
  const rules = await ctx.main('return [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0)');
  assert.ok(rules > 0, 'styles.css was loaded but none of its rules apply');
  await ctx.step('welcome');
  assert.equal(await ctx.view('chatgpt'), undefined, 'no AI view exists before one is wanted');

  await ctx.click({ text: 'Get started' });
  await ctx.waitFor(async () => (await ctx.view('chatgpt'))?.visible, 'the ChatGPT view to show');
  await ctx.waitFor(() => ctx.site('chatgpt', "return document.getElementById('fixture-site')?.textContent"),
    'the ChatGPT fixture to load');
  assert.equal(await ctx.site('chatgpt', 'return location.origin'), 'https://chatgpt.com');

  // The view sits exactly over the stage; the engine allocates whole pixels.
  const stage = await ctx.stage();
  const view = await ctx.waitFor(async () => {
    const v = await ctx.view('chatgpt');
    return v && Math.abs(v.x - stage.x) <= 1 && Math.abs(v.w - stage.w) <= 1 ? v : false;
  }, 'the view to reach the stage');
  for (const side of ['x', 'y', 'w', 'h']) {
    assert.ok(Math.abs(view[side] - stage[side]) <= 1, `${side}: view ${view[side]}, stage ${stage[side]}`);
  }
  await ctx.step('chatgpt-over-stage');

  // Passing the welcome page is remembered.
  const onboarded = await ctx.waitFor(() => ctx.library()?.settings?.onboarded, 'the onboarding to be saved');
  assert.equal(onboarded, true);
}
