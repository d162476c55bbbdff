// The version is written once, in the top-level CMakeLists.txt; the npm package must carry the same.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const read = (path) => readFileSync(new URL(`../../${path}`, import.meta.url), 'utf8');

/** The version of the project() call in CMakeLists.txt. */
function cmakeVersion(text = read('CMakeLists.txt')) {
  const found = /^project\(\s*murmuro\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(text);
  assert.ok(found, 'CMakeLists.txt has a project(murmuro VERSION x.y.z ...) line');
  return found[1];
}

test('package.json and package-lock.json carry the CMake project version', () => {
  const version = cmakeVersion();
  assert.equal(JSON.parse(read('package.json')).version, version, 'package.json');
  const lock = JSON.parse(read('package-lock.json'));
  assert.equal(lock.version, version, 'package-lock.json');
  assert.equal(lock.packages[''].version, version, 'package-lock.json root package');
});
