// Claude adapter. Today's page draws one element per message in its message list; older pages
// are read by the messages' own marks. The site's own conversation data is fetched first.
(function () {
  'use strict';
  const M = globalThis.Murmuro;
  const dom = M.dom;

  const HOSTS = ['claude.ai'];

  // Page furniture inside an answer: what the site leaves out of find-in-page (thinking panels,
  // tool rows and widgets, speaker headings), a collapsed thinking panel beside its toggle, tool
  // widgets, the artifact viewer and the live status line.
  const UI = [
    '[data-find-omitted]',
    'button[class*="group/status"] ~ *',
    '[id^="mcp-app-"]',
    '#markdown-artifact',
    '[role="status"]',
    '[role="toolbar"]',
  ];

  const SELECTORS = {
    // Today's page: one element per message in the message list.
    message: ['[data-test-render-count]'],
    // Older pages, or none of the above: the messages' own marks (each entry one group).
    turn: [
      '[data-testid="user-message"], [data-is-streaming]',
      '[data-testid="user-message"], .font-claude-response, .font-claude-message',
    ],
    user: ['[data-testid="user-message"]'],
    response: ['.font-claude-response', '.font-claude-message', '[data-is-streaming]'],
    // A long text the user pasted is shown as a card with the text's beginning.
    fileCard: ['[data-testid="file-thumbnail"]'],
    // An artifact shown in the answer as a card: its title, a type line ("Code · HTML") and
    // perhaps a preview; the card may sit in a clickable frame.
    artifactCard: ['.artifact-block-cell', '[class*="artifact-block-cell"]'],
    artifactTitle: ['.leading-tight', '[class*="line-clamp"]'],
    cardFrame: ['[role="button"]'],
    // Parts of the page drawn with the response font that are not messages.
    notMessage: ['#markdown-artifact', '[id^="artifact"]', '[data-testid*="artifact"]', '[data-testid*="project"]'],
    streaming: ['[data-is-streaming="true"]', 'button[aria-label*="Stop" i]'],
    send: ['button[aria-label="Send message" i]', 'button[aria-label*="Send" i]'],
    composer: ['div[contenteditable="true"].ProseMirror', 'div[contenteditable="true"]', 'textarea'],
    title: ['button[data-testid="chat-title-button"]', '[data-testid="chat-menu-trigger"]'],
  };

  const ID_RE = /\/chat\/([0-9a-f-]{16,})/i;
  const TITLE_PATTERNS = [/\s*[-|]\s*Claude$/i];
  // The line that stands for an artifact card in the saved answer.
  const ARTIFACT_LINE = (title) => '[Artifact: ' + title + ']';
  // The organisation whose chats the page shows, when the page has chosen one.
  const ORG_COOKIE = 'lastActiveOrg';

  function userText(el) {
    const parts = [];
    for (const card of dom.all(el, SELECTORS.fileCard)) {
      const t = dom.text(card.querySelector('p') || card);
      if (t) parts.push(t);
    }
    const typed = dom.matchesAny(el, SELECTORS.user) ? el : dom.first(el, SELECTORS.user);
    const t = dom.text(typed);
    if (t) parts.push(t);
    return parts.join('\n\n');
  }

  // Each artifact card becomes one line naming the artifact by its title; its type line and
  // preview are the card's chrome. A card without a title goes.
  function nameArtifacts(copy) {
    for (const card of dom.outermost(dom.all(copy, SELECTORS.artifactCard))) {
      const title = dom.text(dom.first(card, SELECTORS.artifactTitle));
      let frame = card;
      for (const sel of SELECTORS.cardFrame) {
        const around = card.closest(sel);
        if (around && copy.contains(around) && around !== copy) frame = around;
      }
      if (!title) {
        frame.remove();
        continue;
      }
      const line = copy.ownerDocument.createElement('p');
      line.textContent = ARTIFACT_LINE(title);
      frame.replaceWith(line);
    }
    return copy;
  }

  function answerText(el) {
    return dom.md(nameArtifacts(dom.stripped(el, UI)));
  }

  // Claude's turns are never joined: every message is a turn of its own.
  function add(out, role, t) {
    if (t) out.push({ role, text: t });
  }

  function messages(doc) {
    const els = dom.outermost(dom.all(doc, SELECTORS.message));
    if (els.length === 0) return null;
    const out = [];
    for (const el of els) {
      const response = dom.first(el, SELECTORS.response);
      if (response) add(out, 'assistant', answerText(response));
      else add(out, 'user', userText(el));
    }
    return out;
  }

  // One layout per entry of the turn list.
  const turnLayouts = SELECTORS.turn.map((group) => (doc) => {
    const els = dom.outermost(dom.all(doc, [group])).filter((el) => !dom.insideAny(el, SELECTORS.notMessage));
    if (els.length === 0) return null;
    const out = [];
    for (const el of els) {
      if (dom.matchesAny(el, SELECTORS.user)) add(out, 'user', userText(el));
      else add(out, 'assistant', answerText(el));
    }
    return out;
  });

  function cookie(name) {
    for (const part of (document.cookie || '').split(';')) {
      const eq = part.indexOf('=');
      if (eq < 0) continue;
      if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
    }
    return null;
  }

  function decoded(v) {
    try {
      return decodeURIComponent(v);
    } catch (e) {
      return v;
    }
  }

  function claudeOrg() {
    const fromCookie = cookie(ORG_COOKIE);
    if (fromCookie) return Promise.resolve(fromCookie);
    return dom.getJson('/api/organizations', 'orgs').then((orgs) => {
      const list = Array.isArray(orgs) ? orgs : [];
      const chosen = list.find((o) => o && Array.isArray(o.capabilities) && o.capabilities.indexOf('chat') >= 0) || list[0];
      if (!chosen || !chosen.uuid) throw new Error('no org');
      return String(chosen.uuid);
    });
  }

  M.defineSite('claude', {
    name: 'Claude',
    hosts: HOSTS,
    ids: [ID_RE],
    path: '/chat/',
    UI,
    selectors: SELECTORS,
    layouts: [messages, ...turnLayouts],
    titlePatterns: TITLE_PATTERNS,
    fetchApi(id) {
      return claudeOrg().then((org) => dom.getJson('/api/organizations/' + encodeURIComponent(decoded(org)) +
        '/chat_conversations/' + encodeURIComponent(id) + '?tree=True&rendering_mode=messages&render_all_tools=true',
      'conversation')).then((conv) => M.parsers.parseClaude(conv));
    },
  });
})();
