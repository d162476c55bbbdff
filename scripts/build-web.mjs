// Builds the four main UI files into one folder: index.html, main.js (ui/src/main.js and
// everything it imports, bundled by esbuild), styles.css and icon.png. Until the main UI exists,
// a placeholder page stands in for whichever of them is missing.
//
//   node scripts/build-web.mjs OUTDIR
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const UI = join(ROOT, 'ui');

const PLACEHOLDER_HTML = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Murmuro</title>
<link rel="stylesheet" href="styles.css"><script src="main.js" defer></script></head>
<body><main><h1>Murmuro</h1><p id="status">Starting…</p></main></body></html>
`;
const PLACEHOLDER_JS = `document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('status').textContent = 'The main UI is not built into this copy yet.';
});
`;
const PLACEHOLDER_CSS = 'body { font: 15px system-ui, sans-serif; margin: 48px; }\n';
// A 1×1 transparent PNG.
const PLACEHOLDER_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGBgAAAABQABpfZFQAAAAABJRU5ErkJggg==',
  'base64');

export async function buildWeb(outDir) {
  mkdirSync(outDir, { recursive: true });
  const entry = join(UI, 'src', 'main.js');
  if (existsSync(entry)) {
    await build({
      entryPoints: [entry],
      bundle: true,
      format: 'iife',
      target: 'es2022',
      outfile: join(outDir, 'main.js'),
      legalComments: 'none',
      logLevel: 'warning',
    });
  } else {
    writeFileSync(join(outDir, 'main.js'), PLACEHOLDER_JS);
  }
  copyOr(join(UI, 'index.html'), join(outDir, 'index.html'), PLACEHOLDER_HTML);
  copyOr(join(UI, 'styles.css'), join(outDir, 'styles.css'), PLACEHOLDER_CSS);
  copyOr(join(UI, 'icon.png'), join(outDir, 'icon.png'), PLACEHOLDER_PNG);
}

function copyOr(from, to, fallback) {
  if (existsSync(from)) copyFileSync(from, to);
  else writeFileSync(to, fallback);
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
