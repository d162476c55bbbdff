// The road of one captured chat on two sites that are read from the page only: Gemini (a rich
// text chat box) and DeepSeek (rows of a virtual list, a send control that is no button).
const roleText = (messages) => messages.map(({ role, text }) => ({ role, text }));

const SITES = [
  { key: 'gemini', name: 'Gemini', question: 'Why is the sky blue?' },
  { key: 'deepseek', name: 'DeepSeek', question: 'Write a haiku about rain' },
];

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'gemini' } });
}

export default async function pageSites(ctx) {
  const { assert, fixtures } = ctx;
  for (const { key, name, question } of SITES) {
    await ctx.click({ css: `#ai-list [data-key="${key}"]` });
    await ctx.waitFor(async () => (await ctx.view(key))?.visible, `the ${name} view to show`);
    await ctx.waitFor(() => ctx.site(key, 'return !!window.fixture'), `the ${name} fixture to load`);
    // Typed and sent the way the main UI's own prompt delivery does: into the site's chat box.
    await ctx.site(key, `window.fixture.say(${JSON.stringify(question)})`);
    await ctx.waitFor(() => fixtures.chatsOf(key).length === 1, `${name} to start a conversation`);
    const [chat] = fixtures.chatsOf(key);
    const saved = await ctx.waitForConversation((c) => c.platform === key && c.remoteId === chat.id,
      `the ${name} chat in library.json`);
    assert.deepEqual(roleText(saved.messages), [
      { role: 'user', text: question },
      { role: 'assistant', text: `Answer 1: **${question}**` },
    ], name);
    assert.equal(saved.title, question, `${name} title from the page`);
    assert.equal(saved.model, null, `${name} has no site data`);
    await ctx.waitFor(async () => (await ctx.main("return document.getElementById('top-status')?.textContent"))
      === `Saved: ${question}`, `the status line to say Saved for ${name}`);
    await ctx.step(`${key}-saved`);
  }
  // The sidebar counts one chat for each.
  const counts = await ctx.main(`return Object.fromEntries([...document.querySelectorAll('#ai-list [data-key]')]
    .map((b) => [b.dataset.key, b.querySelector('.count')?.textContent ?? '']))`);
  assert.equal(counts.gemini, '1');
  assert.equal(counts.deepseek, '1');
}
