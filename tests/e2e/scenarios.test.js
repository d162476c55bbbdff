// The scenarios of the real program against the fixture sites, one test each, in order. Each
// scenario starts its own program in a fresh home; the fixture sites are shared. With
// MURMURO_SCENARIO=NAME only that scenario runs (CTest runs each so, side by side).
import { test, before, after } from 'node:test';
import { readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runScenario } from './scenario.mjs';
import { startFixtures } from './fixtures/server.mjs';

const DIR = join(dirname(fileURLToPath(import.meta.url)), 'scenarios');
const ORDER = ['first-start', 'chatgpt-capture', 'page-sites', 'restart', 'navigation', 'access-policy'];
const only = process.env.MURMURO_SCENARIO;
const files = readdirSync(DIR).filter((f) => f.endsWith('.mjs') && (!only || f === `${only}.mjs`))
  .sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
if (only && files.length === 0) throw new Error(`no scenario ${only} in ${DIR}`);

function rank(file) {
  const at = ORDER.indexOf(file.replace(/\.mjs$/, ''));
  return at < 0 ? ORDER.length : at;
}

let fixtures;
before(async () => { fixtures = await startFixtures(); });
after(async () => { await fixtures?.stop(); });

for (const file of files) {
  test(file.replace(/\.mjs$/, ''), { timeout: 300000 }, () => runScenario(join(DIR, file), { fixtures }));
}
