// Perplexity adapter: a thread is a run of questions, each followed by its
// answer. Threads used to live at /search/ addresses and now live at /session/
// ones; session ids carry an "s:" prefix so that the two kinds never collide
// while chats saved under the old addresses keep their bare ids.
(function () {
  'use strict';
  const M = globalThis.Murmuro;
  const dom = M.dom;

  const HOSTS = ['www.perplexity.ai', 'perplexity.ai'];
  const SESSION_PREFIX = 's:';

  // Page furniture removed before a turn is read: the controls, and citation chips, which
  // never reach the saved text.
  const UI = [...dom.CONTROLS, '.citation', '[class*="citation"]', '[data-pplx-citation-url]', 'sup'];

  const SELECTORS = {
    query: [
      'div[class*="group/user-bubble"] div[class*="whitespace-pre-wrap"]',
      'div[class*="group/user-bubble"]',
      'h1[class*="group/query"]',
      'div[class*="group/query"]',
      '[data-testid="query"]',
      '[data-testid="user-query"]',
    ],
    // An answer's own body. A frame that holds one (a deep-research answer, whose research steps
    // come first) is read from its bodies alone.
    answerBody: ['div[id^="markdown-content-"]'],
    answer: [
      'div[id^="markdown-content-"]',
      'div.prose',
      '[data-testid="answer"]',
      '.prose[class*="prose-invert"]',
      '[class*="prose"][class*="prose-invert"]',
    ],
    send: ['button[data-testid="submit-button"]', 'button[aria-label="Submit" i]'],
    streaming: [
      'button[data-testid="stop-generating-response-button"]',
      'button[aria-label="Stop" i]',
      'button[aria-label*="Stop generating" i]',
    ],
    composer: ['#ask-input', 'div[contenteditable="true"]#ask-input', 'textarea[placeholder]', 'div[contenteditable="true"]'],
    title: [],
  };

  const ID_RE = /\/(search|session)\/([^/?#]{6,})/i;
  const TITLE_PATTERNS = [/\s*[|-]\s*Perplexity(\s+AI)?$/i];
  const QUESTION_TITLE_MAX = 120;

  function answerText(el) {
    const bodies = dom.outermost(dom.all(el, SELECTORS.answerBody));
    const parts = (bodies.length ? bodies : [el]).map((body) => dom.md(dom.stripped(body, UI)));
    return parts.filter((t) => t).join('\n\n');
  }

  // Questions and answers each come in several forms on one page (the first question is a
  // heading, later ones are not): every form counts, in document order.
  function extractDom(doc) {
    const answers = dom.outermost(dom.any(doc, SELECTORS.answer));
    const answerSet = new Set(answers);
    // An element that both lists find is an answer.
    const questions = dom.outermost(dom.any(doc, SELECTORS.query)).filter((el) => !answerSet.has(el));
    const out = [];
    for (const el of dom.docOrder(questions.concat(answers))) {
      if (answerSet.has(el)) dom.push(out, 'assistant', answerText(el));
      else dom.push(out, 'user', dom.text(dom.stripped(el, UI)));
    }
    return dom.byLayout(doc, [() => out]);
  }

  // The document title when it names the thread, else the start of the
  // first question.
  function title(doc) {
    const fromDoc = dom.pageTitle(doc, TITLE_PATTERNS, SELECTORS.title);
    if (fromDoc) return fromDoc;
    const question = dom.first(doc, SELECTORS.query);
    if (!question) return null;
    return dom.cleanTitle(dom.text(dom.stripped(question, UI)).slice(0, QUESTION_TITLE_MAX), []);
  }

  M.defineSite('perplexity', {
    name: 'Perplexity',
    hosts: HOSTS,
    idFromPath(path) {
      const m = ID_RE.exec(path || '');
      if (!m) return null;
      return m[1].toLowerCase() === 'session' ? SESSION_PREFIX + m[2] : m[2];
    },
    urlFor(id) {
      if (id.startsWith(SESSION_PREFIX)) return 'https://' + HOSTS[0] + '/session/' + id.slice(2);
      return 'https://' + HOSTS[0] + '/search/' + id;
    },
    UI,
    selectors: SELECTORS,
    extractDom,
    title,
  });
})();
