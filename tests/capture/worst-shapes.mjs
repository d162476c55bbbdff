// The converter's worst inputs: shapes a hostile or unusual page can hand it, each of which once
// cost seconds per capture in one engine or another (a backtracking pattern, a rule that read
// its descendants again, a recursion deeper than the stack). `timeShapes` runs inside a page,
// in either engine, and times htmlToMarkdown on each shape: the median of a few runs.

/** Source of a function, run in the page, that returns [{ name, ms, chars }]. */
export const TIME_SHAPES = String(function timeShapes(rounds) {
  const box = (html) => {
    const d = document.createElement('div');
    d.innerHTML = html;
    return d;
  };
  const nest = (open, close, depth, inner) => open.repeat(depth) + inner + close.repeat(depth);
  const shapes = [
    ['code block of 60,000 spaces', () => box('<pre><code>' + ' '.repeat(60000) + 'x\n</code></pre>')],
    ['code block of 60,000 line breaks, then text', () => box('<pre><code>' + '\n'.repeat(60000) + 'x</code></pre>')],
    ['20,000 spaces from separate elements', () => box('<p>' + '<span> </span>'.repeat(20000) + 'x</p>')],
    ['20,000 hard breaks after spaces', () => box('<p>' + 'a <br>'.repeat(20000) + '</p>')],
    ['class names of 20,000 "lang" words', () => box('<pre class="' + 'lang '.repeat(20000) + '"><code class="' +
      'language'.repeat(5000) + '">x</code></pre>')],
    ['header bar of 5,000 words inside a code block', () => box('<pre><div class="header">' + 'word '.repeat(5000) +
      '</div><code>x</code></pre>')],
    ['2,000 code blocks with header bars', () => box(('<p>Step</p><div><div><span>js</span><button>Copy</button></div>' +
      '<pre><code>go()\n</code></pre></div>').repeat(2000))],
    ['tables nested 16 deep', () => box(nest('<table><tr><td>a</td><td>b</td></tr><tr><td>', '</td></tr></table>', 16, 'x'))],
    ['lists nested 200 deep', () => box(nest('<ul><li>item', '</li></ul>', 200, ''))],
    ['quotes nested 200 deep', () => box(nest('<blockquote><p>q</p>', '</blockquote>', 200, ''))],
    ['tree 25,000 elements deep (script-built)', () => {
      const d = document.createElement('div');
      let node = d;
      for (let i = 0; i < 25000; i++) node = node.appendChild(document.createElement(i % 2 ? 'span' : 'div'));
      node.textContent = 'end';
      return d;
    }],
    ['2,000 paragraphs of 500 characters', () => box(('<p>' + 'lorem ipsum '.repeat(42) + '<b>b</b></p>').repeat(2000))],
    ['code of 20,000 lines as spans with BR between', () => box('<pre><code>' + '<span>x = 1</span><br>'.repeat(20000) + '</code></pre>')],
    ['code of 20,000 lines as one DIV each, nested 3 deep', () => box('<pre><code>' +
      '<div><div><div>y</div></div></div>'.repeat(20000) + '</code></pre>')],
    ['a run of 60,000 backticks in a code block', () => box('<pre><code>' + '`'.repeat(60000) + '</code></pre>')],
    ['60,000 kept line breaks in a pre-wrap paragraph', () => box('<p style="white-space: pre-wrap">' + 'a\n'.repeat(30000) +
      '\n'.repeat(30000) + 'b</p>')],
    ['10,000 spans each on its own kept line (style per parent)', () => box('<div style="white-space: pre-line">' +
      '<span>a\n</span>'.repeat(10000) + '</div>')],
    ['5,000 multi-line CODE elements without PRE', () => box('<p>x</p><code>a\nb</code>'.repeat(5000))],
    ['10,000 monospace spans and empty spacers', () => box('<p>' + '<span class="font-mono">m</span><span class="gap"></span>'.repeat(10000) + '</p>')],
  ];
  const out = [];
  for (const [name, make] of shapes) {
    const el = make();
    const times = [];
    let chars = 0;
    try {
      for (let i = 0; i < rounds; i++) {
        const t0 = performance.now();
        chars = globalThis.Murmuro.htmlToMarkdown(el).length;
        times.push(performance.now() - t0);
      }
    } catch (e) {
      out.push({ name, ms: null, error: String(e && e.message || e) });
      continue;
    }
    times.sort((a, b) => a - b);
    out.push({ name, ms: times[Math.floor(times.length / 2)], chars });
  }
  return out;
});
