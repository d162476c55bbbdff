// HTML to Markdown: turns the rendered HTML of one chat message into clean Markdown.
// Publishes Murmuro.htmlToMarkdown, and for the adapters' copies of page elements sourceOf (copy
// to page element, for computed styles) and drawnAsBlock. Reads the element and never changes it.
//
// Every step is linear in the size of its input: pages can hand us any shape (a code block of
// 60,000 spaces, tables nested in tables, a script-built tree deeper than the stack), and a
// regular expression that backtracks, or a rule that reads its descendants again, turns those
// into seconds per capture in one engine or another.
(function () {
  'use strict';
  const M = globalThis.Murmuro || (globalThis.Murmuro = {});

  // Page furniture: these elements and everything inside them produce nothing.
  const SKIP_TAGS = new Set([
    'BUTTON', 'SVG', 'STYLE', 'SCRIPT', 'NOSCRIPT', 'TEMPLATE', 'IFRAME', 'INPUT', 'TEXTAREA', 'SELECT',
    'MAT-ICON', 'TITLE',
  ]);
  // Elements that stand as a block of their own.
  const BLOCK_TAGS = new Set([
    'P', 'DIV', 'SECTION', 'ARTICLE', 'HEADER', 'FOOTER', 'MAIN', 'ASIDE', 'FIGURE', 'FIGCAPTION', 'DETAILS',
    'SUMMARY',
  ]);
  const HEADING_LEVEL = { H1: 1, H2: 2, H3: 3, H4: 4, H5: 5, H6: 6 };
  const TABLE_SECTIONS = new Set(['THEAD', 'TBODY', 'TFOOT']);

  // Code blocks. Sites draw a header bar with the language and a few buttons next to the PRE,
  // inside or around it: the frame is the PRE or its nearest ancestors that hold nothing but
  // this one block and at most FRAME_TEXT_MAX characters of such a header.
  const FRAME_LEVELS = 8;
  const FRAME_TEXT_MAX = 60;
  // Elements whose text is message content, never a code block's header.
  const CONTENT_TAGS = new Set([
    'P', 'LI', 'UL', 'OL', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TABLE', 'BLOCKQUOTE', 'A', 'STRONG', 'EM',
  ]);
  // Containers of message structure that a frame never reaches up into.
  const FRAME_LIMITS = new Set(['LI', 'UL', 'OL', 'BLOCKQUOTE', 'TD', 'TH', 'TR', 'TABLE', 'DETAILS', 'BODY']);
  // Header words that are controls, not languages.
  const CODE_CHROME = new Set([
    'copy', 'copied', 'code', 'download', 'run', 'edit', 'preview', 'wrap', 'expand', 'collapse', 'show', 'hide',
  ]);
  const LANG_CHAR = /[\w+#.-]/;
  const LANG_WORD = /^[a-z][\w+#.-]*$/i;
  const LABEL_MAX = 20;

  // Where elements nest deeper than this, the rest keeps its text without formatting: the
  // converter recurses once per level, and a script-built tree deeper than the engine's stack
  // would otherwise fail the whole message.
  const MAX_NESTING = 200;
  const MAX_QUOTES = 32;

  // Line break inside a fenced code block. The list, quote and tidy steps rewrite real line
  // breaks (indenting, trimming, collapsing blank lines) and must leave code alone; this
  // noncharacter stands for code's line breaks until the very end. Page text never keeps it.
  const CODE_NL = '\uFDD0';

  // Inside a code body these draw a line of their own: the block elements that sites wrap each
  // line of code in (one element per line, no line break characters in the text).
  const CODE_LINE_TAGS = new Set([
    'DIV', 'P', 'LI', 'TR', 'SECTION', 'ARTICLE', 'HEADER', 'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TABLE', 'UL', 'OL',
  ]);
  // What may draw a line in a code body; a body without any of these is read as its text.
  const CODE_LINE_SELECTOR = Array.from(CODE_LINE_TAGS).join(', ').toLowerCase() + ', br, [style*="display"]';
  // Values of the CSS white-space properties that keep the text's own line breaks.
  const KEEPS_BREAKS = new Set(['pre', 'pre-wrap', 'pre-line', 'break-spaces', 'preserve', 'preserve-breaks']);
  // Values of CSS display that make an element a block of its own.
  const BLOCK_DISPLAY = new Set(['block', 'flex', 'grid', 'list-item', 'table', 'flow-root']);
  // A frame that marks what it holds as a code block, also when the code has no PRE: "code-block"
  // in its test id or class, within a few levels above the code.
  const CODE_FRAME_MARK = 'code-block';
  // Inline elements drawn in a monospace face: the sites' inline code chips.
  const MONO_CLASS = /(?:^|\s)font-mono(?:\s|$)/;
  const MONO_TAGS = new Set(['KBD', 'SAMP', 'TT']);
  const BACKTICK = 96;

  const WS_RUN = /\s+/g;
  // White space other than a lone space (the \s class less the space, or two spaces), and the
  // code line-break mark: most text nodes hold none, and testing is much cheaper than rewriting.
  const NEEDS_COLLAPSE = /[\t\n\v\f\r\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff\ufdd0]| {2}/;
  const HIDDEN_CLASS = /\b(?:sr-only|visually-hidden)\b/;
  const WEB_LINK = /^https?:/i;
  const PIPE = /\|/g;
  const HAS_TEXT = /\S/;

  // State of one conversion (it runs synchronously, start to end).
  let frames = new Map(); // code block frame element -> its PRE
  let frameOfPre = new Map(); // PRE -> { frame, words } of its header
  let nesting = 0; // element levels entered
  let inLink = 0; // links entered
  let quotes = 0; // quotes entered
  let breaks = new Map(); // element -> whether its text keeps its line breaks

  function upperTag(el) {
    // HTML elements already report upper-case names; SVG and MathML ones do not. The name is
    // read once: every engine call per element counts on pages of many thousand elements.
    const name = el.nodeName;
    const c = name.charCodeAt(0);
    return c >= 97 && c <= 122 ? name.toUpperCase() : name;
  }

  function withoutMark(s) {
    return s.indexOf(CODE_NL) < 0 ? s : s.split(CODE_NL).join('');
  }

  // Copies of page elements (made to strip furniture before reading) mapped to the elements they
  // were copied from, for what only the page knows: the computed style. Whoever copies fills it.
  const sourceOf = new WeakMap();

  // The computed style of `el`, or of the page element it was copied from; null when neither is
  // on a page.
  function computedStyle(el) {
    const live = el.isConnected ? el : sourceOf.get(el);
    if (!live || !live.isConnected) return null;
    const view = live.ownerDocument && live.ownerDocument.defaultView;
    return view ? view.getComputedStyle(live) : null;
  }

  function inlineStyle(el) {
    return el.hasAttribute('style') ? el.style : null;
  }

  // Whether the text directly inside `el` keeps its line breaks (CSS white-space pre, pre-wrap,
  // pre-line, break-spaces): the inline style, else the computed one, else the parent's, since
  // the property is inherited. Once per element per conversion. The computed style costs an
  // engine call, so for white space alone (mostly the page source's layout between blocks,
  // `ask` false) only what is known of the parent counts: an earlier answer or its inline style.
  function keepsBreaks(el, ask) {
    if (!ask) {
      const known = breaks.get(el);
      if (known !== undefined) return known;
      const own = el && el.nodeType === 1 ? inlineStyle(el) : null;
      return !!own && (KEEPS_BREAKS.has(own.whiteSpaceCollapse) || KEEPS_BREAKS.has(own.whiteSpace));
    }
    const unknown = [];
    let keeps = false;
    for (let at = el; at && at.nodeType === 1; at = at === root ? null : at.parentNode) {
      const known = breaks.get(at);
      if (known !== undefined) {
        keeps = known;
        break;
      }
      unknown.push(at);
      const own = inlineStyle(at);
      const style = own && (own.whiteSpace || own.whiteSpaceCollapse) ? own : computedStyle(at);
      if (style) {
        keeps = KEEPS_BREAKS.has(style.whiteSpaceCollapse) || KEEPS_BREAKS.has(style.whiteSpace);
        break;
      }
    }
    for (const at of unknown) breaks.set(at, keeps);
    return keeps;
  }

  // Whether an element of an inline tag is drawn as a block: by its inline style, or, for an
  // empty element (a spacer between lines), by its computed style. The computed style is read
  // only for empty elements, which are few: it costs an engine call per element.
  function drawnAsBlock(el) {
    if (el.attributes.length === 0) return false;
    const own = inlineStyle(el);
    if (own && own.display) return BLOCK_DISPLAY.has(own.display);
    if (el.firstChild !== null) return false;
    const style = computedStyle(el);
    return !!style && BLOCK_DISPLAY.has(style.display);
  }

  function isMonospace(el, tag) {
    if (MONO_TAGS.has(tag)) return true;
    if (tag !== 'SPAN' || el.attributes.length === 0) return false;
    const cls = el.getAttribute('class');
    if (cls && MONO_CLASS.test(cls)) return true;
    const own = inlineStyle(el);
    return !!own && own.fontFamily.toLowerCase().indexOf('mono') >= 0;
  }

  // Text whose line breaks are kept: each line break becomes a hard break, and a blank line a
  // paragraph break; spaces run together as elsewhere.
  function keptLines(data) {
    const lines = withoutMark(data).split('\n');
    let out = lines[0].replace(WS_RUN, ' ');
    let pending = 0;
    for (let i = 1; i < lines.length; i++) {
      pending++;
      const line = lines[i].replace(WS_RUN, ' ');
      if (line.trim() === '' && i < lines.length - 1) continue;
      out += (pending > 1 ? '\n\n' : '  \n') + (pending > 1 ? line.trimStart() : line);
      pending = 0;
    }
    return out;
  }

  // Inline code: the text between backticks, as many as make a run that the text does not hold.
  function inlineCode(text) {
    if (text.indexOf('`') < 0) return '`' + text + '`';
    const ticks = '`'.repeat(longestRun(text, BACKTICK) + 1);
    const pad = text[0] === '`' || text[text.length - 1] === '`' ? ' ' : '';
    return ticks + pad + text + pad + ticks;
  }

  // The fence of a fenced code block holding `body`: three backticks, or one more than the longest
  // run of backticks in the body, so that no line of the body can close it.
  function fenceFor(body) {
    return '`'.repeat(Math.max(3, longestRun(body, BACKTICK) + 1));
  }

  // The longest run of the character with code `ch` in `s`.
  function longestRun(s, ch) {
    let best = 0;
    let run = 0;
    for (let i = 0; i < s.length; i++) {
      if (s.charCodeAt(i) === ch) {
        run++;
        if (run > best) best = run;
      } else {
        run = 0;
      }
    }
    return best;
  }

  // Most elements of a message carry no attributes at all, so they are checked first. An inline
  // style that hides the element counts too: sites keep invisible copies (a citation's second
  // face, an animation's next frame) beside the visible one.
  function isHidden(el) {
    if (el.attributes.length === 0) return false;
    if (el.getAttribute('aria-hidden') === 'true' || el.hasAttribute('hidden')) return true;
    const cls = el.className;
    if (typeof cls === 'string' && cls !== '' && HIDDEN_CLASS.test(cls)) return true;
    const style = el.style;
    if (style && el.hasAttribute('style')) {
      if (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0') return true;
    }
    return false;
  }

  function children(el, depth) {
    if (nesting >= MAX_NESTING) return flatText(el);
    nesting++;
    let out = '';
    for (let n = el.firstChild; n; n = n.nextSibling) out += convert(n, depth);
    nesting--;
    return out;
  }

  // Walks the subtree under `root` in document order without recursion, for trees nested deeper
  // than the stack allows. `visit(node)` sees every node it reaches and answers whether to go into
  // its children; `leave(node)`, when given, follows each node gone into, after its children.
  function walkTree(root, visit, leave) {
    let node = root.firstChild;
    while (node && node !== root) {
      if (visit(node)) {
        if (node.firstChild) {
          node = node.firstChild;
          continue;
        }
        if (leave) leave(node);
      }
      while (node && node !== root && !node.nextSibling) {
        node = node.parentNode;
        if (leave && node && node !== root) leave(node);
      }
      if (node && node !== root) node = node.nextSibling;
    }
  }

  // The visible text of a subtree, read without recursion (for trees nested too deep).
  function flatText(root) {
    let out = '';
    walkTree(root, (node) => {
      if (node.nodeType === 3) out += node.data;
      return node.nodeType === 1 && !SKIP_TAGS.has(upperTag(node)) && !isHidden(node);
    });
    return withoutMark(out).replace(WS_RUN, ' ');
  }

  // Wraps trimmed content in a mark (bold, italic, strike); blank content passes unchanged.
  function wrapped(el, depth, mark) {
    const c = children(el, depth);
    const t = c.trim();
    return t === '' ? c : mark + t + mark;
  }

  function convert(node, depth) {
    const type = node.nodeType;
    if (type === 3) {
      const data = node.data;
      if (!NEEDS_COLLAPSE.test(data)) return data;
      if (data.indexOf('\n') >= 0 && keepsBreaks(node.parentNode, HAS_TEXT.test(data))) {
        return keptLines(data.split('\r').join(''));
      }
      return withoutMark(data).replace(WS_RUN, ' ');
    }
    if (type !== 1) return '';
    const tag = upperTag(node);
    if (SKIP_TAGS.has(tag) || isHidden(node)) return '';
    if (frames.size !== 0) {
      const framed = frames.get(node);
      if (framed) return fence(framed);
    }
    switch (tag) {
      case 'BR': return '  \n';
      case 'HR': return '\n\n---\n\n';
      case 'STRONG': case 'B': return wrapped(node, depth, '**');
      case 'EM': case 'I': return wrapped(node, depth, '*');
      case 'DEL': case 'S': return wrapped(node, depth, '~~');
      case 'CODE':
        if (frameOfPre.has(node)) return fence(node);
        return inlineCode(withoutMark(node.textContent));
      case 'PRE': return fence(node);
      case 'A': return link(node, depth);
      case 'IMG': return image(node);
      case 'BLOCKQUOTE': return quote(node, depth);
      case 'UL': case 'OL': return list(node, depth, tag === 'OL');
      case 'TABLE': return table(node, depth);
    }
    const level = HEADING_LEVEL[tag];
    if (level) return '\n\n' + '######'.slice(0, level) + ' ' + children(node, depth).trim() + '\n\n';
    if (node.attributes.length !== 0) {
      const math = mathOf(node);
      if (math !== null) return math;
    }
    if (BLOCK_TAGS.has(tag) || tag === 'LI' || drawnAsBlock(node)) return '\n\n' + children(node, depth) + '\n\n';
    if (isMonospace(node, tag)) {
      const code = withoutMark(node.textContent);
      if (code.trim() !== '' && code.indexOf('\n') < 0) return inlineCode(code);
    }
    return children(node, depth);
  }

  // A formula: KaTeX's TeX annotation, or the TeX that a site keeps in data-math (Gemini draws
  // the formula as hidden-from-readers HTML and keeps no annotation). Null for anything else.
  function mathOf(el) {
    const tex = el.getAttribute('data-math');
    if (tex !== null && tex.trim() !== '') {
      return el.classList.contains('math-block') ? '\n\n$$' + tex.trim() + '$$\n\n' : '$' + tex.trim() + '$';
    }
    if (el.classList && el.classList.contains('katex')) {
      const ann = el.querySelector('annotation[encoding="application/x-tex"]');
      if (ann) return '$' + ann.textContent + '$';
    }
    return null;
  }

  // An image with no alt text inside a link is the link's icon (a citation's favicon): the link
  // is read by its words. Elsewhere it stands as "[image]".
  function image(el) {
    const alt = el.getAttribute('alt');
    if (alt) return '[' + alt + ']';
    return inLink > 0 ? '' : '[image]';
  }

  function link(el, depth) {
    inLink++;
    let text = children(el, depth).trim();
    inLink--;
    if (text === '' && el.querySelector('img:not([hidden]):not([aria-hidden="true"])')) text = '[image]';
    if (text === '') return '';
    const href = el.getAttribute('href') || '';
    return WEB_LINK.test(href) && href !== text ? '[' + text + '](' + href + ')' : text;
  }

  // Code line breaks stay in the line they belong to; `prefix` goes after each of them too.
  function continueCode(line, prefix) {
    return line.indexOf(CODE_NL) < 0 ? line : line.split(CODE_NL).join(CODE_NL + prefix);
  }

  // Quotes nested deeper than MAX_QUOTES keep their text at that depth: the library's reader
  // draws no deeper, and every level rewrites all the lines inside it.
  function quote(el, depth) {
    if (quotes >= MAX_QUOTES) return '\n\n' + children(el, depth) + '\n\n';
    quotes++;
    const inner = children(el, depth);
    quotes--;
    const t = '> ' + inner.trim().split('\n').join('\n> ');
    return '\n\n' + continueCode(t, '> ') + '\n\n';
  }

  // Item content continues under the item's text, indented by the width of its marker, so that
  // CommonMark readers keep paragraphs, code and nested lists inside the item.
  function list(el, depth, ordered) {
    let counter = 1;
    if (ordered) {
      const start = parseInt(el.getAttribute('start'), 10);
      if (isFinite(start)) counter = start;
    }
    let out = '\n';
    for (let li = el.firstElementChild; li; li = li.nextElementSibling) {
      if (li.tagName !== 'LI') continue;
      const marker = ordered ? counter++ + '. ' : '- ';
      const more = ' '.repeat(marker.length);
      const lines = collapseBreaks(itemContent(li, depth + 1)).trim().split('\n');
      out += marker + continueCode(lines[0], more) + '\n';
      if (lines.length > 1) {
        for (let i = 1; i < lines.length; i++) {
          if (i > 1) out += '\n';
          if (HAS_TEXT.test(lines[i])) out += more + continueCode(lines[i], more);
        }
        out += '\n';
      }
    }
    if (depth === 0) out += '\n';
    return out;
  }

  // An item's children; a nested list follows the item's text on the next line (a tight list),
  // also when that text is a paragraph.
  function itemContent(li, depth) {
    if (nesting >= MAX_NESTING) return flatText(li);
    nesting++;
    let out = '';
    for (let n = li.firstChild; n; n = n.nextSibling) {
      const piece = convert(n, depth);
      if (n.nodeType === 1 && (n.tagName === 'UL' || n.tagName === 'OL') && piece !== '') {
        let end = out.length;
        while (end > 0 && (out.charCodeAt(end - 1) === 10 || out.charCodeAt(end - 1) === 32)) end--;
        out = out.slice(0, end);
      }
      out += piece;
    }
    nesting--;
    return out;
  }

  // The table's own rows (directly or in its sections) and each row's own cells: a table
  // nested in a cell is read once, as part of that cell.
  function ownRows(table) {
    const rows = [];
    for (let c = table.firstElementChild; c; c = c.nextElementSibling) {
      if (c.tagName === 'TR') rows.push(c);
      else if (TABLE_SECTIONS.has(c.tagName)) {
        for (let r = c.firstElementChild; r; r = r.nextElementSibling) if (r.tagName === 'TR') rows.push(r);
      }
    }
    return rows;
  }

  function cellText(td, depth) {
    const t = children(td, depth).trim().replace(PIPE, '\\|');
    let out = '';
    let i = 0;
    // Every run of line breaks (code ones included) becomes one space.
    while (i < t.length) {
      const ch = t[i];
      if (ch === '\n' || ch === CODE_NL) {
        while (i < t.length && (t[i] === '\n' || t[i] === CODE_NL)) i++;
        out += ' ';
      } else {
        out += ch;
        i++;
      }
    }
    return out;
  }

  function table(el, depth) {
    const rows = [];
    let width = 0;
    for (const tr of ownRows(el)) {
      const cells = [];
      for (let td = tr.firstElementChild; td; td = td.nextElementSibling) {
        if (td.tagName === 'TD' || td.tagName === 'TH') cells.push(cellText(td, depth));
      }
      if (cells.length === 0) continue;
      if (cells.length > width) width = cells.length;
      rows.push(cells);
    }
    if (rows.length === 0) return '';
    let out = '\n\n' + row(rows[0], width) + '\n|';
    for (let w = 0; w < width; w++) out += ' --- |';
    for (let k = 1; k < rows.length; k++) out += '\n' + row(rows[k], width);
    return out + '\n\n';
  }

  function row(cells, width) {
    while (cells.length < width) cells.push('');
    return '| ' + cells.join(' | ') + ' |';
  }

  function codeBody(pre) {
    return pre.querySelector('code') || pre;
  }

  // A fenced code block. Its fence is longer than any run of backticks in the body, so no line
  // of the body can close it.
  function fence(pre) {
    const bodyEl = codeBody(pre);
    let body = withoutMark(codeText(bodyEl));
    let end = body.length;
    while (end > 0 && body.charCodeAt(end - 1) === 10) end--;
    body = body.slice(0, end);
    const ticks = fenceFor(body);
    body = body.split('\n').join(CODE_NL);
    return '\n\n' + ticks + codeLang(pre, bodyEl === pre ? null : bodyEl) + CODE_NL + body + CODE_NL + ticks + '\n\n';
  }

  // The text of a code body with the line breaks it draws: its own line break characters, BR
  // elements, and the block elements that sites wrap each line in (one element per line). Nothing
  // in it is skipped. Read without recursion.
  function codeText(rootEl) {
    // Most code bodies hold only text and inline highlighting: the engine's own text is faster.
    if (rootEl.firstElementChild === null || rootEl.querySelector(CODE_LINE_SELECTOR) === null) return rootEl.textContent;
    // The text is built by appending; whether it ends a line is kept aside, as reading the last
    // character of a string being built flattens it each time in JavaScriptCore (quadratic).
    let out = '';
    let lineEnded = true; // the text is empty or ends with a line break
    // Where each line element that is open began, so that an empty one still draws its line.
    const opened = [];
    const isLine = (el) => CODE_LINE_TAGS.has(upperTag(el)) || drawnAsBlock(el);
    const breakLine = () => {
      out += '\n';
      lineEnded = true;
    };
    const enter = (el) => {
      if (!isLine(el)) return;
      if (!lineEnded) breakLine();
      opened.push(out.length);
    };
    const leave = (el) => {
      if (!isLine(el)) return;
      const start = opened.pop();
      if (out.length === start || !lineEnded) breakLine();
    };
    walkTree(rootEl, (node) => {
      if (node.nodeType === 3) {
        const data = node.data;
        if (data !== '') {
          out += data;
          lineEnded = data.charCodeAt(data.length - 1) === 10;
        }
        return false;
      }
      if (node.nodeType !== 1) return false;
      if (upperTag(node) === 'BR') breakLine();
      enter(node);
      return true;
    }, leave);
    return out;
  }

  // A CODE element outside any PRE that stands as a code block: its text spans lines, or it sits
  // in a frame that marks a code block. Not inside a table cell, where a block cannot stand.
  function isBlockCode(code, within) {
    // Line breaks drawn by elements need the walk; most inline code holds nothing but its text.
    const text = code.firstElementChild ? codeText(code) : code.textContent;
    if (text.indexOf('\n') >= 0) {
      const cell = code.closest('td, th');
      return !(cell && within.contains(cell));
    }
    return inCodeFrame(code, within);
  }

  // Whether `node` sits in a PRE inside `within` (an ancestor of it).
  function insidePre(node, within) {
    for (let at = node.parentElement; at && at !== within; at = at.parentElement) {
      if (at.tagName === 'PRE') return true;
    }
    return within.tagName === 'PRE';
  }

  // Whether one of the few elements above `code`, up to `within` (an ancestor of it), is marked
  // as a code block. Attributes are read as they stand: this runs for every inline code.
  function inCodeFrame(code, within) {
    let at = code;
    for (let up = 0; up < FRAME_LEVELS && at !== within; up++) {
      at = at.parentElement;
      if (!at) return false;
      if (at.attributes.length === 0) continue;
      const id = at.getAttribute('data-testid');
      if (id !== null && id.indexOf(CODE_FRAME_MARK) >= 0) return true;
      const cls = at.getAttribute('class');
      if (cls !== null && cls.indexOf(CODE_FRAME_MARK) >= 0) return true;
    }
    return false;
  }

  // The code block's language: a language-xxx or lang-xxx class first, then the label in the
  // block's header bar (inside or around the PRE), else the short text of a header element
  // drawn inside a PRE that has no CODE element.
  function codeLang(pre, code) {
    const classes = ((code || pre).getAttribute('class') || '') + ' ' + (pre.getAttribute('class') || '');
    const fromClass = classLang(classes);
    if (fromClass) return fromClass;
    // The header's first word names the language; any other words are its controls'.
    const words = (frameOfPre.get(pre) || frameOf(pre)).words || [];
    const label = words.length > 0 ? words[0] : '';
    if (label.length <= LABEL_MAX && LANG_WORD.test(label) && !CODE_CHROME.has(label.toLowerCase()) &&
        words.slice(1).every((w) => CODE_CHROME.has(w.toLowerCase()))) {
      return label.toLowerCase();
    }
    if (upperTag(pre) !== 'PRE') return '';
    const bars = pre.querySelectorAll('[class*="header"], [class*="lang"]');
    for (let i = 0; i < bars.length; i++) {
      const t = bars[i].textContent.trim();
      if (t !== '' && t.length < LABEL_MAX) return firstWord(t).toLowerCase();
    }
    return '';
  }

  // The run after the first "lang-" or "language-" (any letter case), in its own case.
  function classLang(s) {
    const lower = s.toLowerCase();
    for (let at = lower.indexOf('lang'); at >= 0; at = lower.indexOf('lang', at + 4)) {
      let i = at + 4;
      if (lower.startsWith('uage-', i) && i + 5 < s.length && LANG_CHAR.test(s[i + 5])) i += 4;
      if (s[i] !== '-' || i + 1 >= s.length || !LANG_CHAR.test(s[i + 1])) continue;
      let j = i + 1;
      while (j < s.length && LANG_CHAR.test(s[j])) j++;
      return s.slice(i + 1, j);
    }
    return '';
  }

  function firstWord(t) {
    let j = 0;
    while (j < t.length && !/\s/.test(t[j])) j++;
    return t.slice(0, j);
  }

  // The topmost element, from the PRE up, that holds only this code block and its header, with
  // the header's visible words in order: { frame, words }. Each level reads only what it adds
  // around the level below, so the cost is the size of the frame.
  function frameOf(pre) {
    const body = codeBody(pre);
    let words = [];
    let len = 0;
    if (body !== pre) {
      const inside = wordsAround(pre, body, true, 0);
      if (inside === null) return { frame: pre, words: null };
      words = inside.before.concat(inside.after);
      len = inside.len;
    }
    let frame = pre;
    for (let up = 0; up < FRAME_LEVELS && frame !== root; up++) {
      const parent = frame.parentElement;
      if (!parent || FRAME_LIMITS.has(upperTag(parent))) break;
      const around = wordsAround(parent, frame, false, len);
      if (around === null) break;
      words = around.before.concat(words, around.after);
      len = around.len;
      frame = parent;
    }
    return { frame, words };
  }
  let root = null; // the element being converted; frames never reach above it

  // The visible words of `el` outside its descendant `skip`, split into those before and after
  // it; null when, with `len` characters already found, they are more than a header's worth,
  // stand in message content (a paragraph, a list, a heading) or when `el` holds another code
  // block (`inPre`: the walk is inside the block's own PRE, whose inner PREs are its own). The
  // walk stops at the first such sign, so a large message costs little.
  function wordsAround(el, skip, inPre, len) {
    const before = [];
    const after = [];
    let passed = false;
    let node = el.firstChild;
    while (node && node !== el) {
      let enter = false;
      if (node === skip) {
        passed = true;
      } else if (node.nodeType === 3) {
        const t = node.data.trim();
        if (t !== '') {
          len += t.length;
          if (len > FRAME_TEXT_MAX) return null;
          for (const w of t.split(WS_RUN)) (passed ? after : before).push(w);
        }
      } else if (node.nodeType === 1) {
        const tag = upperTag(node);
        if (tag === 'PRE' && !inPre) return null;
        const skipped = SKIP_TAGS.has(tag) || isHidden(node) || node.getAttribute('role') === 'button';
        if (!skipped) {
          if (CONTENT_TAGS.has(tag) && HAS_TEXT.test(node.textContent)) return null;
          enter = true;
        }
      }
      if (enter && node.firstChild) {
        node = node.firstChild;
        continue;
      }
      while (node && node !== el && !node.nextSibling) node = node.parentNode;
      if (node && node !== el) node = node.nextSibling;
    }
    return { before, after, len };
  }

  // Finds every code block's frame before converting, so that the header bar around a PRE is
  // replaced by the fence instead of being read as text.
  function findFrames(el) {
    const map = new Map();
    frameOfPre = new Map();
    const pres = el.tagName === 'PRE' ? [el] : [];
    for (const pre of el.querySelectorAll('pre')) pres.push(pre);
    for (const code of el.tagName === 'CODE' ? [el] : el.querySelectorAll('code')) {
      if (!insidePre(code, el) && isBlockCode(code, el)) pres.push(code);
    }
    for (const pre of pres) {
      const outer = pre === el || !pre.parentElement ? null : pre.parentElement.closest('pre');
      if (outer && (outer === el || el.contains(outer))) continue; // read by its outer PRE
      const found = frameOf(pre);
      frameOfPre.set(pre, found);
      if (found.frame !== pre) map.set(found.frame, pre);
    }
    return map;
  }

  // Three or more line breaks become two.
  function collapseBreaks(s) {
    let out = '';
    let from = 0;
    let i = s.indexOf('\n\n\n');
    while (i >= 0) {
      let j = i;
      while (j < s.length && s.charCodeAt(j) === 10) j++;
      out += s.slice(from, i) + '\n\n';
      from = j;
      i = s.indexOf('\n\n\n', j);
    }
    return from === 0 ? s : out + s.slice(from);
  }

  // Spaces and tabs that end a line go, except exactly two spaces after some text and before
  // more text (a hard break); two spaces on a line of their own, or before a blank line, are
  // left over from white space between blocks.
  function dropTrailingBlanks(s) {
    const parts = [];
    let from = 0;
    let i = 0;
    const n = s.length;
    while (i < n) {
      const c = s.charCodeAt(i);
      if (c !== 32 && c !== 9) {
        i++;
        continue;
      }
      let j = i;
      while (j < n && (s.charCodeAt(j) === 32 || s.charCodeAt(j) === 9)) j++;
      const hardBreak = j - i === 2 && s.charCodeAt(i) === 32 && s.charCodeAt(i + 1) === 32 &&
        i > 0 && s.charCodeAt(i - 1) !== 10 && j + 1 < n && s.charCodeAt(j + 1) !== 10;
      if (j < n && s.charCodeAt(j) === 10 && !hardBreak) {
        parts.push(s.slice(from, i));
        from = j;
      }
      i = j;
    }
    parts.push(s.slice(from));
    return parts.join('');
  }

  function tidy(md) {
    return collapseBreaks(dropTrailingBlanks(md)).trim().split(CODE_NL).join('\n');
  }

  /** Converts `element` and its subtree to Markdown; a missing element gives "". */
  function htmlToMarkdown(element) {
    if (!element) return '';
    nesting = 0;
    inLink = 0;
    quotes = 0;
    root = element;
    breaks = new Map();
    frames = findFrames(element);
    try {
      return tidy(convert(element, 0));
    } finally {
      frames = new Map();
      frameOfPre = new Map();
      breaks = new Map();
      root = null;
    }
  }

  M.htmlToMarkdown = htmlToMarkdown;
  M.sourceOf = sourceOf;
  M.drawnAsBlock = drawnAsBlock;
  M.walkTree = walkTree;
})();
