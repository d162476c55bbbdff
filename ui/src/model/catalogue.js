// The seven AI services as the main UI knows them: identifiers, display
// names, dot colours, the hosts that count as each service's own site, and the
// pages that start a new chat or serve as the service's home.
//
// Every fact here comes from services/services.json, the one table the host's
// registry, access policy and navigation rules are generated from too. The
// `match` hosts are exactly the service origins from which the host accepts
// `bridge` calls, and every new-chat page lies on a host that the host's own
// registry gives to the same service, so `ai_load` accepts it.

import TABLE from '../../../services/services.json' with { type: 'json' };
import { deepFreeze } from './values.js';

const SERVICES = TABLE.services;

/** The AI identifiers in their fixed order (sidebar, chip rows, filters). */
export const AI_IDS = Object.freeze(SERVICES.map((service) => service.id));

/**
 * One entry per AI, in `AI_IDS` order: `key`, display `name`, and `match`,
 * the service's own addresses as "https://" + host + "/*" patterns (only the
 * host part is ever compared).
 */
export const AI_CATALOGUE = deepFreeze(SERVICES.map((service) => ({
  key: service.id,
  name: service.name,
  match: service.bridgeOrigins.map((host) => `https://${host}/*`),
})));

/** Per AI, the exact hosts of its `match` patterns, in their order. */
export const AI_SITE_HOSTS = deepFreeze(Object.fromEntries(SERVICES.map((service) => [service.id, [...service.bridgeOrigins]])));

const KNOWN_COLORS = Object.fromEntries(SERVICES.map((service) => [service.id, service.color]));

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
export const NEW_CHAT_PAGES = deepFreeze(Object.fromEntries(SERVICES.map((service) => [service.id, { newChat: service.newChat }])));

/** Per AI, its home address (the same as the host's home address for it). */
export const HOME_PAGES = Object.freeze(Object.fromEntries(SERVICES.map((service) => [service.id, service.home])));

/** The product's own facts: `name`, `identifier`, `supportEmail` and `website`. */
export const PRODUCT = deepFreeze({ ...TABLE.product });

/** Services whose only sign-in is a Google account. */
export const GOOGLE_ONLY_AIS = Object.freeze(new Set(SERVICES.filter((service) => service.googleOnly).map((service) => service.id)));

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

/**
 * The AIs the Ask view and the carry-on dialog offer: the enabled AIs in
 * sidebar order that have a new-chat page, each once, for the settings `s`.
 */
export function offeredAis(s) {
  const enabled = Array.isArray(s.enabledAis) ? s.enabledAis : AI_IDS;
  return [...new Set(enabled)].filter((key) => typeof key === 'string' && Object.hasOwn(NEW_CHAT_PAGES, key));
}

// The product's own addresses, shown in Settings under About.

/** Where users write for help. */
export const SUPPORT_EMAIL = 'support@murmuro.app';
/** The product's web site. */
export const PRODUCT_SITE = 'https://murmuro.app';
