// The adapter registry, the DOM helpers, and the ChatGPT, Claude and Gemini ids, addresses and
// titles, in a page at chatgpt.com with the joined capture script.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, newPage } from './harness.mjs';

let browser, page;
before(async () => {
  browser = await launch();
  ({ page } = await newPage(browser, { url: 'https://chatgpt.com/', clock: true }));
});
after(async () => { await browser.close(); });

test('registry order and detectSite on exact hosts only', async () => {
  const got = await page.evaluate(() => {
    const M = window.Murmuro;
    const hosts = ['chatgpt.com', 'chat.openai.com', 'claude.ai', 'gemini.google.com', 'www.chatgpt.com',
      'eu.claude.ai', 'google.com', 'openai.com', 'CHATGPT.COM', ''];
    return { keys: Object.keys(M.sites).slice(0, 3), detected: hosts.map((h) => M.detectSite(h)) };
  });
  assert.deepEqual(got.keys, ['chatgpt', 'claude', 'gemini']);
  assert.deepEqual(got.detected, ['chatgpt', 'chatgpt', 'claude', 'gemini', null, null, null, null, null, null]);
});

test('registerSite replaces under its key and idFor prefers idFromLocation', async () => {
  const got = await page.evaluate(() => {
    const M = window.Murmuro;
    const a = { hosts: ['one.test'], idFromPath: (p) => 'path:' + p };
    const b = { hosts: ['two.test'], idFromPath: () => 'unused', idFromLocation: (l) => 'q:' + l.search };
    const same = M.registerSite('zz-test', a) === a;
    M.registerSite('zz-test', b);
    const out = { same, one: M.detectSite('one.test'), two: M.detectSite('two.test'),
      fromPath: M.idFor(a, { pathname: '/x', search: '?y' }), fromLocation: M.idFor(b, { pathname: '/x', search: '?y' }) };
    delete M.sites['zz-test'];
    return out;
  });
  assert.deepEqual(got, { same: true, one: null, two: 'zz-test', fromPath: 'path:/x', fromLocation: 'q:?y' });
});

test('ids from paths and canonical addresses', async () => {
  const cases = [
    ['chatgpt', '/c/6789ABCD-0000-4000', '6789ABCD-0000-4000', 'https://chatgpt.com/c/6789ABCD-0000-4000'],
    ['chatgpt', '/g/g-abc/c/abcdef12', 'abcdef12', 'https://chatgpt.com/c/abcdef12'],
    ['chatgpt', '/c/abc1234', null],
    ['chatgpt', '/', null],
    ['claude', '/chat/0123456789abcdef', '0123456789abcdef', 'https://claude.ai/chat/0123456789abcdef'],
    ['claude', '/chat/0123456789abcde', null],
    ['claude', '/new', null],
    ['gemini', '/app/Ab_c-12', 'Ab_c-12', 'https://gemini.google.com/app/Ab_c-12'],
    ['gemini', '/gem/coding/xyz789', 'xyz789', 'https://gemini.google.com/app/xyz789'],
    ['gemini', '/app', null],
    ['gemini', '/app/abc', null],
  ];
  const got = await page.evaluate((list) => list.map(([site, path]) => {
    const a = window.Murmuro.sites[site];
    const id = a.idFromPath(path);
    return [site, path, id, ...(id === null ? [] : [a.urlFor(id)])];
  }), cases);
  assert.deepEqual(got, cases);
});

test('titles', async (t) => {
  const cases = [
    { name: 'ChatGPT document title without its suffix', site: 'chatgpt', title: 'Trip plan | chatgpt', html: '', want: 'Trip plan' },
    { name: 'ChatGPT generic title falls back to the sidebar', site: 'chatgpt', title: 'New chat - ChatGPT', html: '<nav><li><a data-active>From sidebar</a></li></nav>', want: 'From sidebar' },
    { name: 'ChatGPT generic everywhere gives null', site: 'chatgpt', title: 'ChatGPT', html: '<nav><a aria-current="page">New chat</a></nav>', want: null },
    { name: 'Claude suffix', site: 'claude', title: 'Regex help - Claude', html: '', want: 'Regex help' },
    { name: 'Claude falls back to the chat menu', site: 'claude', title: 'Claude', html: '<button data-testid="chat-menu-trigger"> Menu title </button>', want: 'Menu title' },
    { name: 'Gemini sidebar first', site: 'gemini', title: 'Doc title - Gemini', html: '<a aria-current="page" href="/app/x">Sidebar</a>', want: 'Sidebar' },
    { name: 'Gemini prefix form', site: 'gemini', title: 'Google Gemini - Doc title', html: '', want: 'Doc title' },
    { name: 'Gemini suffix form', site: 'gemini', title: 'Doc title | Google Gemini', html: '', want: 'Doc title' },
    { name: 'Gemini generic', site: 'gemini', title: 'Google Gemini', html: '', want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const got = await page.evaluate(({ site, title, html }) => {
        const doc = document.implementation.createHTMLDocument(title);
        doc.body.innerHTML = html;
        return window.Murmuro.sites[site].title(doc);
      }, c);
      assert.equal(got, c.want);
    });
  }
});

test('DOM helpers', async () => {
  const got = await page.evaluate(() => {
    const D = window.Murmuro.dom;
    const root = document.createElement('div');
    root.innerHTML = '<p class="a" id="p1">one <b>x</b></p><section class="b"><p class="a" id="p2">two</p></section><i class="b" id="i1">i</i>';
    document.body.appendChild(root);
    const ids = (els) => els.map((e) => e.id || e.tagName);
    const copy = D.stripped(root, ['b', '::bad(', '.b']);
    const out = {
      first: D.first(root, ['::bad(', '.none', '.a']).id,
      firstNone: D.first(root, ['.none']),
      all: ids(D.all(root, [':::', '.a', '.b'])),
      allNone: D.all(root, ['.none']),
      strippedHtml: copy.innerHTML,
      pageUntouched: root.querySelectorAll('b, .b').length,
      strippedMissing: D.stripped(null, ['b']),
      outermost: ids(D.outermost([root.querySelector('#p2'), root.querySelector('section'), root.querySelector('#p1')])),
      docOrder: ids(D.docOrder([root.querySelector('#i1'), root.querySelector('#p2'), root.querySelector('#p1')])),
      text: [D.text(root.querySelector('#p1')), D.text(null)],
      md: D.md(root.querySelector('#p1')),
      clean: [D.cleanTitle('  Chat about cats - ChatGPT ', [/\s*[-|]\s*ChatGPT$/i]), D.cleanTitle('', []), D.cleanTitle(null, []),
        D.cleanTitle('Untitled', []), D.cleanTitle('DeepSeek - Into the Unknown', []), D.cleanTitle('Copilot x', ['^copilot\\s*'])],
    };
    const turns = [];
    D.push(turns, 'user', 'u1'); D.push(turns, 'user', 'u2'); D.push(turns, 'assistant', 'a1');
    D.push(turns, 'assistant', ''); D.push(turns, 'assistant', 'a2'); D.push(turns, 'user', 'u3');
    out.push = turns;
    root.remove();
    return out;
  });
  assert.deepEqual(got, {
    first: 'p1', firstNone: null, all: ['p1', 'p2'], allNone: [],
    strippedHtml: '<p class="a" id="p1">one </p>', pageUntouched: 3, strippedMissing: null,
    outermost: ['SECTION', 'p1'], docOrder: ['p1', 'p2', 'i1'],
    text: ['one x', ''], md: 'one **x**',
    clean: ['Chat about cats', null, null, null, null, 'x'],
    push: [{ role: 'user', text: 'u1' }, { role: 'user', text: 'u2' }, { role: 'assistant', text: 'a1\n\na2' }, { role: 'user', text: 'u3' }],
  });
});

test('any gathers every form of a role list once, in document order', async () => {
  const got = await page.evaluate(() => {
    const root = document.createElement('div');
    root.innerHTML = '<h1 class="q" id="a"></h1><div class="q x" id="b"></div><div class="x" id="c"></div>';
    return window.Murmuro.dom.any(root, ['div.x', '::bad(', 'h1.q', '.q']).map((e) => e.id);
  });
  assert.deepEqual(got, ['a', 'b', 'c']);
});

test('text of a detached copy keeps the lines of its blocks', async () => {
  const got = await page.evaluate(() => {
    const el = document.createElement('div');
    el.innerHTML = '<p>one</p>\n  <p>two<br>three</p><div>four</div><ul><li>five</li><li>six <b>bold</b></li></ul><script>no</script>' +
      '<p>seven<span style="display: block"></span>eight<span>nine</span></p>';
    return window.Murmuro.dom.text(el);
  });
  assert.equal(got, 'one\n\ntwo\nthree\n\nfour\n\nfive\nsix bold\n\nseven\neightnine');
});

test('byLayout takes the first layout with both speakers and flags one speaker only', async (t) => {
  const U = { role: 'user', text: 'u' };
  const A = { role: 'assistant', text: 'a' };
  const cases = [
    { name: 'an absent layout is passed over', layouts: [null, [U, A]], want: [U, A], problem: undefined },
    { name: 'a layout with one speaker gives way to one with both', layouts: [[A, A], [U, A]], want: [U, A], problem: undefined },
    { name: 'one speaker everywhere is flagged', layouts: [[U, U], null, [A]], want: [U, U], problem: 'one-role-only' },
    { name: 'a single turn is not flagged', layouts: [[U], null], want: [U], problem: undefined },
    { name: 'answers joined into one turn count one each', layouts: ['joined'], want: [{ role: 'assistant', text: 'a\n\nb' }], problem: 'one-role-only' },
    { name: 'an empty layout gives way to a later one', layouts: [[], [U, A]], want: [U, A], problem: undefined },
    { name: 'nothing anywhere is an empty list', layouts: [null, []], want: [], problem: undefined },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const got = await page.evaluate((layouts) => {
        const D = window.Murmuro.dom;
        const joinedTurns = () => {
          const out = [];
          D.push(out, 'assistant', 'a');
          D.push(out, 'assistant', 'b');
          return out;
        };
        const turns = D.byLayout(document, layouts.map((l) => (l === 'joined' ? joinedTurns : () => l)));
        return { turns: [...turns], problem: turns.problem };
      }, c.layouts);
      assert.deepEqual(got, { turns: c.want, problem: c.problem });
    });
  }
});
