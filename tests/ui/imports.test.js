// The main UI's modules stand on floors, and the imports show it:
// - no import cycle: a cycle makes the order in which modules run depend on
//   which one is loaded first, and a value read at load time can then be
//   undefined;
// - no import from a higher floor: model/ (the library, search, memory; no
//   DOM, no host) < host/ (the page API and one function per command) <
//   frame/ (state, render loop, dialogs, keys, placement) < views/ < main.js;
// - a view never imports another view (what two views share belongs to a
//   lower floor); a view is one file of views/, or a folder of it whose
//   modules import one another and whose index.js is the view, the one
//   module of it main.js imports;
// - model/ names no DOM or page global, and only host/ (and main.js, which
//   wires the page together) may hold the raw `invoke`: views and the frame
//   call the host/ functions.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, test } from 'node:test';

const SRC = join(import.meta.dirname, '..', '..', 'ui', 'src');
const IMPORT = /^\s*(?:import|export)\s([^'"]*?)from\s+'(\.[^']+)'/gm;

/** The floors from the bottom up; main.js stands on top of them all. */
const FLOORS = ['model', 'host', 'frame', 'views', 'main.js'];
/** Names a model module may not use: the page, its DOM and its host. */
const PAGE_GLOBALS = /(?<![\w.$])(?:window|document|navigator|location|fetch|localStorage|CustomEvent|requestAnimationFrame|HTMLElement|Node|__murmuro\w*)\b/;

function modules(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return modules(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

/** The module graph of ui/src: path relative to ui/src → { text, imports: [{ path, names }] }. */
function readGraph(dir) {
  return new Map(modules(dir).map((file) => {
    const text = readFileSync(file, 'utf8');
    const imports = [...text.matchAll(IMPORT)].map((m) => ({
      path: relative(dir, resolve(dirname(file), m[2])),
      names: [...m[1].matchAll(/[\w$]+(?:\s+as\s+[\w$]+)?/g)].map((n) => n[0].split(/\s+as\s+/)[0]),
    }));
    return [relative(dir, file), { text, imports }];
  }));
}

/** The first import cycle found, as a list of paths relative to ui/src, or null. */
function findCycle(graph) {
  const state = new Map();
  const stack = [];
  function visit(node) {
    state.set(node, 'open');
    stack.push(node);
    for (const { path: next } of graph.get(node)?.imports ?? []) {
      if (state.get(next) === 'open') return [...stack.slice(stack.indexOf(next)), next];
      if (!state.has(next) && graph.has(next)) {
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
    if (found) return found;
  }
  return null;
}

/** The floor of a module path (relative to ui/src): its folder, or main.js; null for any other place. */
function floorOf(path) {
  const floor = path === 'main.js' ? path : path.split('/')[0];
  return path.includes('/') || path === 'main.js' ? (FLOORS.includes(floor) ? floor : null) : null;
}

/** The view a module of views/ belongs to: `name` for views/name.js and for every module in views/name/. */
function viewOf(path) {
  return path.split('/')[1].replace(/\.js$/, '');
}

/** Whether a path is a module inside a view's folder other than the index.js that is the view. */
function insideView(path) {
  return /^views\/[^/]+\/(?!index\.js$)/.test(path);
}

// The code without its comments and string literals, so words in prose do not count.
function codeOnly(text) {
  return text
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\/\/.*$/gm, '')
    .replace(/'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g, "''");
}

/** Every break of the floors' rules in the graph, one line each. */
function floorViolations(graph) {
  const found = [];
  for (const [path, { text, imports }] of graph) {
    const floor = floorOf(path);
    if (floor === null) {
      found.push(`${path} stands on no floor (${FLOORS.slice(0, -1).join('/, ')}/)`);
      continue;
    }
    for (const { path: target, names } of imports) {
      const to = floorOf(target);
      if (to === null) continue;
      if (FLOORS.indexOf(to) > FLOORS.indexOf(floor)) found.push(`${path} imports ${target} from a higher floor`);
      if (floor === 'views' && to === 'views' && viewOf(target) !== viewOf(path)) found.push(`${path} imports another view, ${target}`);
      if (floor === 'main.js' && insideView(target)) found.push(`${path} imports ${target}, inside a view; import its index.js`);
      if (target === 'host/page_api.js' && names.includes('invoke') && floor !== 'host' && floor !== 'main.js') {
        found.push(`${path} imports invoke; call the host/ functions instead`);
      }
    }
    const global = floor === 'model' ? codeOnly(text).match(PAGE_GLOBALS) : null;
    if (global) found.push(`${path} uses ${global[0]}, which model/ may not`);
  }
  return found;
}

describe('ui/src', () => {
  const graph = readGraph(SRC);

  test('the modules were found on every floor', () => {
    assert.deepEqual(FLOORS.filter((floor) => ![...graph.keys()].some((path) => floorOf(path) === floor)), []);
  });

  test('has no import cycle', () => {
    assert.equal(findCycle(graph), null);
  });

  test('keeps its floors', () => {
    assert.deepEqual(floorViolations(graph), []);
  });
});

describe('the rules', () => {
  const graphOf = (files) => new Map(Object.entries(files).map(([path, { text = '', imports = [] }]) => [
    path, { text, imports: imports.map((entry) => (typeof entry === 'string' ? { path: entry, names: [] } : entry)) },
  ]));

  test('the cycle finder reports a cycle', () => {
    assert.deepEqual(findCycle(graphOf({ 'model/a.js': { imports: ['model/b.js'] }, 'model/b.js': { imports: ['model/a.js'] } })),
      ['model/a.js', 'model/b.js', 'model/a.js']);
  });

  const cases = [
    { name: 'each floor imports the floors below it', files: {
      'main.js': { imports: ['views/a.js', 'frame/f.js', 'host/h.js', 'model/m.js'] },
      'views/a.js': { imports: ['frame/f.js', 'host/h.js', 'model/m.js'] },
      'frame/f.js': { imports: ['host/h.js', 'model/m.js'] },
      'host/h.js': { imports: ['model/m.js'] },
      'model/m.js': { text: "// the window's size\nconst word = 'document';" },
    }, want: [] },
    { name: 'the model imports the frame', files: { 'model/m.js': { imports: ['frame/f.js'] }, 'frame/f.js': {} },
      want: ['model/m.js imports frame/f.js from a higher floor'] },
    { name: 'the host imports a view', files: { 'host/h.js': { imports: ['views/v.js'] }, 'views/v.js': {} },
      want: ['host/h.js imports views/v.js from a higher floor'] },
    { name: 'a frame module imports main.js', files: { 'frame/f.js': { imports: ['main.js'] }, 'main.js': {} },
      want: ['frame/f.js imports main.js from a higher floor'] },
    { name: 'a view imports another view', files: { 'views/a.js': { imports: ['views/b.js'] }, 'views/b.js': {} },
      want: ['views/a.js imports another view, views/b.js'] },
    { name: 'the modules of a view in a folder import one another', files: {
      'main.js': { imports: ['views/lib/index.js', 'views/a.js'] },
      'views/lib/index.js': { imports: ['views/lib/list.js', 'views/lib/parts.js'] },
      'views/lib/list.js': { imports: ['views/lib/parts.js', 'model/m.js'] },
      'views/lib/parts.js': {}, 'views/a.js': {}, 'model/m.js': {},
    }, want: [] },
    { name: 'a view in a folder imports another view', files: {
      'views/lib/list.js': { imports: ['views/a.js', 'views/other/index.js'] }, 'views/a.js': {}, 'views/other/index.js': {},
    }, want: ['views/lib/list.js imports another view, views/a.js', 'views/lib/list.js imports another view, views/other/index.js'] },
    { name: 'a view imports a module inside a view in a folder', files: {
      'views/a.js': { imports: ['views/lib/list.js'] }, 'views/lib/list.js': {},
    }, want: ['views/a.js imports another view, views/lib/list.js'] },
    { name: 'main.js imports a module inside a view', files: { 'main.js': { imports: ['views/lib/list.js'] }, 'views/lib/list.js': {} },
      want: ['main.js imports views/lib/list.js, inside a view; import its index.js'] },
    { name: 'a view imports the raw invoke', files: {
      'views/a.js': { imports: [{ path: 'host/page_api.js', names: ['errorText', 'invoke'] }] }, 'host/page_api.js': {},
    }, want: ['views/a.js imports invoke; call the host/ functions instead'] },
    { name: 'the model reaches for the DOM', files: { 'model/m.js': { text: 'const el = document.body;' } },
      want: ['model/m.js uses document, which model/ may not'] },
    { name: 'a module outside the floors', files: { 'util.js': {} }, want: ['util.js stands on no floor (model/, host/, frame/, views/)'] },
  ];
  for (const { name, files, want } of cases) {
    test(name, () => assert.deepEqual(floorViolations(graphOf(files)), want));
  }
});
