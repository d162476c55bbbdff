// The search index's storage: token ids by content (the lexicon), postings
// as (document slot, weighted count) pairs in typed arrays, and the heap that
// keeps the best few results of a search.

import { tokenHash } from './text.js';

// First index in a sorted list whose entry is not less than key.
export function lowerBound(sorted, key) {
  let lo = 0, hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid] < key) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// Token ids by content. A stretch of text is looked up by its characters,
// so an occurrence of a known token costs no new string; indexing a library
// meets each distinct token once and millions of repeats.
export class Lexicon {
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

// A document's tokens in reading order, kept compactly so phrases can be
// checked without the text: each token id + 1 as a variable-length number
// (7 bits a byte, the high bit saying more follows), 0 ending a segment
// (the title, then each message). Token ids are handed out in the order
// tokens are first met, so common words have small ids and take one or two
// bytes.
export class WordStream {
  constructor() {
    this.buf = new Uint8Array(1 << 16);
    this.n = 0;
  }

  clear() {
    this.n = 0;
  }

  _room(k) {
    if (this.n + k <= this.buf.length) return;
    const grown = new Uint8Array(Math.max(this.buf.length * 2, this.n + k));
    grown.set(this.buf.subarray(0, this.n));
    this.buf = grown;
  }

  push(tokenId) {
    this._room(5);
    let v = tokenId + 1;
    while (v >= 0x80) {
      this.buf[this.n++] = (v & 0x7f) | 0x80;
      v >>>= 7;
    }
    this.buf[this.n++] = v;
  }

  boundary() {
    this._room(1);
    this.buf[this.n++] = 0;
  }

  /** The stream so far, as its own array. */
  take() {
    return this.buf.slice(0, this.n);
  }
}

/**
 * A run of tokens to find in a word stream: at each place either one token
 * id (`ids[k]`, with `flags[k]` null) or any token whose `flags[k][id]` is 1.
 */
export class TokenRun {
  constructor(ids, flags) {
    this.ids = ids;
    this.flags = flags;
    this.window = new Int32Array(ids.length);
  }

  /**
   * Whether a document's distinct tokens hold a fitting token for every
   * place of the run: a quick test before its words are read.
   */
  mayBeIn(tokens) {
    for (let k = 0; k < this.ids.length; k++) {
      let j = 0;
      while (j < tokens.length && !this._fits(k, tokens[j])) j++;
      if (j === tokens.length) return false;
    }
    return true;
  }

  _fits(k, id) {
    const f = this.flags[k];
    return f === null ? this.ids[k] === id : id < f.length && f[id] === 1;
  }

  /**
   * Whether the run lies, token after token, inside one segment of `words`
   * at or after segment `fromSegment`.
   */
  foundIn(words, fromSegment = 0) {
    const k = this.ids.length;
    const win = this.window;
    let segment = 0;
    let filled = 0;
    let i = 0;
    const n = words.length;
    while (i < n) {
      let b = words[i++];
      if (b === 0) {
        segment++;
        filled = 0;
        continue;
      }
      let v = b & 0x7f;
      for (let shift = 7; b & 0x80; shift += 7) {
        b = words[i++];
        v |= (b & 0x7f) << shift;
      }
      if (segment < fromSegment) continue;
      // The last k ids of the segment, oldest first at win[(filled - k) % k].
      win[filled % k] = v - 1;
      filled++;
      if (filled < k) continue;
      let j = 0;
      while (j < k && this._fits(j, win[(filled - k + j) % k])) j++;
      if (j === k) return true;
    }
    return false;
  }
}

// Pairs of (document slot, weighted count) added to a token after the bulk
// postings were built: `n` ints of `data` in use, in no particular order.
export class Posting {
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
export function buildBasePostings(entries, tokenCount) {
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
export function scorePairs(data, from, to, factor, norm, best, touched) {
  for (let i = from; i < to; i += 2) {
    const slot = data[i];
    const tf = data[i + 1];
    const s = factor * tf / (tf + norm[slot]);
    if (best[slot] === 0) touched.push(slot);
    if (s > best[slot]) best[slot] = s;
  }
}

// Result order: higher score first, then the newer chat, then the one
// indexed first.
export function compareResults(a, b) {
  return b.score - a.score || b.updatedAt - a.updatedAt || a.seq - b.seq;
}

/**
 * The best `limit` of the results offered to it, kept in a heap whose root
 * is the worst of them, so a result that cannot make the cut costs one
 * comparison. Counts every result offered.
 */
export class TopResults {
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
 * Results handed out best first, each in logarithmic time, from a heap built
 * in linear time: for taking only as many as a costly check needs.
 */
export class BestFirst {
  /** `compare` orders two items as compareResults orders results. */
  constructor(items, compare = compareResults) {
    this.heap = items;
    this.compare = compare;
    for (let i = (items.length >> 1) - 1; i >= 0; i--) this._down(i);
  }

  get size() {
    return this.heap.length;
  }

  pop() {
    const heap = this.heap;
    const top = heap[0];
    const last = heap.pop();
    if (heap.length) {
      heap[0] = last;
      this._down(0);
    }
    return top;
  }

  _down(i) {
    const heap = this.heap;
    for (;;) {
      const left = 2 * i + 1;
      const right = left + 1;
      let best = i;
      if (left < heap.length && this.compare(heap[left], heap[best]) < 0) best = left;
      if (right < heap.length && this.compare(heap[right], heap[best]) < 0) best = right;
      if (best === i) return;
      [heap[i], heap[best]] = [heap[best], heap[i]];
      i = best;
    }
  }
}
