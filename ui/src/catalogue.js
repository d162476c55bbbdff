// The seven AI services as the main UI knows them: identifiers, display
// names, dot colours, the hosts that count as each service's own site, and the
// pages that start a new chat or serve as the service's home.
//
// The `match` hosts are exactly the service origins from which the host
// accepts `bridge` calls, and every new-chat page lies on a host that the
// host's own registry gives to the same service, so `ai_load` accepts it.
// The host keeps its own copy of these sites; the two are kept in step by hand.

import { deepFreeze } from './values.js';

/** The AI identifiers in their fixed order (sidebar, chip rows, filters). */
export const AI_IDS = Object.freeze([
  'chatgpt', 'claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot',
]);

/**
 * One entry per AI, in `AI_IDS` order: `key`, display `name`, and `match`,
 * the service's own addresses as "https://" + host + "/*" patterns (only the
 * host part is ever compared).
 */
export const AI_CATALOGUE = deepFreeze([
  { key: 'chatgpt', name: 'ChatGPT', match: ['https://chatgpt.com/*', 'https://chat.openai.com/*'] },
  { key: 'claude', name: 'Claude', match: ['https://claude.ai/*'] },
  { key: 'gemini', name: 'Gemini', match: ['https://gemini.google.com/*'] },
  { key: 'grok', name: 'Grok', match: ['https://grok.com/*'] },
  { key: 'perplexity', name: 'Perplexity', match: ['https://www.perplexity.ai/*', 'https://perplexity.ai/*'] },
  { key: 'deepseek', name: 'DeepSeek', match: ['https://chat.deepseek.com/*'] },
  {
    key: 'copilot',
    name: 'Copilot',
    match: [
      'https://copilot.microsoft.com/*',
      'https://copilot.com/*',
      'https://www.copilot.com/*',
      'https://m365.cloud.microsoft/*',
    ],
  },
]);

const KNOWN_COLORS = {
  chatgpt: '#10a37f',
  claude: '#d97757',
  gemini: '#4f8df7',
  grok: '#9aa0a6',
  perplexity: '#20b8cd',
  deepseek: '#4d6bfe',
  copilot: '#7f6bff',
};

/** Colour of an AI's dot when the identifier is not in the catalogue. */
export const UNKNOWN_AI_COLOR = '#888';

/**
 * Dot colour per AI identifier. Reading an identifier that is not one of
 * `AI_IDS` gives "#888", so views never draw a dot without a colour.
 */
export const AI_COLORS = new Proxy(Object.freeze({ ...KNOWN_COLORS }), {
  get(target, prop) {
    if (typeof prop !== 'string') return target[prop];
    return Object.hasOwn(target, prop) ? target[prop] : UNKNOWN_AI_COLOR;
  },
});

/** Per AI, `{ newChat }`: the address of the page that starts an empty chat. */
export const NEW_CHAT_PAGES = deepFreeze({
  chatgpt: { newChat: 'https://chatgpt.com/' },
  claude: { newChat: 'https://claude.ai/new' },
  gemini: { newChat: 'https://gemini.google.com/app' },
  grok: { newChat: 'https://grok.com/' },
  perplexity: { newChat: 'https://www.perplexity.ai/' },
  deepseek: { newChat: 'https://chat.deepseek.com/' },
  copilot: { newChat: 'https://copilot.com/' },
});

/** Per AI, its home address (the same as the host's home address for it). */
export const HOME_PAGES = Object.freeze({
  chatgpt: 'https://chatgpt.com/',
  claude: 'https://claude.ai/new',
  gemini: 'https://gemini.google.com/app',
  grok: 'https://grok.com/',
  perplexity: 'https://www.perplexity.ai/',
  deepseek: 'https://chat.deepseek.com/',
  copilot: 'https://copilot.microsoft.com/',
});

/** Services whose only sign-in is a Google account. */
export const GOOGLE_ONLY_AIS = Object.freeze(new Set(['gemini']));

const NAMES = new Map(AI_CATALOGUE.map((entry) => [entry.key, entry.name]));

/**
 * The display name of an AI identifier, or the identifier itself when the
 * catalogue has no entry for it.
 * @param {string} key
 * @returns {string}
 */
export function aiName(key) {
  return NAMES.get(key) ?? key;
}

/**
 * The catalogue entry of an identifier, or undefined.
 * @param {string} key
 * @returns {{key: string, name: string, match: string[]} | undefined}
 */
export function catalogueEntry(key) {
  return AI_CATALOGUE.find((entry) => entry.key === key);
}

// The product's own addresses, shown in Settings under About.

/** Where users write for help. */
export const SUPPORT_EMAIL = 'support@murmuro.app';
/** The product's web site. */
export const PRODUCT_SITE = 'https://murmuro.app';
