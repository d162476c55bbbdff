// The Library's full-text search: an in-memory inverted index over the saved
// chats, query-word expansion (prefix, stem, synonym, one typo), and BM25
// ranking with recency and pin boosts. The query parser is search_query.js,
// the index's storage search_postings.js, the snippets snippet.js.
//
// The search runs on every keystroke over the whole library, so the index is
// laid out for speed: tokens are interned to integer ids without cutting
// them out of the text, each document gets a small integer slot, postings
// are (slot, weighted count) pairs in typed arrays, per-query scores live in
// typed arrays indexed by slot, and what a query word expands to is cached
// until the index's token set changes.

import {
  BestFirst, Lexicon, Posting, TokenRun, TopResults, WordStream, buildBasePostings, compareResults, lowerBound,
  scorePairs,
} from './search_postings.js';
import { kthLargest } from './selection.js';
import {
  FILTER_STRIP_PATTERN, briefOf, isHeld, joinedMessageText, makeBrief, messageText, messagesOf, parseQuery,
  passesFilters, setBrief, shownMessages,
} from './search_query.js';
import {
  foldText, forEachTokenRange, stem, synonymsOf, editDistance, STOP_WORDS,
} from './text.js';
import { DAY_MS } from './values.js';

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

const FUZZY_MIN_LENGTH = 5;
// A word this long may be two edits away ("wearhouse" for "warehouse"); a
// shorter one only one, or it would match unrelated words.
const TWO_TYPOS_MIN_LENGTH = 8;
// A synonym shorter than this is offered only as itself: as a prefix it
// reaches unrelated words ("fee" would reach "feet").
const SYNONYM_PREFIX_MIN_LENGTH = 5;
const STEM_MIN_LENGTH = 3;
const FALLBACK_MIN_LENGTH = 2;

// True when a query holds something to look for beyond its filters and quotes.
function queryHasText(query) {
  return /\S/.test(String(query ?? '').replace(FILTER_STRIP_PATTERN, '').replace(/"/g, ''));
}
const ALNUM_RUN = /[\p{L}\p{N}]+/gu;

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

// Whether a parsed query holds any filter at all.
function hasFilters(filters) {
  return filters.platform.length > 0 || filters.tag.length > 0 || filters.folder.length > 0 || filters.pinned
    || (filters.before !== null && filters.before !== undefined) || (filters.after !== null && filters.after !== undefined);
}

function updatedAtOf(conv) {
  return typeof conv.updatedAt === 'number' ? conv.updatedAt : 0;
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
     * Conversation id → { len, tokens, tfs, titleN, words, conv, slot, seq }:
     * `tokens` holds the document's distinct tokens as lexicon ids, `tfs`
     * their weighted counts and `words` its title and messages as a
     * WordStream.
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
    this._words = new WordStream();
    this._keepWords = true;
    this._visit = (s, start, end, hash) => this._count(s, start, end, hash);
  }

  /**
   * Indexes a conversation, replacing any earlier entry under its id. A chat
   * the page holds without its messages (see isHeld) is indexed with
   * `messages` when they are given (read from the host once, at start-up),
   * keeping only the brief of them that snippets show; without them its
   * earlier entry's words stand for its messages, so a change of its title or
   * tags re-indexes it without asking the host.
   */
  add(conv, messages = undefined) {
    if (!conv || conv.id == null) return;
    const id = conv.id;
    const held = isHeld(conv);
    let bodies = null;
    if (held && Array.isArray(messages)) {
      setBrief(conv, makeBrief(messages));
    } else if (held) {
      const earlier = this.docs.get(id);
      bodies = earlier ? this._messageWords(earlier.words) : [];
      if (earlier) setBrief(conv, briefOf(earlier.conv));
    }
    this.remove(id);
    if (conv.ignored) return;
    const slot = this._freeSlots.length ? this._freeSlots.pop() : this._slots.length;
    if (++this._addSeq > 0x3fffffff) {
      this._lastSeen.fill(0);
      this._addSeq = 1;
    }
    this._docTokens = [];
    this._words.clear();
    this._weight = TITLE_WEIGHT;
    this._occurrences = 0;
    const titleN = foldText(conv.title);
    forEachTokenRange(titleN, this._visit);
    const titleCount = this._occurrences;
    this._weight = 1;
    this._occurrences = 0;
    if (bodies !== null) {
      for (const body of bodies) {
        this._words.boundary();
        for (const tokenId of body) this._countId(tokenId);
      }
    } else {
      for (const m of held ? messages : messagesOf(conv)) {
        this._words.boundary();
        forEachTokenRange(foldText(messageText(m)), this._visit);
      }
    }
    // The extras count for ranking but are not message text: no phrase
    // or substring is looked for in them.
    this._words.boundary();
    this._keepWords = false;
    forEachTokenRange(foldText(' ' + bodyExtras(conv)), this._visit);
    this._keepWords = true;
    const words = this._words.take();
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
    const entry = { len, tokens, tfs, titleN, words, conv, slot, seq: this._seq++ };
    this._slots[slot] = entry;
    this._slotFacts(slot, conv);
    this.docs.set(id, entry);
    this.totalLen += len;
  }

  // Each message's token ids of a word stream, in order: the stream's first segment is the title
  // and its last ends the messages.
  _messageWords(words) {
    const bodies = [];
    let body = null;
    for (let at = 0, v = 0, shift = 0; at < words.length; at++) {
      const byte = words[at];
      v |= (byte & 0x7f) << shift;
      if (byte & 0x80) {
        shift += 7;
        continue;
      }
      if (v === 0) {
        if (body !== null) bodies.push(body);
        body = [];
      } else if (body !== null) {
        body.push(v - 1);
      }
      v = 0;
      shift = 0;
    }
    return bodies;
  }

  // Counts one token occurrence of the document being added. Counts live in
  // arrays indexed by token id, so tallying stays in small dense memory.
  _count(s, start, end, hash) {
    this._countId(this._lexicon.idOf(s, start, end, hash));
  }

  _countId(tokenId) {
    this._occurrences++;
    if (this._keepWords) this._words.push(tokenId);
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

  /**
   * The folded text of all messages of a conversation, or "" for an unknown
   * id. Made afresh on each call: the search itself reads the word streams,
   * and keeping the text would double the library's memory.
   */
  fullText(id) {
    const entry = this.docs.get(id);
    return entry ? foldText(joinedMessageText(entry.conv)) : '';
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

  // Each slot's time and pin, for ranking without reading every record.
  _slotFacts(slot, conv) {
    if (!this._times || slot >= this._times.length) {
      const times = new Float64Array(Math.max(1024, 2 * slot));
      const pins = new Uint8Array(times.length);
      if (this._times) {
        times.set(this._times);
        pins.set(this._pins);
      }
      this._times = times;
      this._pins = pins;
    }
    this._times[slot] = updatedAtOf(conv);
    this._pins[slot] = conv.pinned === true ? 1 : 0;
  }

  // Per-query arrays indexed by slot, kept between queries so a key costs no
  // large allocation; `norm` (each slot's length normalisation) is made again
  // only when the documents changed.
  _scratchArrays() {
    const size = this._slots.length;
    let s = this._scratch;
    if (!s || s.size < size) {
      const room = Math.max(1024, size + (size >> 2));
      s = this._scratch = {
        size: room,
        norm: new Float64Array(room),
        best: new Float64Array(room),
        totals: new Float64Array(room),
        matched: new Int32Array(room),
        hit: new Int32Array(room),
        scores: new Float64Array(room),
        order: new Float64Array(room),
        touched: [],
        normKey: '',
      };
    }
    const key = this._addSeq + ':' + this.docs.size + ':' + this.totalLen + ':' + size;
    if (s.normKey !== key) {
      const avgLen = this.totalLen / (this.docs.size || 1) || 1;
      for (let slot = 0; slot < size; slot++) {
        const entry = this._slots[slot];
        s.norm[slot] = entry ? BM25_K1 * (1 - BM25_B + BM25_B * entry.len / avgLen) : 0;
      }
      s.normKey = key;
    }
    return s;
  }

  // Adds one query word's BM25 scores, the best over its expansions, `times`
  // times to each slot's total, and counts the word as matched there.
  _scoreWord(word, times, s, hits) {
    const base = this._ensurePostings();
    const n = this.docs.size || 1;
    const { norm, best, totals, matched, hit } = s;
    const touched = s.touched;
    touched.length = 0;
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
    for (let i = 0; i < touched.length; i++) {
      const slot = touched[i];
      if (matched[slot] === 0) hit[hits++] = slot;
      totals[slot] += times === 1 ? best[slot] : best[slot] * times;
      matched[slot] += times;
      best[slot] = 0;
    }
    return hits;
  }

  // Ranks the documents for the query words: `count` slots in `s.hit`, each
  // with its BM25 score (times how many of the words it holds) in `s.scores`
  // at the same place. Valid until the next query.
  _rank(words) {
    const s = this._scratchArrays();
    const times = new Map();
    for (const word of words) times.set(word, (times.get(word) ?? 0) + 1);
    let count = 0;
    for (const [word, k] of times) count = this._scoreWord(word, k, s, count);
    const { totals, matched, hit, scores } = s;
    for (let i = 0; i < count; i++) {
      const slot = hit[i];
      scores[i] = totals[slot] * (0.4 + 0.6 * matched[slot] / words.length);
      totals[slot] = 0;
      matched[slot] = 0;
    }
    return { count, hit, scores };
  }

  // The best `limit` of the ranked documents that pass the filters, as
  // results, with how many passed. Final scores go into a typed array and
  // the cut-off score is found by selection, so only the results kept become
  // objects: a common word over a large library matches nearly every chat.
  _topRanked({ count, hit, scores }, limit, filters, accept) {
    const order = this._scratch.order;
    const now = this.now();
    const filtered = hasFilters(filters);
    let m = 0;
    const checks = filtered || accept !== null;
    const times = this._times;
    const pins = this._pins;
    for (let i = 0; i < count; i++) {
      const slot = hit[i];
      if (checks) {
        const conv = this._slots[slot].conv;
        if (filtered && !passesFilters(conv, filters)) continue;
        if (accept !== null && !accept(conv)) continue;
      }
      const days = Math.max(0, (now - times[slot]) / DAY_MS);
      let score = scores[i] + 0.15 * (1 / (1 + days / RECENCY_DAYS));
      if (pins[slot] === 1) score += 0.05;
      hit[m] = slot;
      scores[m] = score;
      m++;
    }
    if (limit <= 0) return { results: [], total: m, exact: true };
    let cut = -Infinity;
    if (m > limit) {
      order.set(scores.subarray(0, m));
      cut = kthLargest(order, m, limit);
    }
    const kept = [];
    for (let i = 0; i < m; i++) {
      if (scores[i] < cut) continue;
      const entry = this._slots[hit[i]];
      const conv = entry.conv;
      kept.push({ id: conv.id, score: scores[i], conv, seq: entry.seq, updatedAt: updatedAtOf(conv) });
    }
    // Results tied with the cut-off may be more than the room left: the
    // order of results decides which stay.
    kept.sort(compareResults);
    if (kept.length > limit) kept.length = limit;
    return { results: kept.map(({ id, score, conv }) => ({ id, score, conv })), total: m, exact: true };
  }

  /**
   * Flags over token ids: 1 for every live token that passes `test`. Built
   * per query and dropped after it.
   */
  _flagTokens(test) {
    const strings = this._lexicon.strings;
    const flags = new Uint8Array(strings.length);
    for (let id = 0; id < strings.length; id++) {
      if (this._df[id] > 0 && test(strings[id])) flags[id] = 1;
    }
    return flags;
  }

  /**
   * The run of tokens a quoted phrase stands for: its runs of letters and
   * digits, each a whole token, one after another; null when some word is
   * in no chat (so nothing holds the phrase), undefined when it has none.
   */
  _phraseRun(phrase) {
    const pieces = phrase.match(ALNUM_RUN);
    if (!pieces) return undefined;
    const ids = new Int32Array(pieces.length);
    for (let k = 0; k < pieces.length; k++) {
      const t = this.postings.get(pieces[k]);
      if (t === undefined) return null;
      ids[k] = t;
    }
    return new TokenRun(ids, pieces.map(() => null));
  }

  /**
   * The run of tokens that a substring of message text stands for: its
   * first run of letters and digits ends a token, the last begins one, the
   * ones between are whole tokens (one run alone lies anywhere inside a
   * token). Null when no message can hold it.
   */
  _substringRun(needle) {
    const pieces = needle.match(ALNUM_RUN);
    if (!pieces) return null;
    const k = pieces.length;
    const ids = new Int32Array(k).fill(-1);
    const flags = [];
    for (let j = 0; j < k; j++) {
      const piece = pieces[j];
      let test = null;
      if (k === 1) test = (tok) => tok.includes(piece);
      else if (j === 0) test = (tok) => tok.endsWith(piece);
      else if (j === k - 1) test = (tok) => tok.startsWith(piece);
      if (test !== null) {
        const f = this._flagTokens(test);
        if (!f.includes(1)) return null;
        flags.push(f);
      } else {
        const t = this.postings.get(piece);
        if (t === undefined) return null;
        ids[j] = t;
        flags.push(null);
      }
    }
    return new TokenRun(ids, flags);
  }

  // Substring match of the folded query in titles (2) or, as a run of
  // tokens, in message text (1), for queries whose words match no token.
  // Every chat is a candidate; the message check is left to the caller,
  // which makes it only for the few it shows.
  _fallback(query) {
    const needle = foldText(String(query ?? '').replace(FILTER_STRIP_PATTERN, '')).trim();
    if (needle.length < FALLBACK_MIN_LENGTH) return { found: [], run: null };
    const run = this._substringRun(needle);
    const found = [];
    for (const entry of this.docs.values()) {
      if (entry.titleN.includes(needle)) found.push({ entry, score: 2 });
      else if (run !== null) found.push({ entry, score: 1, body: true });
    }
    return { found, run };
  }

  // A query of no words at all (emoji, symbols): the chats whose folded title
  // (2) or message text (1) holds its characters. The titles are read here;
  // the message text, one message at a time, only for the chats the caller
  // shows.
  _characters(query) {
    const needle = foldText(String(query ?? '').replace(FILTER_STRIP_PATTERN, '').replace(/"/g, '')).trim();
    const found = [];
    for (const entry of this.docs.values()) {
      if (entry.titleN.includes(needle)) found.push({ entry, score: 2 });
      else found.push({ entry, score: 1, body: true });
    }
    return { found, needle };
  }

  /** Searches the library: results { id, score, conv }, best first. */
  search(query) {
    return this.searchTop(query, Infinity).results;
  }

  /**
   * Searches the library and keeps only the best `limit` results: `results`
   * as `search` gives them, and `total`, the number of chats that matched;
   * when the query holds a phrase or fell back to a substring, the checks
   * stop once `limit` chats passed, and `exact` is false when some were left
   * unchecked (`total` then counts them as well).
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
    let bodyRun = null;
    let bodyNeedle = null;
    if (!words.length && queryHasText(query)) {
      ({ found, needle: bodyNeedle } = this._characters(query));
    } else if (!words.length) {
      found = [...this.docs.values()].map((entry) => ({ entry, score: 0 }));
    } else {
      const ranked = this._rank(words);
      if (ranked.count === 0) ({ found, run: bodyRun } = this._fallback(query));
      else found = ranked;
    }

    const { phrases, filters } = parsed;
    const runs = [];
    for (const p of phrases) {
      const run = this._phraseRun(p);
      if (run === null) return { results: [], total: 0, exact: true };
      if (run !== undefined) runs.push(run);
    }
    if (!Array.isArray(found)) {
      if (runs.length === 0) return this._topRanked(found, limit, filters, accept);
      const { count, hit, scores } = found;
      const list = [];
      for (let i = 0; i < count; i++) list.push({ entry: this._slots[hit[i]], score: scores[i] });
      found = list;
    }
    const now = this.now();
    // Checking a chat's words costs a scan of them, so when there is one to
    // make the results are taken best first and the checks stop once
    // `limit` have passed.
    const checked = runs.length > 0 || bodyRun !== null || bodyNeedle !== null;
    const best = checked ? null : new TopResults(limit);
    const offered = [];
    for (const { entry, score, body } of found) {
      const conv = entry.conv;
      if (!passesFilters(conv, filters)) continue;
      if (accept !== null && !accept(conv)) continue;
      const days = Math.max(0, (now - updatedAtOf(conv)) / DAY_MS);
      const recency = 1 / (1 + days / RECENCY_DAYS);
      let s = score + (n > 0 ? 0.15 * recency : recency);
      if (conv.pinned === true) s += n > 0 ? 0.05 : 10;
      const result = { id: conv.id, score: s, conv, seq: entry.seq, updatedAt: updatedAtOf(conv) };
      if (best !== null) best.offer(result);
      else offered.push({ result, entry, body: body === true });
    }
    if (best !== null) {
      const results = best.sorted().map(({ id, score, conv }) => ({ id, score, conv }));
      return { results, total: best.total, exact: true };
    }
    const bodyHolds = (entry) => (bodyNeedle !== null
      ? shownMessages(entry.conv).some((m) => foldText(messageText(m)).includes(bodyNeedle))
      : bodyRun.mayBeIn(entry.tokens) && bodyRun.foundIn(entry.words, 1));
    const holds = ({ entry, body }) => (!body || bodyHolds(entry))
      && runs.every((run) => run.mayBeIn(entry.tokens) && run.foundIn(entry.words));
    let results = [];
    const order = new BestFirst(offered, (a, b) => compareResults(a.result, b.result));
    while (results.length < limit && order.size) {
      const r = order.pop();
      if (holds(r)) results.push(r.result);
    }
    const exact = order.size === 0;
    const total = results.length + order.size;
    results = results.map(({ id, score, conv }) => ({ id, score, conv }));
    return { results, total, exact };
  }
}
