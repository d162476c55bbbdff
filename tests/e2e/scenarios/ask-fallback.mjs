// A site whose chat box never shows up: the capture script gives up waiting, the main UI says
// so in an error toast, and the question is on the clipboard to paste by hand.
import { WAIT_MS } from '../launcher.mjs';

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { askAis: ['deepseek'] } });
}

export default async function askFallback(ctx) {
  const { assert, fixtures } = ctx;
  const deepseekChats = fixtures.chatsOf('deepseek').length;
  fixtures.hideChatBox('deepseek');
  try {
    await ctx.waitFor(() => ctx.main("return !!document.querySelector('#tool-list [data-view=\"ask\"]')"), 'the sidebar');
    await ctx.click({ css: '#tool-list [data-view="ask"]' });
    const question = 'Which moon is the largest?';
    await ctx.main(`document.querySelector('.ask-input').value = ${JSON.stringify(question)};`);
    await ctx.click({ text: 'Ask' });
    await ctx.waitFor(() => ctx.site('deepseek', "return !!window.fixture && !document.querySelector('#composer-box *')"),
      'the DeepSeek page without a chat box');
    // The capture script waits 25 s for the chat box before it gives up.
    await ctx.waitText("DeepSeek: couldn't type the question in. It's on the clipboard to paste.", 'main', 25000 + WAIT_MS);
    assert.equal(await ctx.main("return document.querySelector('#toasts .toast.bad')?.textContent"),
      "DeepSeek: couldn't type the question in. It's on the clipboard to paste.");
    assert.equal(await ctx.waitFor(() => ctx.app.clipboard(), 'the clipboard'), question);
    assert.equal(fixtures.chatsOf('deepseek').length, deepseekChats, 'nothing was sent');
    await ctx.step('fallback');
  } finally {
    fixtures.hideChatBox('deepseek', false);
  }
}
