// Joins the capture script's units, in their fixed order, inside the bootstrap wrapper.
//   node capture/join.mjs OUTFILE
// A missing unit fails the join with its name.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const MARKER = '/*@@UNITS@@*/';

/**
 * The unit names in the order in which they run: the adapter framework (`adapters`) before the
 * seven site adapters, which register themselves through it; the structural reader and the page
 * report (which use the framework's DOM helpers) after them, and the capture loop last.
 */
export const UNITS = [
  'html2md',
  'parsers',
  'adapters',
  'sites/chatgpt',
  'sites/claude',
  'sites/gemini',
  'sites/grok',
  'sites/perplexity',
  'sites/deepseek',
  'sites/copilot',
  'structure',
  'report',
  'capture',
];

/**
 * Returns the whole capture script text. Throws when a unit file is missing (naming every missing
 * one) or the wrapper lacks its marker line.
 */
export function joinCapture({ dir = HERE } = {}) {
  const wrapper = readFileSync(join(dir, 'bootstrap.js'), 'utf8');
  const at = wrapper.indexOf(MARKER);
  if (at < 0) throw new Error('bootstrap.js has no ' + MARKER + ' line');
  const missing = UNITS.filter((unit) => !existsSync(join(dir, unit + '.js')));
  if (missing.length) throw new Error('missing capture unit: ' + missing.map((unit) => unit + '.js').join(', '));
  const parts = UNITS.map((unit) => '// ---- unit ' + unit + ' ----\n' + readFileSync(join(dir, unit + '.js'), 'utf8'));
  return wrapper.slice(0, at) + parts.join('\n') + wrapper.slice(at + MARKER.length);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const out = process.argv[2];
  if (!out) {
    process.stderr.write('usage: node capture/join.mjs OUTFILE\n');
    process.exit(2);
  }
  try {
    writeFileSync(out, joinCapture());
  } catch (error) {
    process.stderr.write('join: ' + error.message + '\n');
    process.exit(1);
  }
}
