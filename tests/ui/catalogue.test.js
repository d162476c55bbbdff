import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { AI_CATALOGUE, AI_COLORS, AI_IDS, GOOGLE_ONLY_AIS, HOME_PAGES, NEW_CHAT_PAGES, aiName } from '../../ui/src/model/catalogue.js';

// The one table of the services, which the host's registry and access policy are generated from.
const TABLE = JSON.parse(readFileSync(new URL('../../services/services.json', import.meta.url), 'utf8'));
const SERVICES = Object.fromEntries(TABLE.services.map((s) => [s.id, { own: s.ownHosts, origins: s.bridgeOrigins, home: s.home }]));

const belongsTo = (host, entry) => host === entry || host.endsWith(`.${entry}`);

test('the catalogue lists the seven services in order with their names and colours', () => {
  assert.deepEqual(AI_IDS, ['chatgpt', 'claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot']);
  assert.deepEqual(AI_CATALOGUE.map((entry) => entry.key), AI_IDS);
  assert.deepEqual(AI_CATALOGUE.map((entry) => entry.name), ['ChatGPT', 'Claude', 'Gemini', 'Grok', 'Perplexity', 'DeepSeek', 'Copilot']);
  assert.deepEqual(AI_IDS.map((key) => AI_COLORS[key]), TABLE.services.map((s) => s.color));
  assert.equal(AI_COLORS.bard, '#888');
  assert.equal(aiName('copilot'), 'Copilot');
  assert.equal(aiName('bard'), 'bard');
  assert.deepEqual([...GOOGLE_ONLY_AIS], ['gemini']);
});

test('match patterns are exactly the bridge origins of each service', () => {
  let count = 0;
  for (const entry of AI_CATALOGUE) {
    for (const pattern of entry.match) assert.match(pattern, /^https:\/\/[a-z0-9.-]+\/\*$/);
    const hosts = entry.match.map((pattern) => pattern.slice('https://'.length, -'/*'.length));
    assert.deepEqual(hosts, SERVICES[entry.key].origins, entry.key);
    count += hosts.length;
  }
  assert.equal(count, 12);
});

test('home pages are the registry\'s; every new-chat page is on a host of its own service', () => {
  const differing = [];
  for (const key of AI_IDS) {
    assert.equal(HOME_PAGES[key], SERVICES[key].home, key);
    const page = new URL(NEW_CHAT_PAGES[key].newChat);
    assert.equal(page.protocol, 'https:', key);
    assert.ok(SERVICES[key].own.some((entry) => belongsTo(page.hostname, entry)), `${key}: ${page.hostname}`);
    if (NEW_CHAT_PAGES[key].newChat !== HOME_PAGES[key]) differing.push(key);
  }
  assert.deepEqual(differing, ['copilot']);
});
