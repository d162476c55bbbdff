// Text normalisation for search: folding, tokens, a light stemmer, the
// synonym table and a bounded edit distance. Everything here is a pure
// function; the synonym map and its stem index are built once at load.
// Lengths and positions count UTF-16 code units.

/** Groups of words that search treats as related, one string per group. */
export const SYNONYM_GROUPS = Object.freeze([
  'cost price pricing budget expense expenses spend spending cheap cheaper cheapest afford affordable fee fees money',
  'buy purchase order shop shopping',
  'sell selling sale sales revenue',
  'car vehicle auto automobile',
  'trip travel holiday vacation journey itinerary',
  'flight flights plane airline airfare',
  'hotel accommodation stay lodging airbnb hostel',
  'food recipe recipes meal meals dish cook cooking dinner lunch breakfast',
  'health medical doctor symptom symptoms illness sick',
  'exercise workout training gym fitness run running',
  'job work career employer resume cv interview hiring',
  'email mail message letter reply',
  'write writing draft essay article blog copy copywriting',
  'summary summarise summarize summarising summarizing tldr overview recap',
  'plan planning schedule timeline roadmap',
  'idea ideas brainstorm suggestions options',
  'bug error issue problem crash broken fail failing failure exception',
  'fix solve solution workaround resolve repair',
  'code coding program programming script function snippet',
  'javascript js node nodejs typescript ts',
  'python py pandas',
  'database db sql postgres mysql sqlite query',
  'website site webpage landing page domain',
  'deploy deployment hosting host server cloud',
  'design layout ui ux style styling',
  'image picture photo photos graphic logo',
  'video youtube clip film',
  'marketing promote promotion advertising ads campaign launch',
  'customer client user users buyer',
  'contract agreement terms legal',
  'tax taxes ato irs accountant accounting',
  'invoice invoices bill billing payment payments pay',
  'house home property apartment flat rent rental mortgage',
  'loan debt credit mortgage',
  'invest investing investment stock stocks shares portfolio',
  'translate translation language',
  'kid kids child children son daughter family',
  'gift present birthday',
  'weather forecast rain temperature',
  'surf surfing wave waves swell',
  'ski skiing snow snowboard',
  'learn learning study course tutorial lesson teach',
  'compare comparison versus vs difference alternative alternatives',
  'fast faster speed quick performance slow',
  'big large huge',
  'small little tiny',
  'start begin beginning setup install',
  'delete remove erase',
  'list lists checklist',
  'meeting call agenda minutes',
  'presentation slides deck pitch',
  'spreadsheet excel sheet sheets csv table',
  'chart graph plot visualization',
  'phone mobile app iphone android',
  'password login signin account',
  'security secure privacy private encryption encrypt',
]);

const STOP_WORDS_TEXT =
  'a an and are as at be but by for from has have how i if in into is it its me my of on or our so than ' +
  'that the their them then there these they this to was we were what when where which who why will with ' +
  'you your about can could would should do does did not no yes just like get got make made want need ' +
  'please help tell show give use using one two any some all more most very also it\'s im i\'m';

/** Words that queries drop (the index keeps them). */
export const STOP_WORDS = new Set(STOP_WORDS_TEXT.split(' '));

/**
 * A token starts with a Unicode letter or number and goes on with letters,
 * numbers, the ASCII apostrophe, the underscore and the hyphen-minus. The
 * typographic apostrophe is not part of it, so it separates tokens.
 */
export const TOKEN_PATTERN = /[\p{L}\p{N}][\p{L}\p{N}'_-]*/gu;

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const NON_ASCII = /[^\x00-\x7f]/;
const STEM_SUFFIXES = ['ingly', 'edly', 'ing', 'ed', 'ly', 'ment', 'ness', 'ation', 'er'];
const KEEP_DOUBLE = new Set(['a', 'e', 'i', 'o', 'u', 's', 'l', 'z']);

/**
 * Folds text for comparison: compatibility decomposition, combining marks
 * U+0300..U+036F removed, lower case. An absent text counts as empty.
 */
export function foldText(text) {
  if (text == null) return '';
  const s = String(text);
  // Plain ASCII is unchanged by decomposition, so only the case needs work.
  if (!NON_ASCII.test(s)) return s.toLowerCase();
  return s.normalize('NFKD').replace(COMBINING_MARKS, '').toLowerCase();
}

// Per-character results, bounded: page text can hold any of a million code
// points, and the cache must not grow with whatever a chat contains.
const sameLengthCache = new Map();
const SAME_LENGTH_CACHE_MAX = 8192;

/**
 * Folds text one code point at a time, keeping each character whose folded
 * (or else lower-case) form would change its length, so positions in the
 * result are positions in the input.
 */
export function foldTextSameLength(text) {
  if (text == null) return '';
  const s = String(text);
  if (!NON_ASCII.test(s)) return s.toLowerCase();
  let out = '';
  for (const ch of s) {
    let f = sameLengthCache.get(ch);
    if (f === undefined) {
      f = foldText(ch);
      if (f.length !== ch.length) {
        const lower = ch.toLowerCase();
        f = lower.length === ch.length ? lower : ch;
      }
      if (sameLengthCache.size >= SAME_LENGTH_CACHE_MAX) sameLengthCache.clear();
      sameLengthCache.set(ch, f);
    }
    out += f;
  }
  return out;
}

const CODE_a = 97, CODE_z = 122, CODE_0 = 48, CODE_9 = 57;
const CODE_APOS = 39, CODE_HYPHEN = 45, CODE_UNDERSCORE = 95;

// Strips trailing apostrophes, underscores and hyphens from the match
// s[start, end), then visits it and, when it holds hyphens or apostrophes,
// each non-empty part between them.
function visitToken(s, start, end, visit, hash) {
  let c;
  const full = end;
  while (end > start && ((c = s.charCodeAt(end - 1)) === CODE_APOS || c === CODE_HYPHEN || c === CODE_UNDERSCORE)) end--;
  if (end === start) return;
  visit(s, start, end, end === full ? hash : -1);
  let split = false;
  for (let i = start; i < end; i++) {
    c = s.charCodeAt(i);
    if (c === CODE_HYPHEN || c === CODE_APOS) { split = true; break; }
  }
  if (!split) return;
  let from = start;
  for (let i = start; i <= end; i++) {
    if (i === end || (c = s.charCodeAt(i)) === CODE_HYPHEN || c === CODE_APOS) {
      if (i > from) visit(s, from, i, -1);
      from = i + 1;
    }
  }
}

const FNV_OFFSET = 0x811c9dc5 | 0;
const FNV_PRIME = 0x01000193;

/**
 * The 30-bit FNV-1a hash of s[start, end) by UTF-16 code units, which
 * forEachTokenRange hands to its visitor while it scans.
 */
export function tokenHash(s, start, end) {
  let h = FNV_OFFSET;
  for (let i = start; i < end; i++) h = Math.imul(h ^ s.charCodeAt(i), FNV_PRIME);
  return h & 0x3fffffff;
}

/**
 * Calls visit(folded, start, end, hash) for every token of already folded text,
 * in order, repeats included, without cutting the tokens out; hash is
 * tokenHash of the token when the scan computed it on the way, else -1.
 * Lower-case
 * ASCII text is scanned by hand, which gives the same tokens as the pattern
 * (its letters and numbers are then a-z and 0-9) and is several times
 * faster when a whole library is indexed.
 */
export function forEachTokenRange(folded, visit) {
  if (NON_ASCII.test(folded)) {
    const pattern = new RegExp(TOKEN_PATTERN.source, 'gu');
    let m;
    while ((m = pattern.exec(folded)) !== null) visitToken(folded, m.index, m.index + m[0].length, visit, -1);
    return;
  }
  const n = folded.length;
  let i = 0;
  while (i < n) {
    let c = folded.charCodeAt(i);
    if (!((c >= CODE_a && c <= CODE_z) || (c >= CODE_0 && c <= CODE_9))) { i++; continue; }
    const start = i;
    let h = Math.imul(FNV_OFFSET ^ c, FNV_PRIME);
    i++;
    while (i < n) {
      c = folded.charCodeAt(i);
      if ((c >= CODE_a && c <= CODE_z) || (c >= CODE_0 && c <= CODE_9) ||
          c === CODE_APOS || c === CODE_HYPHEN || c === CODE_UNDERSCORE) {
        h = Math.imul(h ^ c, FNV_PRIME);
        i++;
      } else break;
    }
    visitToken(folded, start, i, visit, h & 0x3fffffff);
  }
}

/** The tokens of a text, in order, with repeats. */
export function tokenize(text) {
  const out = [];
  forEachTokenRange(foldText(text), (s, start, end) => out.push(s.slice(start, end)));
  return out;
}

const HAS_DIGIT = /[0-9]/;

/** The stem of one folded token. */
export function stem(token) {
  let w = String(token);
  if (w.length <= 3 || HAS_DIGIT.test(w)) return w;
  if (w.endsWith('ies') && w.length > 4) w = w.slice(0, -3) + 'y';
  else if (w.endsWith('sses')) w = w.slice(0, -2);
  else if (w.endsWith('s') && !w.endsWith('ss') && !w.endsWith('us') && !w.endsWith('is')) w = w.slice(0, -1);
  for (const suffix of STEM_SUFFIXES) {
    if (w.endsWith(suffix) && w.length - suffix.length >= 3) {
      w = w.slice(0, -suffix.length);
      break;
    }
  }
  const n = w.length;
  if (n >= 2 && w[n - 1] === w[n - 2] && !KEEP_DOUBLE.has(w[n - 1])) w = w.slice(0, -1);
  if (w.endsWith('e') && w.length > 4) w = w.slice(0, -1);
  return w;
}

function buildSynonymMap() {
  const map = new Map();
  for (const group of SYNONYM_GROUPS) {
    const words = group.split(' ');
    for (const word of words) {
      let set = map.get(word);
      if (!set) map.set(word, (set = new Set()));
      for (const other of words) if (other !== word) set.add(other);
    }
  }
  return map;
}

const SYNONYM_MAP = buildSynonymMap();

// Map words by their stems, in map order, so synonymsOf visits exactly the
// words the full walk of the map would find.
const SYNONYM_WORDS_BY_STEM = (() => {
  const byStem = new Map();
  for (const word of SYNONYM_MAP.keys()) {
    const s = stem(word);
    let list = byStem.get(s);
    if (!list) byStem.set(s, (list = []));
    list.push(word);
  }
  return byStem;
})();

/**
 * The words related to a token: its own group(s), plus every map word with
 * the same stem and that word's group(s); the token itself is left out.
 */
export function synonymsOf(token) {
  const t = String(token);
  const out = new Set(SYNONYM_MAP.get(t) ?? []);
  for (const w of SYNONYM_WORDS_BY_STEM.get(stem(t)) ?? []) {
    if (w === t) continue;
    out.add(w);
    for (const x of SYNONYM_MAP.get(w)) out.add(x);
  }
  out.delete(t);
  return out;
}

/**
 * Edit distance of a and b counting insertions, deletions, substitutions and
 * a swap of two neighbouring characters as one edit each (the restricted
 * Damerau-Levenshtein distance: "pyhton" is one edit from "python", as a
 * typist sees it). Answers limit + 1 as soon as the distance is certain to
 * exceed the limit; callers only compare the answer with the limit.
 */
export function editDistance(a, b, limit = 2) {
  a = String(a);
  b = String(b);
  if (Math.abs(a.length - b.length) > limit) return limit + 1;
  const m = b.length;
  // Three rows: a swap looks two rows back.
  let before = new Array(m + 1).fill(0);
  let prev = new Array(m + 1);
  let cur = new Array(m + 1);
  for (let j = 0; j <= m; j++) prev[j] = j;
  for (let i = 1; i <= a.length; i++) {
    cur[0] = i;
    let rowMin = i;
    const ca = a.charCodeAt(i - 1);
    for (let j = 1; j <= m; j++) {
      const cb = b.charCodeAt(j - 1);
      const cost = ca === cb ? 0 : 1;
      let v = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost);
      if (i > 1 && j > 1 && ca === b.charCodeAt(j - 2) && a.charCodeAt(i - 2) === cb) {
        v = Math.min(v, before[j - 2] + 1);
      }
      cur[j] = v;
      if (v < rowMin) rowMin = v;
    }
    // A swap can lower the next row by reaching two rows back, so the early
    // exit waits until two rows in a row exceed the limit.
    if (rowMin > limit && i > 1 && Math.min(...prev) > limit) return limit + 1;
    [before, prev, cur] = [prev, cur, before];
  }
  return prev[m];
}
