// Joins the capture script's units, in their fixed order, inside the bootstrap wrapper.
//   node capture/join.mjs OUTFILE
// A unit file that does not exist yet is skipped with a warning on stderr.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const MARKER = '/*@@UNITS@@*/';

/** The unit names in the order in which they run; `sites` must precede the four adapters. */
export const UNITS = [
  'html2md',
  'parsers',
  'sites',
  'sites/grok',
  'sites/perplexity',
  'sites/deepseek',
  'sites/copilot',
  'capture',
];

/**
 * Returns the whole capture script text. `warn` receives one line per missing unit.
 * Throws when the wrapper lacks its marker line.
 */
export function joinCapture({ dir = HERE, warn = (line) => process.stderr.write(line + '\n') } = {}) {
  const wrapper = readFileSync(join(dir, 'bootstrap.js'), 'utf8');
  const at = wrapper.indexOf(MARKER);
  if (at < 0) throw new Error('bootstrap.js has no ' + MARKER + ' line');
  const parts = [];
  for (const unit of UNITS) {
    const file = join(dir, unit + '.js');
    if (!existsSync(file)) {
      warn('join: capture unit ' + unit + '.js is missing; skipped');
      continue;
    }
    parts.push('// ---- unit ' + unit + ' ----\n' + readFileSync(file, 'utf8'));
  }
  return wrapper.slice(0, at) + parts.join('\n') + wrapper.slice(at + MARKER.length);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const out = process.argv[2];
  if (!out) {
    process.stderr.write('usage: node capture/join.mjs OUTFILE\n');
    process.exit(2);
  }
  writeFileSync(out, joinCapture());
}
