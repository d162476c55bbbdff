// The join step: units in their fixed order inside the wrapper, a missing unit or a wrapper
// without its marker refused by name; and the real units join into valid script.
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

const EVERY_UNIT = Object.fromEntries(UNITS.map((unit) => [unit + '.js', 'U_' + unit.replace('sites/', '')]));

test('units go in their fixed order at the marker, their text inserted literally', () => {
  const dir = tree({ 'bootstrap.js': 'BEGIN\n/*@@FACTS@@*/\n/*@@UNITS@@*/\nEND\n', ...EVERY_UNIT, 'parsers.js': 'U_$&parsers' });
  try {
    const text = joinCapture({ dir });
    const order = [...text.matchAll(/U_[$&]*(\w+)/g)].map((m) => m[1]);
    assert.deepEqual(order, ['html2md', 'parsers', 'adapters', 'chatgpt', 'claude', 'gemini', 'grok', 'perplexity', 'deepseek', 'copilot', 'structure', 'report', 'capture']);
    assert.ok(text.startsWith('BEGIN\n') && text.endsWith('\nEND\n'));
    assert.ok(text.includes('U_$&parsers'), 'unit text is inserted literally');
  } finally { rmSync(dir, { recursive: true }); }
});

test('a missing unit fails the join, naming every missing one', () => {
  const files = { 'bootstrap.js': 'BEGIN\n/*@@FACTS@@*/\n/*@@UNITS@@*/\nEND\n', ...EVERY_UNIT };
  delete files['sites/deepseek.js'];
  delete files['capture.js'];
  const dir = tree(files);
  try {
    assert.throws(() => joinCapture({ dir }), { message: 'missing capture unit: sites/deepseek.js, capture.js' });
  } finally { rmSync(dir, { recursive: true }); }
});

test('a wrapper without either marker is refused', () => {
  for (const [wrapper, marker] of [['(function(){ /*@@FACTS@@*/ })();', '/*@@UNITS@@*/'], ['(function(){ /*@@UNITS@@*/ })();', '/*@@FACTS@@*/']]) {
    const dir = tree({ 'bootstrap.js': wrapper, ...EVERY_UNIT });
    try {
      assert.throws(() => joinCapture({ dir }), { message: `bootstrap.js has no ${marker} line` });
    } finally { rmSync(dir, { recursive: true }); }
  }
});

test('the facts shared with the host and the main UI are written in from the services table', () => {
  const dir = tree({ 'bootstrap.js': 'BEGIN\n/*@@FACTS@@*/\n/*@@UNITS@@*/\nEND\n', ...EVERY_UNIT });
  try {
    const { capture } = JSON.parse(readFileSync(join(ROOT, 'services', 'services.json'), 'utf8'));
    const facts = new vm.Script(joinCapture({ dir }).split('\n')[1] + ' CAPTURE_FACTS').runInNewContext();
    assert.deepEqual({ ...facts }, capture);
    assert.equal(facts.replyTimeoutMs, 8000);
  } finally { rmSync(dir, { recursive: true }); }
});

test('the command writes the joined script of the real units, which parses', () => {
  assert.equal(UNITS.length, 13);
  const dir = mkdtempSync(join(tmpdir(), 'murmuro-join-'));
  try {
    const out = join(dir, 'capture.js');
    const run = spawnSync(process.execPath, [join(ROOT, 'capture', 'join.mjs'), out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const text = readFileSync(out, 'utf8');
    assert.equal(text, joinCapture());
    new vm.Script(text); // throws on a syntax error
    const usage = spawnSync(process.execPath, [join(ROOT, 'capture', 'join.mjs')], { encoding: 'utf8' });
    assert.equal(usage.status, 2);
    assert.equal(usage.stderr, 'usage: node capture/join.mjs OUTFILE\n');
  } finally { rmSync(dir, { recursive: true }); }
});
