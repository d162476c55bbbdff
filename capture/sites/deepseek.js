// DeepSeek adapter: messages are rows of a virtual list. Answers render as
// .ds-markdown, the model's thinking sits in .ds-think-content and is left
// out, and the user's own messages have no .ds-markdown. The site's other
// class names are generated and change often, so only its stable "ds-" names
// are relied on.
(function () {
  'use strict';
  const M = globalThis.Murmuro;
  const dom = M.dom;

  const HOSTS = ['chat.deepseek.com'];

  // Page furniture removed before a message is read.
  const UI = [...dom.CONTROLS, '.ds-think-content', '[class*="ds-icon"]', 'svg'];

  const SELECTORS = {
    row: ['[data-virtual-list-item-key]', '.ds-virtual-list-visible-items > *', '.ds-message'],
    message: ['.ds-message'],
    answer: ['.ds-markdown'],
    think: ['.ds-think-content'],
    userText: ['._9663006', '.ds-message'],
    send: ['div[role="button"][aria-label*="Send" i]', 'button[aria-label*="Send" i]'],
    streaming: ['div[role="button"][aria-label*="Stop" i]', 'button[aria-label*="Stop" i]'],
    composer: ['textarea#chat-input', 'textarea[placeholder]', 'textarea'],
    // The sidebar's history: the selected entry, else the entry that links to this chat.
    title: ['a[aria-current="page"]', '[aria-selected="true"] a', 'a[aria-selected="true"]'],
    historyLink: (id) => ['a[href$="/s/' + id + '"]'],
  };

  const ID_RE = /\/s\/([0-9a-z-]{8,})/i;
  // Everything from the site's name on is cut.
  const TITLE_PATTERNS = [/\s*[-|]\s*DeepSeek.*$/i];

  // The answer bodies of a row: not the ones inside the thinking block, and a
  // body nested in another body counts once, as the outer one.
  function answersOf(row) {
    const found = [];
    for (const sel of SELECTORS.answer) {
      try {
        found.push(...row.querySelectorAll(sel));
      } catch (e) {
        // A selector the engine rejects matches nothing.
      }
    }
    return dom.docOrder([...new Set(found)]).filter(
      (el) => !dom.insideAny(el, SELECTORS.think) && !(el.parentElement && dom.insideAny(el.parentElement, SELECTORS.answer)),
    );
  }

  // The answers of one row or message, as one Markdown text.
  function answerText(answers) {
    return answers.map((el) => dom.md(dom.stripped(el, UI))).filter((t) => t).join('\n\n');
  }

  // Virtual-list rows with message elements; null when the page has no rows.
  function rowTurns(doc) {
    const rows = dom.outermost(dom.all(doc, SELECTORS.row));
    if (!rows.length) return null;
    const out = [];
    for (const row of rows) {
      const answers = answersOf(row);
      if (answers.length) {
        dom.push(out, 'assistant', answerText(answers));
        continue;
      }
      // Rows without a message element are date separators and the like.
      const message = dom.matchesAny(row, SELECTORS.message) ? row : dom.first(row, SELECTORS.message);
      if (!message) continue;
      const body = dom.first(message, SELECTORS.userText) || message;
      dom.push(out, 'user', dom.text(dom.stripped(body, UI)));
    }
    return out;
  }

  function textChildren(el) {
    let n = 0;
    for (let c = el.firstElementChild; c; c = c.nextElementSibling) if (c.textContent.trim() !== '') n++;
    return n;
  }

  // Older layout, without message rows: the answers are the site's markdown blocks, and the
  // speaker of every other message comes from its place in the list. The list is the nearest
  // element holding every answer and at least one more message beside them.
  function markdownTurns(doc) {
    const answers = answersOf(doc.body || doc.documentElement);
    if (!answers.length) return null;
    let list = answers[0].parentElement;
    while (list && !answers.every((a) => list.contains(a))) list = list.parentElement;
    while (list && list.parentElement && textChildren(list) < 2) list = list.parentElement;
    if (!list) return null;
    const out = [];
    for (let item = list.firstElementChild; item; item = item.nextElementSibling) {
      const own = answers.filter((a) => item.contains(a));
      if (own.length) dom.push(out, 'assistant', answerText(own));
      else dom.push(out, 'user', dom.text(dom.stripped(item, UI)));
    }
    return out;
  }

  // The document title when it names the chat; it often names only the site ("DeepSeek - Into
  // the Unknown"), and then the sidebar's history entry for this chat does.
  function title(doc) {
    const fromPage = dom.pageTitle(doc, TITLE_PATTERNS, SELECTORS.title);
    if (fromPage) return fromPage;
    const id = dom.pathId([ID_RE])(location.pathname);
    if (!id) return null;
    return dom.cleanTitle(dom.text(dom.stripped(dom.first(doc, SELECTORS.historyLink(id)), UI)), []);
  }

  M.defineSite('deepseek', {
    name: 'DeepSeek',
    hosts: HOSTS,
    ids: [ID_RE],
    path: '/a/chat/s/',
    UI,
    selectors: SELECTORS,
    layouts: [rowTurns, markdownTurns],
    title,
  });
})();
