// Grok adapter: reads the conversation from grok.com's page. The site has two
// layouts: the current one marks each turn as a user or assistant message, the
// older one draws message bubbles whose speaker is told by their classes and
// by the side of the row they sit in.
(function () {
  'use strict';
  const M = globalThis.Murmuro;
  const dom = M.dom;

  const HOSTS = ['grok.com'];

  // Page furniture removed before a turn is read: controls, thinking panels,
  // the hidden speaker headings and the action bars under each message.
  const UI = [
    ...dom.CONTROLS,
    '.action-buttons',
    '[class*="thinking-container"]',
    '[class*="think-"]',
    'h2',
    '[data-no-copy]',
    '[data-testid="user-message-actions"]',
    '[data-testid="conversation-trace-slot"]',
    '[data-testid="response-footer-actions"]',
    'section[data-pdf-exclude]',
  ];

  const SELECTORS = {
    turn: ['[data-testid="user-message"], [data-testid="assistant-message"]'],
    userTurn: ['[data-testid="user-message"]'],
    turnBody: ['[data-response-markdown]', '[data-streamdown-chat-markdown]'],
    bubble: ['.message-bubble', '[class*="message-bubble"]'],
    answerBody: ['.response-content-markdown', '[class*="response-content-markdown"]', '.markdown'],
    // Class names looked for as substrings of a bubble's class, not selectors.
    userMark: ['bg-surface-l1'],
    answerMark: ['max-w-none'],
    streaming: [
      'button[data-testid="chat-stop"]',
      'button[aria-label="Stop" i]',
      'button[aria-label*="Stop" i]',
      '[data-streaming="true"]',
    ],
    send: ['button[data-testid="chat-submit"]', 'button[type="submit"][aria-label="Send"]'],
    composer: [
      'div.tiptap.ProseMirror[contenteditable="true"]',
      'div[contenteditable="true"].ProseMirror',
      'textarea[aria-label]',
      'textarea',
    ],
    title: ['a[aria-current="page"][href*="/c/"]'],
  };

  const ID_RE = /\/c\/([0-9a-z-]{8,})/i;
  const TITLE_PATTERNS = [/\s*[-|]\s*Grok$/i];
  const SIDE_ROW = '[class*="items-end"], [class*="items-start"]';

  function classHas(el, names) {
    const cls = el.className;
    return typeof cls === 'string' && names.some((name) => cls.includes(name));
  }

  // Speaker of an older-layout bubble: the user's background first, then an
  // answer body or the full-width mark, then the side of the row (user
  // messages are aligned to the end); a bubble with no clue is the user's.
  function roleOf(bubble) {
    if (classHas(bubble, SELECTORS.userMark)) return 'user';
    if (dom.first(bubble, SELECTORS.answerBody) || classHas(bubble, SELECTORS.answerMark)) {
      return 'assistant';
    }
    const row = bubble.closest(SIDE_ROW);
    if (!row) return 'user';
    return (row.getAttribute('class') || '').includes('items-end') ? 'user' : 'assistant';
  }

  // Current layout: null when the page has no turn elements.
  function currentTurns(doc) {
    const turns = dom.outermost(dom.all(doc, SELECTORS.turn));
    if (!turns.length) return null;
    const out = [];
    for (const turn of turns) {
      if (dom.matchesAny(turn, SELECTORS.userTurn)) {
        dom.push(out, 'user', dom.text(dom.stripped(turn, UI)));
        continue;
      }
      let bodies = dom.outermost(dom.all(turn, SELECTORS.turnBody));
      if (!bodies.length) bodies = [turn];
      const parts = bodies.map((body) => dom.md(dom.stripped(body, UI))).filter((t) => t);
      dom.push(out, 'assistant', parts.join('\n\n'));
    }
    return out;
  }

  // Older layout: message bubbles; null when there are none.
  function bubbleTurns(doc) {
    const bubbles = dom.outermost(dom.all(doc, SELECTORS.bubble));
    if (!bubbles.length) return null;
    const out = [];
    for (const bubble of bubbles) {
      if (roleOf(bubble) === 'assistant') {
        const body = dom.first(bubble, SELECTORS.answerBody) || bubble;
        dom.push(out, 'assistant', dom.md(dom.stripped(body, UI)));
      } else {
        dom.push(out, 'user', dom.text(dom.stripped(bubble, UI)));
      }
    }
    return out;
  }

  function extractDom(doc) {
    const current = currentTurns(doc);
    // Once the current layout is present and every turn came out empty, that is the result:
    // the bubbles may be unrelated page parts.
    if (current !== null && current.length === 0) return current;
    return dom.byLayout(doc, [() => current, bubbleTurns]);
  }

  M.defineSite('grok', {
    name: 'Grok',
    hosts: HOSTS,
    ids: [ID_RE],
    path: '/c/',
    UI,
    selectors: SELECTORS,
    roleOf,
    extractDom,
    titlePatterns: TITLE_PATTERNS,
  });
})();
