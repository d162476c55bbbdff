// Regenerates fixtures/<site>/<case>/expected.json from what the capture script sends now.
// Run after a deliberate change of a rule, then review the diff:
//   node tests/capture/regen.mjs [site | site/case]
import { writeFileSync, readFileSync, existsSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';
import { join } from 'node:path';
import { launch, fixtureDirs, captureFixture } from './harness.mjs';

const filter = process.argv[2];
const dirs = fixtureDirs(filter);
if (dirs.length === 0) {
  process.stderr.write('regen: no fixture folder matches ' + (filter || '(all)') + '\n');
  process.exit(1);
}
const browser = await launch();
try {
  for (const { name, dir } of dirs) {
    const got = await captureFixture(browser, dir);
    const file = join(dir, 'expected.json');
    // A file that already holds the same record keeps its own layout.
    const same = existsSync(file) && isDeepStrictEqual(JSON.parse(readFileSync(file, 'utf8')), got);
    if (!same) writeFileSync(file, JSON.stringify(got, null, 2) + '\n');
    const count = got.conv ? got.conv.messages.length : 0;
    process.stdout.write(name + ': ' + (got.method || 'no capture') + ', ' + count + ' messages' + (same ? '' : ' (written)') + '\n');
  }
} finally {
  await browser.close();
}
