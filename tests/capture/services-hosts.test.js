// Every site adapter's host list is the services table's: the same hosts in the same order, so
// the capture script runs on exactly the origins the host accepts bridge calls from.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, newPage } from './harness.mjs';

const TABLE = JSON.parse(readFileSync(new URL('../../services/services.json', import.meta.url), 'utf8'));

let browser;
let page;

before(async () => {
  browser = await launch();
  ({ page } = await newPage(browser, { url: 'https://chatgpt.com/' }));
});

after(async () => {
  await browser?.close();
});

test('each adapter lists the hosts of its row in the services table', async () => {
  const adapters = await page.evaluate(() => Object.fromEntries(
    Object.entries(Murmuro.sites).map(([key, adapter]) => [key, adapter.hosts])));
  assert.deepEqual(Object.keys(adapters), TABLE.services.map((service) => service.id));
  for (const service of TABLE.services) {
    assert.deepEqual(adapters[service.id], service.adapterHosts, service.id);
    for (const host of service.adapterHosts) assert.ok(service.bridgeOrigins.includes(host), `${service.id}: ${host} is a bridge origin`);
  }
});
