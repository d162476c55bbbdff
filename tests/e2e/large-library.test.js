// The 100 MB library benchmark of the real program, run as part of the suite so its figures are
// printed with every run. The figures are reported, not judged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const BENCH = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'bench', 'e2e-large-library.mjs');

test('a 100 MB library: start-up to first render and one capture\'s save', { timeout: 300000 }, async (t) => {
  const { stdout } = await promisify(execFile)(process.execPath, [BENCH, '100'], { maxBuffer: 1 << 20 });
  const lines = stdout.split('\n').filter((line) => line.startsWith('e2e-large-library:'));
  for (const line of lines) t.diagnostic(line);
  assert.equal(lines.length, 3, stdout);
});
