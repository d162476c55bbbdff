// The large-library benchmark of the real program at a small size, run as part of the suite so
// that its path (start-up over a stored library, a capture saved by its changes, the whole-save
// fallback) keeps working and its figures are printed with every run. The bench itself checks
// that library.json after the capture's save is the document the page holds. The figures are
// reported, not judged; the large sizes are run by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const BENCH = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'bench', 'e2e-large-library.mjs');

test('a small library: start-up, one capture saved by its changes, and memory', { timeout: 300000 }, async (t) => {
  const { stdout } = await promisify(execFile)(process.execPath, [BENCH, '300'], { maxBuffer: 1 << 20 });
  const lines = stdout.split('\n').filter((line) => line.startsWith('e2e-large-library:'));
  for (const line of lines) t.diagnostic(line);
  assert.equal(lines.length, 12, stdout);
});
