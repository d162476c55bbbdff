// The soak scenario (soak.mjs) on its own fixture sites, with the time it needs.
import { test } from 'node:test';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runScenario } from './scenario.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));

test('soak: seven sites answering for a minute, a virtual list scrolled, nothing lost', { timeout: 300000 },
  () => runScenario(join(HERE, 'soak.mjs')));
