// The main UI's modules import each other without cycles: a cycle makes the
// order in which modules run depend on which one is loaded first, and a
// value read at load time can then be undefined.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { test } from 'node:test';

const SRC = join(import.meta.dirname, '..', '..', 'ui', 'src');
const IMPORT = /^\s*(?:import|export)\s[^'"]*?from\s+'(\.[^']+)'/gm;

function modules(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return modules(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

function importsOf(file) {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(IMPORT)].map((m) => resolve(dirname(file), m[1]));
}

/** The first import cycle found, as a list of paths relative to ui/src, or null. */
function findCycle(graph) {
  const state = new Map();
  const stack = [];
  function visit(node) {
    state.set(node, 'open');
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === 'open') return [...stack.slice(stack.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    stack.pop();
    state.set(node, 'done');
    return null;
  }
  for (const node of graph.keys()) {
    if (state.has(node)) continue;
    const found = visit(node);
    if (found) return found.map((path) => relative(SRC, path));
  }
  return null;
}

test('ui/src has no import cycle', () => {
  const graph = new Map(modules(SRC).map((file) => [file, importsOf(file)]));
  assert.ok(graph.size > 10, 'the modules were found');
  assert.equal(findCycle(graph), null);
});

test('the cycle finder reports a cycle', () => {
  const graph = new Map([[join(SRC, 'a.js'), [join(SRC, 'b.js')]], [join(SRC, 'b.js'), [join(SRC, 'a.js')]]]);
  assert.deepEqual(findCycle(graph), ['a.js', 'b.js', 'a.js']);
});
