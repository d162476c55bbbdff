// Joins the capture script's units, in their fixed order, inside the bootstrap wrapper, with the
// facts the script shares with the host and the main UI written in from services/services.json.
//   node capture/join.mjs OUTFILE
// A missing unit fails the join with its name.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadServices } from '../scripts/services-table.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const MARKER = '/*@@UNITS@@*/';
const FACTS_MARKER = '/*@@FACTS@@*/';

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

function requireMarkers(wrapper) {
  for (const marker of [MARKER, FACTS_MARKER]) {
    if (!wrapper.includes(marker)) throw new Error('bootstrap.js has no ' + marker + ' line');
  }
}

/**
 * The wrapper text with the shared facts (`CAPTURE_FACTS`, the "capture" section of the services
 * table) and `unitText` at its two markers. Throws when a marker is missing.
 */
export function fillWrapper(wrapper, unitText, facts = loadServices().capture) {
  requireMarkers(wrapper);
  const factsLine = 'const CAPTURE_FACTS = Object.freeze(' + JSON.stringify(facts) + ');';
  // Replaced by functions, so a "$" in a unit's text stays as it is.
  return wrapper.replace(FACTS_MARKER, () => factsLine).replace(MARKER, () => unitText);
}

/**
 * Returns the whole capture script text. Throws when a unit file is missing (naming every missing
 * one) or the wrapper lacks a marker line.
 */
export function joinCapture({ dir = HERE } = {}) {
  const wrapper = readFileSync(join(dir, 'bootstrap.js'), 'utf8');
  requireMarkers(wrapper);
  const missing = UNITS.filter((unit) => !existsSync(join(dir, unit + '.js')));
  if (missing.length) throw new Error('missing capture unit: ' + missing.map((unit) => unit + '.js').join(', '));
  const parts = UNITS.map((unit) => '// ---- unit ' + unit + ' ----\n' + readFileSync(join(dir, unit + '.js'), 'utf8'));
  return fillWrapper(wrapper, parts.join('\n'));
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
