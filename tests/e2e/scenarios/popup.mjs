// A sign-in pop-up that a site opens is allowed as a window of its own, loads its page, and the
// page that opened it keeps working; its window is titled with its page's title.
import { execFileSync } from 'node:child_process';

export async function prepare(ctx) {
  const { writeFileSync } = await import('node:fs');
  writeFileSync(ctx.libraryPath(), JSON.stringify({
    app: 'Murmuro desktop', v: 1, savedAt: Date.now(), settings: { onboarded: true, currentAi: 'chatgpt' }, asks: [], items: [],
  }));
}

export default async function popup(ctx) {
  const { assert, app } = ctx;
  ctx.fixtures.requests.length = 0;
  await ctx.waitFor(() => ctx.site('chatgpt', 'return document.readyState === "complete" && !!window.fixture'),
    'the ChatGPT fixture to load');
  const opened = await ctx.site('chatgpt', `
    const w = window.open('https://auth.openai.com/log-in', 'signin', 'width=400,height=500');
    window.__popup = w;
    return !!w;`);
  assert.equal(opened, true, 'the sign-in window opens');
  // The pop-up is a window of its own that stays open until the page closes it.
  await ctx.waitFor(() => ctx.site('chatgpt', 'return window.__popup && !window.__popup.closed'), 'the pop-up to open');
  await ctx.waitFor(() => ctx.fixtures.requestsTo('auth.openai.com').length > 0, 'the pop-up to load its page');
  assert.deepEqual(app.openedAddresses(), [], 'a sign-in pop-up opens nothing outside');
  // Its window is titled with its page's title.
  await ctx.waitFor(() => execFileSync('xdotool', ['search', '--name', '^Sign in$'],
    { env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(),
  'a window titled "Sign in"');
  await ctx.site('chatgpt', 'window.__popup.close()');
  assert.equal(await ctx.site('chatgpt', 'return location.host'), 'chatgpt.com');
}
