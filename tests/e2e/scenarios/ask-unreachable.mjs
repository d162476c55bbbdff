// A question asked while one site cannot be reached stays on screen: the Ask view says where
// it was not sent, and once the site answers again the question goes there by itself. A
// question that no page took in time goes on the clipboard, and "Send again" sends it anew.
import { WAIT_MS } from '../launcher.mjs';

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { askAis: ['chatgpt', 'claude'] } });
}

const rows = "return [...document.querySelectorAll('.ask-outbox .out-ai')].map((el) => el.dataset.key + ': ' + el.querySelector('.words').textContent)";

async function ask(ctx, question) {
  await ctx.main(`const box = document.querySelector('.ask-input');
    box.value = ${JSON.stringify(question)};
    box.dispatchEvent(new Event('input', { bubbles: true }));`);
  await ctx.click({ text: 'Ask' });
}

export default async function askUnreachable(ctx) {
  const { assert, fixtures } = ctx;
  fixtures.block('claude.ai', 'refuse');
  try {
    await ctx.waitFor(() => ctx.main("return !!document.querySelector('#tool-list [data-view=\"ask\"]')"), 'the sidebar');
    await ctx.click({ css: '#tool-list [data-view="ask"]' });
    const question = 'How far away is the horizon?';
    await ask(ctx, question);
    await ctx.waitFor(() => fixtures.chatsOf('chatgpt').find((c) => c.turns[0]?.text === question), 'ChatGPT to be sent the question');
    await ctx.waitFor(async () => JSON.stringify(await ctx.main(rows)) === JSON.stringify(
      ['claude: Not sent to Claude: can\u2019t reach the site. Trying again by itself.']), 'only Claude not sent');
    assert.equal(await ctx.main("return document.querySelector('.ask-outbox .out-q').textContent"), question, 'the question stays on screen');
    await ctx.step('not-sent');

    // The site answers again: the next retry loads Claude's new-chat page and the question goes in.
    fixtures.block('claude.ai', null);
    await ctx.waitFor(() => fixtures.chatsOf('claude').find((c) => c.turns[0]?.text === question), 'Claude to be sent the question by itself', 30000 + WAIT_MS);
    await ctx.waitFor(() => ctx.main("return document.querySelector('.ask-outbox').hidden"), 'the question to leave once every AI took it');
    await ctx.step('all-sent');

    // A site that stays away (one never reached, so no open connection carries the load): once
    // the question's time is up (the page's clock moved on) it goes on the clipboard; "Send
    // again" sends it when the site is back.
    fixtures.block('gemini.google.com', 'refuse');
    for (const key of ['chatgpt', 'claude', 'gemini']) await ctx.click({ css: `.ask-chips .chip[data-key="${key}"]` });
    const second = 'Why is the sea salty?';
    await ask(ctx, second);
    await ctx.waitFor(async () => (await ctx.main(rows)).some((r) => r.startsWith('gemini: Not sent')), 'Gemini not sent');
    await ctx.main('const hub = window.__murmuro.hub; const real = hub.now; hub.now = () => real() + 120000; return true;');
    await ctx.waitText('Gemini: the question wasn\u2019t sent. It\u2019s on the clipboard to paste.', 'main', 10000 + WAIT_MS);
    assert.equal(await ctx.waitFor(() => ctx.app.clipboard(), 'the clipboard'), second);
    assert.deepEqual(await ctx.main(rows), ['gemini: Not sent to Gemini: Gemini didn\u2019t take it in time.']);
    await ctx.step('expired');
    fixtures.block('gemini.google.com', null);
    await ctx.click({ text: 'Send again' });
    await ctx.waitFor(() => fixtures.chatsOf('gemini').find((c) => c.turns[0]?.text === second), 'Gemini to be sent the question again');
    await ctx.waitFor(() => ctx.main("return document.querySelector('.ask-outbox').hidden"), 'the question to leave');
  } finally {
    fixtures.block('claude.ai', null);
    fixtures.block('gemini.google.com', null);
  }
}
