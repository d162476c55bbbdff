// A site's alert and prompt are drawn over that site's view only, titled with its host, and the
// rest of the window stays usable meanwhile: the main UI can switch to another AI, which hides the
// dialog with its view, and back.
export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'chatgpt' } });
}

export default async function siteDialogs(ctx) {
  const { assert, app } = ctx;
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  const view = async () => (await app.geometry()).views.find((v) => v.label === 'ai-chatgpt');
  // The view once its dialog is drawn (shown and laid out), else false.
  const withDialog = async () => {
    const v = await view();
    return v?.dialog?.visible && v.dialog.w > 0 && v;
  };

  await ctx.site('chatgpt', `setTimeout(() => { window.__alerted = alert('Your session will expire soon.') ?? 'closed'; }, 300);
    return true;`);
  const shown = await ctx.waitFor(withDialog, 'the alert over the view');
  assert.equal(shown.dialog.title, 'chatgpt.com says');
  assert.equal(shown.dialog.message, 'Your session will expire soon.');
  // Over its own view, inside it, and nothing modal blocks the window.
  assert.ok(shown.dialog.x >= shown.x && shown.dialog.x + shown.dialog.w <= shown.x + shown.w, 'inside the view across');
  assert.ok(shown.dialog.y >= shown.y && shown.dialog.y + shown.dialog.h <= shown.y + shown.h, 'inside the view down');
  assert.equal((await app.geometry()).modalWindows, 0, 'no modal window blocks the sidebar');
  // The card has the theme's window colour, light or dark as the app's choice, whatever the page
  // under it shows (the fixture's is white): one the theme gave no background would show the page.
  for (const [theme, dark] of [['dark', true], ['light', false]]) {
    await ctx.main(`window.__murmuro.store.setSettings({ theme: '${theme}' }); window.__murmuro.render(); return true`);
    await ctx.waitFor(async () => {
      const rgb = await app.pixel(shown.dialog.x + 6, shown.dialog.y + shown.dialog.h / 2);
      return (rgb.reduce((a, b) => a + b) / 3 < 128) === dark;
    }, `the dialog's card drawn ${theme}`);
  }

  // The sidebar still works: another AI's view takes the stage and the dialog hides with its view.
  await ctx.click({ css: '#ai-list [data-key="claude"]' });
  await ctx.waitFor(async () => (await ctx.view('claude'))?.visible, 'the Claude view');
  await ctx.waitFor(async () => (await view()).dialog?.visible === false, 'the alert to hide with its view');
  await ctx.click({ css: '#ai-list [data-key="chatgpt"]' });
  await ctx.waitFor(withDialog, 'the alert to come back with its view');
  assert.equal(await app.answerDialog('ai-chatgpt', true), true);
  await ctx.waitFor(async () => (await ctx.site('chatgpt', 'return window.__alerted')) === 'closed', 'the page to go on');
  assert.equal((await view()).dialog, undefined);

  // A prompt answers the text typed, and null when cancelled.
  for (const [accept, want] of [[true, 'Ada'], [false, null]]) {
    await ctx.site('chatgpt', `window.__answer = 'waiting';
      setTimeout(() => { window.__answer = prompt('Your name?', 'someone'); }, 300);
      return true;`);
    const asked = await ctx.waitFor(withDialog, 'the prompt');
    assert.equal(asked.dialog.message, 'Your name?');
    assert.equal(await app.answerDialog('ai-chatgpt', accept, 'Ada'), true);
    await ctx.waitFor(async () => (await ctx.site('chatgpt', 'return window.__answer')) !== 'waiting', 'the prompt to answer');
    assert.equal(await ctx.site('chatgpt', 'return window.__answer'), want);
  }
}
