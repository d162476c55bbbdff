import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  AI_CATALOGUE,
  AI_COLORS,
  AI_IDS,
  GOOGLE_ONLY_AIS,
  HOME_PAGES,
  NEW_CHAT_PAGES,
  aiName,
} from '../../ui/src/catalogue.js';

// The services as the host's registry knows them: the hosts that belong to
// each (with their subdomains) and the origins from which it takes `bridge`.
const SERVICES = {
  chatgpt: { own: ['chatgpt.com', 'chat.openai.com', 'openai.com'], origins: ['chatgpt.com', 'chat.openai.com'], home: 'https://chatgpt.com/' },
  claude: { own: ['claude.ai', 'anthropic.com'], origins: ['claude.ai'], home: 'https://claude.ai/new' },
  gemini: { own: ['gemini.google.com'], origins: ['gemini.google.com'], home: 'https://gemini.google.com/app' },
  grok: { own: ['grok.com', 'x.ai'], origins: ['grok.com'], home: 'https://grok.com/' },
  perplexity: { own: ['perplexity.ai'], origins: ['www.perplexity.ai', 'perplexity.ai'], home: 'https://www.perplexity.ai/' },
  deepseek: { own: ['chat.deepseek.com', 'deepseek.com'], origins: ['chat.deepseek.com'], home: 'https://chat.deepseek.com/' },
  copilot: {
    own: ['copilot.microsoft.com', 'copilot.com', 'm365.cloud.microsoft'],
    origins: ['copilot.microsoft.com', 'copilot.com', 'www.copilot.com', 'm365.cloud.microsoft'],
    home: 'https://copilot.microsoft.com/',
  },
};

const belongsTo = (host, entry) => host === entry || host.endsWith(`.${entry}`);

test('the catalogue lists the seven services in order with their names and colours', () => {
  assert.deepEqual(AI_IDS, ['chatgpt', 'claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot']);
  assert.deepEqual(AI_CATALOGUE.map((entry) => entry.key), AI_IDS);
  assert.deepEqual(AI_CATALOGUE.map((entry) => entry.name), ['ChatGPT', 'Claude', 'Gemini', 'Grok', 'Perplexity', 'DeepSeek', 'Copilot']);
  assert.deepEqual(AI_IDS.map((key) => AI_COLORS[key]), ['#10a37f', '#d97757', '#4f8df7', '#9aa0a6', '#20b8cd', '#4d6bfe', '#7f6bff']);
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
