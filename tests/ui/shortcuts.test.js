// The keyboard shortcuts window lists the shortcuts the program really has: every binding of the
// window (host/platform/gtk/shortcuts.cpp) and no shortcut that nothing carries out.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { SHORTCUT_GROUPS } from '../../ui/src/frame/shortcuts_window.js';

const source = readFileSync(new URL('../../host/platform/gtk/shortcuts.cpp', import.meta.url), 'utf8');
const table = source.slice(source.indexOf('kBindings[] = {'), source.indexOf('};', source.indexOf('kBindings[] = {')));
const bindings = [...table
  .matchAll(/\{"([^"]+)", "([a-z0-9-]+)"\}/g)].map(([, trigger, name]) => ({ trigger, name }));
// Shortcuts the page carries out itself, in the question box and in dialogs.
const PAGE_ONLY = new Set(['ask-send', 'close-dialog']);
const listed = SHORTCUT_GROUPS.flatMap((group) => group.items.map((item) => item.name));
const listedName = (name) => (/^ai-[1-7]$/.test(name) ? 'ai-1…ai-7' : name);

test('every window binding is listed, and every listed shortcut is bound', () => {
  assert.ok(bindings.length > 20, `the bindings were read: ${bindings.length}`);
  const bound = new Set(bindings.map((b) => listedName(b.name)));
  assert.deepEqual([...bound].filter((name) => !listed.includes(name)), []);
  assert.deepEqual(listed.filter((name) => !bound.has(name) && !PAGE_ONLY.has(name)), []);
  assert.equal(new Set(listed).size, listed.length, 'each shortcut once');
});
