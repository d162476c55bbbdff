// The site adapter framework (registry, DOM helpers) and the ChatGPT, Claude and Gemini
// adapters. Publishes Murmuro.sites, detectSite, registerSite, idFor and dom. The later adapter
// units add themselves through registerSite.
//
// Every adapter has the same shape, with its tables first: HOSTS, UI (page furniture removed
// before a turn is read), SELECTORS (named lists, the newest form of the page first), ID_RE and
// TITLE_PATTERNS.
(function () {
  'use strict';
  const M = globalThis.Murmuro || (globalThis.Murmuro = {});

  // Site keys to adapters, in registration order.
  const SITES = {};

  /** Stores `adapter` under `key`, replacing an earlier one; returns the adapter. */
  function registerSite(key, adapter) {
    SITES[key] = adapter;
    return adapter;
  }

  /** The first site key whose adapter lists `hostname` exactly, or null. */
  function detectSite(hostname) {
    for (const key in SITES) {
      const hosts = SITES[key] && SITES[key].hosts;
      if (Array.isArray(hosts) && hosts.indexOf(hostname) >= 0) return key;
    }
    return null;
  }

  /** The conversation id of the page at `location`, or null. */
  function idFor(adapter, location) {
    if (typeof adapter.idFromLocation === 'function') return adapter.idFromLocation(location);
    return adapter.idFromPath(location.pathname);
  }

  // --- DOM helpers ---------------------------------------------------------------------------
  // Every helper skips a selector that the browser rejects, as if it matched nothing.

  function first(root, list) {
    if (!root) return null;
    for (const sel of list) {
      try {
        const el = root.querySelector(sel);
        if (el) return el;
      } catch (e) { /* rejected selector */ }
    }
    return null;
  }

  // All matches of the first selector that matches anything; never a union of several. A list
  // entry may be a selector group ("a, b"), whose matches the engine gives in document order.
  function all(root, list) {
    if (!root) return [];
    for (const sel of list) {
      try {
        const els = root.querySelectorAll(sel);
        if (els.length > 0) return Array.from(els);
      } catch (e) { /* rejected selector */ }
    }
    return [];
  }

  // Every element that any selector of the list matches, in document order, each once: for
  // role lists, where one page mixes several forms of the same thing.
  function any(root, list) {
    if (!root) return [];
    const found = new Set();
    for (const sel of list) {
      try {
        for (const el of root.querySelectorAll(sel)) found.add(el);
      } catch (e) { /* rejected selector */ }
    }
    return docOrder(Array.from(found));
  }

  function matchesAny(el, list) {
    for (const sel of list) {
      try {
        if (el.matches(sel)) return true;
      } catch (e) { /* rejected selector */ }
    }
    return false;
  }

  // Elements that break the text into lines when it is read from a detached copy, where the
  // engine's rendered text (innerText) knows no layout and runs every line together.
  const PARAGRAPH_TAGS = new Set(['P', 'BLOCKQUOTE', 'PRE', 'UL', 'OL', 'TABLE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  const LINE_TAGS = new Set([
    'DIV', 'LI', 'TR', 'SECTION', 'ARTICLE', 'HEADER', 'FOOTER', 'MAIN', 'ASIDE', 'FIGURE', 'FIGCAPTION', 'DETAILS',
    'SUMMARY', 'DT', 'DD',
  ]);
  const NO_TEXT_TAGS = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT']);

  // The text of a subtree with line breaks where its blocks are: BR breaks a line, a paragraph
  // stands between blank lines, other blocks on lines of their own. Read without recursion.
  function blockText(root) {
    let out = '';
    const breakLine = (count) => {
      if (out === '') return;
      let have = 0;
      while (have < count && out.length > have && out[out.length - 1 - have] === '\n') have++;
      out += '\n'.repeat(count - have);
    };
    const edge = (el) => {
      if (PARAGRAPH_TAGS.has(el.tagName)) breakLine(2);
      else if (LINE_TAGS.has(el.tagName)) breakLine(1);
    };
    let node = root.firstChild;
    while (node && node !== root) {
      if (node.nodeType === 3) {
        // White space between blocks is the page source's layout, not text.
        const data = node.data;
        if (!(data.indexOf('\n') >= 0 && data.trim() === '')) out += data;
      } else if (node.nodeType === 1 && !NO_TEXT_TAGS.has(node.tagName)) {
        if (node.tagName === 'BR') out += '\n';
        edge(node);
        if (node.firstChild) {
          node = node.firstChild;
          continue;
        }
        edge(node);
      }
      while (node && node !== root && !node.nextSibling) {
        node = node.parentNode;
        if (node && node !== root) edge(node);
      }
      if (node && node !== root) node = node.nextSibling;
    }
    return out.replace(/\n{3,}/g, '\n\n');
  }

  // The element's rendered text, trimmed: the engine's own for an element on the page, the
  // block-aware walk for a detached copy.
  function text(el) {
    if (!el) return '';
    if (el.isConnected && typeof el.innerText === 'string') return el.innerText.trim();
    return blockText(el).trim();
  }

  function md(el) {
    return typeof M.htmlToMarkdown === 'function' ? M.htmlToMarkdown(el) : text(el);
  }

  // Titles that name only the service or an empty chat, never one conversation.
  const GENERIC_TITLES = new Set([
    'chatgpt', 'claude', 'gemini', 'google gemini', 'grok', 'perplexity', 'deepseek', 'deepseek - into the unknown',
    'copilot', 'microsoft copilot', 'microsoft copilot: your ai companion', 'your ai companion', 'new chat',
    'new conversation', 'untitled',
  ]);

  function cleanTitle(t, patterns) {
    if (typeof t !== 'string' || t === '') return null;
    let out = t.trim();
    for (const p of patterns || []) {
      const re = typeof p === 'string' ? new RegExp(p, 'i') : p;
      out = out.replace(re, '').trim();
    }
    if (out === '' || GENERIC_TITLES.has(out.toLowerCase())) return null;
    return out;
  }

  function stripped(el, list) {
    if (!el) return el;
    const copy = el.cloneNode(true);
    for (const sel of list) {
      let found;
      try {
        found = copy.querySelectorAll(sel);
      } catch (e) {
        continue;
      }
      for (const f of found) f.remove();
    }
    return copy;
  }

  // Linear in the number of elements times the depth, so long chats stay cheap.
  function outermost(els) {
    const set = new Set(els);
    return els.filter((el) => {
      for (let p = el.parentNode; p; p = p.parentNode) if (set.has(p)) return false;
      return true;
    });
  }

  function docOrder(els) {
    return els.slice().sort((a, b) => {
      if (a === b) return 0;
      return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
    });
  }

  // How many page messages each joined turn holds (byLayout counts them).
  const joined = new WeakMap();

  // Appends a Page turn; an assistant text that follows an assistant turn joins it.
  function push(out, role, t) {
    if (!t) return;
    const last = out[out.length - 1];
    if (last && last.role === role && role === 'assistant') {
      last.text += '\n\n' + t;
      joined.set(last, (joined.get(last) || 1) + 1);
    } else {
      out.push({ role, text: t });
    }
  }

  // The capture loop reports this instead of saving (see byLayout).
  const ONE_ROLE_ONLY = 'one-role-only';

  // Reads the page with each layout in turn, newest first. A layout gives null when its marks
  // are absent, else its turns. The first layout whose turns hold both speakers wins; a layout
  // that finds one speaker only is passed over for the next, since a renamed mark of the other
  // role would otherwise drop that role's turns or save them as the wrong speaker. When no
  // layout finds both, the first one that found turns is returned, marked with `problem` when
  // it holds two page messages or more (a single one, such as a question still unanswered, is
  // fine); answers joined into one turn count one each.
  function byLayout(doc, layouts) {
    let found = null;
    for (const read of layouts) {
      const turns = read(doc);
      if (turns === null) continue;
      if (turns.length === 0) {
        if (found === null) found = turns;
        continue;
      }
      const roles = new Set(turns.map((t) => t.role));
      if (roles.size > 1) return turns;
      if (found === null || found.length === 0) found = turns;
    }
    if (found === null) return [];
    const messages = found.reduce((n, t) => n + (joined.get(t) || 1), 0);
    if (messages >= 2) found.problem = ONE_ROLE_ONLY;
    return found;
  }

  // The conversation id of an address path: the first capture group of the first pattern that
  // matches, or null.
  function pathId(patterns) {
    return (path) => {
      for (const re of patterns) {
        const m = re.exec(path || '');
        if (m) return m[1];
      }
      return null;
    };
  }

  const dom = {
    pathId, first, all, any, text, md, cleanTitle, stripped, outermost, docOrder, push, matchesAny, blockText, byLayout,
    ONE_ROLE_ONLY,
  };

  // Fetches one JSON document from the page's own origin with the user's cookies.
  // Rejects with `label` and the status code when the answer is not successful.
  function getJson(path, label, headers) {
    const init = { credentials: 'include' };
    if (headers) init.headers = headers;
    return fetch(location.origin + path, init).then((r) => {
      if (!r.ok) throw new Error(label + ' ' + r.status);
      return r.json();
    });
  }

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

  // --- ChatGPT -------------------------------------------------------------------------------
  {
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
      for (const el of any(root, list)) {
        const len = el.textContent.length;
        if (len > bestLen) {
          best = el;
          bestLen = len;
        }
      }
      return best;
    }

    // One role-marked message element; inside a turn block whose speaker is known, that
    // speaker counts when the element's own mark is not one of the two.
    function readMessage(out, el, blockRole) {
      let role = el.getAttribute('data-message-author-role');
      if (role !== 'user' && role !== 'assistant') role = blockRole;
      if (role === 'assistant') push(out, role, md(first(el, SELECTORS.assistantBody) || el));
      else if (role === 'user') push(out, role, text(first(el, SELECTORS.userBody) || el));
    }

    function turnBlocks(doc) {
      const out = [];
      for (const block of outermost(all(doc, SELECTORS.turnBlock))) {
        const messages = all(block, SELECTORS.turn);
        if (messages.length > 0) {
          for (const el of messages) readMessage(out, el, block.getAttribute('data-turn'));
        } else if (block.getAttribute('data-turn') === 'assistant') {
          // An answer without a message element: a generated image and its caption.
          push(out, 'assistant', md(stripped(block, UI)));
        }
      }
      return out.length > 0 ? out : null;
    }

    function exchanges(doc) {
      const out = [];
      for (const block of all(doc, SELECTORS.exchange)) {
        for (const el of all(block, SELECTORS.exchangeUser)) {
          const t = text(el);
          if (t) out.push({ role: 'user', text: t });
        }
        for (const el of all(block, SELECTORS.exchangeAssistant)) {
          const body = longestMatch(el, SELECTORS.exchangeMarkdown);
          push(out, 'assistant', md(body && body.textContent.trim() !== '' ? body : el));
        }
      }
      return out.length > 0 ? out : null;
    }

    function roleTurns(doc) {
      const out = [];
      for (const el of all(doc, SELECTORS.turn)) readMessage(out, el);
      return out.length > 0 ? out : null;
    }

    registerSite('chatgpt', {
      name: 'ChatGPT',
      hosts: HOSTS,
      idFromPath: pathId([ID_RE]),
      urlFor(id) {
        return 'https://' + HOSTS[0] + '/c/' + id;
      },
      UI,
      selectors: SELECTORS,
      extractDom(doc) {
        return byLayout(doc, [turnBlocks, exchanges, roleTurns]);
      },
      title(doc) {
        return cleanTitle(doc.title, TITLE_PATTERNS) || cleanTitle(text(first(doc, SELECTORS.title)), []);
      },
      // The access token is read afresh for every fetch and kept nowhere.
      fetchApi(id) {
        return getJson('/api/auth/session', 'session').then((session) => {
          const token = session && session.accessToken;
          if (!token) throw new Error('no token');
          return getJson('/backend-api/conversation/' + encodeURIComponent(id), 'conversation',
            { Authorization: 'Bearer ' + token });
        }).then((conv) => M.parsers.parseChatGPT(conv));
      },
    });
  }

  // --- Claude --------------------------------------------------------------------------------
  {
    const HOSTS = ['claude.ai'];

    // Page furniture inside an answer: what the site leaves out of find-in-page (thinking
    // panels, tool rows and widgets, speaker headings), a collapsed thinking panel beside its
    // toggle, tool widgets, the artifact viewer and the live status line.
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
      // Parts of the page drawn with the response font that are not messages.
      notMessage: ['#markdown-artifact', '[id^="artifact"]', '[data-testid*="artifact"]', '[data-testid*="project"]'],
      streaming: ['[data-is-streaming="true"]', 'button[aria-label*="Stop" i]'],
      send: ['button[aria-label="Send message" i]', 'button[aria-label*="Send" i]'],
      composer: ['div[contenteditable="true"].ProseMirror', 'div[contenteditable="true"]', 'textarea'],
      title: ['button[data-testid="chat-title-button"]', '[data-testid="chat-menu-trigger"]'],
    };

    const ID_RE = /\/chat\/([0-9a-f-]{16,})/i;
    const TITLE_PATTERNS = [/\s*[-|]\s*Claude$/i];

    function userText(el) {
      const parts = [];
      for (const card of all(el, SELECTORS.fileCard)) {
        const t = text(card.querySelector('p') || card);
        if (t) parts.push(t);
      }
      const typed = matchesAny(el, SELECTORS.user) ? el : first(el, SELECTORS.user);
      const t = text(typed);
      if (t) parts.push(t);
      return parts.join('\n\n');
    }

    function answerText(el) {
      return md(stripped(el, UI));
    }

    // Claude's turns are never joined: every message is a turn of its own.
    function add(out, role, t) {
      if (t) out.push({ role, text: t });
    }

    function messages(doc) {
      const els = outermost(all(doc, SELECTORS.message));
      if (els.length === 0) return null;
      const out = [];
      for (const el of els) {
        const response = first(el, SELECTORS.response);
        if (response) add(out, 'assistant', answerText(response));
        else add(out, 'user', userText(el));
      }
      return out;
    }

    function insideAny(el, list) {
      for (const sel of list) {
        try {
          if (el.closest(sel)) return true;
        } catch (e) { /* rejected selector */ }
      }
      return false;
    }

    // One layout per entry of the turn list.
    const turnLayouts = SELECTORS.turn.map((group) => (doc) => {
      const els = outermost(all(doc, [group])).filter((el) => !insideAny(el, SELECTORS.notMessage));
      if (els.length === 0) return null;
      const out = [];
      for (const el of els) {
        if (matchesAny(el, SELECTORS.user)) add(out, 'user', userText(el));
        else add(out, 'assistant', answerText(el));
      }
      return out;
    });

    function claudeOrg() {
      const fromCookie = cookie('lastActiveOrg');
      if (fromCookie) return Promise.resolve(fromCookie);
      return getJson('/api/organizations', 'orgs').then((orgs) => {
        const list = Array.isArray(orgs) ? orgs : [];
        const chosen = list.find((o) => o && Array.isArray(o.capabilities) && o.capabilities.indexOf('chat') >= 0) || list[0];
        if (!chosen || !chosen.uuid) throw new Error('no org');
        return String(chosen.uuid);
      });
    }

    registerSite('claude', {
      name: 'Claude',
      hosts: HOSTS,
      idFromPath: pathId([ID_RE]),
      urlFor(id) {
        return 'https://' + HOSTS[0] + '/chat/' + id;
      },
      UI,
      selectors: SELECTORS,
      extractDom(doc) {
        return byLayout(doc, [messages, ...turnLayouts]);
      },
      title(doc) {
        return cleanTitle(doc.title, TITLE_PATTERNS) || cleanTitle(text(first(doc, SELECTORS.title)), []);
      },
      fetchApi(id) {
        return claudeOrg().then((org) => getJson('/api/organizations/' + encodeURIComponent(decoded(org)) +
          '/chat_conversations/' + encodeURIComponent(id) + '?tree=True&rendering_mode=messages&render_all_tools=true',
        'conversation')).then((conv) => M.parsers.parseClaude(conv));
      },
    });
  }

  // --- Gemini --------------------------------------------------------------------------------
  {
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
      const lines = all(el, SELECTORS.userLine);
      if (lines.length > 0) return lines.map(text).join('\n');
      return text(first(el, SELECTORS.userText) || el);
    }

    function isUser(el) {
      return el.tagName.toLowerCase() === 'user-query' || el.getAttribute('data-test-id') === 'user-query';
    }

    // One layout per entry of the turn list.
    const layouts = SELECTORS.turn.map((group) => (doc) => {
      const els = all(doc, [group]);
      if (els.length === 0) return null;
      const out = [];
      for (const el of els) {
        const t = isUser(el) ? userText(el).replace(SPEAKER_LABEL, '') : md(stripped(first(el, SELECTORS.modelBody) || el, UI));
        if (t) out.push({ role: isUser(el) ? 'user' : 'assistant', text: t });
      }
      return out;
    });

    registerSite('gemini', {
      name: 'Gemini',
      hosts: HOSTS,
      idFromPath: pathId(ID_RES),
      urlFor(id) {
        return 'https://' + HOSTS[0] + '/app/' + id;
      },
      UI,
      selectors: SELECTORS,
      extractDom(doc) {
        return byLayout(doc, layouts);
      },
      title(doc) {
        return cleanTitle(text(first(doc, SELECTORS.title)), []) || cleanTitle(doc.title, TITLE_PATTERNS);
      },
      fetchApi: null,
    });
  }

  M.sites = SITES;
  M.detectSite = detectSite;
  M.registerSite = registerSite;
  M.idFor = idFor;
  M.dom = dom;
})();
