// Gemini adapter: the page marks each turn as a user-query or model-response element (custom
// elements today, data-test-id marks before). Read from the page only.
(function () {
  'use strict';
  const M = globalThis.Murmuro;
  const dom = M.dom;

  const HOSTS = ['gemini.google.com'];

  // Page furniture inside an answer: the icons of file cards and their open buttons.
  const UI = ['img[class*="icon"]', '[data-test-id="open-button"]'];

  const SELECTORS = {
    turn: ['user-query, model-response', '[data-test-id="user-query"], [data-test-id="model-response"]'],
    userText: ['.query-text', '[class*="query-text"]', '.user-query-container'],
    userLine: ['.query-text-line'],
    modelBody: ['message-content .markdown', '.model-response-text .markdown', 'message-content', '.markdown'],
    streaming: ['button[aria-label*="Stop" i]', '.stop-icon', 'model-response [aria-busy="true"]'],
    send: ['button.send-button', 'button[aria-label="Send message" i]', 'button[aria-label*="Send" i]'],
    composer: [
      'rich-textarea .ql-editor[contenteditable="true"]',
      'div.ql-editor[contenteditable="true"]',
      'div[contenteditable="true"]',
    ],
    title: [
      'a.mat-mdc-list-item[aria-current="page"]',
      'a[aria-current="page"][href*="/app/"]',
      '.conversation.selected .conversation-title',
      '[data-test-id="conversation"].selected',
      'conversations-list .selected',
    ],
  };

  const ID_RES = [/\/app\/([0-9a-z_-]{6,})/i, /\/gem\/[^/]+\/([0-9a-z_-]{6,})/i];
  const TITLE_PATTERNS = [/\s*[-|]\s*Google Gemini$/i, /\s*[-|]\s*Gemini$/i, /^(Google )?Gemini\s*[-|]\s*/i];
  // The page reads the speaker's label aloud for screen readers; it is not part of the text.
  const SPEAKER_LABEL = /^You said\s*/i;

  function userText(el) {
    const lines = dom.all(el, SELECTORS.userLine);
    if (lines.length > 0) return lines.map(dom.text).join('\n');
    return dom.text(dom.first(el, SELECTORS.userText) || el);
  }

  function isUser(el) {
    return el.tagName.toLowerCase() === 'user-query' || el.getAttribute('data-test-id') === 'user-query';
  }

  // One layout per entry of the turn list.
  const layouts = SELECTORS.turn.map((group) => (doc) => {
    const els = dom.all(doc, [group]);
    if (els.length === 0) return null;
    const out = [];
    for (const el of els) {
      const t = isUser(el) ? userText(el).replace(SPEAKER_LABEL, '')
        : dom.md(dom.stripped(dom.first(el, SELECTORS.modelBody) || el, UI));
      if (t) out.push({ role: isUser(el) ? 'user' : 'assistant', text: t });
    }
    return out;
  });

  M.defineSite('gemini', {
    name: 'Gemini',
    hosts: HOSTS,
    ids: ID_RES,
    path: '/app/',
    UI,
    selectors: SELECTORS,
    layouts,
    titlePatterns: TITLE_PATTERNS,
    sidebarFirst: true,
  });
})();
