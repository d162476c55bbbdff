// The page API answers only the main UI's own calls: a form, a link, a frame or an image in the
// main view cannot act for the user. A plain HTML form posted at lib_save (its text/plain body
// shaped as JSON) leaves the library as it was; a call without the page API's header is refused
// with a clear error; the main page's policy forbids forms, frames and <base>.
const CHATS = 3;

export function prepare(ctx) {
  const items = Array.from({ length: CHATS }, (_, n) => {
    const id = `chatgpt:c${n}`;
    return {
      t: 'conv',
      id,
      data: {
        id, platform: 'chatgpt', remoteId: `c${n}`, title: `Chat ${n}`, url: `https://chatgpt.com/c/c${n}`, model: null,
        messages: [{ role: 'user', text: `hello ${n}` }], messageCount: 1, createdAt: 1, updatedAt: 1, capturedAt: 1,
        folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
      },
    };
  });
  ctx.writeLibrary({ settings: { currentAi: 'chatgpt' }, items });
}

export default async function pageApi(ctx) {
  const { assert, app } = ctx;
  await ctx.waitFor(() => ctx.main('return window.__murmuro?.store?.visibleConvs().length === 3'), 'the library to load');
  await ctx.main(`window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective));`);

  // A form whose text/plain body reads as the JSON arguments {"data": "<an empty library>", ...}.
  await ctx.main(`const form = document.createElement('form');
    form.method = 'post';
    form.enctype = 'text/plain';
    form.action = 'murmuro://app/__ipc/lib_save';
    const field = document.createElement('input');
    field.name = JSON.stringify({ data: JSON.stringify({ items: [] }), pad: '' }).slice(0, -2);
    field.value = '"}';
    form.append(field);
    document.body.append(form);
    form.submit();
    return true;`);
  // A frame and a <base> the page did not ask for.
  await ctx.main(`const frame = document.createElement('iframe');
    frame.src = 'murmuro://app/index.html';
    document.body.append(frame);
    const base = document.createElement('base');
    base.href = 'https://foreign.example/';
    document.head.append(base);
    return true;`);
  // The policy reports each refusal as it refuses; a refused form is never sent.
  const forbidden = ['form-action', 'frame-src', 'base-uri'];
  await ctx.waitFor(async () => {
    const violations = await ctx.main('return window.__violations');
    if (forbidden.every((d) => violations.includes(d))) return true;
    throw new Error(`the policy reported ${JSON.stringify(violations)}`);
  }, `the policy to forbid ${forbidden.join(', ')}`);
  assert.equal(ctx.conversations().length, CHATS, 'the form changed nothing on disk');
  assert.equal(await ctx.main('return location.href'), 'murmuro://app/index.html', 'the main view stays on its page');

  // A call without the page API's header is refused with a reason, and runs nothing.
  const bare = await ctx.main(`const r = await fetch('/__ipc/lib_save', { method: 'POST', body: JSON.stringify({ data: '{"items":[]}' }) });
    return { status: r.status, text: await r.text() };`);
  assert.equal(bare.status, 403);
  assert.match(bare.text, /^not a call of the app's own page: the X-Murmuro-Call header is missing/);
  assert.equal(ctx.conversations().length, CHATS);
  // The page's own calls carry it.
  assert.equal((await app.invoke('app_info')).status, 200);
  await ctx.click({ css: '#ai-list [data-key="chatgpt"]' });
  assert.equal(app.exited, null);
}
