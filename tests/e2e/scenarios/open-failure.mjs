// An address the desktop cannot open is an error toast, not silence: with the default browser
// broken, a link in the main UI and a foreign link in an AI site each tell the user why.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Makes the desktop's default handler one that cannot be started: it wants a terminal and the
// machine has no terminal program. Had it been removed instead, the desktop would pick any other
// browser installed on the machine.
function breakDefaultHandler(home) {
  const schemes = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto'];
  writeFileSync(join(home, '.local', 'share', 'applications', `${BROKEN}.desktop`), [
    '[Desktop Entry]', 'Type=Application', 'Name=Unstartable opener', 'Exec=true %u', 'Terminal=true',
    'NoDisplay=true', `MimeType=${schemes.join(';')};`, '',
  ].join('\n'));
  writeFileSync(join(home, '.config', 'mimeapps.list'), [
    '[Default Applications]', ...schemes.map((s) => `${s}=${BROKEN}.desktop`), '',
  ].join('\n'));
}

const BROKEN = 'murmuro-unstartable-opener';

export default async function openFailure(ctx) {
  const { assert, app } = ctx;
  await ctx.click({ text: 'Get started' });
  await ctx.waitFor(() => ctx.site('chatgpt', 'return !!window.fixture'), 'the ChatGPT fixture to load');
  breakDefaultHandler(app.home);
  const toasts = () => ctx.main("return [...document.querySelectorAll('.toast.bad')].map((t) => t.textContent)");

  await ctx.main(`const a = document.createElement('a');
    a.href = 'https://murmuro.app/help'; a.textContent = 'help';
    document.body.append(a); a.click(); a.remove(); return true;`);
  const first = await ctx.waitFor(async () => (await toasts()).find((t) => t.includes('https://murmuro.app/help')),
    'an error toast for the main UI link');
  assert.match(first, /^Couldn\u2019t open https:\/\/murmuro\.app\/help: \S/, 'with the system\u2019s reason');

  await ctx.site('chatgpt', "document.getElementById('to-foreign-new').click()");
  await ctx.waitFor(async () => (await toasts()).some((t) => t.includes('https://foreign.example/new-window')),
    'an error toast for the site\u2019s foreign link');
  assert.deepEqual(app.openedAddresses(), [], 'nothing was opened');
  await ctx.step('open-failed');
}
