// Reads services/services.json, the one table of the AI services and the product's own facts,
// checks it, and writes the C++ header the host's registry, access policy, navigation rules and
// bridge are built from. The main UI imports the same file when it is bundled, and the capture
// script's join writes its "capture" facts into the script.
//
//   node scripts/services-table.mjs OUT.hpp [services.json]
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const SERVICES_FILE = join(ROOT, 'services', 'services.json');

const ID = /^[a-z][a-z0-9]*$/;
// Lower-case ASCII host names: the rules compare serialised hosts byte for byte.
const HOST = /^(?=.{1,253}$)([a-z0-9]([a-z0-9-]*[a-z0-9])?\.)+[a-z0-9]([a-z0-9-]*[a-z0-9])?$/;
const COLOR = /^#[0-9a-f]{3}([0-9a-f]{3})?$/;
// The counts among the facts of one captured chat on its way from the AI view to the library.
const CAPTURE_COUNTS = ['maxMessageChars', 'bridgeMaxBytes', 'replyTimeoutMs'];
const SERVICE_FIELDS = ['id', 'name', 'color', 'home', 'newChat', 'ownHosts', 'bridgeOrigins', 'adapterHosts',
  'conversationUrls', 'googleOnly'];

/** True when `host` is `entry` or a subdomain of it, as the host's registry matches. */
export function hostCovers(entry, host) {
  return host === entry || host.endsWith('.' + entry);
}

function fail(where, why) {
  throw new Error(`services.json: ${where} ${why}`);
}

function text(value, where) {
  if (typeof value !== 'string' || value === '') fail(where, 'must be a non-empty string');
  return value;
}

function hosts(value, where) {
  if (!Array.isArray(value) || value.length === 0) fail(where, 'must be a non-empty list of hosts');
  value.forEach((host, i) => {
    if (typeof host !== 'string' || !HOST.test(host)) fail(`${where}[${i}]`, `is not a lower-case host name: ${JSON.stringify(host)}`);
  });
  if (new Set(value).size !== value.length) fail(where, 'lists a host twice');
  return value;
}

function https(value, where) {
  text(value, where);
  let url;
  try {
    url = new URL(value);
  } catch {
    fail(where, `is not an address: ${value}`);
  }
  // A bare origin may leave out its final "/".
  if (url.protocol !== 'https:' || (url.href !== value && url.href !== value + '/')) fail(where, `must be a plain https address: ${value}`);
  return url;
}

/**
 * Checks the parsed table and answers it. Throws an Error naming the first field that is missing
 * or wrong, so a bad edit fails the build with a clear message.
 */
export function checkServices(table) {
  if (!table || typeof table !== 'object' || Array.isArray(table)) fail('the file', 'must hold one object');
  const product = table.product ?? fail('product', 'is missing');
  for (const field of ['name', 'identifier', 'supportEmail', 'website']) text(product[field], `product.${field}`);
  if (!/^[a-z][a-z0-9]*(\.[a-z][a-z0-9]*)+$/.test(product.identifier)) fail('product.identifier', 'must be a reverse domain name');
  if (!/^[^@\s]+@[^@\s]+$/.test(product.supportEmail)) fail('product.supportEmail', 'must be an e-mail address');
  https(product.website, 'product.website');
  const capture = table.capture ?? fail('capture', 'is missing');
  text(capture.untitledTitle, 'capture.untitledTitle');
  for (const field of CAPTURE_COUNTS) {
    if (!Number.isSafeInteger(capture[field]) || capture[field] <= 0) fail(`capture.${field}`, 'must be a whole number above 0');
  }
  hosts(table.signInHosts, 'signInHosts');
  const refusal = table.googleRefusal ?? fail('googleRefusal', 'is missing');
  hosts([refusal.host], 'googleRefusal.host');
  if (!table.signInHosts.includes(refusal.host)) fail('googleRefusal.host', 'must be one of the sign-in hosts');
  if (!text(refusal.pathContains, 'googleRefusal.pathContains').startsWith('/')) fail('googleRefusal.pathContains', 'must start with "/"');

  if (!Array.isArray(table.services) || table.services.length === 0) fail('services', 'must be a non-empty list');
  const seen = new Set();
  table.services.forEach((service, i) => {
    const at = `services[${i}]`;
    if (!service || typeof service !== 'object') fail(at, 'must be an object');
    for (const field of SERVICE_FIELDS) if (!(field in service)) fail(`${at}.${field}`, 'is missing');
    if (typeof service.id !== 'string' || !ID.test(service.id)) fail(`${at}.id`, 'must be a lower-case identifier');
    if (seen.has(service.id)) fail(`${at}.id`, `repeats ${service.id}`);
    seen.add(service.id);
    const where = `services.${service.id}`;
    text(service.name, `${where}.name`);
    if (typeof service.color !== 'string' || !COLOR.test(service.color)) fail(`${where}.color`, 'must be a #rgb or #rrggbb colour');
    if (typeof service.googleOnly !== 'boolean') fail(`${where}.googleOnly`, 'must be true or false');
    for (const field of ['ownHosts', 'bridgeOrigins', 'adapterHosts']) hosts(service[field], `${where}.${field}`);
    if (service.workDomain !== undefined) hosts([service.workDomain], `${where}.workDomain`);
    // Every address the service is opened at, and every host its pages call from, must be the
    // service's own in the registry, or the host would refuse them.
    const owned = (host) => service.ownHosts.some((entry) => hostCovers(entry, host));
    for (const field of ['home', 'newChat']) {
      const url = https(service[field], `${where}.${field}`);
      if (!owned(url.hostname)) fail(`${where}.${field}`, `is not on one of the service's own hosts: ${url.hostname}`);
    }
    for (const field of ['bridgeOrigins', 'adapterHosts']) {
      for (const host of service[field]) if (!owned(host)) fail(`${where}.${field}`, `names ${host}, which is not one of the service's own hosts`);
    }
    if (!Array.isArray(service.conversationUrls) || service.conversationUrls.length === 0) {
      fail(`${where}.conversationUrls`, 'must be a non-empty list');
    }
    service.conversationUrls.forEach((pattern, k) => {
      if (typeof pattern !== 'string' || !pattern.startsWith('https://') || !pattern.endsWith('/ID')) {
        fail(`${where}.conversationUrls[${k}]`, 'must be an https address ending in /ID');
      }
    });
  });
  // A host belongs to one service only, or the registry's first-match rule would decide.
  for (const a of table.services) {
    for (const b of table.services) {
      if (a === b) continue;
      for (const host of a.ownHosts) {
        if (b.ownHosts.some((entry) => hostCovers(entry, host))) fail(`services.${a.id}.ownHosts`, `names ${host}, which ${b.id} owns too`);
      }
    }
  }
  return table;
}

/** Reads and checks services.json (or another file); throws with a clear message. */
export function loadServices(file = SERVICES_FILE) {
  let table;
  try {
    table = JSON.parse(readFileSync(file, 'utf8'));
  } catch (error) {
    throw new Error(`services.json: cannot read ${file}: ${error.message}`, { cause: error });
  }
  return checkServices(table);
}

const quote = (value) => JSON.stringify(value);
const list = (values) => values.map(quote).join(', ');

/** The C++ header text for a checked table. */
export function cppHeader(table) {
  const rows = table.services;
  const name = (id) => id[0].toUpperCase() + id.slice(1);
  const allOrigins = rows.flatMap((s) => s.bridgeOrigins);
  const lines = [
    '// Generated from services/services.json by scripts/services-table.mjs. Do not edit.',
    '#pragma once',
    '',
    '#include <array>',
    '#include <cstddef>',
    '#include <span>',
    '#include <string_view>',
    '',
    'namespace murmuro::services {',
    '',
    `inline constexpr std::string_view kProductName = ${quote(table.product.name)};`,
    `inline constexpr std::string_view kIdentifier = ${quote(table.product.identifier)};`,
    `inline constexpr std::string_view kSupportEmail = ${quote(table.product.supportEmail)};`,
    `inline constexpr std::string_view kWebsite = ${quote(table.product.website)};`,
    '',
    '// A captured chat on its way: the title of one without a title, the characters kept of one',
    '// message, the bytes of one bridge message, and how long an answer to one is waited for.',
    `inline constexpr std::string_view kUntitledTitle = ${quote(table.capture.untitledTitle)};`,
    `inline constexpr std::size_t kMaxMessageChars = ${table.capture.maxMessageChars};`,
    `inline constexpr std::size_t kBridgeMaxBytes = ${table.capture.bridgeMaxBytes};`,
    `inline constexpr long long kReplyTimeoutMs = ${table.capture.replyTimeoutMs};`,
    '',
    `inline constexpr std::array<std::string_view, ${table.signInHosts.length}> kSignInHosts = {${list(table.signInHosts)}};`,
    `inline constexpr std::string_view kGoogleSignInHost = ${quote(table.googleRefusal.host)};`,
    `inline constexpr std::string_view kGoogleRefusalPath = ${quote(table.googleRefusal.pathContains)};`,
    '',
    `inline constexpr std::array<std::string_view, ${allOrigins.length}> kServiceOriginHosts = {${list(allOrigins)}};`,
    '',
  ];
  for (const s of rows) {
    lines.push(`inline constexpr std::string_view k${name(s.id)}OwnHosts[] = {${list(s.ownHosts)}};`);
  }
  lines.push(
    '',
    'struct Service {',
    '  std::string_view id;',
    '  std::string_view name;',
    '  std::string_view home;',
    '  std::string_view new_chat;',
    '  std::span<const std::string_view> own_hosts;',
    '};',
    '',
    `inline constexpr std::size_t kServiceCount = ${rows.length};`,
    'inline constexpr std::array<Service, kServiceCount> kServices = {{',
    ...rows.map((s) => `    {${quote(s.id)}, ${quote(s.name)}, ${quote(s.home)}, ${quote(s.newChat)}, k${name(s.id)}OwnHosts},`),
    '}};',
    '',
    '}  // namespace murmuro::services',
    '',
  );
  return lines.join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [out, input] = process.argv.slice(2);
  if (!out) {
    console.error('usage: node scripts/services-table.mjs OUT.hpp [services.json]');
    process.exit(2);
  }
  try {
    const header = cppHeader(loadServices(input ? resolve(input) : SERVICES_FILE));
    mkdirSync(dirname(resolve(out)), { recursive: true });
    // Written whole and renamed, so an interrupted build never leaves half a header.
    writeFileSync(out + '.tmp', header);
    renameSync(out + '.tmp', out);
  } catch (error) {
    console.error(error.message);
    process.exit(1);
  }
}
