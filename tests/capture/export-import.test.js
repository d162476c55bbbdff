// An imported chat is the chat the live capture saves: each conversation of the fixture exports
// is captured through the site-data path of the real capture script in Chromium (the same JSON
// served as the site's data) and saved as the hub saves captures; the whole export is imported
// into another library; the two records must agree in everything but where they came from and
// when they were saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, captureFixture } from './harness.mjs';
import { SITE_DATA_CASES, exportEntries, fixtureDir, hostBatches } from '../support/chat-exports.mjs';
import { importConversations } from '../../ui/src/host/chat_import.js';
import { sanitizeCapture } from '../../ui/src/host/capture_hub.js';
import { LibraryStore } from '../../ui/src/model/store.js';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const NOW = Date.UTC(2026, 5, 1);
const BOOKKEEPING = ['source', 'capturedAt', 'updatedAt', 'lastSeenAt'];

function newStore() {
  return new LibraryStore({ now: () => NOW, setTimer: () => 0, clearTimer: () => {} });
}

function withoutBookkeeping(record) {
  const rest = { ...record };
  for (const key of BOOKKEEPING) delete rest[key];
  return rest;
}

/** Imports entries through the page's import, the host's batches answered by a stand-in. */
async function importEntries(store, entries) {
  const { batches, total, unreadable } = hostBatches(entries);
  const invoke = async (command) => (command === 'import_next' ? batches.shift() ?? '[]' : null);
  return importConversations(invoke, store, { id: 1, total, unreadable }, { pause: async () => {} });
}

for (const site of Object.keys(SITE_DATA_CASES)) {
  test(`a ${site} export imports the chats its site-data capture saves`, async () => {
    const captured = newStore();
    for (const name of SITE_DATA_CASES[site]) {
      const got = await captureFixture(browser, fixtureDir(name));
      assert.equal(got.method, 'site-data', `${name} is captured from its site data`);
      captured.saveCapture(sanitizeCapture(site, got.conv), 'site-data');
    }
    const { entries, chats, unreadable, duplicates } = exportEntries(site);
    const imported = newStore();
    const { counts, cancelled } = await importEntries(imported, entries);
    assert.equal(cancelled, false);
    assert.deepEqual({ added: counts.added, unreadable: counts.unreadable, duplicates: counts.duplicates },
      { added: chats, unreadable, duplicates });
    assert.deepEqual([...imported.convs.keys()], [...captured.convs.keys()]);
    for (const [id, live] of captured.convs) {
      const record = imported.convs.get(id);
      assert.deepEqual(withoutBookkeeping(record), withoutBookkeeping(live), id);
      assert.equal(record.source, 'import');
      assert.equal(live.source, 'desktop');
      // An imported chat keeps the site's own time of its last change.
      const conv = entries.find((e) => (e.conversation_id ?? e.uuid) === record.remoteId);
      assert.equal(record.updatedAt, site === 'chatgpt' ? conv.update_time * 1000 : Date.parse(conv.updated_at), id);
    }
  });
}
