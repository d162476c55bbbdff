// One question to three AIs whose chat boxes differ (ChatGPT's textarea, Claude's
// contenteditable editor and Gemini's editor inside a custom element): the capture script of
// each new-chat page types it in and presses send, each AI view sits over its cell of the Ask
// grid, and each answer is captured into the library. With "Send for me" off the next question
// is typed into every box but not sent.
const AIS = [
  { key: 'chatgpt', name: 'ChatGPT' },
  { key: 'claude', name: 'Claude' },
  { key: 'gemini', name: 'Gemini' },
];
const roleText = (messages) => messages.map(({ role, text }) => ({ role, text }));

export function prepare(ctx) {
  ctx.writeLibrary();
}

/** Types the question into the Ask view's box and presses "Ask". */
async function ask(ctx, question) {
  await ctx.main(`const box = document.querySelector('.ask-input');
    box.value = ${JSON.stringify(question)};
    box.dispatchEvent(new Event('input', { bubbles: true }));`);
  await ctx.click({ text: 'Ask' });
}

export default async function askSeveral(ctx) {
  const { assert, fixtures } = ctx;
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('#tool-list [data-view=\"ask\"]')"), 'the sidebar');
  await ctx.main(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'A', ctrlKey: true, shiftKey: true, bubbles: true }));`);
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('.ask-box')"), 'the Ask view');
  const picked = await ctx.main("return [...document.querySelectorAll('.ask-chips .chip.on')].map((c) => c.dataset.key)");
  assert.deepEqual(picked, AIS.map((a) => a.key), 'first use picks ChatGPT, Claude and Gemini');

  const question = 'Why do cats purr?';
  await ask(ctx, question);
  for (const { key, name } of AIS) {
    await ctx.waitFor(() => fixtures.chatsOf(key).find((c) => c.turns[0]?.text === question), `${name} to be sent the question`);
  }

  // Each view covers the body of its own cell, to the pixel the engine allocates.
  const cell = (key) => ctx.main(`const b = document.querySelector('.cell-body[data-key="${key}"]')?.getBoundingClientRect();
    return b ? { x: b.x, y: b.y, w: b.width, h: b.height } : null;`);
  assert.deepEqual(await ctx.main("return [...document.querySelectorAll('.cell-body[data-key]')].map((el) => el.dataset.key)"),
    AIS.map((a) => a.key));
  for (const { key, name } of AIS) await ctx.waitOver(key, () => cell(key), `the ${name} view over its cell`);
  await ctx.step('three-answers');

  for (const { key, name } of AIS) {
    const chat = fixtures.chatsOf(key).find((c) => c.turns[0]?.text === question);
    const saved = await ctx.waitForConversation((c) => c.platform === key && c.remoteId === chat.id, `the ${name} answer in library.json`);
    assert.deepEqual(roleText(saved.messages), [
      { role: 'user', text: question },
      { role: 'assistant', text: `Answer 1: **${question}**` },
    ], name);
  }
  assert.deepEqual(ctx.library().asks.map(({ q, ais }) => ({ q, ais })), [{ q: question, ais: AIS.map((a) => a.key) }]);

  // "Send for me" off: typed into each new chat's box, and no site is sent anything. The fixture
  // sites are shared with other scenarios, so their chats are counted from here on.
  const chatsBefore = Object.fromEntries(AIS.map(({ key }) => [key, fixtures.chatsOf(key).length]));
  await ctx.click({ css: '.ask-box [role=switch]' });
  const second = 'And why do dogs wag their tails?';
  await ask(ctx, second);
  for (const { key, name } of AIS) {
    await ctx.waitFor(() => ctx.site(key, `return window.fixture?.box === ${JSON.stringify(second)} && !window.fixture.id`),
      `the question typed into ${name}'s new chat`);
  }
  // A press of send empties the box and draws the question as a turn at once, so once every
  // delivery has reported back a site that still holds the text in its box was sent nothing.
  await ctx.waitFor(() => ctx.main('return window.__murmuro.hub.pending.size === 0'), 'every delivery to report back');
  for (const { key, name } of AIS) {
    assert.deepEqual(await ctx.site(key, 'return [window.fixture.box, window.fixture.rows]'), [second, 0], `${name} still holds it, unsent`);
    assert.equal(fixtures.chatsOf(key).length, chatsBefore[key], `${name} was not sent the second question`);
  }
  await ctx.waitFor(() => ctx.library()?.settings?.askAutoSend === false, '"Send for me" to be saved off');
  await ctx.step('typed-not-sent');
}
