#!/usr/bin/env node
// Runs scenario files against the real program and the fixture sites:
//   node tests/e2e/run-scenario.mjs SCENARIO.mjs [MORE.mjs...]
// Screenshots go to test-results/e2e/. Set MURMURO_BUILD_DIR to use another build.
import { runScenario } from './scenario.mjs';
import { startFixtures } from './fixtures/server.mjs';

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node tests/e2e/run-scenario.mjs SCENARIO.mjs [MORE.mjs...]');
  process.exit(2);
}
const fixtures = await startFixtures();
let failed = 0;
for (const file of files) {
  const started = Date.now();
  try {
    await runScenario(file, { fixtures });
    console.log(`ok ${file} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failed += 1;
    console.log(`FAILED ${file}\n${error?.stack || error}`);
  }
}
await fixtures.stop();
process.exit(failed ? 1 : 0);
