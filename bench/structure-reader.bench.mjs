// Times the structural reader (Murmuro.structure.read) on large and hostile page shapes, in
// Chromium and in WebKit (the real program's engine, whose regular expressions can be
// quadratic where Chromium's are not), side by side: the median of a few runs each.
//
//   node bench/structure-reader.bench.mjs      (build first, for the WebKit column)
import { launch, newPage, unitScript } from '../tests/capture/harness.mjs';
import { inWebKit } from '../tests/capture/webkit.mjs';

const ROUNDS = 5;
const LIMIT_MS = 50;

// Runs in a page of either engine; returns [{ name, ms, turns }]. Each shape replaces the body
// of the page (so it is laid out and styled as a page is), or is a document of its own.
const TIME_READER = String(function timeReader(rounds) {
  const answer = (i) => '<p>Answer ' + i + ' with <strong>bold</strong> and <code>code()</code>.</p><ul><li>one</li><li>two</li></ul>' +
    '<pre><code class="language-js">const x = ' + i + ';\nconsole.log(x);\n</code></pre>';
  const many = (n, f) => Array.from({ length: n }, (_, i) => f(i)).join('');
  const wide = ' '.repeat(20000);
  const shapes = [
    ['500 turns marked by a speaker attribute', () => '<main>' + many(250, (i) => '<div class="m" data-author="user"><div>Question ' + i +
      '?</div></div><div class="m" data-author="assistant"><div class="body">' + answer(i) + '</div></div>') + '</main>'],
    ['500 unmarked turns told apart by their toolbars', () => '<div class="log">' + many(250, (i) => '<div class="it"><div>Question ' + i +
      '?</div><button aria-label="Edit">e</button></div><div class="it"><div>' + answer(i) +
      '</div><button aria-label="Good response">+</button><button aria-label="Bad response">-</button></div>') + '</div>'],
    ['500 unmarked turns with 20,000-space classes and labels', () => '<div class="log">' + many(500, (i) => '<div class="it' + wide +
      'x" aria-label="' + wide + 'said"><div class="' + wide + '">Turn ' + i + '</div></div>') + '</div>'],
    ['250 exchange blocks of question and answer', () => '<main>' + many(250, (i) => '<section class="ex"><div class="query-box">Question ' + i +
      '?</div><div class="answer-box">' + answer(i) + '</div></section>') + '</main>'],
    ['a sidebar of 5,000 chat links beside 20 turns', () => '<div class="side">' + many(5000, (i) => '<div class="row"><a href="/c/' + i +
      '">Chat number ' + i + '</a></div>') + '</div><div class="chat">' + many(10, (i) => '<div class="t"><div>Q' + i +
      '</div></div><div class="t"><div>' + answer(i) + '</div></div>') + '</div>'],
    ['turns under a tree 20,000 elements deep', null],
  ];
  const out = [];
  for (const [name, html] of shapes) {
    let doc = document;
    if (html) {
      document.body.innerHTML = html();
    } else {
      doc = document.implementation.createHTMLDocument('');
      let el = doc.body;
      for (let i = 0; i < 20000; i++) el = el.appendChild(doc.createElement('div'));
      el.innerHTML = '<div data-author="user">Deep question</div><div data-author="assistant"><p>Deep answer</p></div>';
    }
    const times = [];
    let turns = 0;
    try {
      for (let i = 0; i < rounds; i++) {
        const t0 = performance.now();
        turns = globalThis.Murmuro.structure.read(doc).length;
        times.push(performance.now() - t0);
      }
    } catch (e) {
      out.push({ name, ms: null, error: String((e && e.message) || e) });
      continue;
    }
    times.sort((a, b) => a - b);
    out.push({ name, ms: times[Math.floor(times.length / 2)], turns });
  }
  return out;
});

const browser = await launch();
let chromium;
try {
  const { page } = await newPage(browser, { url: 'https://chatgpt.com/bench', script: null });
  await page.addScriptTag({ content: 'window.Murmuro = {};' + unitScript('html2md', 'adapters', 'structure') });
  chromium = await page.evaluate(`(${TIME_READER})(${ROUNDS})`);
} finally {
  await browser.close();
}
const webkit = await inWebKit(`return (${TIME_READER})(${ROUNDS});`);

const fmt = (r) => (r ? (r.ms === null ? 'failed: ' + r.error : r.ms.toFixed(1) + ' ms') : '-');
console.log(`structural reader, median of ${ROUNDS} runs (goal: every shape under ${LIMIT_MS} ms in both engines)`);
console.log('  ' + 'shape'.padEnd(58) + 'turns'.padStart(6) + 'Chromium'.padStart(12) + 'WebKit'.padStart(12));
let over = 0;
chromium.forEach((c, i) => {
  const w = webkit ? webkit[i] : null;
  for (const r of [c, w]) if (r && (r.ms === null || r.ms > LIMIT_MS)) over++;
  console.log('  ' + c.name.padEnd(58) + String(c.turns ?? '-').padStart(6) + fmt(c).padStart(12) + fmt(w).padStart(12));
});
console.log(over === 0 ? 'every shape under the limit in both engines' : `${over} run(s) over the limit`);
