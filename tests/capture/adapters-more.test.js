// Checks of the Grok, Perplexity, DeepSeek and Copilot adapters that the fixture folders do not
// reach: id and address tables, Grok's bubble roles, title patterns, and agreement of the host
// tables with services/services.json (the table the host's registry is generated from) and
// with the main UI's catalogue. The joined capture script runs in Chromium on blank pages served
// at the services' own origins.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, newPage } from './harness.mjs';
import { AI_CATALOGUE } from '../../ui/src/model/catalogue.js';

const SERVICES = Object.fromEntries(JSON.parse(readFileSync(new URL('../../services/services.json', import.meta.url), 'utf8'))
  .services.map((service) => [service.id, service]));
const SITES = ['grok', 'perplexity', 'deepseek', 'copilot'];
const WORK = SERVICES.copilot.workDomain;
// Hosts that get an empty page: the adapters' own and look-alikes of the work domain.
const PAGE_HOSTS = [
  ...Object.values(adapterHostsFromServices()).flat(),
  WORK, 'teams.' + WORK, 'not' + WORK, WORK + '.example',
];

let browser;
let page;

before(async () => {
  browser = await launch();
  const blank = '<!doctype html><title></title><body></body>';
  ({ page } = await newPage(browser, {
    url: 'https://grok.com/',
    pages: Object.fromEntries(PAGE_HOSTS.map((h) => ['https://' + h + '/', blank])),
  }));
});

after(async () => {
  await browser?.close();
});

/** Loads an empty page at https://host/ and runs fn(arg) in it. */
async function onHost(host, fn, arg) {
  await page.goto('https://' + host + '/');
  return page.evaluate(fn, arg);
}

/** Per AI, the hosts its adapter lists, in order. */
function adapterHostsFromServices() {
  return Object.fromEntries(Object.values(SERVICES).map((service) => [service.id, service.adapterHosts]));
}

/** Per AI: { own: registry own hosts, origins: bridge origins }. */
function servicesTable() {
  return Object.fromEntries(Object.values(SERVICES).map((s) => [s.id, { own: s.ownHosts, origins: s.bridgeOrigins }]));
}

/** Per AI, its conversation addresses, "ID" standing for the conversation's id. */
function addressesFromServices() {
  return Object.fromEntries(Object.values(SERVICES).map((service) => [service.id, service.conversationUrls]));
}

test('idFromPath reads each site\'s conversation id from the path', async () => {
  const cases = [
    { site: 'grok', path: '/c/0f3a9c2e-7b1d-4e5a', want: '0f3a9c2e-7b1d-4e5a' },
    { site: 'grok', path: '/c/ABCDEF12', want: 'ABCDEF12' },
    { site: 'grok', path: '/share/c/abcdefgh_12', want: 'abcdefgh' },
    { site: 'grok', path: '/c/abc1234', want: null },
    { site: 'grok', path: '/', want: null },
    { site: 'perplexity', path: '/search/abcdef123', want: 'abcdef123' },
    { site: 'perplexity', path: '/session/abcdef123', want: 's:abcdef123' },
    { site: 'perplexity', path: '/SESSION/abcdef123/', want: 's:abcdef123' },
    { site: 'perplexity', path: '/Search/How-Tides-Work.x1', want: 'How-Tides-Work.x1' },
    { site: 'perplexity', path: '/search/abcde', want: null },
    { site: 'perplexity', path: '/discover/abcdef123', want: null },
    { site: 'deepseek', path: '/a/chat/s/4b8e2f10-9c3d', want: '4b8e2f10-9c3d' },
    { site: 'deepseek', path: '/a/chat/S/ABCDEF12', want: 'ABCDEF12' },
    { site: 'deepseek', path: '/a/chat/s/abc1234', want: null },
    { site: 'deepseek', path: '/a/chat/', want: null },
    { site: 'copilot', path: '/chats/AbC123xyz_-9', want: 'AbC123xyz_-9' },
    { site: 'copilot', path: '/chat/conversation/c0ffee-12', want: 'c0ffee-12' },
    { site: 'copilot', path: '/chat/conversation/abcdef/chats/ghijkl', want: 'abcdef' },
    { site: 'copilot', path: '/Chats/AbC123xyz', want: null },
    { site: 'copilot', path: '/chats/abcde', want: null },
    { site: 'copilot', path: '/', want: null },
  ];
  const got = await onHost('grok.com', (list) =>
    list.map((c) => Murmuro.sites[c.site].idFromPath(c.path)), cases);
  cases.forEach((c, i) => assert.equal(got[i], c.want, c.site + ' ' + c.path));
});

test('urlFor gives the canonical address, which leads back to the same id', async () => {
  const cases = [
    { host: 'grok.com', site: 'grok', id: 'abc12345', want: 'https://grok.com/c/abc12345' },
    { host: 'perplexity.ai', site: 'perplexity', id: 'abcdef123', want: 'https://www.perplexity.ai/search/abcdef123' },
    { host: 'perplexity.ai', site: 'perplexity', id: 's:abcdef123', want: 'https://www.perplexity.ai/session/abcdef123' },
    { host: 'chat.deepseek.com', site: 'deepseek', id: 'abc12345', want: 'https://chat.deepseek.com/a/chat/s/abc12345' },
    { host: 'copilot.microsoft.com', site: 'copilot', id: 'AbC123', want: 'https://copilot.com/chats/AbC123' },
    { host: 'www.copilot.com', site: 'copilot', id: 'AbC123', want: 'https://copilot.com/chats/AbC123' },
    { host: 'm365.cloud.microsoft', site: 'copilot', id: 'AbC123', want: 'https://m365.cloud.microsoft/chat/conversation/AbC123' },
    // The work rule is by parent domain, not by the adapter's host list.
    { host: WORK, site: 'copilot', id: 'AbC123', want: 'https://' + WORK + '/chat/conversation/AbC123' },
    { host: 'teams.' + WORK, site: 'copilot', id: 'AbC123', want: 'https://teams.' + WORK + '/chat/conversation/AbC123' },
    { host: 'not' + WORK, site: 'copilot', id: 'AbC123', want: 'https://copilot.com/chats/AbC123' },
    { host: WORK + '.example', site: 'copilot', id: 'AbC123', want: 'https://copilot.com/chats/AbC123' },
  ];
  for (const c of cases) {
    const [url, back] = await onHost(c.host, ({ site, id }) => {
      const adapter = Murmuro.sites[site];
      const address = adapter.urlFor(id);
      return [address, adapter.idFromPath(new URL(address).pathname)];
    }, c);
    assert.equal(url, c.want, c.site + ' on ' + c.host);
    assert.equal(back, c.id, 'id from ' + url);
  }
});

test('Grok roleOf: user mark, then answer body or full-width mark, then the row side', async () => {
  const cases = [
    { name: 'user background wins over a start-aligned row', html: '<div class="items-start"><div class="message-bubble bg-surface-l1"><div class="markdown">x</div></div></div>', want: 'user' },
    { name: 'answer body in an end-aligned row', html: '<div class="items-end"><div class="message-bubble"><div class="response-content-markdown">x</div></div></div>', want: 'assistant' },
    { name: 'full-width mark in an end-aligned row', html: '<div class="items-end"><div class="message-bubble max-w-none">x</div></div>', want: 'assistant' },
    { name: 'no clue, end-aligned row', html: '<div class="flex items-end"><div><div class="message-bubble">x</div></div></div>', want: 'user' },
    { name: 'no clue, start-aligned row', html: '<div class="flex items-start"><div class="message-bubble">x</div></div>', want: 'assistant' },
    { name: 'no clue, no row', html: '<div class="message-bubble">x</div>', want: 'user' },
    { name: 'the bubble is its own row', html: '<div class="message-bubble items-start">x</div>', want: 'assistant' },
    { name: 'the closest row counts', html: '<div class="items-start"><div class="items-end"><div class="message-bubble">x</div></div></div>', want: 'user' },
  ];
  const got = await onHost('grok.com', (list) => list.map((c) => {
    document.body.innerHTML = c.html;
    return Murmuro.sites.grok.roleOf(document.querySelector('.message-bubble'));
  }), cases);
  cases.forEach((c, i) => assert.equal(got[i], c.want, c.name));
});

test('titles: site suffixes and prefixes are cut, generic titles give null', async () => {
  const cases = [
    { site: 'grok', title: 'Bread plan | grok', want: 'Bread plan' },
    { site: 'grok', title: 'Grok', want: null },
    { site: 'perplexity', title: 'Tides - Perplexity AI', want: 'Tides' },
    { site: 'perplexity', title: 'Tides | Perplexity', want: 'Tides' },
    { site: 'deepseek', title: 'Prime sieve - DeepSeek Chat v3', want: 'Prime sieve' },
    { site: 'deepseek', title: 'DeepSeek - Into the Unknown', want: null },
    { site: 'copilot', title: 'Microsoft Copilot - Trip plan', want: 'Trip plan' },
    { site: 'copilot', title: 'Trip plan | Microsoft Copilot', want: 'Trip plan' },
    { site: 'copilot', title: 'Trip plan - copilot', want: 'Trip plan' },
    { site: 'copilot', title: 'Microsoft Copilot: Your AI companion', want: null },
  ];
  const got = await onHost('grok.com', (list) => list.map((c) => {
    document.body.innerHTML = '';
    document.title = c.title;
    return Murmuro.sites[c.site].title(document);
  }), cases);
  cases.forEach((c, i) => assert.equal(got[i], c.want, c.site + ': ' + c.title));
});

test('Perplexity: an element that both the question and the answer lists find is an answer', async () => {
  const turns = await onHost('www.perplexity.ai', () => {
    document.body.innerHTML =
      '<div data-testid="query">Why?</div><div data-testid="query" class="prose"><p>Because.</p></div>';
    return Murmuro.sites.perplexity.extractDom(document);
  });
  assert.deepEqual(turns, [{ role: 'user', text: 'Why?' }, { role: 'assistant', text: 'Because.' }]);
});

test('the adapters agree with the services table and the main UI catalogue', async () => {
  const hosts = adapterHostsFromServices();
  const addresses = addressesFromServices();
  const sample = 'Ab12cd34ef';
  const catalogue = Object.fromEntries(AI_CATALOGUE.map((e) => [e.key, e]));

  const found = await onHost('grok.com', ({ sites, hosts }) => {
    const out = { keys: Object.keys(Murmuro.sites), sites: {} };
    for (const id of sites) {
      const a = Murmuro.sites[id];
      const probes = hosts[id].flatMap((h) => ['evil.' + h, h + '.example', 'not' + h, h.toUpperCase()]);
      out.sites[id] = {
        name: a.name,
        hosts: a.hosts,
        fetchApi: a.fetchApi,
        detected: hosts[id].map((h) => Murmuro.detectSite(h)),
        lookalikes: probes.map((h) => [h, Murmuro.detectSite(h)]).filter(([, key]) => key !== null),
      };
    }
    return out;
  }, { sites: SITES, hosts });

  assert.deepEqual(found.keys, ['chatgpt', 'claude', 'gemini', ...SITES]);
  for (const id of SITES) {
    const site = found.sites[id];
    assert.deepEqual(site.hosts, hosts[id], id + ' hosts');
    assert.deepEqual(site.detected, hosts[id].map(() => id), id + ' detectSite');
    assert.deepEqual(site.lookalikes, [], id + ' look-alike hosts');
    assert.equal(site.fetchApi, null, id + ' has no site-data path');
    assert.equal(site.name, catalogue[id].name, id + ' name');
    // The host's registry owns every adapter host (itself or as a sub-domain), and each one is
    // a service origin that the bridge accepts.
    const row = servicesTable()[id];
    for (const h of hosts[id]) {
      assert.ok(row.own.some((own) => h === own || h.endsWith('.' + own)), id + ': registry owns ' + h);
    }
    assert.deepEqual([...hosts[id]].sort(), [...row.origins].sort(), id + ' bridge origins');
    assert.deepEqual(catalogue[id].match.map((m) => new URL(m.replace('*', '')).host), hosts[id], id + ' catalogue hosts');
  }

  // The first address form of each line, with its ID placeholder.
  const want = {
    grok: [[hosts.grok[0], sample, addresses.grok[0]]],
    deepseek: [[hosts.deepseek[0], sample, addresses.deepseek[0]]],
    perplexity: [
      [hosts.perplexity[0], sample, addresses.perplexity[0]],
      [hosts.perplexity[1], 's:' + sample, addresses.perplexity[1]],
    ],
    copilot: [
      [hosts.copilot[0], sample, addresses.copilot[0]],
      [hosts.copilot[3], sample, addresses.copilot[1].replace('HOST', hosts.copilot[3])],
    ],
  };
  assert.match(addresses.perplexity[1], /\/session\/ID$/);
  for (const id of SITES) {
    for (const [host, convId, template] of want[id]) {
      const got = await onHost(host, ({ id, convId }) => Murmuro.sites[id].urlFor(convId), { id, convId });
      assert.equal(got, template.replace('ID', sample), id + ' urlFor on ' + host);
      assert.ok(hosts[id].includes(new URL(got).host), id + ': ' + got + ' is on an adapter host');
    }
  }
});
