// The page report: the outline of a page that a user can send to get a capture fault mended
// without sending their chat. Publishes Murmuro.pageReport.
//
// Every element is kept with its tag and the names of its attributes; only the values of the
// attributes in KEPT_ATTRS stay. Every text is replaced by its length, comments are left out.
(function () {
  'use strict';
  const M = globalThis.Murmuro || (globalThis.Murmuro = {});

  // Attributes whose values tell how a page is built and carry none of its chat: class names,
  // test ids, roles and spoken labels.
  const KEPT_ATTRS = new Set(['class', 'data-testid', 'data-test-id', 'data-test', 'role', 'aria-label']);
  // A page bigger than this is cut, with a last line that says where.
  const MAX_CHARS = 6000000;
  // Deeper levels are written at this indentation.
  const MAX_INDENT = 120;

  function quoted(value) {
    return JSON.stringify(value);
  }

  function openTag(el) {
    let s = '<' + el.localName;
    for (let i = 0; i < el.attributes.length; i++) {
      const a = el.attributes[i];
      s += ' ' + a.name;
      if (KEPT_ATTRS.has(a.name.toLowerCase())) s += '=' + quoted(a.value);
    }
    return s + '>';
  }

  /**
   * The outline of `root` (the whole document by default), one line per element and text:
   * an element as `<tag name name="kept value">`, a text as `#text` and its length in UTF-16
   * code units (white space at its ends not counted; texts of white space only are left out).
   */
  function pageReport(root) {
    const start = root || document.documentElement;
    const lines = [];
    let chars = 0;
    let count = 0;
    const stack = [{ node: start, depth: 0 }];
    while (stack.length > 0) {
      const { node, depth } = stack.pop();
      let line = null;
      if (node.nodeType === 1) {
        line = openTag(node);
        count++;
        const kids = node.localName === 'template' && node.content ? node.content.childNodes : node.childNodes;
        for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i], depth: depth + 1 });
      } else if (node.nodeType === 3) {
        const len = node.data.trim().length;
        if (len > 0) line = '#text ' + len;
      }
      if (line === null) continue;
      line = ' '.repeat(Math.min(depth, MAX_INDENT)) + line;
      if (chars + line.length > MAX_CHARS) {
        lines.push('… cut after ' + count + ' elements');
        break;
      }
      chars += line.length + 1;
      lines.push(line);
    }
    return lines.join('\n');
  }

  M.pageReport = pageReport;
})();
