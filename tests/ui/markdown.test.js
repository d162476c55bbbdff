import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import YAML from 'yaml';

import {
  conversationToMarkdown,
  extractCodeBlocks,
  guessLang,
  isoDay,
  markdownToHtml,
} from '../../ui/src/model/markdown.js';
import { ALLOWED_ATTRIBUTES, ALLOWED_TAGS, ATTACKS, HOSTILE_MARKS } from '../support/hostile-markdown.mjs';

const MARCH_3 = Date.UTC(2025, 2, 3, 9, 30);
const link = (href, text = href) => `<a href="${href}" target="_blank" rel="noopener noreferrer">${text}</a>`;

describe('conversationToMarkdown', () => {
  const trip = {
    id: 'chatgpt:1',
    platform: 'chatgpt',
    title: 'Trip plan',
    url: 'https://chatgpt.com/c/1',
    model: null,
    createdAt: MARCH_3,
    updatedAt: MARCH_3,
    tags: [],
    messages: [{ role: 'user', text: 'Hi' }, { role: 'assistant', text: '  Hello\n' }],
  };

  test('front matter, title and messages, each line ended by a line feed', () => {
    assert.equal(conversationToMarkdown(trip), [
      '---', 'title: "Trip plan"', 'ai: "ChatGPT"', 'url: "https://chatgpt.com/c/1"', 'model:',
      'created: 2025-03-03', 'updated: 2025-03-03', 'murmuro_id: "chatgpt:1"', 'tags: []', '---', '', '# Trip plan',
      '## You', '', 'Hi', '', '## ChatGPT', '', 'Hello', '',
    ].join('\n'));
  });

  test('optional values and an untitled chat', () => {
    const doc = conversationToMarkdown({
      platform: 'claude', remoteId: 'r', title: 'Say "hi"', model: 'opus', tags: ['a "b"', 'c'], messages: [],
    });
    assert.equal(doc, [
      '---', 'title: "Say \\"hi\\""', 'ai: "Claude"', 'url:', 'model: "opus"', 'created:', 'updated:',
      'murmuro_id: "claude:r"', 'tags: ["a \\"b\\"", "c"]', '---', '', '# Say "hi"', '', '',
    ].join('\n'));
    assert.match(conversationToMarkdown({ platform: 'grok', messages: [] }), /\n# Untitled chat\n\n$/);
  });

  // The front matter as a YAML reader sees it, by both YAML versions that notes apps use.
  const frontMatter = (doc, version) => {
    const end = doc.indexOf('\n---\n', 4);
    return YAML.parse(doc.slice(4, end), { version, strict: true, uniqueKeys: true });
  };

  // Titles, models and tags that came out of the front matter changed or broke a YAML reader
  // before (a model was written unquoted; controls, NEL and DEL went into quotes as they were;
  // a title lost its line breaks).
  const hostile = [
    { name: 'quotes', text: 'Say "hi" and \'bye\'' },
    { name: 'backslashes', text: 'C:\\temp\\ ends in \\' },
    { name: 'colons', text: 'Q: what? A: this: that' },
    { name: 'hash', text: '#1 # not a comment' },
    { name: 'leading dash', text: '- item' },
    { name: 'front matter end', text: 'x\n---\nmodel: evil' },
    { name: 'line breaks', text: 'two\nlines\r\nand\rcr' },
    { name: 'unicode line breaks', text: 'nel\u0085ls\u2028ps\u2029end' },
    { name: 'controls and delete', text: 'bell\u0007esc\u001bdel\u007fc1\u009b' },
    { name: 'tab', text: 'a\tb' },
    { name: 'emoji', text: '\u{1F389} Party plan \u{1F468}\u200D\u{1F469}\u200D\u{1F467}' },
    { name: 'right to left', text: '\u062E\u0637\u0629 \u0627\u0644\u0633\u0641\u0631 \u202Eabc' },
    { name: 'yaml words', text: 'null' },
    { name: 'number', text: '0x1F' },
    { name: 'flow and anchors', text: '[a, {b: *c}] &d !e %f @g `h`' },
    { name: 'byte order mark', text: '\uFEFFstart' },
    { name: 'empty', text: '' },
  ];

  test('every title, model and tag reads back unchanged through a YAML parser', () => {
    for (const c of hostile) {
      for (const version of ['1.1', '1.2']) {
        const doc = conversationToMarkdown({
          id: 'chatgpt:x', platform: 'chatgpt', title: c.text, model: c.text || null, url: c.text || null,
          createdAt: MARCH_3, updatedAt: MARCH_3, tags: [c.text, 'plain'], messages: [{ role: 'user', text: 'Hi' }],
        });
        const meta = frontMatter(doc, version);
        assert.deepEqual(meta, {
          title: c.text, ai: 'ChatGPT', url: c.text || null, model: c.text || null,
          created: version === '1.1' ? new Date(Date.UTC(2025, 2, 3)) : '2025-03-03',
          updated: version === '1.1' ? new Date(Date.UTC(2025, 2, 3)) : '2025-03-03',
          murmuro_id: 'chatgpt:x', tags: [c.text, 'plain'],
        }, `${c.name} (YAML ${version})`);
        const heading = doc.split('\n')[11];
        assert.equal(heading, `# ${c.text.replace(/\r\n|[\n\r\u2028\u2029]/g, ' ') || 'Untitled chat'}`, c.name);
      }
    }
  });

  test('half of a surrogate pair becomes U+FFFD and the id reads back as written', () => {
    const doc = conversationToMarkdown({ id: 'claude:"q"', platform: 'claude', title: 'a\uD83D b', messages: [] });
    assert.equal(frontMatter(doc, '1.2').title, 'a\uFFFD b');
    assert.equal(frontMatter(doc, '1.2').murmuro_id, 'claude:"q"');
  });
});

describe('isoDay', () => {
  test('days are UTC days', () => {
    // 08:00 on 1 January, ten hours ahead of UTC, is still 31 December in UTC.
    assert.equal(isoDay(Date.UTC(2024, 11, 31, 22)), '2024-12-31');
    assert.equal(isoDay(0), '1970-01-01');
    for (const none of [null, undefined, NaN, '']) assert.equal(isoDay(none), '');
  });
});

describe('markdownToHtml', () => {
  const cases = [
    { name: 'paragraph lines joined by <br>', md: 'a\nb\n\nc', want: '<p dir="auto">a<br>b</p>\n<p dir="auto">c</p>' },
    { name: 'heading levels', md: '# one\n###### six\n####### seven', want: '<h2 dir="auto">one</h2>\n<h6 dir="auto">six</h6>\n<p dir="auto">####### seven</p>' },
    { name: 'rules', md: ' --- \n***', want: '<hr>\n<hr>' },
    { name: 'fence with label, escaped, no inline rules', md: '```js\n<b>**x**</b>\n```\nafter', want: '<pre dir="ltr"><code data-lang="js">&lt;b&gt;**x**&lt;/b&gt;</code></pre>\n<p dir="auto">after</p>' },
    { name: 'unclosed fence runs to the end', md: 'x\n```\n# not a heading', want: '<p dir="auto">x</p>\n<pre dir="ltr"><code># not a heading</code></pre>' },
    { name: 'quote rendered again', md: '> # title\n>  two\n>> deeper', want: '<blockquote><h2 dir="auto">title</h2>\n<p dir="auto"> two</p>\n<blockquote><p dir="auto">deeper</p></blockquote></blockquote>' },
    {
      name: 'table with escaped pipe and uneven rows',
      md: '| a | b \\| c |\n|:--|---|\n| **1** |\n| 2 | 3 | 4 |\nnext',
      want: '<table><thead><tr><th dir="auto">a</th><th dir="auto">b | c</th></tr></thead><tbody><tr><td dir="auto"><strong>1</strong></td></tr><tr><td dir="auto">2</td><td dir="auto">3</td><td dir="auto">4</td></tr></tbody></table>\n<p dir="auto">next</p>',
    },
    { name: 'a pipe line without a divider is a paragraph', md: '| a |\nb', want: '<p dir="auto">| a |<br>b</p>' },
    { name: 'nested items flatten into one list', md: '- one\n  - two\n    more\n\n1) first', want: '<ul><li dir="auto">one</li><li dir="auto">two<br>more</li></ul>\n<ol><li dir="auto">first</li></ol>' },
    { name: 'list ended by a plain line', md: '2. a\nplain', want: '<ol><li dir="auto">a</li></ol>\n<p dir="auto">plain</p>' },
    { name: 'code span keeps stars and underscores', md: 'use `**a**_b_` here', want: '<p dir="auto">use <code>**a**_b_</code> here</p>' },
    { name: 'link and bare address', md: '[site](https://a.example/x?y=1&z=2) or (http://b.example/p).', want: `<p dir="auto">${link('https://a.example/x?y=1&amp;z=2', 'site')} or (${link('http://b.example/p')}).</p>` },
    { name: 'no link to other schemes', md: '[x](ftp://a.example/) mailto:a@b.example', want: '<p dir="auto">[x](ftp://a.example/) mailto:a@b.example</p>' },
    { name: 'bare address stops before "<"', md: 'https://a.example/x<y', want: `<p dir="auto">${link('https://a.example/x')}&lt;y</p>` },
    { name: 'underscores and stars in an address stay', md: 'https://a.example/__init__*x*', want: `<p dir="auto">${link('https://a.example/__init__*x*')}</p>` },
    { name: 'bold, emphasis, strike', md: '**b** __u__ *e* ~~d~~', want: '<p dir="auto"><strong>b</strong> <strong>u</strong> <em>e</em> <del>d</del></p>' },
    { name: 'no emphasis inside words or around spaces', md: '2*3*4 a * b * c x*y*', want: '<p dir="auto">2*3*4 a * b * c x*y*</p>' },
    { name: 'emphasis in a link text', md: '[**bold**](https://a.example/)', want: `<p dir="auto">${link('https://a.example/', '<strong>bold</strong>')}</p>` },
    { name: 'a code span after an address stays out of it', md: 'https://a.example/`x` and [y](https://b.example/`z`)', want: `<p dir="auto">${link('https://a.example/')}<code>x</code> and [y](${link('https://b.example/')}<code>z</code>)</p>` },
    { name: 'link labels end at the first "]"; empty labels and addresses are no links', md: '[a [b](https://x.example/) [](https://y.example/) [c](https://) [d](http://z.example/a)b', want: `<p dir="auto">${link('https://x.example/', 'a [b')} [](${link('https://y.example/')}) [c](https://) ${link('http://z.example/a', 'd')}b</p>` },
    { name: 'quotes nest 32 deep, then stay text', md: `${'>'.repeat(34)} x`, want: `${'<blockquote>'.repeat(32)}<p dir="auto">&gt;&gt; x</p>${'</blockquote>'.repeat(32)}` },
    { name: 'carriage returns before line feeds', md: '# title\r\n- one\r\n- two\r', want: '<h2 dir="auto">title\r</h2>\n<ul><li dir="auto">one\r</li><li dir="auto">two\r</li></ul>' },
  ];
  for (const c of cases) test(c.name, () => assert.equal(markdownToHtml(c.md), c.want));

  test('marking words', () => {
    const markCases = [
      { name: 'at word starts only, any case', md: 'This is it. Is a laptop to go', words: ['is', 'to'], want: '<p dir="auto">This <mark>is</mark> it. <mark>Is</mark> a laptop <mark>to</mark> go</p>' },
      { name: 'never inside tags or attributes', md: '[strong](https://strong.example/)', words: ['strong', 'href'], want: `<p dir="auto">${link('https://strong.example/', '<mark>strong</mark>')}</p>` },
      { name: 'one-character words are not marked', md: 'a b', words: ['a'], want: '<p dir="auto">a b</p>' },
      { name: 'regular-expression characters taken literally', md: 'a.b axb', words: ['a.b'], want: '<p dir="auto"><mark>a.b</mark> axb</p>' },
      { name: 'character references stay whole', md: '<lt> & amp a&b #39', words: ['lt', 'amp', '&b', '39'], want: '<p dir="auto">&lt;<mark>lt</mark>&gt; &amp; <mark>amp</mark> a<mark>&amp;b</mark> #<mark>39</mark></p>' },
      { name: 'special characters in words match the text', md: 'x < y', words: ['< y'], want: '<p dir="auto">x <mark>&lt; y</mark></p>' },
      { name: 'never inside a link next to a code span', md: 'https://a.example/`x` rel', words: ['rel', 'blank'], want: `<p dir="auto">${link('https://a.example/')}<code>x</code> <mark>rel</mark></p>` },
    ];
    for (const c of markCases) assert.equal(markdownToHtml(c.md, c.words), c.want, c.name);
  });
});

describe('extractCodeBlocks', () => {
  const conv = (texts) => ({
    id: 'claude:9', platform: 'claude', title: 'Code', updatedAt: 77,
    messages: texts.map((text, i) => ({ role: i % 2 ? 'assistant' : 'user', text })),
  });

  test('records of the blocks of every message', () => {
    const blocks = extractCodeBlocks(conv([
      'no code',
      'intro\n```JS\nconst a = 1;   \n\n```\n```\nok\n```\n```Haskell\nmain = print 1\n```',
      '```text\n{ "key": 1 }\n```\n```constructor\nx = 1\n```\n```py\nunclosed = True',
    ]));
    assert.deepEqual(blocks[0], {
      id: 'claude:9#1.0', convId: 'claude:9', platform: 'claude', title: 'Code', msgIndex: 1,
      role: 'assistant', lang: 'javascript', code: 'const a = 1;', lines: 2, updatedAt: 77,
    });
    assert.deepEqual(blocks.map((b) => [b.id, b.lang, b.code]), [
      ['claude:9#1.0', 'javascript', 'const a = 1;'],
      ['claude:9#1.1', 'haskell', 'main = print 1'],
      ['claude:9#2.2', 'json', '{ "key": 1 }'],
      ['claude:9#2.3', 'constructor', 'x = 1'],
      ['claude:9#2.4', 'python', 'unclosed = True'],
    ]);
  });

  test('guessing a language', () => {
    const cases = [
      { code: '  $ make', want: 'bash' },
      { code: 'echo\nnpm install', want: 'bash' },
      { code: 'def f():\n  pass', want: 'python' },
      { code: 'from os import path', want: 'python' },
      { code: 'import numpy', want: 'python' },
      { code: 'import numpy as np', want: '' },
      { code: 'let x = 2', want: 'javascript' },
      { code: 'xs.map(x=>x)', want: 'javascript' },
      { code: 'constant = 2', want: '' },
      { code: 'select * from t', want: 'sql' },
      { code: 'WITHOUT = 1', want: '' },
      { code: '<div class="a">', want: 'html' },
      { code: '<p dir="auto">', want: 'html' },
      { code: '<pre dir="ltr">', want: '' },
      { code: '[ {"a": 1} ]', want: 'json' },
      { code: '[1, 2]', want: '' },
      { code: `${'x'.repeat(2000)}\nlet y`, want: '' },
    ];
    for (const c of cases) assert.equal(guessLang(c.code), c.want, c.code);
  });
});

// The hostile corpus is rendered and parsed as a whole document by Chromium:
// nothing may run, load or navigate, and only the renderer's own tags and
// attributes may exist.

describe('markdownToHtml with hostile text in Chromium', () => {
  let browser;
  before(async () => {
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
  });
  after(async () => { await browser?.close(); });

  test(`${ATTACKS.length} attacks, plain and marked, run nothing and link only to http(s)`, async () => {
    const sections = ATTACKS.flatMap(([name, md], i) => [
      `<section data-case="${i}">${markdownToHtml(md)}</section>`,
      `<section data-case="${i}">${markdownToHtml(md, HOSTILE_MARKS)}</section>`,
    ]);
    const page = await browser.newPage();
    const requests = [];
    const dialogs = [];
    page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
    await page.route('**/*', (route) => {
      const url = route.request().url();
      if (url === 'https://render.test/') {
        return route.fulfill({ contentType: 'text/html', body: `<!doctype html><html><head></head><body>${sections.join('\n')}</body></html>` });
      }
      requests.push(url);
      return route.abort();
    });
    page.on('framenavigated', (frame) => {
      if (frame.url() !== 'https://render.test/') requests.push(`navigated: ${frame.url()}`);
    });
    await page.goto('https://render.test/');
    // Give handlers such as autofocus, ontoggle and load events their chance.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    const findings = await page.evaluate(({ allowedTags, allowedAttributes }) => {
      const out = [];
      for (const element of document.querySelectorAll('*')) {
        const where = element.closest('section')?.dataset.case ?? '-';
        if (!allowedTags.includes(element.tagName)) out.push(`case ${where}: element ${element.tagName}`);
        for (const attribute of element.attributes) {
          const allowed = element.tagName === 'SECTION' ? ['data-case'] : (allowedAttributes[element.tagName] ?? []);
          if (!allowed.includes(attribute.name)) out.push(`case ${where}: ${element.tagName} has ${attribute.name}`);
        }
        if (element.tagName === 'A' && !/^https?:$/.test(new URL(element.href).protocol)) {
          out.push(`case ${where}: link to ${element.href}`);
        }
      }
      return out;
    }, { allowedTags: [...ALLOWED_TAGS, 'SECTION'], allowedAttributes: ALLOWED_ATTRIBUTES });
    await page.close();
    assert.deepEqual(findings, []);
    assert.deepEqual(dialogs, []);
    assert.deepEqual(requests, []);
  });
});
