// The test launcher's control socket while a view changes pages: a script that has not answered
// holds up no other request, and one whose page is replaced (in the same web process or, from
// http to https, in a new one) is answered with an error once the view has moved on (by the
// engine, or by the launcher once the new page has answered), so the test asks again instead of
// waiting out its deadline.
export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'chatgpt' } });
}

export default async function controlSocket(ctx) {
  const { assert, app } = ctx;
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  const shows = (address) => ctx.waitFor(async () => (await ctx.site('chatgpt', 'return location.href')) === address
    && await ctx.site('chatgpt', 'return document.readyState === "complete"'), `the view to show ${address}`);
  const load = async (address) => {
    assert.deepEqual(await app.call('ai_load', { key: 'chatgpt', url: address }), { ok: true, value: null });
  };

  // Each page change below starts with a script that never answers on the page being left.
  const pageChanges = [
    { what: 'same process', to: 'https://chatgpt.com/?again' },
    { what: 'https to http', to: 'http://chatgpt.com/' },
    { what: 'http to https', to: 'https://chatgpt.com/' },
  ];
  for (const { what, to } of pageChanges) {
    let settled = false;
    const stuck = app.tryEval('ai-chatgpt', 'return new Promise(() => {})').finally(() => { settled = true; });
    // Other requests, to this view and others, are answered meanwhile.
    assert.equal(await ctx.site('chatgpt', 'return 2'), 2, what);
    assert.equal(await ctx.main('return 1'), 1, what);
    assert.ok((await app.geometry()).views.some((v) => v.label === 'ai-chatgpt'), what);
    assert.equal(settled, false, `${what}: the script is still running`);
    await load(to);
    const got = await stuck; console.log('STUCK', what, JSON.stringify(got)); assert.equal(got.ok, false, what);
    await shows(to);
  }

  // Scripts sent without a pause while the view goes back and forth between http and https are
  // each answered, by the page or with the error, and the new page then answers.
  for (const to of ['http://chatgpt.com/', 'https://chatgpt.com/', 'http://chatgpt.com/', 'https://chatgpt.com/']) {
    await load(to);
    await shows(to);
  }
}
