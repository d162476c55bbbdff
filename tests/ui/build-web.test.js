// The main UI build: a missing source fails with its name and leaves no output folder behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildWeb } from '../../scripts/build-web.mjs';

test('a missing main UI source fails the build with its name', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'murmuro-web-'));
  try {
    const ui = join(dir, 'ui');
    mkdirSync(join(ui, 'src'), { recursive: true });
    writeFileSync(join(ui, 'index.html'), '<!doctype html>');
    writeFileSync(join(ui, 'icon.png'), '');
    const out = join(dir, 'out');
    await assert.rejects(buildWeb(out, { ui }), {
      message: `missing source: ${join(ui, 'src', 'main.js')}, ${join(ui, 'styles.css')}`,
    });
    assert.equal(existsSync(out), false);
  } finally {
    rmSync(dir, { recursive: true });
  }
});
