// ChatGPT adapter. Today's page draws one block per turn with its speaker in data-turn; earlier
// pages drew exchange blocks, and before those role-marked message elements. The site's own
// conversation data is fetched first (the page is virtualised on long chats).
(function () {
  'use strict';
  const M = globalThis.Murmuro;
  const dom = M.dom;

  const HOSTS = ['chatgpt.com', 'chat.openai.com'];

  // Page furniture of a turn read as a whole (a turn without a message element, such as a
  // generated image): its speaker heading is screen-reader-only and its buttons are skipped.
  const UI = ['[data-testid="image-gen-overlay-actions"]', '[role="toolbar"]'];

  const SELECTORS = {
    // Today's page: one block per turn, its speaker in data-turn, holding the message element.
    turnBlock: ['[data-turn="user"], [data-turn="assistant"]'],
    exchange: ['[data-turn-key]'],
    exchangeUser: ['[data-user-message-bubble]'],
    exchangeAssistant: ['[data-chatgpt-assistant-response]', '[data-turn-response]'],
    exchangeMarkdown: ['[data-markdown-copy]'],
    turn: ['[data-message-author-role]'],
    assistantBody: ['.markdown', '[class*="markdown"]', '.whitespace-pre-wrap'],
    userBody: ['.whitespace-pre-wrap', '[class*="user-message"]', 'div'],
    streaming: ['button[data-testid="stop-button"]', 'button[aria-label*="Stop" i]', '.result-streaming'],
    send: ['#composer-submit-button', 'button[data-testid="send-button"]'],
    composer: ['#prompt-textarea', 'div[contenteditable="true"].ProseMirror', 'textarea[data-id]', 'textarea'],
    title: ['nav a[aria-current="page"]', 'nav a.bg-token-sidebar-surface-secondary', 'nav li a[data-active]'],
  };

  const ID_RE = /\/c\/([0-9a-f-]{8,})/i;
  const TITLE_PATTERNS = [/\s*[-|]\s*ChatGPT$/i];

  // The descendant with the longest text among those matching any selector of the list; the
  // first in document order wins a tie.
  function longestMatch(root, list) {
    let best = null;
    let bestLen = -1;
    for (const el of dom.any(root, list)) {
      const len = el.textContent.length;
      if (len > bestLen) {
        best = el;
        bestLen = len;
      }
    }
    return best;
  }

  // One role-marked message element; inside a turn block whose speaker is known, that speaker
  // counts when the element's own mark is not one of the two.
  function readMessage(out, el, blockRole) {
    let role = el.getAttribute('data-message-author-role');
    if (role !== 'user' && role !== 'assistant') role = blockRole;
    if (role === 'assistant') dom.push(out, role, dom.md(dom.first(el, SELECTORS.assistantBody) || el));
    else if (role === 'user') dom.push(out, role, dom.text(dom.first(el, SELECTORS.userBody) || el));
  }

  function turnBlocks(doc) {
    const out = [];
    for (const block of dom.outermost(dom.all(doc, SELECTORS.turnBlock))) {
      const messages = dom.all(block, SELECTORS.turn);
      if (messages.length > 0) {
        for (const el of messages) readMessage(out, el, block.getAttribute('data-turn'));
      } else if (block.getAttribute('data-turn') === 'assistant') {
        // An answer without a message element: a generated image and its caption.
        dom.push(out, 'assistant', dom.md(dom.stripped(block, UI)));
      }
    }
    return out.length > 0 ? out : null;
  }

  function exchanges(doc) {
    const out = [];
    for (const block of dom.all(doc, SELECTORS.exchange)) {
      for (const el of dom.all(block, SELECTORS.exchangeUser)) {
        const t = dom.text(el);
        if (t) out.push({ role: 'user', text: t });
      }
      for (const el of dom.all(block, SELECTORS.exchangeAssistant)) {
        const body = longestMatch(el, SELECTORS.exchangeMarkdown);
        dom.push(out, 'assistant', dom.md(body && body.textContent.trim() !== '' ? body : el));
      }
    }
    return out.length > 0 ? out : null;
  }

  function roleTurns(doc) {
    const out = [];
    for (const el of dom.all(doc, SELECTORS.turn)) readMessage(out, el);
    return out.length > 0 ? out : null;
  }

  M.defineSite('chatgpt', {
    name: 'ChatGPT',
    hosts: HOSTS,
    ids: [ID_RE],
    path: '/c/',
    UI,
    selectors: SELECTORS,
    layouts: [turnBlocks, exchanges, roleTurns],
    titlePatterns: TITLE_PATTERNS,
    // The access token is read afresh for every fetch and kept nowhere.
    fetchApi(id) {
      return dom.getJson('/api/auth/session', 'session').then((session) => {
        const token = session && session.accessToken;
        if (!token) throw new Error('no token');
        return dom.getJson('/backend-api/conversation/' + encodeURIComponent(id), 'conversation',
          { Authorization: 'Bearer ' + token });
      }).then((conv) => M.parsers.parseChatGPT(conv));
    },
  });
})();
