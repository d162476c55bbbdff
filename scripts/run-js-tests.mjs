// Runs every JavaScript test file (tests/**/*.test.js) with node:test, apart from the
// end-to-end suite, which needs the built program and runs on its own.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const SKIP = new Set(['e2e', 'node_modules']);

function find(dir, found = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.isDirectory()) {
      if (!SKIP.has(entry.name)) find(join(dir, entry.name), found);
    } else if (entry.name.endsWith('.test.js')) {
      found.push(relative(ROOT, join(dir, entry.name)));
    }
  }
  return found;
}

const files = find(join(ROOT, 'tests')).sort();
const filter = process.argv.slice(2);
const chosen = filter.length ? files.filter((f) => filter.some((part) => f.includes(part))) : files;
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=2', ...chosen], {
  cwd: ROOT,
  stdio: 'inherit',
});
process.exit(result.status ?? 1);
