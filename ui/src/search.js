// The Library's full-text search: an in-memory inverted index over the saved
// chats, query parsing with filters and phrases, query-word expansion (prefix,
// stem, synonym, one typo), BM25 ranking with recency and pin boosts, and
// the snippet that shows where a result matches.
//
// The search runs on every keystroke over the whole library, so the index is
// laid out for speed: tokens are interned to integer ids without cutting
// them out of the text, each document gets a small integer slot, postings
// are (slot, weighted count) pairs in typed arrays, per-query scores live in
// typed arrays indexed by slot, and what a query word expands to is cached
// until the index's token set changes.

import {
  foldText, foldTextSameLength, forEachTokenRange, tokenHash, tokenize, stem, synonymsOf, editDistance,
  STOP_WORDS,
} from './text.js';

export const BM25_K1 = 1.2;
export const BM25_B = 0.75;
export const MAX_PREFIX_EXPANSIONS = 60;
export const EXPANSION_WEIGHTS = Object.freeze({
  exact: 1,
  stem: 0.9,
  prefix: 0.7,
  typo: 0.6,
  twoTypos: 0.5,
  synonym: 0.55,
  synonymPrefix: 0.45,
});
export const TITLE_WEIGHT = 3;
export const RECENCY_DAYS = 30;
export const SNIPPET_WIDTH = 170;
export const ELLIPSIS = '\u2026';

const DAY_MS = 86400000;
const FUZZY_MIN_LENGTH = 5;
// A word this long may be two edits away ("wearhouse" for "warehouse"); a
// shorter one only one, or it would match unrelated words.
const TWO_TYPOS_MIN_LENGTH = 8;
// A synonym shorter than this is offered only as itself: as a prefix it
// reaches unrelated words ("fee" would reach "feet").
const SYNONYM_PREFIX_MIN_LENGTH = 5;
const STEM_MIN_LENGTH = 3;
const FALLBACK_MIN_LENGTH = 2;
const MIN_NEEDLE_LENGTH = 2;
// Shorter runs of letters and digits are in too many tokens to narrow a scan.
const MIN_PIECE_LENGTH = 3;
const ALNUM_RUN = /[\p{L}\p{N}]+/gu;

const FILTER_PATTERN = /\b(in|tag|folder|is):("[^"]*"|\S+)/gi;
const FILTER_STRIP_PATTERN = /\b(?:in|tag|folder|is):\S*/gi;
const PHRASE_PATTERN = /"([^"]+)"/g;
const WHITE_SPACE_RUN = /\s+/g;

/**
 * Parses a query into `terms` (tokens), `phrases` (folded quoted stretches)
 * and `filters` (`platform`, `tag`, `folder` lists and `pinned`).
 */
export function parseQuery(query) {
  const filters = { platform: [], tag: [], folder: [], pinned: false };
  let rest = String(query ?? '').replace(FILTER_PATTERN, (_, key, raw) => {
    const value = raw.replace(/^"/, '').replace(/"$/, '').toLowerCase();
    switch (key.toLowerCase()) {
      case 'in': filters.platform.push(value); break;
      case 'tag': filters.tag.push(value); break;
      case 'folder': filters.folder.push(value); break;
      default: if (value === 'pinned') filters.pinned = true;
    }
    return ' ';
  });
  const phrases = [];
  rest = rest.replace(PHRASE_PATTERN, (_, inside) => {
    phrases.push(foldText(inside).trim());
    return ' ' + inside + ' ';
  });
  return { terms: tokenize(rest), phrases, filters };
}

/** Whether a conversation passes the parsed query's filters. */
export function passesFilters(conv, filters) {
  if (filters.platform.length && !filters.platform.includes(conv.platform)) return false;
  if (filters.pinned && conv.pinned !== true) return false;
  if (filters.tag.length) {
    const tags = Array.isArray(conv.tags) ? conv.tags.map((t) => String(t).toLowerCase()) : [];
    if (!filters.tag.every((t) => tags.includes(t))) return false;
  }
  // Filter values are lower-cased when parsed, so folder ids compare without case.
  if (filters.folder.length && !filters.folder.includes(String(conv.folderId ?? '').toLowerCase())) return false;
  return true;
}

function messageText(m) {
  return m && typeof m.text === 'string' ? m.text : '';
}

function messagesOf(conv) {
  return Array.isArray(conv?.messages) ? conv.messages : [];
}

function joinedMessageText(conv) {
  return messagesOf(conv).map(messageText).join('\n');
}

function str(v) {
  return typeof v === 'string' ? v : '';
}

// The note, summary, tags and highlight notes that follow the messages in a
// document's body.
function bodyExtras(conv) {
  const tags = Array.isArray(conv.tags) ? conv.tags.map(str).join(' ') : '';
  const parts = [str(conv.note), str(conv.summary), tags];
  if (Array.isArray(conv.highlights)) for (const h of conv.highlights) parts.push(str(h?.note));
  return parts.join(' ');
}

// First index in a sorted list whose entry is not less than key.
function lowerBound(sorted, key) {
  let lo = 0, hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid] < key) lo = mid + 1; else hi = mid;
  }
  return lo;
}

function updatedAtOf(conv) {
  return typeof conv.updatedAt === 'number' ? conv.updatedAt : 0;
}

// Token ids by content. A stretch of text is looked up by its characters,
// so an occurrence of a known token costs no new string; indexing a library
// meets each distinct token once and millions of repeats.
class Lexicon {
  constructor() {
    this.strings = [];
    this.hashes = [];
    this.table = new Int32Array(1 << 12);
  }

  /** The id of s[start, end), made on first sight; hash is its tokenHash or -1. */
  idOf(s, start, end, hash = -1) {
    const h = hash === -1 ? tokenHash(s, start, end) : hash;
    const len = end - start;
    const table = this.table;
    const mask = table.length - 1;
    for (let at = h & mask; ; at = (at + 1) & mask) {
      const v = table[at];
      if (v === 0) break;
      const id = v - 1;
      if (this.hashes[id] !== h) continue;
      const cand = this.strings[id];
      if (cand.length !== len) continue;
      let i = 0;
      while (i < len && cand.charCodeAt(i) === s.charCodeAt(start + i)) i++;
      if (i === len) return id;
    }
    const id = this.strings.length;
    this.strings.push(ownCopy(s.slice(start, end)));
    this.hashes.push(h);
    if (this.strings.length * 2 > table.length) this._grow();
    else this._place(id);
    return id;
  }

  _place(id) {
    const table = this.table;
    const mask = table.length - 1;
    let at = this.hashes[id] & mask;
    while (table[at] !== 0) at = (at + 1) & mask;
    table[at] = id + 1;
  }

  _grow() {
    this.table = new Int32Array(this.table.length * 2);
    for (let id = 0; id < this.strings.length; id++) this._place(id);
  }
}

// A slice of a long string may keep the whole string alive; a token kept in
// the index must not pin the text of the chat it was first seen in.
function ownCopy(s) {
  return s.length < 13 ? s : JSON.parse(JSON.stringify(s));
}

// Pairs of (document slot, weighted count) added to a token after the bulk
// postings were built: `n` ints of `data` in use, in no particular order.
class Posting {
  constructor() {
    this.data = new Int32Array(4);
    this.n = 0;
  }

  push(slot, tf) {
    if (this.n === this.data.length) {
      const grown = new Int32Array(this.n * 2);
      grown.set(this.data);
      this.data = grown;
    }
    this.data[this.n] = slot;
    this.data[this.n + 1] = tf;
    this.n += 2;
  }

  /** Drops a slot's pair; false when the slot is not here. */
  drop(slot) {
    const data = this.data;
    for (let i = 0; i < this.n; i += 2) {
      if (data[i] !== slot) continue;
      const last = this.n - 2;
      data[i] = data[last];
      data[i + 1] = data[last + 1];
      this.n = last;
      return true;
    }
    return false;
  }
}

// Bulk postings: one pool of (slot, weighted count) pairs, token by token.
// Token id t owns pairs start[t] .. start[t] + live[t] - 1; a removal moves
// the segment's last live pair into the hole.
function buildBasePostings(entries, tokenCount) {
  const start = new Int32Array(tokenCount + 1);
  for (const e of entries) for (const id of e.tokens) start[id + 1]++;
  for (let t = 1; t <= tokenCount; t++) start[t] += start[t - 1];
  const fill = start.slice(0, tokenCount);
  const pool = new Int32Array(start[tokenCount] * 2);
  for (const e of entries) {
    const { tokens, tfs, slot } = e;
    for (let k = 0; k < tokens.length; k++) {
      const at = 2 * fill[tokens[k]]++;
      pool[at] = slot;
      pool[at + 1] = tfs[k];
    }
  }
  const live = new Int32Array(tokenCount);
  for (let t = 0; t < tokenCount; t++) live[t] = start[t + 1] - start[t];
  return { start, live, pool, pairs: start[tokenCount] };
}

// BM25 term weights of the pairs data[from, to) into best[slot], keeping the
// largest per slot and listing each slot the first time it is met.
function scorePairs(data, from, to, factor, norm, best, touched) {
  for (let i = from; i < to; i += 2) {
    const slot = data[i];
    const tf = data[i + 1];
    const s = factor * tf / (tf + norm[slot]);
    if (best[slot] === 0) touched.push(slot);
    if (s > best[slot]) best[slot] = s;
  }
}

/**
 * The inverted index over the library's conversations.
 *
 * Indexing a whole library at start-up only tallies each document's tokens;
 * the postings are then built in one pass over those tallies when first
 * needed, and kept up to date pair by pair from then on (a capture changes
 * one chat). Many changes at once (a backup brought in) fall back to a
 * fresh bulk build.
 */
export class SearchIndex {
  /** `now` gives the current time for the recency boost. */
  constructor({ now = () => Date.now() } = {}) {
    this.now = now;
    /**
     * Conversation id → { len, tokens, tfs, titleN, textN, conv, slot, seq }:
     * `tokens` holds the document's distinct tokens as lexicon ids and `tfs`
     * their weighted counts.
     */
    this.docs = new Map();
    /** Every token some document holds → its lexicon id. */
    this.postings = new Map();
    this.totalLen = 0;
    this._slots = [];
    this._freeSlots = [];
    this._seq = 0;
    this._sorted = null;
    this._addedTokens = [];
    this._removedTokens = false;
    this._expansions = new Map();
    this._stems = new Map();
    this._lexicon = new Lexicon();
    this._df = new Int32Array(1024);
    this._counts = new Int32Array(1024);
    this._lastSeen = new Int32Array(1024);
    this._base = null;
    this._extra = new Map();
    this._extraPairs = 0;
    this._addSeq = 0;
    this._docTokens = null;
    this._weight = 1;
    this._occurrences = 0;
    this._visit = (s, start, end, hash) => this._count(s, start, end, hash);
  }

  /** Indexes a conversation, replacing any earlier entry under its id. */
  add(conv) {
    if (!conv || conv.id == null) return;
    const id = conv.id;
    this.remove(id);
    if (conv.ignored) return;
    const slot = this._freeSlots.length ? this._freeSlots.pop() : this._slots.length;
    if (++this._addSeq > 0x3fffffff) {
      this._lastSeen.fill(0);
      this._addSeq = 1;
    }
    this._docTokens = [];
    this._weight = TITLE_WEIGHT;
    this._occurrences = 0;
    const titleN = foldText(conv.title);
    forEachTokenRange(titleN, this._visit);
    const titleCount = this._occurrences;
    this._weight = 1;
    this._occurrences = 0;
    forEachTokenRange(foldText(joinedMessageText(conv)), this._visit);
    forEachTokenRange(foldText(' ' + bodyExtras(conv)), this._visit);
    const tokens = Int32Array.from(this._docTokens);
    this._docTokens = null;
    const tfs = new Int32Array(tokens.length);
    for (let k = 0; k < tokens.length; k++) {
      const t = tokens[k];
      tfs[k] = this._counts[t];
      if (this._df[t]++ === 0) {
        const token = this._lexicon.strings[t];
        this.postings.set(token, t);
        this._tokenAdded(token);
      }
    }
    if (this._base !== null) this._postExtra(tokens, tfs, slot);
    const len = TITLE_WEIGHT * titleCount + this._occurrences;
    const entry = { len, tokens, tfs, titleN, textN: null, conv, slot, seq: this._seq++ };
    this._slots[slot] = entry;
    this.docs.set(id, entry);
    this.totalLen += len;
  }

  // Counts one token occurrence of the document being added. Counts live in
  // arrays indexed by token id, so tallying stays in small dense memory.
  _count(s, start, end, hash) {
    this._occurrences++;
    const tokenId = this._lexicon.idOf(s, start, end, hash);
    if (tokenId >= this._counts.length) this._growTokenArrays();
    if (this._lastSeen[tokenId] !== this._addSeq) {
      this._lastSeen[tokenId] = this._addSeq;
      this._counts[tokenId] = this._weight;
      this._docTokens.push(tokenId);
    } else {
      this._counts[tokenId] += this._weight;
    }
  }

  _growTokenArrays() {
    const grow = (a) => {
      const b = new Int32Array(a.length * 2);
      b.set(a);
      return b;
    };
    this._counts = grow(this._counts);
    this._lastSeen = grow(this._lastSeen);
    this._df = grow(this._df);
  }

  _postExtra(tokens, tfs, slot) {
    for (let k = 0; k < tokens.length; k++) {
      let p = this._extra.get(tokens[k]);
      if (!p) this._extra.set(tokens[k], (p = new Posting()));
      p.push(slot, tfs[k]);
    }
    this._extraPairs += tokens.length;
    // After many additions a fresh bulk build is cheaper to search.
    if (this._extraPairs > Math.max(200000, this._base.pairs / 4)) this._dropPostings();
  }

  _dropPostings() {
    this._base = null;
    this._extra = new Map();
    this._extraPairs = 0;
  }

  _ensurePostings() {
    if (this._base === null) {
      this._base = buildBasePostings([...this.docs.values()], this._lexicon.strings.length);
    }
    return this._base;
  }

  /** Takes a conversation out of the index; an unknown id does nothing. */
  remove(id) {
    const entry = this.docs.get(id);
    if (!entry) return;
    const { slot, tokens } = entry;
    const base = this._base;
    for (const t of tokens) {
      if (--this._df[t] === 0) {
        this.postings.delete(this._lexicon.strings[t]);
        this._tokenRemoved();
      }
      if (base !== null && !this._dropBasePair(base, t, slot)) {
        const p = this._extra.get(t);
        p.drop(slot);
        this._extraPairs--;
        if (p.n === 0) this._extra.delete(t);
      }
    }
    this.totalLen -= entry.len;
    this.docs.delete(id);
    this._slots[slot] = undefined;
    this._freeSlots.push(slot);
  }

  _dropBasePair(base, t, slot) {
    if (t >= base.live.length) return false;
    const pool = base.pool;
    const from = 2 * base.start[t];
    const last = from + 2 * (base.live[t] - 1);
    for (let i = from; i <= last; i += 2) {
      if (pool[i] !== slot) continue;
      pool[i] = pool[last];
      pool[i + 1] = pool[last + 1];
      base.live[t]--;
      return true;
    }
    return false;
  }

  /**
   * Builds what the first search would otherwise build (the postings after
   * a bulk load and the sorted token list), so the page can do it while idle
   * instead of on the first keystroke.
   */
  prepare() {
    this._ensurePostings();
    return this.sortedTokens.length;
  }

  /** The number of documents holding a token. */
  docFrequency(token) {
    const t = this.postings.get(token);
    return t === undefined ? 0 : this._df[t];
  }

  _tokenAdded(tok) {
    if (this._sorted !== null) this._addedTokens.push(tok);
    if (this._expansions.size) this._expansions.clear();
  }

  _tokenRemoved() {
    this._removedTokens = true;
    if (this._expansions.size) this._expansions.clear();
  }

  /**
   * Every token of the index in ascending UTF-16 order. A token set that
   * changed a little since the last use (one capture) is patched in with a
   * merge; a large change, or the first use, sorts afresh.
   */
  get sortedTokens() {
    const old = this._sorted;
    if (old === null || this._addedTokens.length > old.length / 8 + 1000) {
      this._sorted = [...this.postings.keys()].sort();
    } else if (this._addedTokens.length || this._removedTokens) {
      const kept = this._removedTokens ? old.filter((t) => this.postings.has(t)) : old;
      const added = [...new Set(this._addedTokens)].filter((t) => this.postings.has(t)).sort();
      const merged = [];
      let i = 0, j = 0;
      while (i < kept.length || j < added.length) {
        if (j >= added.length || (i < kept.length && kept[i] < added[j])) merged.push(kept[i++]);
        else if (i >= kept.length || added[j] < kept[i]) merged.push(added[j++]);
        else { merged.push(kept[i++]); j++; }
      }
      this._sorted = merged;
    }
    this._addedTokens = [];
    this._removedTokens = false;
    return this._sorted;
  }

  _stemOf(tok) {
    let s = this._stems.get(tok);
    if (s === undefined) {
      if (this._stems.size > 500000) this._stems.clear();
      s = stem(tok);
      this._stems.set(tok, s);
    }
    return s;
  }

  /** The folded text of all messages of a conversation, or "" for an unknown id. */
  fullText(id) {
    const entry = this.docs.get(id);
    if (!entry) return '';
    if (entry.textN === null) entry.textN = foldText(joinedMessageText(entry.conv));
    return entry.textN;
  }

  /** The exact token (weight 1) and up to 59 more tokens it is a prefix of (0.7). */
  expand(t) {
    const out = [];
    if (this.postings.has(t)) out.push({ token: t, weight: EXPANSION_WEIGHTS.exact });
    if (t.length < 2) return out;
    const sorted = this.sortedTokens;
    for (let i = lowerBound(sorted, t); i < sorted.length && out.length < MAX_PREFIX_EXPANSIONS; i++) {
      const tok = sorted[i];
      if (!tok.startsWith(t)) break;
      if (tok !== t) out.push({ token: tok, weight: EXPANSION_WEIGHTS.prefix });
    }
    return out;
  }

  /** Every token a query word stands for, each with its best weight. */
  expandSmart(t) {
    return this._expandSmart(String(t)).map(([token, weight]) => ({ token, weight }));
  }

  // Cached form: an array of [token, weight], shared, never changed.
  _expandSmart(t) {
    const cached = this._expansions.get(t);
    if (cached) return cached;
    const weights = new Map();
    for (const { token, weight } of this.expand(t)) weights.set(token, weight);
    const offer = (token, weight) => {
      if (this.postings.has(token) && weight > (weights.get(token) ?? 0)) weights.set(token, weight);
    };
    const sorted = this.sortedTokens;
    const s = stem(t);
    if (s.length >= STEM_MIN_LENGTH) {
      for (let i = lowerBound(sorted, s); i < sorted.length && sorted[i].startsWith(s); i++) {
        if (this._stemOf(sorted[i]) === s) offer(sorted[i], EXPANSION_WEIGHTS.stem);
      }
    }
    for (const syn of synonymsOf(t)) {
      offer(syn, EXPANSION_WEIGHTS.synonym);
      if (syn.length < SYNONYM_PREFIX_MIN_LENGTH) continue;
      for (const { token } of this.expand(syn)) offer(token, EXPANSION_WEIGHTS.synonymPrefix);
    }
    if (t.length >= FUZZY_MIN_LENGTH && weights.size === 0) {
      // Only tokens with the same first character can qualify, and those sit
      // together in the sorted list.
      const limit = t.length >= TWO_TYPOS_MIN_LENGTH ? 2 : 1;
      const first = String.fromCodePoint(t.codePointAt(0));
      for (let i = lowerBound(sorted, first); i < sorted.length && sorted[i].startsWith(first); i++) {
        const tok = sorted[i];
        if (Math.abs(tok.length - t.length) > 1) continue;
        const distance = editDistance(t, tok, limit);
        if (distance <= 1) offer(tok, EXPANSION_WEIGHTS.typo);
        else if (distance <= limit) offer(tok, EXPANSION_WEIGHTS.twoTypos);
      }
    }
    const result = [...weights];
    this._expansions.set(t, result);
    return result;
  }

  // Per-slot BM25 scores of one query word: the best over its expansions.
  _scoreWord(word, n, norm, best) {
    const base = this._ensurePostings();
    const touched = [];
    for (const [token, weight] of this._expandSmart(word)) {
      const t = this.postings.get(token);
      const df = this._df[t];
      const idf = Math.log(1 + (n - df + 0.5) / (df + 0.5));
      const factor = weight * idf * (BM25_K1 + 1);
      if (t < base.live.length) {
        const from = 2 * base.start[t];
        scorePairs(base.pool, from, from + 2 * base.live[t], factor, norm, best, touched);
      }
      const extra = this._extra.get(t);
      if (extra) scorePairs(extra.data, 0, extra.n, factor, norm, best, touched);
    }
    const slots = new Int32Array(touched);
    const scores = new Float64Array(touched.length);
    for (let i = 0; i < touched.length; i++) {
      scores[i] = best[touched[i]];
      best[touched[i]] = 0;
    }
    return { slots, scores };
  }

  _rank(words) {
    const n = this.docs.size || 1;
    const avgLen = this.totalLen / n || 1;
    const size = this._slots.length;
    const norm = new Float64Array(size);
    for (let slot = 0; slot < size; slot++) {
      const entry = this._slots[slot];
      if (entry) norm[slot] = BM25_K1 * (1 - BM25_B + BM25_B * entry.len / avgLen);
    }
    const best = new Float64Array(size);
    const totals = new Float64Array(size);
    const matched = new Int32Array(size);
    const hit = [];
    const perWord = new Map();
    for (const word of words) {
      let ws = perWord.get(word);
      if (!ws) perWord.set(word, (ws = this._scoreWord(word, n, norm, best)));
      const { slots, scores } = ws;
      for (let i = 0; i < slots.length; i++) {
        const slot = slots[i];
        if (matched[slot] === 0) hit.push(slot);
        totals[slot] += scores[i];
        matched[slot]++;
      }
    }
    return hit.map((slot) => {
      const entry = this._slots[slot];
      const coverage = 0.4 + 0.6 * matched[slot] / words.length;
      return { entry, score: totals[slot] * coverage };
    });
  }

  /**
   * The slots of the documents that hold a token containing `piece`, or null
   * when the piece is too short to narrow anything down. A text that
   * contains a run of letters and digits holds it inside one of its tokens,
   * so only those documents can contain a phrase or substring with that run.
   */
  _slotsWithPiece(piece) {
    if (piece.length < MIN_PIECE_LENGTH) return null;
    const base = this._ensurePostings();
    const slots = new Set();
    for (const token of this.sortedTokens) {
      if (!token.includes(piece)) continue;
      const t = this.postings.get(token);
      if (t < base.live.length) {
        const from = 2 * base.start[t];
        for (let i = from, end = from + 2 * base.live[t]; i < end; i += 2) slots.add(base.pool[i]);
      }
      const extra = this._extra.get(t);
      if (extra) for (let i = 0; i < extra.n; i += 2) slots.add(extra.data[i]);
    }
    return slots;
  }

  /**
   * The slots of the only documents whose text can contain the folded
   * needle (every run of letters and digits in it lies inside one of their
   * tokens), or null when any document can.
   */
  _candidatesFor(needle) {
    let candidates = null;
    for (const [piece] of needle.matchAll(ALNUM_RUN)) {
      const slots = this._slotsWithPiece(piece);
      if (slots === null) continue;
      if (candidates === null) candidates = slots;
      else for (const slot of candidates) if (!slots.has(slot)) candidates.delete(slot);
      if (candidates.size === 0) break;
    }
    return candidates;
  }

  // Substring match of the folded query in titles (2) or message text (1),
  // for queries whose words match no token. Only documents that can hold
  // the needle are read.
  _fallback(query) {
    const needle = foldText(String(query ?? '').replace(FILTER_STRIP_PATTERN, '')).trim();
    if (needle.length < FALLBACK_MIN_LENGTH) return [];
    const candidates = this._candidatesFor(needle);
    const entries = candidates === null ? this.docs.values() : [...candidates].map((slot) => this._slots[slot]);
    const out = [];
    for (const entry of entries) {
      if (entry.titleN.includes(needle)) out.push({ entry, score: 2 });
      else if (this.fullText(entry.conv.id).includes(needle)) out.push({ entry, score: 1 });
    }
    return out;
  }

  /** Searches the library: results { id, score, conv }, best first. */
  search(query) {
    return this.searchTop(query, Infinity).results;
  }

  /**
   * Searches the library and keeps only the best `limit` results: `results`
   * as `search` gives them, and `total`, the number of chats that matched.
   * `accept`, when given, is a further test a result's record must pass to
   * count at all. Selecting the best few instead of sorting every hit keeps
   * a common word over a large library fast.
   */
  searchTop(query, limit = Infinity, accept = null) {
    const parsed = parseQuery(query);
    const n = parsed.terms.length;
    let words = parsed.terms.filter((t) => !STOP_WORDS.has(t));
    if (!words.length) words = parsed.terms;

    let found;
    if (!words.length) {
      found = [...this.docs.values()].map((entry) => ({ entry, score: 0 }));
    } else {
      found = this._rank(words);
      if (!found.length) found = this._fallback(query);
    }

    const { phrases, filters } = parsed;
    const phraseCandidates = phrases.map((p) => this._candidatesFor(p));
    const holdsPhrases = (entry) => phrases.every((p, i) => {
      const candidates = phraseCandidates[i];
      if (candidates !== null && !candidates.has(entry.slot)) return false;
      return entry.titleN.includes(p) || this.fullText(entry.conv.id).includes(p);
    });
    const now = this.now();
    const best = new TopResults(limit);
    for (const { entry, score } of found) {
      const conv = entry.conv;
      if (phrases.length && !holdsPhrases(entry)) continue;
      if (!passesFilters(conv, filters)) continue;
      if (accept !== null && !accept(conv)) continue;
      const days = Math.max(0, (now - updatedAtOf(conv)) / DAY_MS);
      const recency = 1 / (1 + days / RECENCY_DAYS);
      let s = score + (n > 0 ? 0.15 * recency : recency);
      if (conv.pinned === true) s += n > 0 ? 0.05 : 10;
      best.offer({ id: conv.id, score: s, conv, seq: entry.seq, updatedAt: updatedAtOf(conv) });
    }
    const results = best.sorted().map(({ id, score, conv }) => ({ id, score, conv }));
    return { results, total: best.total };
  }
}

// Result order: higher score first, then the newer chat, then the one
// indexed first.
function compareResults(a, b) {
  return b.score - a.score || b.updatedAt - a.updatedAt || a.seq - b.seq;
}

/**
 * The best `limit` of the results offered to it, kept in a heap whose root
 * is the worst of them, so a result that cannot make the cut costs one
 * comparison. Counts every result offered.
 */
class TopResults {
  constructor(limit) {
    this.limit = limit;
    this.heap = [];
    this.total = 0;
  }

  offer(result) {
    this.total++;
    const heap = this.heap;
    if (heap.length < this.limit) {
      heap.push(result);
      if (this.limit !== Infinity) this._up(heap.length - 1);
      return;
    }
    if (this.limit === 0 || compareResults(result, heap[0]) >= 0) return;
    heap[0] = result;
    this._down(0);
  }

  sorted() {
    return this.heap.sort(compareResults);
  }

  // The heap keeps the worst result (the greatest by compareResults) on top.
  _up(i) {
    const heap = this.heap;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (compareResults(heap[i], heap[parent]) <= 0) break;
      [heap[i], heap[parent]] = [heap[parent], heap[i]];
      i = parent;
    }
  }

  _down(i) {
    const heap = this.heap;
    for (;;) {
      const left = 2 * i + 1;
      const right = left + 1;
      let worst = i;
      if (left < heap.length && compareResults(heap[left], heap[worst]) > 0) worst = left;
      if (right < heap.length && compareResults(heap[right], heap[worst]) > 0) worst = right;
      if (worst === i) return;
      [heap[i], heap[worst]] = [heap[worst], heap[i]];
      i = worst;
    }
  }
}

/**
 * The words a snippet looks for and marks: the phrases and the terms of the
 * query, leaving out one-letter terms (the "t" of "don't" would mark every
 * t). When the query has words other than stop words, only those count, so
 * "how to fix the pipeline" shows where "pipeline" is, not the first "the".
 */
function snippetNeedles(parsed) {
  const phrases = parsed.phrases.filter((p) => p !== '');
  const terms = parsed.terms.filter((t) => t.length >= MIN_NEEDLE_LENGTH);
  const content = terms.filter((t) => !STOP_WORDS.has(t));
  return [...phrases, ...(content.length || phrases.length ? content : terms)];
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
 * `text`, sorted by start. Matches count only where a word starts.
 */
export function makeSnippet(conv, query, width = SNIPPET_WIDTH) {
  const needles = snippetNeedles(parseQuery(query));
  const messages = messagesOf(conv);
  if (needles.length) {
    for (let index = 0; index < messages.length; index++) {
      const c = messageText(messages[index]).replace(WHITE_SPACE_RUN, ' ');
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

function findRanges(haystack, needles) {
  const ranges = [];
  for (const needle of needles) {
    for (const at of wordStarts(haystack, needle)) ranges.push([at, at + needle.length]);
  }
  return ranges.sort((a, b) => a[0] - b[0]);
}

function plainSnippet(messages, width) {
  if (!messages.length) return { index: -1, text: '', ranges: [] };
  let index = messages.findIndex((m) => m?.role === 'assistant');
  if (index === -1) index = 0;
  const text = messageText(messages[index]).replace(WHITE_SPACE_RUN, ' ').slice(0, width);
  return { index, text, ranges: [] };
}
