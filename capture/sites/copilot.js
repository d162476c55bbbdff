// Copilot adapter. Consumer accounts use the consumer site, where each turn is
// marked with data-content "user-message" or "ai-message". Work and school
// accounts are sent on to the work-and-school site, where each turn is an
// element with role "article" labelled by an element whose id begins with
// "user-message-" or "copilot-message-", and chats live at
// /chat/conversation/<id>.
(function () {
  'use strict';
  const M = globalThis.Murmuro;
  const dom = M.dom;

  const HOSTS = ['copilot.microsoft.com', 'copilot.com', 'www.copilot.com', 'm365.cloud.microsoft'];
  // Parent domain of the work-and-school site.
  const WORK = 'cloud.microsoft';

  // Page furniture removed before a turn is read. The work site repeats each
  // message's speaker in a hidden element whose id ends in "-title".
  const UI = [
    ...dom.CONTROLS,
    '[aria-hidden="true"]',
    '[data-testid*="citation" i]',
    '[id$="-title"]',
    '[role="toolbar"]',
  ];

  const SELECTORS = {
    turn: [
      '[role="article"][aria-labelledby^="user-message-"], [role="article"][aria-labelledby^="copilot-message-"]',
      '[data-content="user-message"], [data-content="ai-message"]',
      '[data-testid="user-message"], [data-testid="ai-message"]',
    ],
    userMark: ['[aria-labelledby^="user-message-"]', '[data-content="user-message"]', '[data-testid="user-message"]'],
    userBody: ['[data-testid="chatOutput"]', 'div[id^="user-message-"]:not([id$="-title"])'],
    answerBody: [
      'div[id^="copilot-message-"]:not([id$="-title"])',
      '[data-testid="markdown"]',
      '.markdown',
      '[class*="markdown"]',
    ],
    send: [
      'button[data-testid="submit-button"]',
      'button[aria-label="Submit message" i]',
      'button[aria-label="Send" i]',
      'button[aria-label*="Send" i]',
    ],
    streaming: ['button[data-testid="stop-button"]', 'button[aria-label*="Stop" i]', 'button[aria-label*="Interrupt" i]'],
    composer: [
      '[role="textbox"][aria-label="Message Copilot" i]',
      'textarea#userInput',
      'textarea[data-testid="composer-input"]',
      '[role="textbox"][contenteditable="true"]',
      'textarea',
    ],
    title: ['a[aria-current="page"][href*="/chats/"]'],
  };

  const ID_RES = [/\/chat\/conversation\/([A-Za-z0-9_-]{6,})/, /\/chats\/([A-Za-z0-9_-]{6,})/];
  const TITLE_PATTERNS = [/^Microsoft Copilot\s*[:|-]\s*/i, /\s*[-|]\s*(Microsoft\s+)?Copilot$/i];

  // A work host is the work site's parent domain or any host under it.
  function isWorkHost(host) {
    const h = String(host || '').toLowerCase();
    return h === WORK || h.endsWith('.' + WORK);
  }

  // One layout per entry of the turn list (work site, consumer site, older consumer site).
  const LAYOUTS = SELECTORS.turn.map((group) => (doc) => {
    const turns = dom.outermost(dom.all(doc, [group]));
    if (!turns.length) return null;
    const out = [];
    for (const turn of turns) {
      if (dom.matchesAny(turn, SELECTORS.userMark)) {
        const body = dom.first(turn, SELECTORS.userBody) || turn;
        dom.push(out, 'user', dom.text(dom.stripped(body, UI)));
      } else {
        const body = dom.first(turn, SELECTORS.answerBody) || turn;
        dom.push(out, 'assistant', dom.md(dom.stripped(body, UI)));
      }
    }
    return out;
  });

  M.defineSite('copilot', {
    name: 'Copilot',
    hosts: HOSTS,
    WORK,
    isWorkHost,
    ids: ID_RES,
    // Work chats stay on the work host the user is on; consumer chats use
    // the short consumer host.
    urlFor(id) {
      const host = globalThis.location ? globalThis.location.hostname : '';
      if (isWorkHost(host)) return 'https://' + host + '/chat/conversation/' + id;
      return 'https://' + HOSTS[1] + '/chats/' + id;
    },
    UI,
    selectors: SELECTORS,
    layouts: LAYOUTS,
    titlePatterns: TITLE_PATTERNS,
    // The sidebar's current chat first, then the document title.
    sidebarFirst: true,
  });
})();
