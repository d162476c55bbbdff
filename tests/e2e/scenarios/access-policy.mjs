// The access policy in the real engine: the bridge answers only the capture script's world on a
// service's own https page; an AI view showing a sign-in page, or its service over http, cannot
// reach it; the site's own scripts have no channel at all; the main UI cannot call it.
export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'chatgpt' } });
}

const REFUSED = (command) => `not allowed from this page: ${command}`;

export default async function accessPolicy(ctx) {
  const { assert, app } = ctx;
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  // Every event that reaches the main UI from now on is recorded.
  await ctx.main(`window.__events = [];
    const deliver = window.__murmuroEvent;
    window.__murmuroEvent = (name, payload) => { window.__events.push({ name, payload }); return deliver(name, payload); };`);
  const bridgeFrom = (view, world, data) => app.call('bridge', { data }, view, world);
  const aiMessages = () => ctx.main("return window.__events.filter((e) => e.name === 'ai-msg').map((e) => e.payload)");
  const load = async (address) => {
    assert.deepEqual(await app.call('ai_load', { key: 'chatgpt', url: address }), { ok: true, value: null });
    await ctx.waitFor(async () => (await ctx.site('chatgpt', 'return location.href')) === address
      && await ctx.site('chatgpt', 'return document.readyState === "complete"'), `the view to show ${address}`);
  };

  // On the service's own https page the capture world reaches the bridge, and only the bridge.
  const probe = '{"probe":1}';
  assert.deepEqual(await bridgeFrom('ai-chatgpt', 'capture', probe), { ok: true, value: null });
  const [message] = await ctx.waitFor(async () => (await aiMessages()).filter((m) => m.data === probe),
    'the probe to reach the main UI');
  const { ticket, ...rest } = message;
  assert.deepEqual(rest, { key: 'chatgpt', url: 'https://chatgpt.com/', data: probe });
  assert.ok(Number.isSafeInteger(ticket) && ticket > 0, 'the message carries the ticket of its waiting call');
  // The main UI's answer to a message comes back as the bridge call's own reply.
  const health = JSON.stringify({ __mr: 'msg', id: 1, msg: { type: 'health', site: 'chatgpt', ok: true, idle: true } });
  assert.deepEqual(await bridgeFrom('ai-chatgpt', 'capture', health), { ok: true, value: { ok: true } });
  // Only the main UI answers a bridge message: a site cannot answer its own or another view's.
  for (const command of ['lib_save', 'ai_eval', 'ai_unload', 'app_info', 'bridge_reply']) {
    const args = command.startsWith('ai_') ? { key: 'chatgpt', js: '1' } : command === 'bridge_reply' ? { ticket } : {};
    const answer = await app.call(command, args, 'ai-chatgpt', 'capture');
    assert.deepEqual(answer, { ok: false, error: REFUSED(command) }, command);
  }

  // The site's own scripts: no channel, no dispatch function, no bridge object.
  const pageWorld = await ctx.site('chatgpt', `return {
    webkit: typeof window.webkit, dispatch: typeof window.__murmuroDispatch, bridge: typeof window.bridge }`);
  assert.deepEqual(pageWorld, { webkit: 'undefined', dispatch: 'undefined', bridge: 'undefined' });
  const captureWorld = await ctx.site('chatgpt', 'return typeof window.__murmuroDispatch', 'capture');
  assert.equal(captureWorld, 'function', 'the capture script itself is there');

  // A sign-in page in the view, and the service over plain http: refused, and nothing is sent.
  const refused = [];
  for (const address of ['https://auth.openai.com/log-in', 'http://chatgpt.com/']) {
    await load(address);
    const data = JSON.stringify({ from: address });
    assert.deepEqual(await bridgeFrom('ai-chatgpt', 'capture', data), { ok: false, error: REFUSED('bridge') }, address);
    refused.push(data);
  }
  await ctx.step('sign-in-page-refused');
  // Back on the service's page, one more message: the bridge delivers a view's messages in order,
  // so once it arrives anything sent before it would have arrived too.
  await load('https://chatgpt.com/');
  const after = '{"probe":2}';
  assert.deepEqual(await bridgeFrom('ai-chatgpt', 'capture', after), { ok: true, value: null });
  await ctx.waitFor(async () => (await aiMessages()).some((m) => m.data === after), 'the second probe to reach the main UI');
  assert.deepEqual((await aiMessages()).filter((m) => refused.includes(m.data)), [], 'nothing reaches the main UI from the refused pages');

  // The main UI cannot call the bridge.
  assert.deepEqual(await app.call('bridge', { data: '{}' }), { ok: false, error: REFUSED('bridge') });
}
