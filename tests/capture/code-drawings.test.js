// Every site's answers go through the same code reader: a code block drawn line by line (spans
// with BR between them, one block element per line, or a CODE without PRE whose text spans lines)
// keeps its lines on each of the seven sites, in each site's own turn markup (the end-to-end
// fixture sites' markup).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, newPage, dispatch, sent } from './harness.mjs';
import { SITES } from '../e2e/fixtures/sites.mjs';

const DRAWINGS = [
  { name: 'spans with BR', html: '<pre><code class="language-js"><span>let a = 1;</span><br><span>  a++;</span><br><span>log(a);</span></code></pre>' },
  { name: 'a DIV per line', html: '<pre><code class="language-js"><div>let a = 1;</div><div>  a++;</div><div>log(a);</div></code></pre>' },
  { name: 'CODE without PRE', html: '<code class="language-js" style="white-space: pre-wrap">let a = 1;\n  a++;\nlog(a);</code>' },
];
const WANT = '```js\nlet a = 1;\n  a++;\nlog(a);\n```';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

for (const [key, site] of Object.entries(SITES)) {
  test(`${key}: code drawn line by line keeps its lines`, async (t) => {
    for (const drawing of DRAWINGS) {
      await t.test(drawing.name, async () => {
        const url = 'https://' + site.hosts[0] + site.chatPath(site.newId());
        const html = '<!doctype html><html><head><title>' + site.title('Counting') + '</title></head><body><main>' +
          site.turn('user', 'Count to three in code.', 0) + site.turn('assistant', '<p>Here:</p>' + drawing.html, 1) +
          '</main></body></html>';
        const { context, page } = await newPage(browser, { url, html, clock: true });
        try {
          await dispatch(page, { type: 'capture-now' }, 100001, 10000);
          const [capture] = await sent(page, 'capture');
          assert.ok(capture, 'a capture was sent');
          const answer = capture.conv.messages.find((m) => m.role === 'assistant');
          assert.equal(answer && answer.text, 'Here:\n\n' + WANT);
        } finally {
          await context.close();
        }
      });
    }
  });
}
