// The join step: units in their fixed order inside the wrapper, missing units skipped with a
// warning, a wrapper without its marker refused; and the real units join into valid script.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import vm from 'node:vm';
import { joinCapture, UNITS } from '../../capture/join.mjs';
import { ROOT } from './harness.mjs';

function tree(files) {
  const dir = mkdtempSync(join(tmpdir(), 'murmuro-join-'));
  mkdirSync(join(dir, 'sites'));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return dir;
}

test('units go in their fixed order at the marker; missing ones are skipped with a warning', () => {
  const dir = tree({
    'bootstrap.js': 'BEGIN\n/*@@UNITS@@*/\nEND\n',
    'capture.js': 'U_capture', 'html2md.js': 'U_html2md', 'sites.js': 'U_sites', 'sites/grok.js': 'U_grok', 'parsers.js': 'U_$&parsers',
  });
  try {
    const warnings = [];
    const text = joinCapture({ dir, warn: (w) => warnings.push(w) });
    const order = [...text.matchAll(/U_[$&]*(\w+)/g)].map((m) => m[1]);
    assert.deepEqual(order, ['html2md', 'parsers', 'sites', 'grok', 'capture']);
    assert.ok(text.startsWith('BEGIN\n') && text.endsWith('\nEND\n'));
    assert.ok(text.includes('U_$&parsers'), 'unit text is inserted literally');
    assert.deepEqual(warnings, ['perplexity', 'deepseek', 'copilot'].map((u) => 'join: capture unit sites/' + u + '.js is missing; skipped'));
  } finally { rmSync(dir, { recursive: true }); }
});

test('a wrapper without the marker is refused', () => {
  const dir = tree({ 'bootstrap.js': '(function(){})();' });
  try {
    assert.throws(() => joinCapture({ dir, warn: () => {} }), { message: 'bootstrap.js has no /*@@UNITS@@*/ line' });
  } finally { rmSync(dir, { recursive: true }); }
});

test('the command writes the joined script of the real units, which parses', () => {
  assert.equal(UNITS.length, 8);
  const dir = mkdtempSync(join(tmpdir(), 'murmuro-join-'));
  try {
    const out = join(dir, 'capture.js');
    const run = spawnSync(process.execPath, [join(ROOT, 'capture', 'join.mjs'), out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const text = readFileSync(out, 'utf8');
    assert.equal(text, joinCapture({ warn: () => {} }));
    new vm.Script(text); // throws on a syntax error
    const usage = spawnSync(process.execPath, [join(ROOT, 'capture', 'join.mjs')], { encoding: 'utf8' });
    assert.equal(usage.status, 2);
    assert.equal(usage.stderr, 'usage: node capture/join.mjs OUTFILE\n');
  } finally { rmSync(dir, { recursive: true }); }
});
