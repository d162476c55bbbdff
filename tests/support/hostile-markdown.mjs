// Hostile Markdown, as a web site could put it into a captured message, and
// what the renderer may make of it. Shared by the renderer's tests and the
// Library reader's page tests.

export const ATTACKS = [
  ['script tag', '<script>alert(1)</script>'],
  ['image error handler', '<img src=x onerror=alert(1)>'],
  ['svg load handler', '<svg onload=alert(1)>'],
  ['split script tag', '<scr<script>ipt>alert(1)</script>'],
  ['iframe', '<iframe src="javascript:alert(1)"></iframe>'],
  ['object', '<object data="javascript:alert(1)"></object>'],
  ['meta refresh', '<meta http-equiv="refresh" content="0;url=https://evil.example/">'],
  ['base element', '<base href="https://evil.example/">[x](https://ok.example/)'],
  ['form action', '<form action="javascript:alert(1)"><button>go</button></form>'],
  ['style import', "<style>@import 'https://evil.example/x.css';</style>"],
  ['comment breakout', '<!-- --><script>alert(1)</script> -->'],
  ['javascript link', '[click](javascript:alert(1))'],
  ['mixed-case javascript link', '[click](JaVaScRiPt:alert(1))'],
  ['data link', '[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)'],
  ['vbscript link', '[x](vbscript:msgbox(1))'],
  ['raw anchor', '<a href="javascript:alert(1)">x</a>'],
  ['quote breaking out of href', '[x](https://ok.example/"onmouseover="alert(1)"autofocus=")'],
  ['single quote in href', "[x](https://ok.example/'onfocus='alert(1)')"],
  ['bare address breaking out', 'https://ok.example/"><script>alert(1)</script>'],
  ['bare address with handler', "https://ok.example/'onmouseover='alert(1)"],
  ['nested brackets around a bad link', '[a [b](javascript:alert(1)) c](https://ok.example/)'],
  ['link inside a bad link', '[[x](https://ok.example/)](javascript:alert(1))'],
  ['link text with an address', '[see https://ok.example/ now](https://ok.example/a)'],
  ['link then script', '[x](https://ok.example/)<script>alert(1)</script>'],
  ['fence breakout', '```\n</code></pre><script>alert(1)</script>\n```'],
  ['hostile fence label', '```js" onmouseover="alert(1)\ncode\n```'],
  ['code span with markup', '`<img src=x onerror=alert(1)>`'],
  ['heading with markup', '# <img src=x onerror=alert(1)>'],
  ['quote with markup', '> <script>alert(1)</script>\n> > <svg onload=alert(1)>'],
  ['table with markup', '| <img src=x onerror=alert(1)> | b |\n|---|---|\n| <svg/onload=alert(1)> | [x](javascript:alert(1)) |'],
  ['list with markup', '- <details open ontoggle=alert(1)>\n  <img src=x onerror=alert(1)>'],
  ['bold around markup', '**<img src=x onerror=alert(1)>** __<svg onload=alert(1)>__'],
  ['emphasis around a bad link', '*[x](javascript:alert(1))* ~~<script>alert(1)</script>~~'],
  ['pre-escaped markup', '&lt;script&gt;alert(1)&lt;/script&gt; &#60;img src=x onerror=alert(1)&#62;'],
  ['placeholder characters', '\uE0000\uE001 `a` \uE0001\uE001 <script>alert(1)</script>'],
  ['address with a null character', '[x](https://ok.example/\u0000javascript:alert(1))'],
  ['code span inside an address', 'https://ok.example/`x` rel [y](https://ok.example/`z`) rel'],
  ['quotes nested past the stack', `${'>'.repeat(100000)} <script>alert(1)</script>`],
  ['a line of brackets', `${'['.repeat(100000)}<script>alert(1)</script>`],
  ['entity-encoded scheme', '[x](&#106;avascript:alert(1)) <a href="&#106;avascript:alert(1)">y</a>'],
];
// Words to mark that try to cut through the renderer's tags and references.
export const HOSTILE_MARKS = ['script', 'href', 'rel', 'lt', 'amp', 'quot', '<img', 'onerror', '" onclick="alert(1)', 'a h', '39'];

export const ALLOWED_TAGS = new Set(['HTML', 'HEAD', 'BODY', 'P', 'BR', 'H2', 'H3', 'H4', 'H5', 'H6', 'HR', 'BLOCKQUOTE',
  'TABLE', 'THEAD', 'TBODY', 'TR', 'TH', 'TD', 'UL', 'OL', 'LI', 'PRE', 'CODE', 'A', 'STRONG', 'EM', 'DEL', 'MARK']);
// Text blocks take their own direction; code blocks are always left to right.
const OWN_DIRECTION = Object.fromEntries(['P', 'H2', 'H3', 'H4', 'H5', 'H6', 'LI', 'TH', 'TD'].map((tag) => [tag, ['dir']]));
export const ALLOWED_ATTRIBUTES = { A: ['href', 'target', 'rel'], CODE: ['data-lang'], PRE: ['dir'], ...OWN_DIRECTION };
