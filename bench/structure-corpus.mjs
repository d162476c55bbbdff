// How well the structural reader reads real pages on its own: runs a corpus runner of saved
// real pages twice, as it is and with every site adapter's own reading switched off
// (bench/adapters-off.js), and prints per page and in all how many keep every turn and speaker.
//
//   node bench/structure-corpus.mjs PATH/TO/run.mjs [build/host/app/capture.js]
//
// The runner is called as `node RUN CAPTURE [--before=FILE]` from the project's root and must
// write one JSON file per page into $REAL_PAGES_OUT ({ id, judged: { faults, roles } }). A page
// keeps every turn and speaker when its speakers are the expected ones and no fault of level
// "wrong" is left beside those about how it was read (the method, which is "structure" when the
// adapters are off), its title or its address.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const SWITCH = join(ROOT, 'bench', 'adapters-off.js');
const GOAL = 12;
const NOT_ABOUT_TURNS = /^(?:method|title|url) /;

const [runner, capture = join(ROOT, 'build', 'host', 'app', 'capture.js')] = process.argv.slice(2);
if (!runner) {
  console.error('usage: node bench/structure-corpus.mjs PATH/TO/run.mjs [PATH/TO/capture.js]');
  process.exit(2);
}

function run(extra) {
  const out = mkdtempSync(join(tmpdir(), 'murmuro-corpus-'));
  const started = Date.now();
  const r = spawnSync(process.execPath, [resolve(runner), resolve(capture), ...extra], {
    cwd: ROOT, env: { ...process.env, REAL_PAGES_OUT: out }, encoding: 'utf8', maxBuffer: 64 << 20,
  });
  if (r.status !== 0) {
    console.error(r.stdout + r.stderr);
    throw new Error('the runner failed (' + r.status + ')');
  }
  const pages = new Map();
  for (const name of readdirSync(out).filter((f) => f.endsWith('.json'))) {
    const doc = JSON.parse(readFileSync(join(out, name), 'utf8'));
    pages.set(doc.id, doc);
  }
  rmSync(out, { recursive: true, force: true });
  const summary = /(\d+) of (\d+) real pages captured correctly/.exec(r.stdout);
  return { pages, ok: summary ? Number(summary[1]) : NaN, seconds: (Date.now() - started) / 1000 };
}

function verdict(doc) {
  const faults = (doc.judged && doc.judged.faults) || [];
  const wrong = faults.filter((f) => f.level === 'wrong' && !NOT_ABOUT_TURNS.test(f.text));
  return { right: wrong.length === 0 && doc.judged.roles !== undefined, wrong, quality: faults.filter((f) => f.level !== 'wrong').length };
}

const normal = run([]);
const off = run(['--before=' + SWITCH]);

console.log('page'.padEnd(34) + 'adapters on'.padEnd(14) + 'adapters off');
let kept = 0;
for (const [id, doc] of normal.pages) {
  const on = verdict(doc);
  const o = off.pages.has(id) ? verdict(off.pages.get(id)) : { right: false, wrong: [{ text: 'not run' }], quality: 0 };
  if (o.right) kept++;
  const roles = off.pages.get(id)?.judged?.roles;
  const note = o.right ? 'right' + (o.quality ? ' (' + o.quality + ' Markdown faults)' : '')
    : 'WRONG: ' + (o.wrong.length ? o.wrong.map((f) => f.text).join('; ') : 'speakers ' + roles);
  console.log(id.padEnd(34) + (on.right ? 'right' : 'WRONG').padEnd(14) + note);
}
console.log('');
console.log(`adapters on: ${normal.ok} of ${normal.pages.size} pages captured correctly by the runner's own verdict (${normal.seconds.toFixed(1)} s)`);
console.log(`adapters off: ${kept} of ${off.pages.size} pages keep every turn and speaker with the structural reader alone ` +
  `(goal: ${GOAL}; ${off.seconds.toFixed(1)} s)`);
