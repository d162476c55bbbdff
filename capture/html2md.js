// HTML to Markdown: turns the rendered HTML of one chat message into clean Markdown.
// Publishes Murmuro.htmlToMarkdown. Reads the element and never changes it.
(function () {
  'use strict';
  var M = globalThis.Murmuro || (globalThis.Murmuro = {});

  // Page furniture: these elements and everything inside them produce nothing.
  var SKIP_TAGS = {
    BUTTON: 1, SVG: 1, STYLE: 1, SCRIPT: 1, NOSCRIPT: 1, TEMPLATE: 1, IFRAME: 1,
    INPUT: 1, TEXTAREA: 1, SELECT: 1, 'MAT-ICON': 1, TITLE: 1,
  };
  // Elements that stand as a block of their own.
  var BLOCK_TAGS = {
    P: 1, DIV: 1, SECTION: 1, ARTICLE: 1, HEADER: 1, FOOTER: 1, MAIN: 1, ASIDE: 1,
    FIGURE: 1, FIGCAPTION: 1, DETAILS: 1, SUMMARY: 1,
  };
  var HEADING_LEVEL = { H1: 1, H2: 2, H3: 3, H4: 4, H5: 5, H6: 6 };

  var WS_RUN = /\s+/g;
  // White space other than a lone space (the \s class less the space, or two spaces): most text
  // nodes hold none, and testing for it is much cheaper than rewriting every text.
  var NEEDS_COLLAPSE = /[\t\n\v\f\r\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]| {2}/;
  var HIDDEN_CLASS = /\b(?:sr-only|visually-hidden)\b/;
  var WEB_LINK = /^https?:/i;
  var CODE_LANG = /lang(?:uage)?-([\w+#.-]+)/i;
  var TRAILING_NL = /\n+$/;
  var MANY_NL = /\n{3,}/g;
  var NL_RUN = /\n+/g;
  var PIPE = /\|/g;
  var HAS_TEXT = /\S/;
  var SPACE_BEFORE_NL = /[ \t]+\n/g;

  var HTML_NS = 'http://www.w3.org/1999/xhtml';

  // Most elements of a message carry no attributes at all, so they are checked first.
  function isHidden(el) {
    if (el.attributes.length === 0) return false;
    if (el.getAttribute('aria-hidden') === 'true' || el.hasAttribute('hidden')) return true;
    var cls = el.className;
    return typeof cls === 'string' && cls !== '' && HIDDEN_CLASS.test(cls);
  }

  function children(el, depth) {
    var out = '';
    for (var n = el.firstChild; n; n = n.nextSibling) out += convert(n, depth);
    return out;
  }

  // Wraps trimmed content in a mark (bold, italic, strike); blank content passes unchanged.
  function wrapped(el, depth, mark) {
    var c = children(el, depth);
    var t = c.trim();
    return t === '' ? c : mark + t + mark;
  }

  function convert(node, depth) {
    var type = node.nodeType;
    if (type === 3) {
      var data = node.data;
      return NEEDS_COLLAPSE.test(data) ? data.replace(WS_RUN, ' ') : data;
    }
    if (type !== 1) return '';
    // HTML elements already report upper-case tag names; SVG and MathML ones do not.
    var tag = node.namespaceURI === HTML_NS ? node.tagName : node.tagName.toUpperCase();
    if (SKIP_TAGS[tag] === 1 || isHidden(node)) return '';
    switch (tag) {
      case 'BR': return '  \n';
      case 'HR': return '\n\n---\n\n';
      case 'STRONG': case 'B': return wrapped(node, depth, '**');
      case 'EM': case 'I': return wrapped(node, depth, '*');
      case 'DEL': case 'S': return wrapped(node, depth, '~~');
      case 'CODE': {
        var code = node.textContent;
        return code.indexOf('`') >= 0 ? '``' + code + '``' : '`' + code + '`';
      }
      case 'PRE': return fence(node);
      case 'A': return link(node, depth);
      case 'IMG': return '[' + (node.getAttribute('alt') || 'image') + ']';
      case 'BLOCKQUOTE': return quote(node, depth);
      case 'UL': case 'OL': return list(node, depth, tag === 'OL');
      case 'TABLE': return table(node, depth);
    }
    var level = HEADING_LEVEL[tag];
    if (level) return '\n\n' + '######'.slice(0, level) + ' ' + children(node, depth).trim() + '\n\n';
    if (node.attributes.length !== 0 && node.classList && node.classList.contains('katex')) {
      var tex = node.querySelector('annotation[encoding="application/x-tex"]');
      if (tex) return '$' + tex.textContent + '$';
    }
    if (BLOCK_TAGS[tag] === 1 || tag === 'LI') return '\n\n' + children(node, depth) + '\n\n';
    return children(node, depth);
  }

  function link(el, depth) {
    var text = children(el, depth).trim();
    if (text === '') return '';
    var href = el.getAttribute('href') || '';
    return WEB_LINK.test(href) && href !== text ? '[' + text + '](' + href + ')' : text;
  }

  function quote(el, depth) {
    var lines = children(el, depth).trim().split('\n');
    return '\n\n> ' + lines.join('\n> ') + '\n\n';
  }

  function list(el, depth, ordered) {
    var counter = 1;
    if (ordered) {
      var start = parseInt(el.getAttribute('start'), 10);
      if (isFinite(start)) counter = start;
    }
    var indent = '';
    for (var d = 0; d < depth; d++) indent += '   ';
    var more = indent + '   ';
    var out = '\n';
    for (var li = el.firstElementChild; li; li = li.nextElementSibling) {
      if (li.tagName !== 'LI') continue;
      var marker = ordered ? counter++ + '. ' : '- ';
      var lines = children(li, depth + 1).replace(MANY_NL, '\n\n').trim().split('\n');
      out += indent + marker + lines[0] + '\n';
      if (lines.length > 1) {
        for (var i = 1; i < lines.length; i++) {
          if (i > 1) out += '\n';
          if (HAS_TEXT.test(lines[i])) out += more + lines[i];
        }
        out += '\n';
      }
    }
    if (depth === 0) out += '\n';
    return out;
  }

  function table(el, depth) {
    var rows = [];
    var width = 0;
    var trs = el.querySelectorAll('tr');
    for (var r = 0; r < trs.length; r++) {
      var tds = trs[r].querySelectorAll('th, td');
      if (tds.length === 0) continue;
      var cells = [];
      for (var c = 0; c < tds.length; c++) {
        cells.push(children(tds[c], depth).trim().replace(PIPE, '\\|').replace(NL_RUN, ' '));
      }
      if (cells.length > width) width = cells.length;
      rows.push(cells);
    }
    if (rows.length === 0) return '';
    var out = '\n\n' + row(rows[0], width) + '\n|';
    for (var w = 0; w < width; w++) out += ' --- |';
    for (var k = 1; k < rows.length; k++) out += '\n' + row(rows[k], width);
    return out + '\n\n';
  }

  function row(cells, width) {
    while (cells.length < width) cells.push('');
    return '| ' + cells.join(' | ') + ' |';
  }

  function fence(pre) {
    var code = pre.querySelector('code');
    var body = (code || pre).textContent.replace(TRAILING_NL, '');
    return '\n\n```' + codeLang(pre, code) + '\n' + body + '\n```\n\n';
  }

  // The code block's language: a language-xxx or lang-xxx class first, else the short text of
  // a header bar drawn inside the block.
  function codeLang(pre, code) {
    var classes = ((code || pre).getAttribute('class') || '') + ' ' + (pre.getAttribute('class') || '');
    var m = CODE_LANG.exec(classes);
    if (m) return m[1];
    var bars = pre.querySelectorAll('[class*="header"], [class*="lang"]');
    for (var i = 0; i < bars.length; i++) {
      var t = bars[i].textContent.trim();
      if (t !== '' && t.length < 20) return t.split(/\s+/)[0].toLowerCase();
    }
    return '';
  }

  function tidy(md) {
    return md
      .replace(SPACE_BEFORE_NL, function (run) { return run === '  \n' ? run : '\n'; })
      .replace(MANY_NL, '\n\n')
      .trim();
  }

  /** Converts `element` and its subtree to Markdown; a missing element gives "". */
  function htmlToMarkdown(element) {
    if (!element) return '';
    return tidy(convert(element, 0));
  }

  M.htmlToMarkdown = htmlToMarkdown;
})();
