// Runs script text in the capture script's world of an AI view of the real program (WebKitGTK,
// the engine the app ships with) through the test launcher, for benchmarks that time the capture
// script in both engines. The end-to-end suite's fixture sites serve the page.
import { existsSync } from 'node:fs';

/**
 * The value of `js` (a function body: it returns its result) run in the ChatGPT fixture page of
 * the real program; null with a note when the program is not built.
 */
export async function inWebKit(js) {
  const { startApp, LAUNCHER } = await import('../e2e/launcher.mjs');
  if (!existsSync(LAUNCHER)) {
    console.log(`(WebKit: ${LAUNCHER} is not built; run scripts/build.sh)`);
    return null;
  }
  const { startFixtures } = await import('../e2e/fixtures/server.mjs');
  const { captureFixtures } = await import('../e2e/fixtures/sites.mjs');
  const fixtures = await startFixtures();
  let app;
  try {
    app = await startApp({ proxy: fixtures.proxyUrl, trust: fixtures.trust });
    const { site: key, url } = captureFixtures().find((f) => f.site === 'chatgpt');
    await app.call('ai_load', { key, url });
    await app.waitFor(() => app.eval(`ai-${key}`, `return location.href === ${JSON.stringify(url)}
      && document.readyState === 'complete' && typeof Murmuro === 'object'`, 'capture'), 'the page with the capture script');
    return await app.eval(`ai-${key}`, js, 'capture');
  } finally {
    await app?.stop();
    await fixtures.stop();
  }
}
