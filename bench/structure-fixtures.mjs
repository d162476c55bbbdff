// The structural reader alone on the capture tests' own fixture pages of the sites' known
// layouts (tests/capture/fixtures/*/* read from the page, not the unknown-* ones): every adapter
// is switched off as bench/adapters-off.js does, one capture is forced per page, and its
// speakers and texts are compared with what the adapter saves (expected.json).
//
//   node bench/structure-fixtures.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, newPage, fixtureDirs, dispatch, sent, captureScript } from '../tests/capture/harness.mjs';

const SWITCH = readFileSync(new URL('./adapters-off.js', import.meta.url), 'utf8');
const speakers = (messages) => messages.map((m) => m.role[0]).join('');

const browser = await launch();
let read = 0;
let same = 0;
let pages = 0;
try {
  console.log('fixture'.padEnd(34) + 'adapter'.padEnd(10) + 'structure'.padEnd(11) + 'verdict');
  for (const { name, dir } of fixtureDirs()) {
    const want = JSON.parse(readFileSync(join(dir, 'expected.json'), 'utf8'));
    if (want.method !== 'page' || name.includes('/unknown-')) continue;
    pages++;
    const meta = JSON.parse(readFileSync(join(dir, 'meta.json'), 'utf8'));
    const { context, page } = await newPage(browser, {
      url: meta.url, html: readFileSync(join(dir, 'page.html'), 'utf8'), cookies: meta.cookies, clock: true,
      script: SWITCH + '\n' + captureScript(),
    });
    try {
      await dispatch(page, { type: 'capture-now' }, 100001, 10000);
      const cap = (await sent(page, 'capture'))[0];
      const got = cap ? cap.conv.messages : [];
      const right = speakers(got) === speakers(want.conv.messages);
      const exact = right && got.every((m, i) => m.text === want.conv.messages[i].text);
      if (right) read++;
      if (exact) same++;
      console.log(name.padEnd(34) + speakers(want.conv.messages).padEnd(10) + (speakers(got) || '-').padEnd(11) +
        (exact ? 'same text' : right ? 'speakers right, text differs' : 'WRONG'));
    } finally {
      await context.close();
    }
  }
} finally {
  await browser.close();
}
console.log(`\nstructure alone: speakers right on ${read} of ${pages} known-layout fixture pages, the very text on ${same}`);
