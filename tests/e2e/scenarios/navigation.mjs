// Navigation in the AI views: a sign-in host stays in the view; a foreign link, and another
// service's link, open in the desktop's default handler (a recording stand-in here) and the
// view stays where it was; a frame's links and forms reach the frame's site inside the app;
// a page's own script and a redirect never reach a foreign host and open nothing; a blank
// pop-up sent to a foreign host goes to the browser and closes; Google's refusal page shows the
// gate for Gemini and the banner for Claude.
export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'chatgpt' } });
}

const GATE = 'Gemini only signs in with a Google account, and Google refused the sign-in inside Murmuro.';
const BANNER = 'Google turned away the sign-in inside Murmuro.';

export default async function navigation(ctx) {
  const { assert, app, fixtures } = ctx;
  const url = (key) => ctx.site(key, 'return location.href');
  const clickLink = (key, id) => ctx.site(key, `document.getElementById(${JSON.stringify(id)}).click()`);
  const home = async (key, address) => {
    const answer = await app.call('ai_load', { key, url: address });
    assert.deepEqual(answer, { ok: true, value: null });
    await ctx.waitFor(async () => (await url(key)) === address
      && await ctx.site(key, 'return document.readyState === "complete" && !!window.fixture'), `${key} back home`);
  };
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  await ctx.main(`window.__loaded = [];
    const deliver = window.__murmuroEvent;
    window.__murmuroEvent = (name, payload) => { if (name === 'ai-loaded') window.__loaded.push(payload); return deliver(name, payload); };`);

  // Links whose targets must open outside, one at a time from the ChatGPT home page.
  const outside = [
    { link: 'to-foreign', want: 'https://foreign.example/article?from=chatgpt' },
    { link: 'to-foreign-new', want: 'https://foreign.example/new-window?from=chatgpt' },
    { link: 'to-claude', want: 'https://claude.ai/new' },
    { link: 'to-mail-new', want: 'mailto:other@foreign.example' },
  ];
  const requestsOutside = () => [...fixtures.requestsTo('foreign.example'), ...fixtures.requestsTo('claude.ai')]
    .map((r) => `${r.host}${r.path}${r.query}`);
  const earlier = requestsOutside().length;
  for (const { link, want } of outside) {
    const before = app.openedAddresses().length;
    await clickLink('chatgpt', link);
    const opened = await ctx.waitFor(() => app.openedAddresses().length > before && app.openedAddresses(),
      `${link} to reach the default handler`);
    assert.equal(opened.at(-1), want, link);
    assert.equal(await url('chatgpt'), 'https://chatgpt.com/', `${link}: the view stays`);
  }
  // A link the user follows is judged before its request leaves, so the view's network session
  // never reaches a site the rules send to the browser.
  assert.deepEqual(requestsOutside().slice(earlier), [], 'refused links must not reach their sites from the app');

  // A mail link in the same window opens nothing; the view stays. A foreign link clicked after
  // it is judged after it, so once that one has reached the default handler the mail link
  // would have too.
  const beforeMail = app.openedAddresses().length;
  await clickLink('chatgpt', 'to-mail');
  await clickLink('chatgpt', 'to-foreign');
  const afterMail = await ctx.waitFor(() => app.openedAddresses().length > beforeMail && app.openedAddresses(),
    'the foreign link after the mail link to reach the default handler');
  assert.deepEqual(afterMail.slice(beforeMail), ['https://foreign.example/article?from=chatgpt'], 'mailto in place opens nothing');
  assert.equal(await url('chatgpt'), 'https://chatgpt.com/');
  const before = app.openedAddresses().length;

  // Sign-in hosts, and their subdomains, stay in the view.
  for (const { link, want } of [
    { link: 'to-sign-in', want: 'https://auth.openai.com/log-in' },
    { link: 'to-sign-in-sub', want: 'https://eu.accounts.google.com/signin' },
  ]) {
    await clickLink('chatgpt', link);
    await ctx.waitFor(async () => (await url('chatgpt')) === want, `${link} to load in the view`);
    await ctx.waitText('Sign in at', 'ai-chatgpt');
    await home('chatgpt', 'https://chatgpt.com/');
  }
  assert.equal(app.openedAddresses().length, before, 'sign-in pages open nothing outside');
  // Each finished load is reported once, sign-in pages too.
  const loaded = await ctx.main('return window.__loaded');
  assert.deepEqual(loaded.filter((e) => e.url !== 'https://chatgpt.com/'), [
    { key: 'chatgpt', url: 'https://auth.openai.com/log-in' }, { key: 'chatgpt', url: 'https://eu.accounts.google.com/signin' },
  ]);
  // Two loads of the home page were asked for; a refused link adds none.
  assert.equal(loaded.filter((e) => e.url === 'https://chatgpt.com/').length, 2, 'ai-loaded once per finished load');
  await ctx.step('chatgpt-after-links');

  const load = async (key, address) => {
    assert.deepEqual(await app.call('ai_load', { key, url: address }), { ok: true, value: null });
    await ctx.waitFor(async () => (await url(key)) === address && await ctx.site(key, 'return document.readyState === "complete"'),
      `${address} to load`);
  };
  const foreign = (path) => fixtures.requestsTo('foreign.example', path).map((r) => `${r.method} ${r.path}`);
  const opensBefore = app.openedAddresses().length;

  // A frame is not the page: a link and a POST form inside a foreign frame reach the frame's
  // site from inside the app, the POST as a POST, and nothing opens outside.
  await load('chatgpt', 'https://chatgpt.com/__fixture/frames');
  await ctx.waitFor(() => foreign('/frame-post').length > 0, 'the frame to send its form');
  assert.deepEqual(foreign('/frame'), ['GET /frame', 'GET /frame-next', 'POST /frame-post']);
  assert.equal(await url('chatgpt'), 'https://chatgpt.com/__fixture/frames', 'the page stays');

  // The page's own script leaves for a foreign host with no user gesture: the request never
  // leaves the app, nothing opens outside, and the view stays. The page marks when it asked to
  // leave; the engine asks the host about a navigation before it answers anything else the
  // page does, so by the next answer from the page the host has decided.
  await load('chatgpt', 'https://chatgpt.com/__fixture/scripted-away');
  await ctx.waitFor(() => ctx.site('chatgpt', 'return document.body.dataset.left === "asked"'), 'the page to send itself away');
  assert.equal(await url('chatgpt'), 'https://chatgpt.com/__fixture/scripted-away');
  assert.deepEqual(foreign('/scripted'), [], 'a script navigation is judged before its request leaves');

  // A redirect of the page to a foreign host is judged before the redirected request leaves.
  // The load is under way from the moment the site gets its request until the redirect is
  // followed or refused.
  assert.deepEqual(await app.call('ai_load', { key: 'chatgpt', url: 'https://chatgpt.com/__fixture/redirect-away' }),
    { ok: true, value: null });
  await ctx.waitFor(() => fixtures.requestsTo('chatgpt.com', '/__fixture/redirect-away').length > 0, 'the redirecting page');
  await ctx.waitFor(async () => (await ctx.view('chatgpt')).loading === false, 'the redirected load to end');
  assert.deepEqual(foreign('/redirected'), [], 'a redirect is judged before its request leaves');
  assert.equal(app.openedAddresses().length, opensBefore, 'navigations without a user gesture open nothing outside');
  assert.equal(await url('chatgpt'), 'https://chatgpt.com/__fixture/scripted-away', 'the view stays');

  // A blank pop-up sent to a foreign host: its first address goes to the browser, the pop-up
  // closes, and the foreign host is never asked.
  await home('chatgpt', 'https://chatgpt.com/');
  await ctx.site('chatgpt', `window.__popup = window.open('');
    window.__popup.location.href = 'https://foreign.example/popup';
    return true;`);
  const popupOpened = await ctx.waitFor(() => app.openedAddresses().length > opensBefore && app.openedAddresses(),
    'the pop-up\'s address to reach the default handler');
  assert.equal(popupOpened.at(-1), 'https://foreign.example/popup');
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !window.__popup || window.__popup.closed'), 'the pop-up to close');
  assert.deepEqual(foreign('/popup'), [], 'a pop-up is judged before its request leaves');
  await ctx.step('chatgpt-after-frames');

  // Google refuses the sign-in inside Claude: a banner over its view, which stays shown.
  await ctx.click({ css: '#ai-list [data-key="claude"]' });
  await ctx.waitFor(() => ctx.site('claude', 'return !!window.fixture'), 'the Claude fixture to load');
  await clickLink('claude', 'to-google-rejected');
  await ctx.waitText(BANNER);
  await ctx.waitText('Couldn’t sign you in', 'ai-claude');
  assert.ok((await ctx.view('claude')).visible, 'Claude keeps its view');
  await ctx.step('claude-banner');

  // Gemini signs in only with Google: a gate stands in for its view.
  await ctx.click({ css: '#ai-list [data-key="gemini"]' });
  await ctx.waitFor(() => ctx.site('gemini', 'return !!window.fixture'), 'the Gemini fixture to load');
  await clickLink('gemini', 'to-google-rejected');
  await ctx.waitText(GATE);
  await ctx.waitFor(async () => (await ctx.view('gemini')).visible === false, 'the Gemini view to hide behind the gate');
  await ctx.step('gemini-gate');
  // "Try inside Murmuro again" sends the view home and shows it again.
  await ctx.click({ text: 'Try inside Murmuro again' });
  await ctx.waitFor(async () => (await ctx.view('gemini')).visible, 'the Gemini view to show again');
  await ctx.waitFor(async () => (await url('gemini')) === 'https://gemini.google.com/app', 'Gemini back home');
  // Long after the navigations without a gesture, the foreign host has still not been asked.
  assert.deepEqual([...foreign('/scripted'), ...foreign('/redirected')], [], 'navigations without a gesture never left the app');
}
