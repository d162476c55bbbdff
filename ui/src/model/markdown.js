// Markdown of saved chats: a whole conversation as one Markdown document
// (for Copy and Save as file), one message rendered as HTML for the reader,
// and the fenced code blocks of conversations with a language for each.
//
// Captured text comes from web sites and is hostile input. The renderer
// escapes every piece of text before any rule looks at it, and the only
// markup it ever emits is its own fixed set of tags; the one attribute that
// carries input is a link's `href`, which always starts with "http://" or
// "https://". So no rendered message can run script or navigate by itself.

import { UNTITLED_TITLE } from './capture_facts.js';
import { aiName } from './catalogue.js';

// U+E000 is escaped too: the Markdown renderer uses it to mark stashed
// pieces, so a message that holds it must not be able to forge one.
const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '\uE000': '&#57344;' };
const ESCAPED_CHARS = /[&<>"'\uE000]/g;

/** The text with the HTML-special characters written as character references. */
export function escapeHtml(text) {
  return String(text ?? '').replace(ESCAPED_CHARS, (ch) => HTML_ESCAPES[ch]);
}

/** Fence labels that name a language by another name; "" means "guess it". */
export const LANG_ALIASES = Object.freeze({
  js: 'javascript',
  ts: 'typescript',
  py: 'python',
  sh: 'bash',
  shell: 'bash',
  zsh: 'bash',
  console: 'bash',
  yml: 'yaml',
  md: 'markdown',
  'c++': 'cpp',
  'c#': 'csharp',
  golang: 'go',
  rb: 'ruby',
  ps1: 'powershell',
  text: '',
  plaintext: '',
  txt: '',
});

/** How much of a code block `guessLang` looks at. */
export const GUESS_CHARS = 2000;
/** Blocks whose trimmed code is shorter than this are not listed. */
export const MIN_CODE_CHARS = 3;

const FENCE = /^\s*```\s*([A-Za-z0-9_+#.-]*)\s*$/;
const FENCE_CLOSE = /^\s*```\s*$/;
// The dotAll flag lets the text hold any character, a carriage return or a
// line separator included, so CRLF text still renders its headings and lists.
const HEADING = /^(#{1,6})\s+(.*)$/s;
const RULE = /^\s*(?:---|\*\*\*)\s*$/;
const QUOTE = /^\s*>/;
const QUOTE_PREFIX = /^\s*>\s?/;
// Quotes nest by rendering their lines again; past this depth further ">"
// stay text, so a hostile line of ">" cannot exhaust the stack or cost time
// for every level.
const MAX_QUOTE_DEPTH = 32;
const TABLE_DIVIDER = /^\|?\s*:?-{2,}/;
const LIST_ITEM = /^\s*([-*+]|\d+[.)])\s+(.*)$/s;
const LIST_CONTINUATION = /^\s{2,}\S/;
const BLANK = /^\s*$/;
const UNESCAPED_PIPE = /(?<!\\)\|/;
// Line breaks as YAML and Markdown readers see them; a CR LF pair is one break.
const LINE_BREAK = /\r\n|[\n\r\u2028\u2029]/g;
// Half of a surrogate pair is no character at all.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

// Inline rules, applied in this order to escaped text.
const CODE_SPAN = /`([^`]+)`/g;
// Links are "[" label "](" address ")", found by `replaceLinks`. An address
// never takes in a placeholder: a code span right after an address stays a
// code span, and no markup ever lands in an `href`.
const LINK_SCHEMES = ['](https://', '](http://'];
const ADDRESS_RUN = /[^)\s\uE000]*/y;
// A bare address runs up to white space, ")" or "<" (escaped as "&lt;").
const BARE_ADDRESS = /(^|[\s(])(https?:\/\/(?:(?!&lt;)[^\s)\uE000])+)/g;
const STRONG = /\*\*([^*]+)\*\*|__([^_]+)__/g;
const EMPHASIS = /(^|[^*\w])\*([^*\s][^*]*)\*(?!\w)/g;
const STRIKE = /~~([^~]+)~~/g;

// Stashed pieces (code spans, finished links) stand in the text as
// PLACEHOLDER_OPEN + number + PLACEHOLDER_CLOSE until the end, so that no
// later rule reaches into them. Input never holds PLACEHOLDER_OPEN: it is
// turned into a character reference while escaping.
const PLACEHOLDER_OPEN = '\uE000';
const PLACEHOLDER_CLOSE = '\uE001';
const PLACEHOLDER = /\uE000(\d+)\uE001/g;

// A character reference in escaped text; marking never cuts one apart.
const CHARACTER_REFERENCE = '&(?:[a-z]+|#\\d+);';

/**
 * The date of a time in UTC as YYYY-MM-DD, or "" when there is no time.
 * @param {number|null|undefined} ms
 */
export function isoDay(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '';
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return '';
  const pad = (n, width) => String(n).padStart(width, '0');
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

// Code points a YAML double-quoted scalar cannot hold as they are: C0 and C1
// controls and DEL (not printable), the line and paragraph separators and NEL
// (line breaks to a YAML 1.1 reader), the byte-order mark, and the two
// noncharacters at the end of the BMP.
const YAML_ESCAPED = /[\u0000-\u001f\u007f-\u009f\u2028\u2029\ufeff\ufffe\uffff]/;
const YAML_SHORT_ESCAPES = { '\n': '\\n', '\t': '\\t', '\r': '\\r', '"': '\\"', '\\': '\\\\' };

/**
 * Any text as a YAML double-quoted scalar that every YAML reader (1.1 and
 * 1.2) reads back as the same text; half of a surrogate pair, which no YAML
 * text can hold, becomes U+FFFD.
 */
export function yamlString(value) {
  let out = '"';
  for (const ch of String(value ?? '').replace(LONE_SURROGATE, '\uFFFD')) {
    if (YAML_SHORT_ESCAPES[ch]) out += YAML_SHORT_ESCAPES[ch];
    else if (YAML_ESCAPED.test(ch)) out += `\\u${ch.charCodeAt(0).toString(16).padStart(4, '0')}`;
    else out += ch;
  }
  return `${out}"`;
}

/** The id a chat's file is known by, in its front matter as `murmuro_id`. */
export function conversationFileId(conv) {
  return conv?.id ?? `${conv?.platform}:${conv?.remoteId}`;
}

/**
 * A conversation as one Markdown document with YAML front matter: `title`,
 * `ai`, `url`, `model`, `created`, `updated`, `murmuro_id` and `tags`, every
 * text value quoted so that any title, address or model name reads back
 * unchanged; an absent address or model is left empty (null).
 */
export function conversationToMarkdown(conv) {
  const title = conv?.title ?? '';
  // The heading is one line: a line break in the title would end it there.
  const oneLine = String(title).replace(LINE_BREAK, ' ');
  const optional = (value) => (value ? ` ${yamlString(value)}` : '');
  const day = (ms) => (isoDay(ms) ? ` ${isoDay(ms)}` : '');
  const tags = Array.isArray(conv?.tags) ? conv.tags : [];
  const lines = [
    '---',
    `title: ${yamlString(title)}`,
    `ai: ${yamlString(aiName(conv?.platform))}`,
    `url:${optional(conv?.url)}`,
    `model:${optional(conv?.model)}`,
    `created:${day(conv?.createdAt)}`,
    `updated:${day(conv?.updatedAt)}`,
    `murmuro_id: ${yamlString(conversationFileId(conv))}`,
    `tags: [${tags.map(yamlString).join(', ')}]`,
    '---',
    '',
    `# ${oneLine || UNTITLED_TITLE}`,
    '',
  ];
  const messages = (Array.isArray(conv?.messages) ? conv.messages : []).map((message) => {
    const speaker = message?.role === 'user' ? 'You' : aiName(conv?.platform);
    return `## ${speaker}\n\n${String(message?.text ?? '').trim()}`;
  });
  return `${lines.join('\n')}${messages.join('\n\n')}\n`;
}

// Applies the inline rules to one piece of escaped text.
function inline(escaped, stash) {
  const hold = (html) => {
    stash.push(html);
    return `${PLACEHOLDER_OPEN}${stash.length - 1}${PLACEHOLDER_CLOSE}`;
  };
  const link = (href, content) => hold(`<a href="${href}" target="_blank" rel="noopener noreferrer">${content}</a>`);
  let text = escaped.replace(CODE_SPAN, (_, code) => hold(`<code>${code}</code>`));
  // A link's text gets the emphasis rules at once; the finished link is then
  // held, so no later rule reaches into its address or starts a second link
  // inside it.
  text = replaceLinks(text, (label, href) => link(href, emphasis(label)));
  text = text.replace(BARE_ADDRESS, (_, before, href) => before + link(href, href));
  return emphasis(text);
}

// Replaces every "[" label "](" http(s) address ")" (the label without "]",
// the address without white space or ")") by `makeLink(label, address)`.
// A regular expression would search from every "[" to the end of the line
// when no "]" or ")" follows, which takes minutes on a hostile line of
// brackets; here the next "]" and the end of each stretch of address
// characters are found once, so the pass is linear.
function replaceLinks(text, makeLink) {
  let out = '';
  let last = 0;
  let close = -1;
  let runFrom = -1;
  let runEnd = -1;
  for (let open = text.indexOf('['); open !== -1; open = text.indexOf('[', open + 1)) {
    if (close <= open) {
      close = text.indexOf(']', open + 1);
      if (close === -1) break;
    }
    if (close === open + 1) continue;
    const scheme = LINK_SCHEMES.find((prefix) => text.startsWith(prefix, close));
    if (!scheme) continue;
    const from = close + scheme.length;
    if (from < runFrom || from > runEnd) {
      ADDRESS_RUN.lastIndex = from;
      ADDRESS_RUN.exec(text);
      runFrom = from;
      runEnd = ADDRESS_RUN.lastIndex;
    }
    if (runEnd === from || text[runEnd] !== ')') continue;
    out += text.slice(last, open) + makeLink(text.slice(open + 1, close), text.slice(close + 2, runEnd));
    last = runEnd + 1;
    open = runEnd;
  }
  return out + text.slice(last);
}

function emphasis(text) {
  return text
    .replace(STRONG, (_, stars, lines) => `<strong>${stars ?? lines}</strong>`)
    .replace(EMPHASIS, (_, before, content) => `${before}<em>${content}</em>`)
    .replace(STRIKE, (_, content) => `<del>${content}</del>`);
}

function restore(text, stash) {
  return text.replace(PLACEHOLDER, (match, n) => (n < stash.length ? restore(stash[n], stash) : match));
}

function inlineLine(line) {
  const stash = [];
  return restore(inline(escapeHtml(line), stash), stash);
}

function tableCells(row) {
  let inner = row.trim();
  if (inner.startsWith('|')) inner = inner.slice(1);
  if (inner.endsWith('|')) inner = inner.slice(0, -1);
  return inner.split(UNESCAPED_PIPE).map((cell) => inlineLine(cell.trim().replace(/\\\|/g, '|')));
}

function isTableRow(line) {
  const trimmed = line.trim();
  return trimmed.startsWith('|') && trimmed.endsWith('|');
}

// Renders Markdown lines to a list of HTML blocks.
function renderBlocks(lines, depth = 0) {
  const blocks = [];
  let paragraph = [];
  const flush = () => {
    if (paragraph.length > 0) blocks.push(`<p dir="auto">${paragraph.map(inlineLine).join('<br>')}</p>`);
    paragraph = [];
  };
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const fence = FENCE.exec(line);
    if (fence) {
      flush();
      const code = [];
      i += 1;
      while (i < lines.length && !FENCE_CLOSE.test(lines[i])) code.push(lines[i++]);
      i += 1;
      const lang = fence[1] ? ` data-lang="${escapeHtml(fence[1])}"` : '';
      blocks.push(`<pre dir="ltr"><code${lang}>${code.map(escapeHtml).join('\n')}</code></pre>`);
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      flush();
      const level = Math.min(6, heading[1].length + 1);
      blocks.push(`<h${level} dir="auto">${inlineLine(heading[2])}</h${level}>`);
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      flush();
      blocks.push('<hr>');
      i += 1;
      continue;
    }
    if (depth < MAX_QUOTE_DEPTH && QUOTE.test(line)) {
      flush();
      const quoted = [];
      while (i < lines.length && QUOTE.test(lines[i])) quoted.push(lines[i++].replace(QUOTE_PREFIX, ''));
      blocks.push(`<blockquote>${renderBlocks(quoted, depth + 1).join('\n')}</blockquote>`);
      continue;
    }
    if (isTableRow(line) && i + 1 < lines.length && TABLE_DIVIDER.test(lines[i + 1])) {
      flush();
      const head = tableCells(line).map((cell) => `<th dir="auto">${cell}</th>`).join('');
      i += 2;
      const rows = [];
      while (i < lines.length && isTableRow(lines[i])) {
        rows.push(`<tr>${tableCells(lines[i++]).map((cell) => `<td dir="auto">${cell}</td>`).join('')}</tr>`);
      }
      blocks.push(`<table><thead><tr>${head}</tr></thead><tbody>${rows.join('')}</tbody></table>`);
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      flush();
      const ordered = /\d/.test(item[1]);
      const items = [];
      while (i < lines.length) {
        const next = LIST_ITEM.exec(lines[i]);
        if (next) items.push([next[2]]);
        else if (LIST_CONTINUATION.test(lines[i])) items.at(-1).push(lines[i].trim());
        else break;
        i += 1;
      }
      const tag = ordered ? 'ol' : 'ul';
      const body = items.map((parts) => `<li dir="auto">${parts.map(inlineLine).join('<br>')}</li>`).join('');
      blocks.push(`<${tag}>${body}</${tag}>`);
      continue;
    }
    if (BLANK.test(line)) flush();
    else paragraph.push(line);
    i += 1;
  }
  flush();
  return blocks;
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Wraps every case-insensitive occurrence of the words that starts a word of
// the text between tags in <mark> ("to" is not marked inside "laptop"). Words
// are matched against their escaped form, and a character reference is
// stepped over whole, so marking never cuts "&amp;" apart or reaches into a tag.
function markWords(html, words) {
  const wanted = [...new Set(words.filter((w) => typeof w === 'string' && w.length > 1))]
    .sort((x, y) => y.length - x.length)
    // A word that starts with a letter or digit must start a word of the text; one that starts
    // with a sign ("&b", "#include") may start anywhere.
    // A word that ends in a letter or digit marks the rest of the text's word with it
    // ("budget" marks "budgets").
    .map((w) => (/^[\p{L}\p{N}]/u.test(w) ? '(?<![\\p{L}\\p{N}])' : '') + escapeRegExp(escapeHtml(w))
      + (/[\p{L}\p{N}]$/u.test(w) ? '[\\p{L}\\p{N}]*' : ''));
  if (wanted.length === 0) return html;
  // Words are tried first at each position; a word that matches where a
  // reference starts begins with that whole reference, and a reference that
  // no word takes is consumed whole, so no word can start inside it.
  const pattern = new RegExp(`(${wanted.join('|')})|${CHARACTER_REFERENCE}`, 'giu');
  return html
    .split(/(<[^>]*>)/)
    .map((part, i) => (i % 2 === 1 ? part : part.replace(pattern, (match, word) => (word ? `<mark>${match}</mark>` : match))))
    .join('');
}

/**
 * The text of Markdown without its markup, for a snippet: fences, heading and
 * quote marks, list markers and table rules go; emphasis, code and link marks
 * go and their text stays.
 */
export function plainText(markdown) {
  return String(markdown ?? '')
    .split('\n')
    .filter((line) => !/^\s*(?:```|~~~)/.test(line) && !/^\s*\|?\s*:?-{2,}/.test(line))
    .map((line) => line
      .replace(/^\s{0,3}#{1,6}\s+/, '')
      .replace(/^\s*(?:>\s?)+/, '')
      .replace(/^\s*(?:[-*+]|\d+[.)])\s+/, '')
      .replace(/^\s*\||\|\s*$/g, '')
      .replace(/\s*\|\s*/g, ' \u00b7 ')
      .replace(/!?\[([^\]]*)\]\([^)\s]*\)/g, '$1')
      .replace(/(\*\*|__|~~)(?=\S)(.+?)\1/g, '$2')
      .replace(/(^|[^\w*])[*_](?=[^\s*_])([^*_]+?)[*_](?!\w)/g, '$1$2')
      .replace(/`([^`]+)`/g, '$1'))
    .join('\n');
}

/**
 * Renders Markdown text as HTML; every occurrence of each given word longer
 * than one character is wrapped in <mark>. All text is escaped; links go only
 * to http and https addresses.
 * @param {string} text
 * @param {string[]} [words]
 */
export function markdownToHtml(text, words) {
  const html = renderBlocks(String(text ?? '').split('\n')).join('\n');
  return Array.isArray(words) && words.length > 0 ? markWords(html, words) : html;
}

/** The language a fence label names, or "" when the code must be guessed. */
function labelLanguage(label) {
  const lower = label.toLowerCase();
  return Object.hasOwn(LANG_ALIASES, lower) ? LANG_ALIASES[lower] : lower;
}

// Rules tried in order; the first that holds names the language.
const LANGUAGE_RULES = [
  { lang: 'bash', test: (s) => /^\s*(?:\$ |sudo |npm |pip |git |cd |ls |curl |brew |apt )/m.test(s) },
  {
    lang: 'python',
    test: (s) => /^\s*(?:def |from [A-Za-z0-9_]+ import|print\()/m.test(s) || /^\s*import [A-Za-z0-9_]+[ \t]*$/m.test(s),
  },
  { lang: 'javascript', test: (s) => /\b(?:const|let|function)\b|\bconsole\.log\b|\w=>\w/.test(s) },
  { lang: 'sql', test: (s) => /^\s*(?:SELECT|INSERT|UPDATE|CREATE TABLE|WITH)\b/im.test(s) },
  { lang: 'html', test: (s) => /^\s*(?:<!doctype|<html|<div|<span|<p)(?:\W|$)/im.test(s) },
  { lang: 'json', test: (s) => /^\s*[{[]/.test(s) && /"\s*:/.test(s) },
];

/** A language guessed from the first 2000 characters of some code, or "". */
export function guessLang(code) {
  const head = String(code ?? '').slice(0, GUESS_CHARS);
  return LANGUAGE_RULES.find((rule) => rule.test(head))?.lang ?? '';
}

/**
 * The fenced code blocks of a conversation's messages, each with its
 * language (from the fence label, else guessed).
 */
export function extractCodeBlocks(conv) {
  const blocks = [];
  const messages = Array.isArray(conv?.messages) ? conv.messages : [];
  messages.forEach((message, msgIndex) => {
    const lines = String(message?.text ?? '').split('\n');
    let i = 0;
    while (i < lines.length) {
      const fence = FENCE.exec(lines[i]);
      i += 1;
      if (!fence) continue;
      const body = [];
      while (i < lines.length && !FENCE_CLOSE.test(lines[i])) body.push(lines[i++]);
      i += 1;
      const code = body.join('\n').trimEnd();
      if (code.trim().length < MIN_CODE_CHARS) continue;
      const lang = labelLanguage(fence[1]) || guessLang(code);
      blocks.push({
        id: `${conv.id}#${msgIndex}.${blocks.length}`,
        convId: conv.id,
        platform: conv.platform,
        title: conv.title,
        msgIndex,
        role: message?.role,
        lang,
        code,
        lines: body.length,
        updatedAt: conv.updatedAt,
      });
    }
  });
  return blocks;
}
