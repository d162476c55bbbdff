// The snippet of a search result: the part of a chat that shows where the
// query matches, with the matched words marked.

import { plainText } from './markdown.js';
import { FILTER_STRIP_PATTERN, WHITE_SPACE_RUN, messageText, parseQuery, shownMessages } from './search_query.js';
import { foldTextSameLength, STOP_WORDS } from './text.js';

export const SNIPPET_WIDTH = 170;
export const ELLIPSIS = '\u2026';

const MIN_NEEDLE_LENGTH = 2;

/**
 * The words a snippet looks for and marks: the phrases and the terms of the
 * query, leaving out one-letter terms (the "t" of "don't" would mark every
 * t). When the query has words other than stop words, only those count, so
 * "how to fix the pipeline" shows where "pipeline" is, not the first "the".
 */
function snippetNeedles(parsed, extra) {
  const phrases = parsed.phrases.filter((p) => p !== '');
  const terms = parsed.terms.filter((t) => t.length >= MIN_NEEDLE_LENGTH);
  const content = terms.filter((t) => !STOP_WORDS.has(t));
  const needles = [...phrases, ...(content.length || phrases.length ? content : terms), ...extra];
  // A query of no words at all (emoji, symbols) looks for its characters as they are.
  if (needles.length === 0 && parsed.rest) needles.push(parsed.rest);
  return needles;
}

const WORD_CHAR = /[\p{L}\p{N}]/u;

// True when the needle found at `at` starts a word of the text: the
// character before it is not a letter or a number. A needle that itself
// starts with punctuation may start anywhere.
function startsWord(text, at, needle) {
  if (at === 0 || !WORD_CHAR.test(needle[0])) return true;
  let before = text.charCodeAt(at - 1);
  if (before >= 0xdc00 && before <= 0xdfff && at >= 2) before = text.codePointAt(at - 2);
  return !WORD_CHAR.test(String.fromCodePoint(before));
}

// Every position at which the needle starts a word of the text, left to
// right without overlap.
function* wordStarts(text, needle) {
  for (let at = text.indexOf(needle); at !== -1;) {
    if (startsWord(text, at, needle)) {
      yield at;
      at = text.indexOf(needle, at + needle.length);
    } else {
      at = text.indexOf(needle, at + 1);
    }
  }
}

/**
 * The part of a conversation that shows where a query matches:
 * { index, text, ranges } with `ranges` a list of [start, end] positions in
 * `text`, sorted by start. Matches count only where a word starts. The text
 * is the message's plain text, without its Markdown. `extra` are further
 * words to find and mark: those the search matched the query's words through
 * (same stem, synonyms, one typo).
 */
export function makeSnippet(conv, query, width = SNIPPET_WIDTH, extra = []) {
  const parsed = parseQuery(query);
  parsed.rest = foldTextSameLength(String(query ?? '').replace(FILTER_STRIP_PATTERN, '').replace(/"/g, '')).trim();
  const needles = snippetNeedles(parsed, extra);
  const messages = shownMessages(conv);
  if (needles.length) {
    for (let index = 0; index < messages.length; index++) {
      const c = plainText(messageText(messages[index])).replace(WHITE_SPACE_RUN, ' ');
      const p = foldTextSameLength(c);
      let f = -1;
      for (const needle of needles) {
        const at = wordStarts(p, needle).next().value;
        if (at !== undefined && (f === -1 || at < f)) f = at;
      }
      if (f === -1) continue;
      let start = Math.max(0, f - Math.floor(width / 3));
      if (start > 0) {
        const space = c.indexOf(' ', start);
        if (space !== -1 && space < f) start = space + 1;
      }
      const end = Math.min(c.length, start + width);
      const text = (start > 0 ? ELLIPSIS : '') + c.slice(start, end) + (end < c.length ? ELLIPSIS : '');
      return { index, text, ranges: findRanges(foldTextSameLength(text), needles) };
    }
  }
  return plainSnippet(messages, width);
}

// The end of the word that goes on at `at`: a needle that starts a longer
// word ("budget" in "budgets") marks the whole word.
function wordEnd(text, at) {
  let end = at;
  while (end < text.length) {
    const ch = String.fromCodePoint(text.codePointAt(end));
    if (!WORD_CHAR.test(ch)) break;
    end += ch.length;
  }
  return end;
}

function findRanges(haystack, needles) {
  const ranges = [];
  for (const needle of needles) {
    for (const at of wordStarts(haystack, needle)) {
      const end = at + needle.length;
      ranges.push([at, WORD_CHAR.test(haystack[end - 1] ?? '') ? wordEnd(haystack, end) : end]);
    }
  }
  return ranges.sort((a, b) => a[0] - b[0]);
}

function plainSnippet(messages, width) {
  if (!messages.length) return { index: -1, text: '', ranges: [] };
  let index = messages.findIndex((m) => m?.role === 'assistant');
  if (index === -1) index = 0;
  const text = plainText(messageText(messages[index])).replace(WHITE_SPACE_RUN, ' ').slice(0, width);
  return { index, text, ranges: [] };
}
