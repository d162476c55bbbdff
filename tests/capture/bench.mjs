// Benchmarks of the capture script (figures, not a test):
//  1. htmlToMarkdown against Turndown (default options) on the same corpus of chat-message HTML
//     fragments, in the same Chromium page: both throughputs and the ratio.
//  2. One capture (extract, title, fingerprint) of a 500-turn ChatGPT conversation: the median.
// Turndown comes from npm: node_modules/turndown, or the folder named by TURNDOWN_DIR
// (e.g. after `npm install --prefix /tmp/bench-deps turndown`, TURNDOWN_DIR=/tmp/bench-deps/node_modules/turndown).
//   node tests/capture/bench.mjs
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, newPage, unitScript, ROOT } from './harness.mjs';
import { TIME_SHAPES } from './worst-shapes.mjs';
import { inWebKit } from './webkit.mjs';

const ROUNDS = 7;
const WORST_LIMIT_MS = 50;

const TURNDOWN = [process.env.TURNDOWN_DIR, join(ROOT, 'node_modules', 'turndown')]
  .filter(Boolean).map((d) => join(d, 'lib', 'turndown.browser.umd.js')).find((f) => existsSync(f));
if (!TURNDOWN) {
  process.stderr.write('bench: Turndown not found; install it with `npm install --no-save turndown` or set TURNDOWN_DIR\n');
  process.exit(1);
}

// A deterministic corpus of answer-like fragments: prose, lists, code, tables, quotes, math.
function corpus(n) {
  let seed = 7;
  const rnd = (k) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % k; };
  const words = 'the model answer list table code value function returns array object string number loop index result error data file user request'.split(' ');
  const sentence = (len) => Array.from({ length: len }, () => words[rnd(words.length)]).join(' ');
  const inline = () => {
    const s = sentence(6 + rnd(10));
    switch (rnd(5)) {
      case 0: return s + ' <strong>' + sentence(2) + '</strong> ' + sentence(3) + '.';
      case 1: return s + ' <code>' + words[rnd(words.length)] + '()</code> ' + sentence(4) + '.';
      case 2: return s + ' <a href="https://example.com/' + rnd(999) + '">' + sentence(2) + '</a>.';
      case 3: return '<em>' + sentence(3) + '</em> ' + s + '.';
      default: return s + '.';
    }
  };
  const blocks = [
    () => '<p>' + inline() + ' ' + inline() + '</p>',
    () => '<h3>' + sentence(3) + '</h3>',
    () => '<ul>' + Array.from({ length: 2 + rnd(4) }, () => '<li>' + inline() + (rnd(3) === 0 ? '<ul><li>' + inline() + '</li><li>' + inline() + '</li></ul>' : '') + '</li>').join('') + '</ul>',
    () => '<ol start="' + (1 + rnd(3)) + '">' + Array.from({ length: 2 + rnd(4) }, () => '<li><p>' + inline() + '</p></li>').join('') + '</ol>',
    () => '<pre><div class="code-header"><span>python</span><button>Copy code</button></div><code class="language-python">' +
      Array.from({ length: 3 + rnd(12) }, () => '    ' + sentence(4).replace(/ /g, '_') + ' = ' + rnd(100)).join('\n') + '\n</code></pre>',
    () => '<table><thead><tr><th>' + sentence(1) + '</th><th>' + sentence(1) + '</th><th>' + sentence(1) + '</th></tr></thead><tbody>' +
      Array.from({ length: 2 + rnd(5) }, () => '<tr><td>' + sentence(2) + '</td><td>' + rnd(1000) + '</td><td>' + sentence(3) + '</td></tr>').join('') + '</tbody></table>',
    () => '<blockquote><p>' + inline() + '</p></blockquote>',
    () => '<p>The formula <span class="katex"><span class="katex-mathml"><math><semantics><mrow><mi>x</mi></mrow><annotation encoding="application/x-tex">x^' + rnd(9) + ' + y</annotation></semantics></math></span><span class="katex-html" aria-hidden="true"><span class="base">x</span></span></span> ' + inline() + '</p>',
  ];
  return Array.from({ length: n }, () => '<div class="markdown prose">' + Array.from({ length: 3 + rnd(10) }, () => blocks[rnd(blocks.length)]()).join('') + '</div>');
}

function chatPage(turns) {
  const frags = corpus(turns / 2);
  let body = '';
  for (let i = 0; i < turns / 2; i++) {
    body += '<article data-turn-key="' + i + '"><div data-user-message-bubble><div class="whitespace-pre-wrap">Question ' + i +
      ': how does this work in practice?</div></div><div data-chatgpt-assistant-response><div data-markdown-copy>' + frags[i] + '</div>' +
      '<div class="actions"><button aria-label="Copy">c</button><button aria-label="Good">g</button></div></div></article>';
  }
  return '<!doctype html><html><head><title>Long chat - ChatGPT</title></head><body><main>' + body + '</main></body></html>';
}

const browser = await launch();
try {
  // 1. Converter throughput.
  const { page } = await newPage(browser, { url: 'https://chatgpt.com/bench', script: null });
  await page.addScriptTag({ content: unitScript('html2md') });
  await page.addScriptTag({ content: readFileSync(TURNDOWN, 'utf8') });
  const fragments = corpus(240);
  const conv = await page.evaluate((list) => {
    const els = list.map((html) => { const d = document.createElement('div'); d.innerHTML = html; return d.firstElementChild; });
    const td = new TurndownService();
    const runs = { murmuro: (el) => window.Murmuro.htmlToMarkdown(el), turndown: (el) => td.turndown(el) };
    const rate = (fn, ms) => {
      let n = 0;
      const end = performance.now() + ms;
      const t0 = performance.now();
      while (performance.now() < end) { for (const el of els) fn(el); n += els.length; }
      return n / ((performance.now() - t0) / 1000);
    };
    rate(runs.murmuro, 300); rate(runs.turndown, 300); // warm-up
    const out = { murmuro: [], turndown: [] };
    for (let round = 0; round < 3; round++) for (const k of ['murmuro', 'turndown']) out[k].push(rate(runs[k], 700));
    const best = (xs) => Math.max(...xs);
    const bytes = list.reduce((s, h) => s + h.length, 0);
    return { murmuro: best(out.murmuro), turndown: best(out.turndown), count: list.length, bytes };
  }, fragments);
  console.log(`corpus: ${conv.count} fragments, ${(conv.bytes / 1024).toFixed(0)} KiB of HTML`);
  console.log(`htmlToMarkdown: ${conv.murmuro.toFixed(0)} fragments/s`);
  console.log(`Turndown:       ${conv.turndown.toFixed(0)} fragments/s`);
  console.log(`ratio:          ${(conv.murmuro / conv.turndown).toFixed(1)}x (goal: at least 8x)`);

  // 2. One capture of a 500-turn conversation.
  const { page: chat } = await newPage(browser, {
    url: 'https://chatgpt.com/c/0badc0de-0000-4000-8000-000000000500', html: chatPage(500),
  });
  const cap = await chat.evaluate(() => {
    const M = window.Murmuro;
    const site = M.sites.chatgpt;
    // The loop's fingerprint: 32-bit FNV-1a over the id, title and turns.
    const fingerprint = (id, title, turns) => {
      const s = id + '|' + (title || '') + '|' + turns.map((t) => t.role + t.text).join('\u0001');
      let h = 0x811c9dc5;
      for (let i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 0x01000193); }
      return (h >>> 0).toString(36);
    };
    const times = [];
    let turns = [];
    for (let i = 0; i < 25; i++) {
      const t0 = performance.now();
      turns = site.extractDom(document);
      const title = site.title(document);
      fingerprint('id', title, turns);
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return { median: times[Math.floor(times.length / 2)], turns: turns.length, chars: turns.reduce((s, t) => s + t.text.length, 0) };
  });
  console.log(`capture of ${cap.turns} turns (${(cap.chars / 1024).toFixed(0)} KiB of Markdown): median ${cap.median.toFixed(1)} ms (goal: under 20 ms)`);

  // 3. The converter's worst inputs, here and in the real engine.
  const { page: worst } = await newPage(browser, { url: 'https://chatgpt.com/bench', script: null });
  await worst.addScriptTag({ content: unitScript('html2md') });
  const chromium = await worst.evaluate(`(${TIME_SHAPES})(${ROUNDS})`);
  const webkit = await inWebKit(`return (${TIME_SHAPES})(${ROUNDS});`);
  printWorst(chromium, webkit);
} finally {
  await browser.close();
}

function printWorst(chromium, webkit) {
  const fmt = (r) => (r ? (r.ms === null ? 'failed: ' + r.error : r.ms.toFixed(1) + ' ms') : '-');
  console.log(`\nworst inputs of htmlToMarkdown, median of ${ROUNDS} runs (goal: every one under ${WORST_LIMIT_MS} ms)`);
  console.log('  ' + 'input'.padEnd(48) + 'Chromium'.padStart(12) + 'WebKit'.padStart(12));
  let over = 0;
  chromium.forEach((c, i) => {
    const w = webkit ? webkit[i] : null;
    for (const r of [c, w]) if (r && (r.ms === null || r.ms > WORST_LIMIT_MS)) over++;
    console.log('  ' + c.name.padEnd(48) + fmt(c).padStart(12) + fmt(w).padStart(12));
  });
  console.log(over === 0 ? 'every input under the limit in both engines' : `${over} run(s) over the limit`);
}
