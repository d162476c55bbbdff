// Nothing fails in silence, in the real program: on Gemini (read from the page only) the chat
// view's status line and a mark on the AI in the sidebar say why a chat is not saved: a page
// Murmuro cannot read, one speaker only, an answer written for too long, a save the disk refused
// (with "Try again"), and saving switched off. "Saved" shows only once library.json holds the
// chat, and the mark's "Make a report" writes the page's outline, without its text, to Downloads.
import { readFileSync } from 'node:fs';
import { setReadOnly } from '../../support/read-only.mjs';

const CANT_READ = 'Not saving: Murmuro can\u2019t read this page';
const STILL_WRITING = 'Not saved yet: the answer is still being written';
const PAUSED = 'Paused: saving is off';
const QUESTION = 'Why is the sea salty?';
// The capture script gives up waiting for an answer being written after a minute; the launcher
// makes that 3 s here, so the scenario need not wait it out.
const GIVE_UP_MS = 3000;
export const launcherArgs = ['--test-stream-give-up-ms', String(GIVE_UP_MS)];

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'gemini' } });
}

export default async function captureHealth(ctx) {
  const { assert, fixtures } = ctx;
  const status = () => ctx.main("return document.getElementById('top-status')?.textContent ?? ''");
  const mark = () => ctx.main("return document.querySelector('#ai-list [data-key=\"gemini\"] .health-mark')?.title ?? null");
  const says = (text, what, ms) => ctx.waitFor(async () => (await status()) === text && (await mark()) === text, what, ms);
  const turns = (js) => ctx.site('gemini', `const turns = document.getElementById('turns'); ${js}`);

  await ctx.waitFor(async () => (await ctx.view('gemini'))?.visible, 'the Gemini view to show');
  await ctx.waitFor(() => ctx.site('gemini', 'return !!window.fixture'), 'the Gemini fixture to load');
  await ctx.site('gemini', `window.fixture.say(${JSON.stringify(QUESTION)})`);
  await ctx.waitFor(() => fixtures.chatsOf('gemini').length === 1, 'Gemini to start a conversation');
  const [chat] = fixtures.chatsOf('gemini');
  const stored = () => ctx.conversations().find((c) => c.platform === 'gemini' && c.remoteId === chat.id);

  // "Saved" is said once the chat is on disk: the status line is read first, the file after.
  await ctx.waitFor(async () => {
    const text = await status();
    if (!text.startsWith('Saved: ')) return false;
    assert.ok(stored(), `"${text}" while library.json does not hold the chat`);
    return true;
  }, 'the status line to say Saved');
  await ctx.waitFor(async () => stored()?.messages.length === 2 && (await status()).startsWith('Saved: '), 'the whole exchange on disk');
  assert.equal(await mark(), null, 'no mark while chats are saved');
  const page = await turns('return turns.innerHTML');

  // A page with no chat on it that the reader knows.
  await turns('turns.replaceChildren()');
  await says(CANT_READ, 'the words for a page Murmuro cannot read', 30000);
  await ctx.step('cant-read');

  // The mark's report: the page's outline without any of its text.
  await ctx.click({ css: '#ai-list [data-key="gemini"] .health-mark' });
  await ctx.click({ text: 'Make a report' });
  const saved = await ctx.waitFor(() => ctx.main(`return [...document.querySelectorAll('#toasts .toast')]
    .map((t) => t.textContent).find((t) => t.startsWith('Saved to ')) ?? null`), 'the report in Downloads');
  const path = saved.slice('Saved to '.length);
  assert.match(path, /murmuro-page-report-gemini-\d{4}-\d\d-\d\d\.txt$/);
  assert.ok(path.startsWith(ctx.app.downloads), path);
  const report = readFileSync(path, 'utf8');
  assert.match(report, /^Murmuro page report\n/);
  for (const words of ['Gemini fixture', 'Sign in with OpenAI', QUESTION]) assert.ok(!report.includes(words), `the report holds "${words}"`);

  // A capture that works again ends the mark.
  await turns(`turns.innerHTML = ${JSON.stringify(page)}`);
  await ctx.waitFor(async () => (await mark()) === null, 'the mark to go once the page is read again', 30000);

  // Only one speaker on the page.
  await turns(`turns.innerHTML = turns.querySelector('user-query').outerHTML.repeat(2)`);
  await says(CANT_READ, 'the words for a page with one speaker only', 30000);
  await turns(`turns.innerHTML = ${JSON.stringify(page)}`);
  await ctx.waitFor(async () => (await mark()) === null, 'the mark to go again', 30000);

  // An answer that stays "being written" past the capture's give-up time.
  await ctx.site('gemini', `document.getElementById('stop-box').innerHTML = '<button aria-label="Stop response">Stop</button>'`);
  await says(STILL_WRITING, 'the words for an answer still being written', GIVE_UP_MS + 30000);
  await ctx.step('still-writing');
  await ctx.site('gemini', "document.getElementById('stop-box').replaceChildren()");

  // The disk refuses the save: the status says so, the mark stays, and "Try again" saves it.
  setReadOnly(ctx.dataDir, true);
  try {
    await ctx.site('gemini', "window.fixture.say('And the Dead Sea?')");
    await ctx.waitFor(async () => (await status()).startsWith('Not saved: ')
      && (await ctx.main("return !!document.getElementById('status-retry')")), 'the words for a failed save');
    const words = await status();
    assert.equal(await mark(), words);
    await ctx.step('not-saved');
  } finally {
    setReadOnly(ctx.dataDir, false);
  }
  await ctx.click({ css: '#status-retry' });
  await ctx.waitFor(async () => (await status()).startsWith('Updated: ') && stored()?.messages.length === 4,
    'the chat saved after "Try again"');
  assert.equal(await mark(), null);
  assert.equal(await ctx.main("return document.getElementById('status-retry') === null"), true, 'no "Try again" once saved');

  // Saving switched off: the status line says it is paused.
  await ctx.click({ css: '#tool-list [data-view="settings"]' });
  await ctx.click({ css: '[data-setting="captureOn"]' });
  await ctx.waitFor(() => ctx.library()?.settings?.captureOn === false, 'the setting on disk');
  await ctx.click({ css: '#ai-list [data-key="gemini"]' });
  await ctx.waitFor(async () => (await status()) === PAUSED, 'the words for saving switched off');
}
