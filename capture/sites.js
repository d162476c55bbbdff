// The site adapter framework (registry, DOM helpers) and the ChatGPT, Claude and Gemini
// adapters. Publishes Murmuro.sites, detectSite, registerSite, idFor and dom. The later adapter
// units add themselves through registerSite.
(function () {
  'use strict';
  var M = globalThis.Murmuro || (globalThis.Murmuro = {});

  // Site keys to adapters, in registration order.
  var SITES = {};

  /** Stores `adapter` under `key`, replacing an earlier one; returns the adapter. */
  function registerSite(key, adapter) {
    SITES[key] = adapter;
    return adapter;
  }

  /** The first site key whose adapter lists `hostname` exactly, or null. */
  function detectSite(hostname) {
    for (var key in SITES) {
      var hosts = SITES[key] && SITES[key].hosts;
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
    for (var i = 0; i < list.length; i++) {
      try {
        var el = root.querySelector(list[i]);
        if (el) return el;
      } catch (e) { /* rejected selector */ }
    }
    return null;
  }

  // All matches of the first selector that matches anything; never a union of several.
  function all(root, list) {
    if (!root) return [];
    for (var i = 0; i < list.length; i++) {
      try {
        var els = root.querySelectorAll(list[i]);
        if (els.length > 0) return Array.prototype.slice.call(els);
      } catch (e) { /* rejected selector */ }
    }
    return [];
  }

  function matchesAny(el, list) {
    for (var i = 0; i < list.length; i++) {
      try {
        if (el.matches(list[i])) return true;
      } catch (e) { /* rejected selector */ }
    }
    return false;
  }

  function text(el) {
    if (!el) return '';
    var t = typeof el.innerText === 'string' ? el.innerText : el.textContent;
    return (t || '').trim();
  }

  function md(el) {
    return typeof M.htmlToMarkdown === 'function' ? M.htmlToMarkdown(el) : text(el);
  }

  // Titles that name only the service or an empty chat, never one conversation.
  var GENERIC_TITLES = {
    'chatgpt': 1, 'claude': 1, 'gemini': 1, 'google gemini': 1, 'grok': 1, 'perplexity': 1,
    'deepseek': 1, 'deepseek - into the unknown': 1, 'copilot': 1, 'microsoft copilot': 1,
    'microsoft copilot: your ai companion': 1, 'your ai companion': 1, 'new chat': 1,
    'new conversation': 1, 'untitled': 1,
  };

  function cleanTitle(t, patterns) {
    if (typeof t !== 'string' || t === '') return null;
    var out = t.trim();
    var list = patterns || [];
    for (var i = 0; i < list.length; i++) {
      var re = typeof list[i] === 'string' ? new RegExp(list[i], 'i') : list[i];
      out = out.replace(re, '').trim();
    }
    if (out === '' || GENERIC_TITLES[out.toLowerCase()] === 1) return null;
    return out;
  }

  function stripped(el, list) {
    if (!el) return el;
    var copy = el.cloneNode(true);
    for (var i = 0; i < list.length; i++) {
      var found;
      try {
        found = copy.querySelectorAll(list[i]);
      } catch (e) {
        continue;
      }
      for (var k = 0; k < found.length; k++) found[k].remove();
    }
    return copy;
  }

  // Linear in the number of elements times the depth, so long chats stay cheap.
  function outermost(els) {
    var set = new Set(els);
    return els.filter(function (el) {
      for (var p = el.parentNode; p; p = p.parentNode) if (set.has(p)) return false;
      return true;
    });
  }

  function docOrder(els) {
    return els.slice().sort(function (a, b) {
      if (a === b) return 0;
      return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
    });
  }

  // Appends a Page turn; an assistant text that follows an assistant turn joins it.
  function push(out, role, t) {
    if (!t) return;
    var last = out[out.length - 1];
    if (last && last.role === role && role === 'assistant') last.text += '\n\n' + t;
    else out.push({ role: role, text: t });
  }

  var dom = {
    first: first, all: all, text: text, md: md, cleanTitle: cleanTitle, stripped: stripped,
    outermost: outermost, docOrder: docOrder, push: push, matchesAny: matchesAny,
  };

  // Fetches one JSON document from the page's own origin with the user's cookies.
  // Rejects with `label` and the status code when the answer is not successful.
  function getJson(path, label, headers) {
    var init = { credentials: 'include' };
    if (headers) init.headers = headers;
    return fetch(location.origin + path, init).then(function (r) {
      if (!r.ok) throw new Error(label + ' ' + r.status);
      return r.json();
    });
  }

  function cookie(name) {
    var parts = (document.cookie || '').split(';');
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf('=');
      if (eq < 0) continue;
      if (parts[i].slice(0, eq).trim() === name) return parts[i].slice(eq + 1).trim();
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

  var CHATGPT = {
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

  // The descendant with the longest text among those matching any selector of the list; the
  // first in document order wins a tie.
  function longestMatch(root, list) {
    var best = null;
    var bestLen = -1;
    for (var i = 0; i < list.length; i++) {
      var found;
      try {
        found = root.querySelectorAll(list[i]);
      } catch (e) {
        continue;
      }
      for (var k = 0; k < found.length; k++) {
        var len = found[k].textContent.length;
        var better = len > bestLen ||
          (len === bestLen && found[k].compareDocumentPosition(best) & Node.DOCUMENT_POSITION_FOLLOWING);
        if (better) {
          best = found[k];
          bestLen = len;
        }
      }
    }
    return best;
  }

  function chatgptExchanges(doc) {
    var S = CHATGPT;
    var out = [];
    all(doc, S.exchange).forEach(function (block) {
      all(block, S.exchangeUser).forEach(function (el) {
        var t = text(el);
        if (t) out.push({ role: 'user', text: t });
      });
      all(block, S.exchangeAssistant).forEach(function (el) {
        var body = longestMatch(el, S.exchangeMarkdown);
        push(out, 'assistant', md(body && body.textContent.trim() !== '' ? body : el));
      });
    });
    return out;
  }

  function chatgptRoleTurns(doc) {
    var S = CHATGPT;
    var out = [];
    all(doc, S.turn).forEach(function (el) {
      var role = el.getAttribute('data-message-author-role');
      if (role === 'assistant') push(out, role, md(first(el, S.assistantBody) || el));
      else if (role === 'user') push(out, role, text(first(el, S.userBody) || el));
    });
    return out;
  }

  registerSite('chatgpt', {
    name: 'ChatGPT',
    hosts: ['chatgpt.com', 'chat.openai.com'],
    idFromPath: function (path) {
      var m = /\/c\/([0-9a-f-]{8,})/i.exec(path);
      return m ? m[1] : null;
    },
    urlFor: function (id) {
      return 'https://chatgpt.com/c/' + id;
    },
    selectors: CHATGPT,
    extractDom: function (doc) {
      var turns = chatgptExchanges(doc);
      return turns.length > 0 ? turns : chatgptRoleTurns(doc);
    },
    title: function (doc) {
      return cleanTitle(doc.title, [/\s*[-|]\s*ChatGPT$/i]) || cleanTitle(text(first(doc, CHATGPT.title)), []);
    },
    // The access token is read afresh for every fetch and kept nowhere.
    fetchApi: function (id) {
      return getJson('/api/auth/session', 'session').then(function (session) {
        var token = session && session.accessToken;
        if (!token) throw new Error('no token');
        return getJson('/backend-api/conversation/' + encodeURIComponent(id), 'conversation',
          { Authorization: 'Bearer ' + token });
      }).then(function (conv) {
        return M.parsers.parseChatGPT(conv);
      });
    },
  });

  // --- Claude --------------------------------------------------------------------------------

  var CLAUDE = {
    turn: [
      '[data-testid="user-message"], .font-claude-response, .font-claude-message',
      '[data-testid="user-message"], [data-is-streaming]',
    ],
    user: ['[data-testid="user-message"]'],
    streaming: ['[data-is-streaming="true"]', 'button[aria-label*="Stop" i]'],
    send: ['button[aria-label="Send message" i]', 'button[aria-label*="Send" i]'],
    composer: ['div[contenteditable="true"].ProseMirror', 'div[contenteditable="true"]', 'textarea'],
    title: ['[data-testid="chat-menu-trigger"]', 'button[data-testid="chat-title-button"]'],
  };

  function claudeOrg() {
    var fromCookie = cookie('lastActiveOrg');
    if (fromCookie) return Promise.resolve(fromCookie);
    return getJson('/api/organizations', 'orgs').then(function (orgs) {
      var list = Array.isArray(orgs) ? orgs : [];
      var chosen = null;
      for (var i = 0; i < list.length && !chosen; i++) {
        var caps = list[i] && list[i].capabilities;
        if (Array.isArray(caps) && caps.indexOf('chat') >= 0) chosen = list[i];
      }
      if (!chosen) chosen = list[0];
      if (!chosen || !chosen.uuid) throw new Error('no org');
      return String(chosen.uuid);
    });
  }

  registerSite('claude', {
    name: 'Claude',
    hosts: ['claude.ai'],
    idFromPath: function (path) {
      var m = /\/chat\/([0-9a-f-]{16,})/i.exec(path);
      return m ? m[1] : null;
    },
    urlFor: function (id) {
      return 'https://claude.ai/chat/' + id;
    },
    selectors: CLAUDE,
    extractDom: function (doc) {
      var out = [];
      outermost(all(doc, CLAUDE.turn)).forEach(function (el) {
        var user = matchesAny(el, CLAUDE.user);
        var t = user ? text(el) : md(el);
        if (t) out.push({ role: user ? 'user' : 'assistant', text: t });
      });
      return out;
    },
    title: function (doc) {
      return cleanTitle(doc.title, [/\s*[-|]\s*Claude$/i]) || cleanTitle(text(first(doc, CLAUDE.title)), []);
    },
    fetchApi: function (id) {
      return claudeOrg().then(function (org) {
        return getJson('/api/organizations/' + encodeURIComponent(decoded(org)) + '/chat_conversations/' +
          encodeURIComponent(id) + '?tree=True&rendering_mode=messages&render_all_tools=true', 'conversation');
      }).then(function (conv) {
        return M.parsers.parseClaude(conv);
      });
    },
  });

  // --- Gemini --------------------------------------------------------------------------------

  var GEMINI = {
    turn: ['user-query, model-response', '[data-test-id="user-query"], [data-test-id="model-response"]'],
    userText: ['.query-text', '[class*="query-text"]', '.user-query-container'],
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

  function geminiUserText(el) {
    var lines = el.querySelectorAll('.query-text-line');
    if (lines.length > 0) return Array.prototype.map.call(lines, text).join('\n');
    return text(first(el, GEMINI.userText) || el);
  }

  registerSite('gemini', {
    name: 'Gemini',
    hosts: ['gemini.google.com'],
    idFromPath: function (path) {
      var m = /\/app\/([0-9a-z_-]{6,})/i.exec(path) || /\/gem\/[^/]+\/([0-9a-z_-]{6,})/i.exec(path);
      return m ? m[1] : null;
    },
    urlFor: function (id) {
      return 'https://gemini.google.com/app/' + id;
    },
    selectors: GEMINI,
    extractDom: function (doc) {
      var out = [];
      all(doc, GEMINI.turn).forEach(function (el) {
        if (el.tagName.toLowerCase() === 'user-query' || el.getAttribute('data-test-id') === 'user-query') {
          // The page reads the speaker's label aloud for screen readers; it is not part of the text.
          var t = geminiUserText(el).replace(/^You said\s*/i, '');
          if (t) out.push({ role: 'user', text: t });
        } else {
          var a = md(first(el, GEMINI.modelBody) || el);
          if (a) out.push({ role: 'assistant', text: a });
        }
      });
      return out;
    },
    title: function (doc) {
      return cleanTitle(text(first(doc, GEMINI.title)), []) ||
        cleanTitle(doc.title, [/\s*[-|]\s*Google Gemini$/i, /\s*[-|]\s*Gemini$/i, /^(Google )?Gemini\s*[-|]\s*/i]);
    },
    fetchApi: null,
  });

  M.sites = SITES;
  M.detectSite = detectSite;
  M.registerSite = registerSite;
  M.idFor = idFor;
  M.dom = dom;
})();
