// A long text answer (the library) handed to the main UI page through a memory file, in the real
// program: the store starts from it, the text arrives unchanged, and the call falls back to the
// text in the response when the page cannot take it or did not ask.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './launcher.mjs';
import { writeLibrary } from '../../bench/large-library-doc.mjs';

// Over the 1 MiB from which a text answer is handed over, with letters outside ASCII so the text
// must come through the engine's decoding intact.
const CHATS = 300;

let app;
let text;
before(async () => {
  const home = mkdtempSync(join(tmpdir(), 'murmuro-home-'));
  const dataDir = join(home, '.local', 'share', 'app.murmuro.desktop');
  mkdirSync(dataDir, { recursive: true });
  writeLibrary(join(dataDir, 'library.json'), CHATS, { wide: true });
  text = readFileSync(join(dataDir, 'library.json'), 'utf8');
  app = await startApp({ home });
});
after(async () => { await app?.stop(); });

test('the store starts from a handed-over library, and each way of answering gives the same text', () => app.report('delivery-1', async () => {
  assert.ok(Buffer.byteLength(text) > 1 << 20);
  await app.waitFor(() => app.eval('main', 'return window.__murmuro?.store?.loadState === "loaded"'), 'the library');
  assert.equal(await app.eval('main', 'return window.__murmuro.store.convs.size'), CHATS);

  const cases = [
    { name: 'the page asks and takes it', ask: true, receiver: true, kind: 'page' },
    { name: 'the page asks but cannot take it', ask: true, receiver: false, kind: 'text' },
    { name: 'the page does not ask', ask: false, receiver: true, kind: 'text' },
  ];
  for (const c of cases) {
    const got = await app.eval('main', `
      const own = window.__murmuroDelivered;
      const handed = [];
      window.__murmuroDelivered = ${c.receiver} ? (token, text) => { handed.push(token); own(token, text); } : undefined;
      try {
        const r = await fetch('/__ipc/lib_load', { method: 'POST', body: '{}', headers: ${c.ask} ? { 'X-Murmuro-Call': '1', 'X-Murmuro-Deliver': 'page' } : { 'X-Murmuro-Call': '1' } });
        const kind = r.headers.get('X-Murmuro-Answer');
        const body = await r.text();
        return { kind, handed: handed.length, body: kind === 'page' ? body : null, length: body.length, text: kind === 'text' ? body : null };
      } finally {
        window.__murmuroDelivered = own;
      }`);
    assert.equal(got.kind, c.kind, c.name);
    if (c.kind === 'text') assert.ok(got.text === text, `${c.name}: the text differs (${got.length} characters)`);
    else assert.deepEqual([got.handed, typeof got.body], [1, 'string'], c.name);
  }
  // The page API's own call claims the handed-over text by its token.
  assert.ok(await app.eval('main', `return (await window.__murmuro.store.storage.invoke('lib_load')) === ${JSON.stringify(text)}`));
  assert.equal(app.exited, null);
}));
