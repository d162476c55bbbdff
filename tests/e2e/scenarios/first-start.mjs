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
  await ctx.waitOver('chatgpt', ctx.stage, 'the view over the stage');
  await ctx.step('chatgpt-over-stage');

  // Passing the welcome page is remembered.
  const onboarded = await ctx.waitFor(() => ctx.library()?.settings?.onboarded, 'the onboarding to be saved');
  assert.equal(onboarded, true);
}
