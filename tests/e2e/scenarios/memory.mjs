// Memory in the real program: a fact the user typed on a site is learned after the capture, the
// Memory view shows it as learned, an edit to it is saved and kept across a restart (and the old
// wording is not learned again), and sentences that carry an e-mail address or a long number
// never show up.

const SAID = "I'm a nurse in Leeds. I work at Acme, write to sam.smith@example.com. I have a phone, it's 07700 900123.";
const LEARNED = "I'm a nurse in Leeds.";
const EDITED = "I'm a nurse at Leeds General Infirmary.";

const factsShown = (ctx) => ctx.main(`return [...document.querySelectorAll('.mem-fact')].map((row) => ({
  text: row.querySelector('.mem-text')?.textContent ?? null,
  learned: !!row.querySelector('.tag'),
}));`);
const storedFacts = (ctx) => (ctx.library()?.items ?? []).filter((i) => i.t === 'memory').map((i) => i.data);

export default async function memory(ctx) {
  const { assert, fixtures } = ctx;
  await ctx.click({ text: 'Get started' });
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  // The fixture sites are shared by every scenario of a run: this chat is the one started now.
  const before = fixtures.chatsOf('chatgpt').length;
  await ctx.site('chatgpt', `window.fixture.say(${JSON.stringify(SAID)})`);
  await ctx.waitFor(() => fixtures.chatsOf('chatgpt').length > before, 'ChatGPT to start a conversation');
  const chat = fixtures.chatsOf('chatgpt').at(-1);
  const saved = await ctx.waitForConversation((c) => c.id === `chatgpt:${chat.id}`, 'the chat in library.json');
  assert.equal(saved.messages[0].text, SAID);

  // The capture schedules a refresh 2.5 s later; the learned line reaches the file with the next save.
  const [fact] = await ctx.waitFor(() => {
    const facts = storedFacts(ctx);
    return facts.length > 0 && facts;
  }, 'a learned fact in library.json');
  assert.equal(fact.text, LEARNED);
  assert.equal(fact.source, 'auto');
  assert.equal(storedFacts(ctx).length, 1, 'nothing from the sentences with an e-mail address or a phone number');

  await ctx.click({ css: '#tool-list [data-view="memory"]' });
  await ctx.waitText('Your memory, owned by you');
  assert.deepEqual(await factsShown(ctx), [{ text: LEARNED, learned: true }]);
  assert.equal(await ctx.main('return window.__murmuro.store.settings.memorySeen'), true);
  assert.equal(await ctx.main("return document.querySelector('#tool-list [data-view=\"memory\"] .badge-new')"), null);
  await ctx.step('learned');

  await ctx.click({ css: '.mem-fact .btn' });
  await ctx.main(`const field = document.querySelector('.mem-fact input');
    field.value = ${JSON.stringify(EDITED)};
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
  assert.deepEqual(await factsShown(ctx), [{ text: EDITED, learned: false }]);
  await ctx.waitFor(() => storedFacts(ctx)[0]?.text === EDITED, 'the edit in library.json');
  await ctx.step('edited');

  await ctx.restart();
  await ctx.waitFor(() => ctx.main('return !!window.__murmuro'), 'the main UI to start again');
  await ctx.click({ css: '#tool-list [data-view="memory"]' });
  await ctx.waitText(EDITED);
  // A refresh (one runs a little after every start) learns nothing again: the old wording stays
  // forgotten. It is run here rather than waited for, as nothing on the page tells when it ran.
  assert.equal(await ctx.main('return window.__murmuro.mem.refresh()'), 0, 'nothing is learned again');
  await ctx.main('window.__murmuro.render()');
  assert.deepEqual(await factsShown(ctx), [{ text: EDITED, learned: false }]);
  const page = await ctx.main('return document.body.innerText');
  for (const secret of ['example.com', '07700', 'Acme']) assert.ok(!page.includes(secret), `${secret} is not shown`);
  assert.match(page, new RegExp(EDITED.replace(/[.]/g, '\\.')), 'the preview holds the edited line');
  await ctx.step('after-restart');
}
