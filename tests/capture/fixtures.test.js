// Every fixture folder fixtures/<site>/<case>: the page and its site data, loaded at the
// service's real origin, must give exactly the capture record in expected.json.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { launch, fixtureDirs, captureFixture } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

for (const { name, dir } of fixtureDirs()) {
  test(name, async () => {
    const file = join(dir, 'expected.json');
    assert.ok(existsSync(file), name + ' has no expected.json (run node tests/capture/regen.mjs ' + name + ')');
    const want = JSON.parse(readFileSync(file, 'utf8'));
    const got = await captureFixture(browser, dir);
    assert.deepEqual(got, want);
  });
}
