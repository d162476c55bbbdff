// A saved ChatGPT chat carried on in Claude from the Library reader: Claude's new chat gets the
// hand-off typed into its editor, and nothing is sent, although "Send for me" is on.
const CHAT = {
  id: 'chatgpt:trip-1', platform: 'chatgpt', remoteId: 'trip-1', title: 'Trip plan', url: 'https://chatgpt.com/c/trip-1',
  model: null, createdAt: 1, updatedAt: 2, capturedAt: 2, folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
  messages: [
    { role: 'user', text: 'Where should I go in May?' },
    { role: 'assistant', text: 'Try **Lisbon**: warm, not yet crowded.' },
    { role: 'user', text: 'And for three days only?' },
  ],
  messageCount: 3,
};

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { askAutoSend: true }, items: [{ t: 'conv', id: CHAT.id, data: CHAT }] });
}

export default async function carryOn(ctx) {
  const { assert, fixtures } = ctx;
  // The fixture sites are shared with other scenarios, so Claude's chats are counted from here on.
  const claudeChats = fixtures.chatsOf('claude').length;
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('#tool-list [data-view=\"library\"]')"), 'the sidebar');
  await ctx.click({ css: '#tool-list [data-view="library"]' });
  await ctx.waitFor(() => ctx.main("return !!document.querySelector('.lib-item')"), 'the Library list');
  await ctx.click({ css: '.lib-item' });
  await ctx.waitText('Carry on in another AI');
  await ctx.click({ text: 'Carry on in another AI' });
  await ctx.waitText('Carry this chat on in another AI');
  const offered = await ctx.main("return [...document.querySelectorAll('.carry-chips .chip')].map((c) => c.dataset.key)");
  assert.deepEqual(offered, ['claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot']);
  await ctx.click({ css: '.carry-chips .chip[data-key="claude"]' });

  const handoff = await ctx.main('return window.__murmuro.hub.lastAsk.claude');
  assert.ok(handoff.startsWith('Here is a conversation I had with ChatGPT titled "Trip plan".'), handoff);
  // The editor keeps each line as an element of its own, and the fixture reads its text without
  // them, so the test compares the text without white space.
  const words = (text) => text.replace(/\s+/g, '');
  await ctx.waitFor(async () => words(await ctx.site('claude', 'return window.fixture?.box ?? ""')) === words(handoff),
    "the hand-off typed into Claude's box");
  // A press of send empties the box and draws the text as a turn at once, so once the delivery
  // has reported back a box that still holds the hand-off was sent nothing.
  await ctx.waitFor(() => ctx.main('return window.__murmuro.hub.pending.size === 0'), 'the delivery to report back');
  assert.equal(words(await ctx.site('claude', 'return window.fixture.box')), words(handoff), 'the hand-off is still in the box');
  assert.equal(await ctx.site('claude', 'return window.fixture.rows'), 0, 'no turn was sent');
  assert.equal(fixtures.chatsOf('claude').length, claudeChats, 'nothing was sent');
  assert.equal(await ctx.site('claude', 'return window.fixture.id'), null, 'Claude is still on its new chat');

  await ctx.waitOver('claude', ctx.stage, 'the Claude view over the chat view');
  assert.deepEqual(await ctx.main("return [...document.querySelectorAll('#toasts .toast.bad')].map((t) => t.textContent)"), [], 'no error toast');
  await ctx.step('handoff-typed');
}
