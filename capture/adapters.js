// The site adapter framework: the registry, the DOM helpers the adapters read pages with, and
// defineSite, which builds an adapter from its tables. Publishes Murmuro.sites, detectSite,
// registerSite, defineSite, idFor and dom. Each site's adapter is a unit of its own under sites/,
// run after this one, that registers itself.
//
// Every adapter unit has the same shape, with its tables first: HOSTS, UI (page furniture removed
// before a turn is read), SELECTORS (named lists, the newest form of the page first), ID_RE or
// ID_RES and TITLE_PATTERNS; then the functions that read its layouts.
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

  // Whether `test(sel)` holds for any selector of the list.
  function anySelector(list, test) {
    for (const sel of list) {
      try {
        if (test(sel)) return true;
      } catch (e) { /* rejected selector */ }
    }
    return false;
  }

  function matchesAny(el, list) {
    return anySelector(list, (sel) => el.matches(sel));
  }

  // Whether `el` or one of its ancestors matches any selector of the list.
  function insideAny(el, list) {
    return anySelector(list, (sel) => el.closest(sel) !== null);
  }

  // Elements that break the text into lines when it is read from a detached copy, where the
  // engine's rendered text (innerText) knows no layout and runs every line together.
  const PARAGRAPH_TAGS = new Set(['P', 'BLOCKQUOTE', 'PRE', 'UL', 'OL', 'TABLE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  const LINE_TAGS = new Set([
    'DIV', 'LI', 'TR', 'SECTION', 'ARTICLE', 'HEADER', 'FOOTER', 'MAIN', 'ASIDE', 'FIGURE', 'FIGCAPTION', 'DETAILS',
    'SUMMARY', 'DT', 'DD',
  ]);
  const NO_TEXT_TAGS = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT']);

  // Whether an element of another tag is drawn as a block of its own (the converter's rule).
  function drawnAsBlock(el) {
    return typeof M.drawnAsBlock === 'function' && M.drawnAsBlock(el);
  }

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
      else if (LINE_TAGS.has(el.tagName) || drawnAsBlock(el)) breakLine(1);
    };
    M.walkTree(root, (node) => {
      if (node.nodeType === 3) {
        // White space between blocks is the page source's layout, not text.
        const data = node.data;
        if (!(data.indexOf('\n') >= 0 && data.trim() === '')) out += data;
        return false;
      }
      if (node.nodeType !== 1 || NO_TEXT_TAGS.has(node.tagName)) return false;
      if (node.tagName === 'BR') out += '\n';
      edge(node);
      return true;
    }, edge);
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

  // Maps every element of `copy` to the page element it stands for (the two trees have the same
  // shape until something is removed from the copy), so that the converter can read the
  // computed style of what it converts from the copy. Read without recursion.
  function rememberSource(copy, original) {
    const sources = M.sourceOf;
    if (!sources || !(original.isConnected || sources.has(original))) return;
    let c = copy;
    let o = original;
    while (c && o) {
      if (c.nodeType === 1) sources.set(c, sources.get(o) || o);
      if (c.firstChild && o.firstChild) {
        c = c.firstChild;
        o = o.firstChild;
        continue;
      }
      while (c && c !== copy && !c.nextSibling) {
        c = c.parentNode;
        o = o.parentNode;
      }
      if (!c || c === copy) break;
      c = c.nextSibling;
      o = o.nextSibling;
    }
  }

  function stripped(el, list) {
    if (!el) return el;
    const copy = el.cloneNode(true);
    rememberSource(copy, el);
    for (const sel of list) {
      let found;
      try {
        found = typeof sel === 'function' ? sel(copy) : copy.querySelectorAll(sel);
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

  // Whether `el` stands inside running text: a text node with words right before or after it.
  function inText(el) {
    for (const n of [el.previousSibling, el.nextSibling]) {
      if (n && n.nodeType === 3 && n.data.trim() !== '') return true;
    }
    return false;
  }

  // The role-button elements under `root` that are controls: all but the spans that stand inside
  // running text with words only (no icon, no label), which are message text: sites draw a link
  // in the user's own message that way.
  function roleButtons(root) {
    return Array.from(root.querySelectorAll('[role="button"]')).filter((el) =>
      !(el.tagName === 'SPAN' && inText(el) && !el.hasAttribute('aria-label') && !el.querySelector('svg, img')));
  }

  // Page controls, told by what they are: buttons, role-button controls and toolbars. An entry of
  // a furniture list is a selector or, like roleButtons, a function giving the elements to remove.
  const CONTROLS = ['button', roleButtons, '[role="toolbar"]'];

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

  // The chat's title: the document title with the site's suffix cut, else the sidebar's entry
  // for the open chat (`sidebarFirst` tries the sidebar before the document title).
  function pageTitle(doc, patterns, sidebar, sidebarFirst) {
    const fromDoc = () => cleanTitle(doc.title, patterns);
    const fromSidebar = () => cleanTitle(text(first(doc, sidebar || [])), []);
    return sidebarFirst ? fromSidebar() || fromDoc() : fromDoc() || fromSidebar();
  }

  const dom = {
    pathId, first, all, any, text, md, cleanTitle, stripped, outermost, docOrder, push, matchesAny, insideAny, blockText,
    byLayout, getJson, pageTitle, CONTROLS, ONE_ROLE_ONLY,
  };

  // Builds the adapter of one site from its tables and registers it under `key`. `site` holds
  // the adapter's own fields (name, hosts, UI, selectors, fetchApi, and whatever the site adds)
  // and these, from which the usual ones are made unless the site table gives them itself:
  //   ids: address path patterns, the first capture group of the first match is the id
  //     (idFromPath);
  //   path: the conversation address is "https://", the first host, path and the id (urlFor);
  //   layouts: the page's layouts, newest first, read in turn by byLayout (extractDom);
  //   titlePatterns, sidebarFirst: what pageTitle cuts from the document title, and whether the
  //     sidebar's entry comes first (title).
  function defineSite(key, site) {
    const { ids, path, layouts, titlePatterns, sidebarFirst, ...own } = site;
    return registerSite(key, {
      idFromPath: pathId(ids || []),
      urlFor(id) {
        return 'https://' + site.hosts[0] + path + id;
      },
      extractDom(doc) {
        return byLayout(doc, layouts);
      },
      title(doc) {
        return pageTitle(doc, titlePatterns, site.selectors.title, sidebarFirst);
      },
      fetchApi: null,
      ...own,
    });
  }

  Object.assign(M, { sites: SITES, detectSite, registerSite, defineSite, idFor, dom });
})();
