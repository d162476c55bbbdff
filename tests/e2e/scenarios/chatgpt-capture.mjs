// The road of one captured chat on ChatGPT: the user asks on the site, the answer streams in,
// the capture script reads the conversation from the site's own data, the status line says
// "Saved: " and the title, and library.json holds it; the next save keeps the old file as
// library.json.bak.
import { existsSync, readFileSync } from 'node:fs';
import { CHATGPT_MODEL } from '../fixtures/server.mjs';

const roleText = (messages) => messages.map(({ role, text }) => ({ role, text }));

export default async function chatgptCapture(ctx) {
  const { assert, fixtures } = ctx;
  await ctx.click({ text: 'Get started' });
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  // The first save holds only the settings; there is nothing to keep a copy of yet.
  await ctx.waitFor(() => ctx.library()?.settings?.onboarded === true, 'the first save');
  assert.equal(existsSync(`${ctx.libraryPath()}.bak`), false, 'no backup after the first save');

  await ctx.site('chatgpt', "window.fixture.say('How do tides work?')");
  await ctx.waitFor(() => ctx.site('chatgpt', 'return window.fixture.streaming'), 'the answer to stream');
  await ctx.step('streaming');
  const [chat] = fixtures.chatsOf('chatgpt');
  assert.ok(chat, 'the site started a conversation');

  const saved = await ctx.waitForConversation((c) => c.platform === 'chatgpt' && c.remoteId === chat.id,
    'the chat in library.json');
  assert.deepEqual(roleText(saved.messages), [
    { role: 'user', text: 'How do tides work?' },
    { role: 'assistant', text: 'Answer 1: **How do tides work?**' },
  ]);
  // Only the site's data names the model and the times of the turns.
  assert.equal(saved.model, CHATGPT_MODEL);
  assert.equal(saved.messages[0].ts, chat.createdAt);
  assert.equal(saved.url, `https://chatgpt.com/c/${chat.id}`);
  assert.ok(fixtures.requestsTo('chatgpt.com', `/backend-api/conversation/${chat.id}`).length > 0);
  await ctx.waitFor(async () => (await ctx.main("return document.getElementById('top-status')?.textContent"))
    === 'Saved: How do tides work?', 'the status line to say Saved');
  await ctx.step('saved');
  const firstDoc = readFileSync(ctx.libraryPath(), 'utf8');

  // The second question: the record is updated in place and the previous file becomes the backup.
  await ctx.site('chatgpt', "window.fixture.say('And the Moon?')");
  const updated = await ctx.waitForConversation(
    (c) => c.remoteId === chat.id && c.messages.length === 4, 'the second exchange in library.json');
  assert.deepEqual(roleText(updated.messages).slice(2), [
    { role: 'user', text: 'And the Moon?' },
    { role: 'assistant', text: 'Answer 2: **And the Moon?**' },
  ]);
  assert.equal(ctx.conversations().filter((c) => c.platform === 'chatgpt').length, 1, 'one record, not two');
  await ctx.waitFor(async () => (await ctx.main("return document.getElementById('top-status')?.textContent"))
    === 'Updated: How do tides work?', 'the status line to say Updated');
  const backup = JSON.parse(await ctx.waitFor(() => existsSync(`${ctx.libraryPath()}.bak`)
    && readFileSync(`${ctx.libraryPath()}.bak`, 'utf8'), 'library.json.bak'));
  assert.equal(backup.items.length <= JSON.parse(firstDoc).items.length + 1, true);
  assert.ok(!backup.items.some((i) => i.t === 'conv' && i.data.messages.length === 4), 'the backup is the older file');
  await ctx.step('updated');
}
