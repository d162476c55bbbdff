// Large library documents in the UI's own format (20 messages per chat, written a chat at a
// time), the same every run, for the benchmarks of the real program.
import { closeSync, openSync, writeSync } from 'node:fs';

export const MESSAGES_PER_CHAT = 20;
const WORDS = ('the of and to in is it that for on with as was at by be this from or have an are not but can all '
  + 'tide moon river garden python loop array server cache memory kernel thread window chapter recipe budget '
  + 'travel lisbon kyoto sieve prime vector matrix gradient proof theorem lemma essay letter poem harbour').split(' ');
// Words with letters outside ASCII, as real chats have: a document holding any of them is a
// two-byte string in the engine, which costs more to make and to parse.
const WIDE_WORDS = 'café naïve Zürich straße façade résumé 東京 データ привет данные ✓ — “quoted”'.split(' ');

// A small deterministic generator, so every run measures the same document.
function words(seed, count, wide = false) {
  let x = seed >>> 0 || 1;
  const out = [];
  for (let i = 0; i < count; i += 1) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out.push(wide && x % 16 === 0 ? WIDE_WORDS[(x >>> 4) % WIDE_WORDS.length] : WORDS[x % WORDS.length]);
  }
  return out.join(' ');
}

// Writes a library of `chats` chats to `path` a chat at a time; answers its byte size. With
// `wide`, about one word in sixteen is one of WIDE_WORDS.
export function writeLibrary(path, chats, { wide = false } = {}) {
  const file = openSync(path, 'w', 0o600);
  const start = Date.UTC(2025, 0, 1);
  let bytes = 0;
  const put = (text) => { bytes += writeSync(file, text); };
  put(JSON.stringify({ app: 'Murmuro desktop', v: 1, savedAt: start, settings: { onboarded: true, currentAi: 'chatgpt', memoryOn: false }, asks: [] }).slice(0, -1));
  put(',"items":[');
  for (let n = 0; n < chats; n += 1) {
    const remoteId = `aaaaaaaa-bbbb-4ccc-8ddd-${n.toString(16).padStart(12, '0')}`;
    const id = `chatgpt:${remoteId}`;
    const messages = [];
    for (let m = 0; m < MESSAGES_PER_CHAT; m += 1) {
      messages.push({ role: m % 2 ? 'assistant' : 'user', text: words(n * 97 + m, m % 2 ? 100 : 20, wide), ts: start + n * 60000 + m * 1000 });
    }
    const data = {
      id, platform: 'chatgpt', remoteId, title: words(n, 5), url: `https://chatgpt.com/c/${remoteId}`, model: null, messages,
      messageCount: MESSAGES_PER_CHAT, createdAt: start + n * 60000, updatedAt: start + n * 60000 + 40000,
      capturedAt: start + n * 60000 + 50000, folderId: null, tags: [], pinned: false, note: '', source: 'desktop',
    };
    put((n ? ',' : '') + JSON.stringify({ t: 'conv', id, data }));
  }
  put(']}');
  closeSync(file);
  return bytes;
}

