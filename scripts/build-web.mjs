// Builds the four main UI files into one folder: index.html, main.js (ui/src/main.js and
// everything it imports, bundled by esbuild), styles.css and icon.png. A missing source fails the
// build with its name.
//
//   node scripts/build-web.mjs OUTDIR
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const UI = join(ROOT, 'ui');
const COPIED = ['index.html', 'styles.css', 'icon.png'];

// A path inside the repository by its relative name, any other in full.
function shortName(file) {
  const name = relative(ROOT, file);
  return name.startsWith('..') ? file : name;
}

/** Builds the main UI from `ui` (the repository's ui/ folder) into `outDir`. */
export async function buildWeb(outDir, { ui = UI } = {}) {
  const entry = join(ui, 'src', 'main.js');
  const missing = [entry, ...COPIED.map((name) => join(ui, name))].filter((file) => !existsSync(file));
  if (missing.length) throw new Error(`missing source: ${missing.map(shortName).join(', ')}`);
  mkdirSync(outDir, { recursive: true });
  await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    target: 'es2022',
    outfile: join(outDir, 'main.js'),
    legalComments: 'none',
    logLevel: 'warning',
  });
  for (const name of COPIED) copyFileSync(join(ui, name), join(outDir, name));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) {
    console.error('usage: node scripts/build-web.mjs OUTDIR');
    process.exit(2);
  }
  buildWeb(resolve(out)).catch((error) => {
    console.error(`build-web: ${error.message}`);
    process.exit(1);
  });
}
