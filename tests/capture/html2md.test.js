// The HTML-to-Markdown converter, loaded alone into a page: a table of HTML → Markdown cases.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, unitScript } from './harness.mjs';

const CASES = [
  { name: 'paragraphs are separated by one blank line', html: '<p>Hello</p><p>World</p>', want: 'Hello\n\nWorld' },
  { name: 'white space runs collapse, no-break space included', html: '<p>a \t\n b\u00a0\u00a0c</p>', want: 'a b c' },
  { name: 'zero-width space is not white space', html: '<p>a\u200b b</p>', want: 'a\u200b b' },
  { name: 'hard break', html: '<p>one<br>two</p>', want: 'one  \ntwo' },
  { name: 'space before a hard break drops the break', html: '<p>word <br>next</p>', want: 'word\nnext' },
  { name: 'rule', html: '<p>a</p><hr><p>b</p>', want: 'a\n\n---\n\nb' },
  { name: 'headings by level', html: '<h1> Title </h1><h3>Sub</h3><h6>six</h6>', want: '# Title\n\n### Sub\n\n###### six' },
  { name: 'bold trims its content and runs into the words around it', html: 'x<strong> a </strong>y', want: 'x**a**y' },
  { name: 'bold of a space stays a space', html: 'x<b> </b>y', want: 'x y' },
  { name: 'italic and strike', html: '<em>e</em> <i>i</i> <del>d</del> <s>s</s>', want: '*e* *i* ~~d~~ ~~s~~' },
  { name: 'inline code keeps its text unconverted', html: 'run <code>a  <b>b</b></code>', want: 'run `a  b`' },
  { name: 'inline code with a backtick gets two backticks, no padding', html: '<code>a`b</code>', want: '``a`b``' },
  { name: 'link with other text', html: '<a href="https://x.test/p">the docs</a>', want: '[the docs](https://x.test/p)' },
  { name: 'link whose text is its address', html: '<a href="https://x.test/">https://x.test/</a>', want: 'https://x.test/' },
  { name: 'link scheme in any case', html: '<a href="HTTP://X.TEST">x</a>', want: '[x](HTTP://X.TEST)' },
  { name: 'relative and non-web links keep their words', html: '<a href="/c/1">here</a> <a href="mailto:a@b.c">mail</a>', want: 'here mail' },
  { name: 'empty link disappears', html: 'a<a href="https://x.test/"> <img hidden></a>b', want: 'ab' },
  { name: 'image alt, empty alt and no alt', html: '<img alt="cat"> <img alt=""> <img>', want: '[cat] [image] [image]' },
  { name: 'blockquote marks every line, empty ones too (their lone space is tidied away)', html: '<blockquote><p>a</p><p>b</p></blockquote>', want: '> a\n>\n>\n>\n> b' },
  { name: 'unordered list', html: '<ul><li>a</li><li>b</li></ul>', want: '- a\n- b' },
  { name: 'ordered list from its start attribute', html: '<ol start="3"><li>c</li><li>d</li></ol>', want: '3. c\n4. d' },
  { name: 'ordered list with an empty start begins at 1', html: '<ol start=""><li>a</li></ol>', want: '1. a' },
  { name: 'nested lists are indented by the width of the parent marker', html: '<ul><li>B<ul><li>C<ol><li>D</li></ol></li></ul></li></ul>', want: '- B\n  - C\n    1. D' },
  { name: 'a two-digit marker indents its content by four', html: '<ol start="10"><li><p>ten</p><ul><li>x</li></ul></li></ol>', want: '10. ten\n    - x' },
  { name: 'list item paragraphs continue under the item', html: '<ol><li><p>first</p><p>second</p></li><li>next</li></ol>', want: '1. first\n\n   second\n2. next' },
  { name: 'only direct LI children count', html: '<ul><span>x</span><li>a</li></ul>', want: '- a' },
  { name: 'LI outside a list is a block', html: '<li>a</li><li>b</li>', want: 'a\n\nb' },
  {
    name: 'table padded to its widest row; pipes and line breaks in cells',
    html: '<table><caption>lost</caption><tr><td>h1</td><td>h2</td></tr><tr><td>a|b</td><td><p>c</p><p>d</p></td><td>e</td></tr><tr><td></td></tr><tr></tr></table>',
    want: '| h1 | h2 |  |\n| --- | --- | --- |\n| a\\|b | c d | e |\n|  |  |  |',
  },
  { name: 'table without rows gives nothing', html: 'a<table><tr></tr></table>b', want: 'ab' },
  { name: 'table header row from TH cells', html: '<table><thead><tr><th>k</th><th>v</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>', want: '| k | v |\n| --- | --- |\n| 1 | 2 |' },
  {
    name: 'inline KaTeX',
    html: '<p>so <span class="katex"><span class="katex-mathml"><math><semantics><mrow><mi>x</mi></mrow><annotation encoding="application/x-tex">x^2</annotation></semantics></math></span><span class="katex-html" aria-hidden="true">x2</span></span> grows</p>',
    want: 'so $x^2$ grows',
  },
  {
    name: 'display KaTeX stays inside its block',
    html: '<p>a</p><div class="katex-display"><span class="katex"><math><annotation encoding="application/x-tex">\\frac{1}{2}</annotation></math></span></div><p>b</p>',
    want: 'a\n\n$\\frac{1}{2}$\n\nb',
  },
  { name: 'katex class without a TeX annotation is a container', html: '<span class="katex">plain</span>', want: 'plain' },
  { name: 'fenced code with a language class, trailing line breaks dropped', html: '<pre><code class="language-python">print(1)\n\n\n</code></pre>', want: '```python\nprint(1)\n```' },
  { name: 'lang- class on the PRE, in its own case', html: '<pre class="x lang-C++"><code>int a;</code></pre>', want: '```C++\nint a;\n```' },
  { name: 'language inside a longer class name', html: '<pre><code class="hljs codelanguage-rust">fn</code></pre>', want: '```rust\nfn\n```' },
  { name: 'fence body is taken whole, buttons and markup included', html: '<pre><code>a <b>*b*</b> <button>x</button></code></pre>', want: '```\na *b* x\n```' },
  {
    name: 'PRE without CODE keeps the header text and takes its first word as the label',
    html: '<pre><div class="code-header">Bash copy</div>ls -la</pre>',
    want: '```bash\nBash copy\nls -la\n```',
  },
  { name: 'header text of 20 characters or more gives no label', html: '<pre><div class="lang">abcdefghij klmnopqrst</div><code>x</code></pre>', want: '```\nx\n```' },
  { name: 'the fence is longer than any run of backticks in the body', html: '<pre><code>```\ninner\n```\n`````x</code></pre><pre><code>a `b`</code></pre>', want: '``````\n```\ninner\n```\n`````x\n``````\n\n```\na `b`\n```' },
  { name: 'fence bodies keep their blank lines and trailing spaces', html: '<p>a</p><pre><code>x = 1  \n\n\n\ny = 2 \t\n</code></pre>', want: 'a\n\n```\nx = 1  \n\n\n\ny = 2 \t\n```' },
  { name: 'a fence in a list item continues under the item, its blank lines kept', html: '<ul><li><p>run:</p><pre><code>a\n\n\nb</code></pre></li></ul>', want: '- run:\n\n  ```\n  a\n  \n  \n  b\n  ```' },
  { name: 'a fence in a quote is quoted line by line', html: '<blockquote><pre><code>a  \n\nb</code></pre></blockquote>', want: '> ```\n> a  \n> \n> b\n> ```' },
  {
    name: 'a header bar beside the PRE gives the label and leaves the text',
    html: '<p>Try:</p><div class="wrap"><div class="bar"><span>JavaScript</span><button>Copy</button><div role="button">Download</div></div><div><pre><code>go()</code></pre></div></div><p>Done.</p>',
    want: 'Try:\n\n```javascript\ngo()\n```\n\nDone.',
  },
  {
    name: 'a header inside an outer PRE around the editor PRE is one fence',
    html: '<pre><div><div class="flex"><svg></svg>Python</div><button>Run</button></div><div class="cm"><pre class="cm-content"><code><span>a = 1</span>\n<span>b = 2</span></code></pre></div></pre>',
    want: '```python\na = 1\nb = 2\n```',
  },
  { name: 'a paragraph before a lone code block stays text, never a label', html: '<div><p>Example</p><pre><code>x</code></pre></div>', want: 'Example\n\n```\nx\n```' },
  { name: 'a header whose first word is a control, or with more words than controls, gives no label', html: '<div><div>Copy this</div><pre><code>x</code></pre></div><div><div>Bash shell</div><pre><code>y</code></pre></div>', want: '```\nx\n```\n\n```\ny\n```' },
  { name: 'TeX kept in data-math: inline and as a block', html: '<p>so <span class="math-inline" data-math="x^2"><span aria-hidden="true">x2</span></span> and</p><div class="math-block" data-math=" \\sum i "><span aria-hidden="true">Σ</span></div>', want: 'so $x^2$ and\n\n$$\\sum i$$' },
  { name: 'an inline style that hides the element hides it', html: '<p>a<span style="opacity: 0">x</span><span style="display:none">y</span><span style="visibility: hidden">z</span><span style="opacity: 0.5">b</span></p>', want: 'ab' },
  { name: 'a citation link reads by its words, not its favicon', html: '<p>see <a href="https://x.test/a"><img alt="" src="f.png"><span>Docs</span></a> and <a href="https://x.test/b"><img src="i.png"></a></p>', want: 'see [Docs](https://x.test/a) and [[image]](https://x.test/b)' },
  {
    name: 'a table in a cell is read once, as part of that cell',
    html: '<table><tr><th>k</th><th>v</th></tr><tr><td>a</td><td><table><tr><td>x</td></tr><tr><td>y</td></tr></table></td></tr></table>',
    want: '| k | v |\n| --- | --- |\n| a | \\| x \\| \\| --- \\| \\| y \\| |',
  },
  { name: 'quotes deeper than 32 levels keep their text at that depth', html: '<blockquote>'.repeat(34) + 'deep' + '</blockquote>'.repeat(34), want: '> '.repeat(32) + 'deep' },
  { name: 'two spaces on a line of their own are left-over white space, not a hard break', html: '<div><p>a</p> <span></span> <p>b</p></div>', want: 'a\n\nb' },
  { name: 'skipped tags produce nothing', html: '<p>a<button>Copy</button><svg><text>s</text></svg><style>p{}</style><script>1</script><mat-icon>share</mat-icon><select><option>o</option></select>b</p>', want: 'ab' },
  { name: 'aria-hidden true hides the subtree, other values do not', html: '<p>a<span aria-hidden="true">x<b>y</b></span><span aria-hidden="false">c</span></p>', want: 'ac' },
  { name: 'hidden attribute and screen-reader classes', html: '<p>a<span hidden>x</span><span class="foo sr-only">y</span><span class="cdk-visually-hidden">z</span><span class="not_sr-only_">k</span>b</p>', want: 'akb' },
  { name: 'only skipped or hidden content converts to the empty string', html: '<div aria-hidden="true">x</div><button>y</button><p hidden>z</p>', want: '' },
  { name: 'comments give nothing', html: '<p>a<!-- note -->b</p>', want: 'ab' },
  { name: 'spaces and tabs before a line break go, three or more breaks become two', html: '<p>a \t</p><div></div><div></div><p>b</p>', want: 'a\n\nb' },
  { name: 'custom elements and spans are transparent', html: '<x-msg><span>a</span><span>b</span></x-msg>', want: 'ab' },
  // Line breaks that the page draws without line break characters, or keeps by its style.
  { name: 'code lines as spans with BR between them keep their breaks', html: '<pre><code class="language-ex"><span>a do</span><br><span>  b</span><br><br><span>end</span></code></pre>', want: '```ex\na do\n  b\n\nend\n```' },
  { name: 'code lines as one block element each, an empty one a blank line', html: '<pre><code><div>a</div><div></div><div><span>  b</span></div><p>c</p></code></pre>', want: '```\na\n\n  b\nc\n```' },
  { name: 'a code line drawn as a block by its inline style', html: '<pre><code><span style="display:block">a</span><span style="display:block">b</span></code></pre>', want: '```\na\nb\n```' },
  { name: 'white-space pre-wrap keeps line breaks, a blank line is a paragraph break', html: '<p style="white-space: pre-wrap">one\ntwo\n\n\nthree</p>', want: 'one  \ntwo\n\nthree' },
  { name: 'pre-line and break-spaces from a style sheet, pre inherited', html: '<style>.pl{white-space:pre-line}.bs{white-space:break-spaces}</style><p class="pl">a\nb</p><p class="bs">c\nd</p><div style="white-space:pre"><p><em>e\nf</em></p></div>', want: 'a  \nb\n\nc  \nd\n\n*e  \nf*' },
  { name: 'normal and nowrap white-space still run lines together', html: '<p>a\nb</p><p style="white-space: nowrap">c\nd</p>', want: 'a b\n\nc d' },
  { name: 'a multi-line CODE without PRE is a fenced block', html: '<p>Try:</p><code>a = 1\nb = 2</code>', want: 'Try:\n\n```\na = 1\nb = 2\n```' },
  {
    name: 'a code-block frame without PRE: its header labels the fence, one line still a block',
    html: '<div data-testid="code-block"><div><span>python</span><button>Copy</button></div><code style="white-space: pre-wrap">x = 1\ny = 2</code></div><div class="code-block"><code>ls</code></div><p>Use <code>ls</code>.</p>',
    want: '```python\nx = 1\ny = 2\n```\n\n```\nls\n```\n\nUse `ls`.',
  },
  { name: 'a multi-line CODE in a table cell stays inline', html: '<table><tr><th>c</th></tr><tr><td><code>a\nb</code></td></tr></table>', want: '| c |\n| --- |\n| `a b` |' },
  { name: 'monospace spans are inline code: font-mono class, monospace inline style, KBD', html: '<p>Run <span class="px-1 font-mono">npm test</span>, <span style="font-family: ui-monospace, monospace">ls</span> or <kbd>Ctrl</kbd>; <span class="font-mono-ish">x</span></p>', want: 'Run `npm test`, `ls` or `Ctrl`; x' },
  { name: 'inline code holding backticks takes a longer run, padded when it starts with one', html: '<p><code>a``b</code> <span class="font-mono">`x</span></p>', want: '```a``b``` `` `x ``' },
  { name: 'an empty spacer drawn as a block is a paragraph break; an empty inline one is not', html: '<style>.gap{display:block}</style><p>One.<span style="display: block"></span>Two.<span class="gap"></span>Three.<span class="x"></span> Four.</p>', want: 'One.\n\nTwo.\n\nThree. Four.' },
];

let browser, page;
let results;
before(async () => {
  browser = await launch();
  page = await browser.newPage();
  await page.setContent('<!doctype html><body></body>');
  await page.addScriptTag({ content: unitScript('html2md') });
  results = await page.evaluate((cases) => {
    return cases.map((c) => {
      const box = document.createElement('div');
      box.innerHTML = c.html;
      document.body.appendChild(box);
      const before = box.innerHTML;
      const got = window.Murmuro.htmlToMarkdown(box);
      return { got, unchanged: box.innerHTML === before };
    });
  }, CASES);
});
after(async () => { await browser.close(); });

test('htmlToMarkdown', async (t) => {
  for (const [i, c] of CASES.entries()) {
    await t.test(c.name, () => {
      assert.equal(results[i].got, c.want);
      assert.ok(results[i].unchanged, 'the element was changed');
    });
  }
});

test('a tree nested deeper than the stack keeps its text', async () => {
  const got = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = '<h3>Head</h3>';
    // Deeper than V8's stack for a recursive reader; built from the top down, as the engine's
    // cost of appending grows with the depth.
    let node = box;
    for (let i = 0; i < 25000; i++) node = node.appendChild(document.createElement(i % 2 ? 'span' : 'div'));
    node.innerHTML = 'deep <b>end</b><button>x</button>';
    return window.Murmuro.htmlToMarkdown(box);
  });
  assert.match(got, /^### Head\n\n/);
  assert.match(got, /deep end$/);
});

test('a missing element gives the empty string', async () => {
  assert.deepEqual(await page.evaluate(() => [window.Murmuro.htmlToMarkdown(null), window.Murmuro.htmlToMarkdown(undefined)]), ['', '']);
});

test('the element itself is converted, also when detached', async () => {
  const got = await page.evaluate(() => {
    const h = document.createElement('h2');
    h.innerHTML = 'Detached <em>copy</em>';
    return window.Murmuro.htmlToMarkdown(h);
  });
  assert.equal(got, '## Detached *copy*');
});
