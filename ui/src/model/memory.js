// Memory: short one-line facts about the user, learned from what the user
// typed in saved chats (never from the AIs' answers) or typed in by hand,
// which can go in front of a question as a preamble.
//
// Learning keeps only plain first-person statements that one of a fixed
// list of patterns picks out, and never keeps anything that looks like a
// secret, an address, a number or a credential. Health, money, belief and
// legal matters stay out unless the user allows them. A learned fact the user
// deleted or rewrote is dismissed for good, and nothing is sent before the
// user has opened the Memory view once.

import { isHeld, newId } from './store.js';
import { DAY_MS } from './values.js';

export const MEMORY_CATEGORIES = Object.freeze(['about', 'work', 'projects', 'preferences', 'tools', 'people']);

export const MEMORY_CATEGORY_LABELS = Object.freeze({
  about: 'About me',
  work: 'Work',
  projects: 'Projects',
  preferences: 'Likes and preferences',
  tools: 'Tools I use',
  people: 'People',
});

/** Tried in order; the first rule that matches a sentence gives the fact its category. */
export const LEARNING_RULES = Object.freeze([
  { cat: 'about', pattern: /^(?:my name is|i'?m called|call me)\s+\S/i },
  { cat: 'about', pattern: /^i (?:live|am based|'m based|grew up) (?:in|on|near|at)\s+\S/i },
  { cat: 'about', pattern: /^[Ii]'?m (?:based )?(?:from|in) [A-Z][a-z]/ },
  { cat: 'about', pattern: /^i(?: am|'m) (?:a |an )?(?:\d{1,2}[- ]?(?:years?[- ]old|yo)\b)/i },
  { cat: 'work', pattern: /^i (?:work|am working|'m working) (?:as|at|for|in)\s+\S/i },
  { cat: 'work', pattern: /^i(?: am|'m) (?:a|an|the) [\w -]{0,40}?(?:manager|engineer|developer|designer|teacher|nurse|doctor|lawyer|founder|owner|director|consultant|student|writer|analyst|accountant|marketer|rep|salesperson|chef|builder|electrician|plumber|mechanic|scientist|researcher|artist|photographer|freelancer|ceo|cto|coo|cfo)s?\b/i },
  { cat: 'work', pattern: /^(?:my (?:job|role|title|company|employer|business|team|boss|day job) (?:is|involves|makes|sells))\s+\S/i },
  { cat: 'work', pattern: /^i (?:run|own|manage|lead) (?:a|an|the|my|our)\s+\S/i },
  { cat: 'projects', pattern: /^i(?:'m| am) (?:building|making|writing|planning|developing|launching|starting|learning|training for|preparing for|renovating|restoring)\s+\S/i },
  { cat: 'projects', pattern: /^i(?:'m| am) working on\s+\S/i },
  { cat: 'projects', pattern: /^(?:my (?:side project|side hustle|startup|app|project|goal|plan) (?:is|called|will))\s+\S/i },
  { cat: 'preferences', pattern: /^i (?:prefer|love|like|enjoy|hate|dislike|can'?t stand|always|never|usually|rarely)\s+\S/i },
  // "I don't" needs its space like "I do not"; "I'd rather" has none.
  { cat: 'preferences', pattern: /^i(?: do not|'d rather| don'?t) (?:like|want|eat|drink|use)\s+\S/i },
  { cat: 'preferences', pattern: /^i(?:'m| am) (?:vegetarian|vegan|pescatarian|left-handed|a morning person|a night owl|into)\b/i },
  { cat: 'preferences', pattern: /^(?:please )?(?:always|never) (?:use|give|write|answer|reply|respond|include|add)\s+\S/i },
  { cat: 'tools', pattern: /^i (?:use|code in|write in|program in|work in|drive|ride|surf|fly|sail) (?:a |an |the )?[\w.#+ -]{2,}/i },
  { cat: 'about', pattern: /^i (?:have|'ve got|have got) (?:a|an|two|three|four|five|\d+|my own)\s+\S/i },
  { cat: 'people', pattern: /^my (?:wife|husband|partner|girlfriend|boyfriend|son|daughter|kids?|children|mum|mom|dad|father|mother|brother|sister|dog|cat|nephew|niece|friend|boss|cofounder|co-founder)(?:'s name)? (?:is|has|loves|likes|works|lives|races|plays|turns)\s+\S/i },
]);

// Every learning rule starts with one of these, so a sentence without one
// is passed over before the eighteen patterns are tried.
const RULE_PREFIX = /^(?:i|my|call|please|always|never)/i;

// Street types, capitalised or not, after a house number and a name.
const STREET_TYPES = ['street', 'st', 'road', 'rd', 'avenue', 'ave', 'lane', 'ln', 'drive', 'dr', 'boulevard', 'blvd',
  'court', 'ct', 'place', 'pl', 'terrace', 'crescent', 'close', 'way', 'parkway', 'square', 'sq', 'highway', 'hwy',
  'grove', 'gardens', 'mews', 'row'].map((t) => `[${t[0].toUpperCase()}${t[0]}]${t.slice(1)}`).join('|');
const MONTHS = '(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\\.?';

/**
 * Text that memory never keeps and never sends. Beyond secrets proper this
 * holds what identifies the user or opens an account: codes and numbers, a
 * date of birth, a street address or a postcode. Password-like words are
 * found by `looksLikePassword`, not by a pattern.
 */
export const SECRET_PATTERNS = Object.freeze([
  // An e-mail address. Its name is matched from the start of its run of
  // characters only: tried from every word boundary inside a long run such
  // as "a.a.a.…", the search takes time that grows with the square of the length.
  /(?<![\w.+-])[\w.+-]+@[\w-]+\.[\w.-]{2,}\b/,
  // A phone-like number: eight or more digits, optionally with "+", spaces or hyphens.
  /(?:\+?\d[\s-]?){8,}/,
  // API keys and access tokens by their well-known prefixes: secret
  // ("sk-", "sk_live_"), publishable and restricted keys, GitHub personal and
  // OAuth tokens, Slack bot, user, app and refresh tokens, AWS access key ids,
  // Google API keys and Google OAuth access tokens.
  /\b(?:sk[-_]|pk_|rk_|ghp_|gho_|xox[abpr]-|AKIA|AIza|ya29\.)[A-Za-z0-9_-]{12,}/,
  // A long opaque string.
  /\b[A-Za-z0-9_-]{32,}\b/,
  // Credential words.
  /\b(?:password|passcode|passwd|passphrase|pin|otp|one-time code|security code|cvv|cvc|seed phrase|recovery phrase|private key|api key|secret key|login|username)\b/i,
  // Identity and bank numbers.
  /\b(?:ssn|social security|tax file number|tfn|medicare number|passport number|licence number|license number|bsb|iban|routing number|account number|credit card|bank details)\b/i,
  // A web address with a secret in its query.
  /https?:\/\/\S*[?&](?:token|key|code|sig|auth)=/i,
  // A short code word with a number of three or more digits near it, on either side.
  /\b(?:pw|pwd|codes?|2fa|mfa|totp)\b[^\n.!?]{0,24}?\d{3}|\d{3}[^\n.!?]{0,24}?\b(?:pw|pwd|codes?|2fa|mfa|totp)\b/i,
  // A code or number of four or more digits; a year from 1900 to 2099 on its own is not one.
  /\b(?!(?:19|20)\d\d\b)\d{4,}\b/,
  // A Base64-like run, as in secret keys that hold "+" or "/".
  /[A-Za-z0-9+/]{32,}/,
  // A date of birth: the words, or "born" or "birthday" near a date or a year.
  /\b(?:date of birth|dob|d\.o\.b|birth ?date)\b/i,
  new RegExp(`\\b(?:born|birthday|b-?day)\\b[^\\n.!?]{0,20}?(?:\\d{1,2}[/.-]\\d{1,2}[/.-]\\d{2,4}|\\b\\d{1,2}(?:st|nd|rd|th)?(?: of)? ${MONTHS}|\\b${MONTHS} \\d{1,2}\\b|\\b(?:19|20)\\d\\d\\b)`, 'i'),
  // A street address: a house number, a capitalised name and a street type; a
  // German street name with its number; a French, Italian or Spanish one; a flat or box number.
  new RegExp(`\\b\\d{1,5}[A-Za-z]?,?\\s+(?:[A-Z][\\w'’-]*\\s+){1,3}(?:${STREET_TYPES})\\b`),
  /\b[A-Z][\w-]*(?:straße|strasse|str\.|weg|gasse|platz)\s+\d{1,4}[a-z]?\b/,
  /\b\d{1,4},?\s+(?:rue|via|calle|avenida|chemin|allée)\s/i,
  /\b(?:flat|apartment|apt|unit|suite)\s+\d+[a-z]?\b|\bp\.?\s?o\.?\s+box\s+\d/i,
  // A postcode: British, Canadian, Australian with its state, or the words.
  /\b[A-Z]{1,2}\d[A-Z\d]?\s?\d[A-Z]{2}\b/i,
  /\b[A-Z]\d[A-Z]\s?\d[A-Z]\d\b/i,
  /\b(?:NSW|VIC|QLD|SA|WA|TAS|NT|ACT)\s+\d{4}\b/,
  /\b(?:post ?code|zip ?code|postal code)\b/i,
]);

// Quotes, brackets and end punctuation around a word, which are no part of it.
const TOKEN_EDGES = /^["'“”‘’()[\]{}<>.,;:!?*+]+|["'“”‘’()[\]{}<>.,;:!?*+]+$/gu;
// Characters that join the parts of ordinary words and names: "co-founder", "Node.js", "rock'n'roll", "and/or".
const WORD_JOINERS = /[-'’._/]/u;
const SYMBOL = /[^\p{L}\p{M}\p{Nd}\-'’._/]/u;
const LETTER = /\p{L}/u;
const DIGIT = /\d/;

/**
 * True for a word that looks like a password: eight characters or more
 * (quotes, brackets and end punctuation aside) mixing letters with a symbol,
 * or with digits inside one part. "Passw0rd123" and "MyS3cretP@ss" do;
 * "34-year-old", "co-founder" and "Node.js" do not.
 */
export function looksLikePassword(word) {
  const t = String(word ?? '').replace(TOKEN_EDGES, '');
  if (t.length < 8 || !LETTER.test(t)) return false;
  if (SYMBOL.test(t)) return true;
  return t.split(WORD_JOINERS).some((part) => LETTER.test(part) && DIGIT.test(part));
}

/** Health, money, beliefs and identity, legal and family matters. */
export const SENSITIVE_PATTERNS = Object.freeze([
  /\b(?:diagnos\w*|depress\w*|anxiety|adhd|autis\w*|bipolar|cancer|diabet\w*|pregnan\w*|miscarri\w*|hiv|std|sti|therap\w*|medication|prescri\w*|surgery|disorder|illness|mental health|suicid\w*|self-harm|rehab|addict\w*|sober|alcoholi\w*)\b/i,
  /\b(?:salary|i earn|my income|debt|bankrupt\w*|loan|mortgage|net worth|credit score|owe)\b/i,
  /\b(?:religio\w*|church|mosque|synagogue|atheist|muslim|christian|jewish|hindu|buddhist|gay|lesbian|bisexual|transgender|trans woman|trans man|queer|sexual\w*|politic\w*|vote[ds]?|labor party|liberal party|greens|democrat|republican)\b/i,
  /\b(?:divorc\w*|affair|arrest\w*|criminal|court case|lawsuit|immigration|visa status|deport\w*)\b/i,
]);

/** Sentences that look like facts but talk about the chat itself. */
export const CHATTER_PATTERNS = Object.freeze([
  /^i (?:love|like|prefer|hate|dislike|enjoy) (?:it|this|that|these|those|them|yours?|the (?:first|second|third|fourth|last|other|new|old|next|previous|above|latter|former)\b|both|neither|option|version|one)\b/i,
  /^i (?:have|'ve got|have got) (?:no|to|got to|a question|an? (?:idea|issue|problem|error|question|doubt|feeling)|been|already|just|never)\b/i,
  /^i (?:always|never|usually|rarely) (?:forget|remember|wonder|get confused|struggle|mess up|mix up)\b/i,
  /^i(?:'m| am) (?:in a hurry|going to|gonna|not sure|sure|confused|stuck|back|done|here|ready|happy|sad|tired|busy|sorry|curious|wondering|thinking|trying|looking|asking|about to)\b/i,
  /^i (?:use|have) (?:it|this|that|them|these|those|your)\b/i,
]);

export const HYPOTHETICAL_PATTERN = /\b(?:if|suppose|imagine|pretend|hypothetically|roleplay|role-play|act as|you are)\b/i;

export const GREETING_PATTERN = /^(?:hi|hey|hello|ok|okay|so|well|also|btw|fyi|and|but)[,!.]?\s+/i;

export const FILLER_WORDS = new Set(
  "a an the and or but of to in on at for with my me i im i'm am is are was be it this that very really just so too also".split(' '),
);

export const MAX_LEARNED_FACTS = 60;
export const SIMILAR_FACT_THRESHOLD = 0.72;
export const PREAMBLE_MAX_CHARS = 1500;
export const PREAMBLE_HEADER =
  'Some context about me, which I keep in Murmuro. Use it only where it helps, and don\u2019t mention it otherwise:';
export const MIN_FACT_WORDS = 3;
export const MAX_FACT_WORDS = 30;
export const MAX_FACT_CHARS = 220;
export const MAX_LINE_CHARS = 600;
export const MAX_FACT_SOURCES = 20;
export const MEMORY_REFRESH_DELAY_MS = 2500;

// Letters and decimal digits of any script make words; other numerals such
// as "½" or "²" separate them like punctuation.
const KEY_SEPARATORS = /[^\p{L}\p{Nd}' ]+/gu;
const WHITE_SPACE_RUN = /\s+/g;
const FENCED_CODE = /```[\s\S]*?(?:```|$)/g;
const INLINE_CODE = /`[^`]*`/g;
// Stands in for an inline code span until its sentence is dropped.
const CODE_MARK = '\uFFFC';
const LINE_BREAKS = /[\r\n]+/;
const WHITE_SPACE = /\s/;
const TRAILING_REQUEST =
  /\s*(?:[,;:–—-]\s*|\s+)(?:and |but |so )?(?:can|could|would|will|should|how|what|why|where|which|is there|do you|please)\b.*$/i;
const TRAILING_PUNCTUATION = /[\s,;:\-–—]+$/;

// ---------------------------------------------------------------- pure functions

/** The comparison key of a fact: lower-case words without punctuation and filler words. */
export function memoryKey(text) {
  return String(text ?? '')
    .toLowerCase()
    .replace(/\u2019/g, "'")
    .replace(KEY_SEPARATORS, ' ')
    .split(WHITE_SPACE_RUN)
    .filter((w) => w !== '' && !FILLER_WORDS.has(w))
    .join(' ');
}

/** The set of words of a fact's key. */
export function factWords(text) {
  const key = memoryKey(text);
  return new Set(key === '' ? [] : key.split(' '));
}

function similarityOfSets(a, b) {
  if (a.size === 0 || b.size === 0) return 0;
  let shared = 0;
  for (const w of a) if (b.has(w)) shared++;
  const m = Math.min(a.size, b.size);
  const big = Math.max(a.size, b.size);
  return (shared / m) * Math.pow(m / big, 0.25);
}

/** How alike two facts are, from 0 to 1; SIMILAR_FACT_THRESHOLD and above count as one fact. */
export function factSimilarity(a, b) {
  return similarityOfSets(factWords(a), factWords(b));
}

/**
 * True when the text holds anything of SECRET_PATTERNS or a password-like
 * word. A text longer than a whole preamble could never be sent anyway, and
 * some patterns take time that grows with the square of the length, so such
 * a text counts as secret without being searched.
 */
export function looksSecret(text) {
  const s = String(text ?? '');
  if (s.length > PREAMBLE_MAX_CHARS) return true;
  return SECRET_PATTERNS.some((p) => p.test(s)) || s.split(WHITE_SPACE_RUN).some(looksLikePassword);
}

/** True when the text touches health, money, beliefs or legal matters. */
export function looksSensitive(text) {
  const s = String(text ?? '');
  return SENSITIVE_PATTERNS.some((p) => p.test(s));
}

/**
 * True when a kept-out word or phrase occurs in the text as whole words in
 * order, filler words dropped from both; one made only of filler words
 * matches nothing.
 */
export function hasKeptOutWord(text, words) {
  if (!Array.isArray(words) || words.length === 0) return false;
  const key = ' ' + memoryKey(text) + ' ';
  return words.some((w) => {
    const k = memoryKey(w);
    return k !== '' && key.includes(' ' + k + ' ');
  });
}

/**
 * The sentences of a message worth reading: no code, quotes, tables,
 * headings or overlong lines. A sentence that held inline code is left out
 * whole: without the code it could say something else ("My name is `Sam`
 * Smith." is not "My name is Smith.").
 */
export function splitSentences(text) {
  let plain = String(text ?? '');
  if (plain.includes('`')) plain = plain.replace(FENCED_CODE, ' ').replace(INLINE_CODE, CODE_MARK);
  const out = [];
  for (const raw of plain.split(LINE_BREAKS)) {
    const line = raw.trim();
    if (line === '' || line.length > MAX_LINE_CHARS) continue;
    const first = line[0];
    if (first === '>' || first === '|' || first === '#') continue;
    splitLine(line, out);
  }
  return plain === text ? out : out.filter((sentence) => !sentence.includes(CODE_MARK));
}

// Splits a line after ".", "!" or "?" where white space follows and the
// next character is a capital, a quote or "("; the white space goes.
function splitLine(line, out) {
  let from = 0;
  const n = line.length;
  for (let i = 0; i < n - 1; i++) {
    const c = line.charCodeAt(i);
    if ((c !== 46 && c !== 33 && c !== 63) || !isWhiteSpace(line, i + 1)) continue;
    let j = i + 2;
    while (j < n && isWhiteSpace(line, j)) j++;
    const next = j < n ? line.charCodeAt(j) : 0;
    if ((next >= 65 && next <= 90) || next === 34 || next === 39 || next === 40) {
      const piece = line.slice(from, i + 1).trim();
      if (piece !== '') out.push(piece);
      from = j;
    }
    i = j - 1;
  }
  const rest = line.slice(from).trim();
  if (rest !== '') out.push(rest);
}

// The white space of "\s", ASCII checked without a pattern.
function isWhiteSpace(s, i) {
  const c = s.charCodeAt(i);
  if (c === 32 || (c >= 9 && c <= 13)) return true;
  return c > 127 && WHITE_SPACE.test(s[i]);
}

/** A matched sentence as a fact: tidy spacing, "I" capitalised, any trailing request cut off, a full stop. */
export function tidyFact(sentence) {
  let s = String(sentence ?? '').replace(WHITE_SPACE_RUN, ' ').trim();
  if (/^im(?= |$)/i.test(s)) s = "I'm" + s.slice(2);
  else if (/^i\b/.test(s)) s = 'I' + s.slice(1);
  s = s.replace(TRAILING_REQUEST, '').replace(TRAILING_PUNCTUATION, '');
  if (!s.endsWith('.') && !s.endsWith('!')) s += '.';
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** 2 for every chat a candidate was found in, plus up to 3 for being recent (halved after 30 days). */
export function factScore(candidate, now = Date.now()) {
  const days = Math.max(0, (now - (candidate.lastAt ?? 0)) / DAY_MS);
  return 2 * candidate.count + 3 / (1 + days / 30);
}

function timeOf(message, conv) {
  for (const t of [message.ts, conv.updatedAt, conv.createdAt]) if (typeof t === 'number') return t;
  return 0;
}

// The fact a user sentence states, with its category, or null.
function factFrom(sentence, { keptOut, includeSensitive }) {
  const stripped = sentence.replace(GREETING_PATTERN, '');
  if (!RULE_PREFIX.test(stripped)) return null;
  const rule = LEARNING_RULES.find((r) => r.pattern.test(stripped));
  if (!rule) return null;
  const fact = tidyFact(stripped);
  const words = fact.split(' ').length;
  if (words < MIN_FACT_WORDS || words > MAX_FACT_WORDS) return null;
  if (fact.length > MAX_FACT_CHARS || fact.includes('?')) return null;
  if (CHATTER_PATTERNS.some((p) => p.test(fact))) return null;
  if (factWords(fact).size < 2) return null;
  if (HYPOTHETICAL_PATTERN.test(stripped)) return null;
  if (looksSecret(fact) || hasKeptOutWord(fact, keptOut)) return null;
  if (!includeSensitive && looksSensitive(fact)) return null;
  return { fact, cat: rule.cat };
}

/**
 * The facts the user stated in these chats, as candidates
 * { key, text, cat, count, lastAt, convIds, platforms }, best first.
 * Options: `keptOut` (words to keep out), `dismissed` (keys never to learn
 * again), `includeSensitive`, `now`.
 */
export function learnFacts(convs, { keptOut = [], dismissed = [], includeSensitive = false, now = Date.now() } = {}) {
  return rankFindings(factFindings(convs, { keptOut, includeSensitive }), { dismissed, now });
}

/** Each fact the user stated in these chats, with its time, chat and AI, in the order found. */
export function factFindings(convs, { keptOut = [], includeSensitive = false } = {}) {
  const options = { keptOut, includeSensitive };
  const findings = [];
  for (const conv of convs ?? []) {
    if (!conv || conv.ignored || conv.excludeFromMemory) continue;
    for (const message of Array.isArray(conv.messages) ? conv.messages : []) {
      if (!message || message.role !== 'user' || typeof message.text !== 'string') continue;
      for (const sentence of splitSentences(message.text)) {
        const found = factFrom(sentence, options);
        if (found) findings.push({ ...found, time: timeOf(message, conv), convId: conv.id, platform: conv.platform });
      }
    }
  }
  return findings;
}

/** The candidates of `findings` (see factFindings), as learnFacts gives them. */
export function rankFindings(findings, { dismissed = [], now = Date.now() } = {}) {
  // Newest first; sort is stable, so equal times keep their order of discovery.
  findings.sort((a, b) => b.time - a.time);
  const entries = [];
  for (const f of findings) {
    const words = factWords(f.fact);
    const entry = entries.find((e) => e.cat === f.cat && similarityOfSets(e.words, words) >= SIMILAR_FACT_THRESHOLD);
    if (!entry) {
      entries.push({ text: f.fact, words, cat: f.cat, lastAt: f.time, convIds: new Set([f.convId]), platforms: new Set([f.platform]) });
      continue;
    }
    entry.convIds.add(f.convId);
    entry.platforms.add(f.platform);
    if (f.fact.length > entry.text.length) {
      entry.text = f.fact;
      entry.words = words;
    }
    if (f.time > entry.lastAt) entry.lastAt = f.time;
  }

  const skip = new Set(dismissed);
  const candidates = entries
    .map((e) => ({
      key: memoryKey(e.text), text: e.text, cat: e.cat, count: e.convIds.size, lastAt: e.lastAt,
      convIds: [...e.convIds], platforms: [...e.platforms],
    }))
    .filter((c) => !skip.has(c.key));
  const scores = new Map(candidates.map((c) => [c, factScore(c, now)]));
  return candidates.sort((a, b) => scores.get(b) - scores.get(a) || a.key.localeCompare(b.key));
}

/** The candidates not already in memory: none like any stored fact, of any category. */
export function dropKnownFacts(candidates, facts) {
  const known = facts.map((f) => factWords(f.text));
  return candidates.filter((c) => {
    const words = factWords(c.text);
    return !known.some((k) => similarityOfSets(words, k) >= SIMILAR_FACT_THRESHOLD);
  });
}

function categoryRank(cat) {
  const i = MEMORY_CATEGORIES.indexOf(cat);
  return i === -1 ? MEMORY_CATEGORIES.length : i;
}

/**
 * The preamble text: the header and one "- " line per fact, in category
 * order, leaving out secrets, kept-out words and facts that would take it
 * past PREAMBLE_MAX_CHARS. Empty when no fact qualifies.
 */
export function buildPreamble(facts, keptOut = []) {
  const usable = (facts ?? [])
    .filter((f) => typeof f?.text === 'string' && f.text.trim() !== '' && !looksSecret(f.text) && !hasKeptOutWord(f.text, keptOut))
    .map((f, i) => ({ f, i }))
    .sort((a, b) => categoryRank(a.f.cat) - categoryRank(b.f.cat) || a.i - b.i);
  if (usable.length === 0) return '';
  let count = PREAMBLE_HEADER.length;
  const lines = [];
  for (const { f } of usable) {
    const line = '- ' + f.text.replace(WHITE_SPACE_RUN, ' ').trim();
    if (count + line.length + 1 > PREAMBLE_MAX_CHARS) continue;
    lines.push(line);
    count += line.length + 1;
  }
  return PREAMBLE_HEADER + '\n' + lines.join('\n');
}

/** The question as sent: the preamble, an empty line and "My question: " before the question. */
export function composeQuestion(question, preamble) {
  const q = String(question ?? '').trim();
  if (!preamble) return q;
  return preamble + '\n\n' + (q ? 'My question: ' + q : '');
}

// ---------------------------------------------------------------- the engine

const ITEM_PREFIX = 'memory:';
const DISMISSED_PREFIX = 'memoryx:';

/**
 * The memory over a LibraryStore: facts are "memory" items, dismissed keys
 * "memoryx" items, both written through the store's put and remove.
 */
export function createMemory(store, { now = () => Date.now() } = {}) {
  const settings = () => store.settings ?? {};

  function items() {
    const out = [];
    for (const [key, data] of store.other) if (key.startsWith(ITEM_PREFIX) && data && typeof data === 'object') out.push(data);
    return out.sort((a, b) => categoryRank(a.cat) - categoryRank(b.cat) || (a.createdAt ?? 0) - (b.createdAt ?? 0));
  }

  function dismissedKeys() {
    const out = [];
    for (const [key, data] of store.other) if (key.startsWith(DISMISSED_PREFIX)) out.push(data?.key ?? key.slice(DISMISSED_PREFIX.length));
    return out;
  }

  function dismiss(key) {
    if (key) store.put('memoryx', key, { key, at: now() });
  }

  function keyOf(item) {
    return typeof item.key === 'string' ? item.key : memoryKey(item.text);
  }

  function remove(item) {
    store.remove('memory', item.id);
    if (item.source === 'auto') dismiss(keyOf(item));
  }

  function allowedFor(ai) {
    const s = settings();
    return s.memoryOn === true && s.memorySeen === true &&
      !(Array.isArray(s.memoryOffAis) && s.memoryOffAis.includes(ai)) && items().length > 0;
  }

  // What the held chats state, by record, for the options it was found with.
  let heldFindings = { key: '', of: new WeakMap() };

  // Stores the best new facts of `findings`; the number stored.
  function keepLearned(findings) {
    const at = now();
    const stored = items();
    const candidates = dropKnownFacts(rankFindings(findings, { dismissed: dismissedKeys(), now: at }), stored);
    const learned = stored.filter((f) => f.source === 'auto').length;
    const room = Math.max(0, MAX_LEARNED_FACTS - learned);
    const chosen = candidates.slice(0, room);
    for (const c of chosen) {
      const id = newId(at);
      store.put('memory', id, {
        id, text: c.text, cat: c.cat, source: 'auto', key: c.key,
        convIds: c.convIds.slice(0, MAX_FACT_SOURCES), createdAt: at, updatedAt: at,
      });
    }
    return chosen.length;
  }

  return {
    items,

    /**
     * Learns new facts from the chats; the number stored. With chats whose messages the host
     * holds, a promise of it: those are read from the host a batch at a time, once each, and
     * what they state is kept by record until the record or the options change.
     */
    refresh() {
      const s = settings();
      if (!s.memoryOn) return 0;
      const convs = store.visibleConvs().filter((c) => !c.excludeFromMemory);
      const options = { keptOut: s.memoryExclude ?? [], includeSensitive: s.memorySensitive === true };
      if (!convs.some(isHeld) || typeof store.forEachWhole !== 'function') return keepLearned(factFindings(convs, options));
      return (async () => {
        const optionsKey = JSON.stringify(options);
        if (heldFindings.key !== optionsKey) heldFindings = { key: optionsKey, of: new WeakMap() };
        const known = heldFindings.of;
        const findings = [];
        const unread = [];
        for (const conv of convs) {
          if (!isHeld(conv)) findings.push(...factFindings([conv], options));
          else if (known.has(conv)) findings.push(...known.get(conv));
          else unread.push(conv);
        }
        let at = 0;
        await store.forEachWhole(unread, (batch) => {
          for (const whole of batch) {
            const found = factFindings([whole], options);
            known.set(unread[at++], found);
            findings.push(...found);
          }
        });
        return keepLearned(findings);
      })();
    },

    /** Adds a fact as typed; a blank text adds nothing. */
    add(text, cat = 'about') {
      const t = String(text ?? '').trim();
      if (!t) return;
      const at = now();
      const id = newId(at);
      store.put('memory', id, { id, text: t, cat, source: 'manual', key: memoryKey(t), createdAt: at, updatedAt: at });
    },

    /** Rewrites a fact (removing it when the new text is blank); a learned fact's old key is dismissed. */
    edit(item, text, cat) {
      const t = String(text ?? '').trim();
      if (!t) {
        remove(item);
        return;
      }
      const key = memoryKey(t);
      store.put('memory', item.id, { ...item, text: t, cat: cat ?? item.cat, key, source: 'manual', updatedAt: now() });
      if (item.source === 'auto' && keyOf(item) !== key) dismiss(keyOf(item));
    },

    /** Deletes a fact; a learned one is never learned again. */
    remove,

    /** Deletes every fact, dismissing the learned ones; turns memory off when asked. */
    clear(turnOff) {
      for (const item of items()) remove(item);
      if (turnOff) store.setSettings({ memoryOn: false });
    },

    /**
     * Forgets a chat as a source of learned facts. A fact left without
     * sources is deleted without dismissing it, so it can be learned again.
     */
    pruneForChat(convId) {
      for (const item of items()) {
        if (item.source !== 'auto' || !Array.isArray(item.convIds) || !item.convIds.includes(convId)) continue;
        const others = item.convIds.filter((id) => {
          if (id === convId) return false;
          const record = store.convs.get(id);
          return record !== undefined && !record.excludeFromMemory;
        });
        if (others.length) store.put('memory', item.id, { ...item, convIds: others });
        else store.remove('memory', item.id);
      }
    },

    /** Saves the words to keep out and deletes (without dismissing) every fact holding one. */
    setExcludeWords(words) {
      const list = Array.isArray(words) ? words.map(String) : [];
      store.setSettings({ memoryExclude: list });
      for (const item of items()) if (hasKeptOutWord(item.text, list)) store.remove('memory', item.id);
    },

    /** Whether memory may go to this AI: on, seen by the user, not turned off for it, not empty. */
    allowedFor,

    /** The preamble for this AI, or the empty text when memory may not go to it. */
    preambleFor(ai) {
      return { text: allowedFor(ai) ? buildPreamble(items(), settings().memoryExclude ?? []) : '' };
    },
  };
}
