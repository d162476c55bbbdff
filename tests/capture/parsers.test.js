// The site-data readers: conversation JSON → Conversation records. The unit is plain
// JavaScript, so it runs here in a fresh script context without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { unitScript } from './harness.mjs';

const ctx = vm.createContext({});
vm.runInContext(unitScript('parsers'), ctx);
// Records cross the context boundary through JSON so deepEqual compares plain values.
const call = (fn, arg) => JSON.parse(JSON.stringify(ctx.Murmuro.parsers[fn](arg)) ?? 'null');

test('toMs', async (t) => {
  const cases = [
    { name: 'seconds with a fraction', input: 1736942400.2506, want: 1736942400251 },
    { name: 'zero', input: 0, want: 0 },
    { name: 'just below 1e12 is seconds', input: 999999999999, want: 999999999999000 },
    { name: '1e12 is already milliseconds', input: 1e12, want: 1e12 },
    { name: 'milliseconds kept', input: 1736942400123, want: 1736942400123 },
    { name: 'ISO date text', input: '2025-01-15T12:00:00.500Z', want: 1736942400500 },
    { name: 'text that is no date', input: 'yesterday', want: null },
    { name: 'empty text', input: '', want: null },
    { name: 'null', input: null, want: null },
    { name: 'missing', input: undefined, want: null },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.equal(ctx.Murmuro.parsers.toMs(c.input), c.want));
  }
});

// Builds a ChatGPT node; `parts` may hold strings and objects.
const node = (role, parts, extra = {}) => ({
  message: { author: { role }, create_time: extra.t ?? null, content: extra.content ?? { content_type: 'text', parts }, metadata: extra.metadata ?? {}, ...(extra.recipient !== undefined ? { recipient: extra.recipient } : {}) },
  parent: extra.parent ?? null,
  children: extra.children ?? [],
});
const texts = (rec) => rec.messages.map((m) => m.role[0] + ':' + m.text);

test('parseChatGPT', async (t) => {
  const cases = [
    {
      name: 'current_node selects an older branch',
      conv: { id: 'c1', current_node: 'a1', mapping: {
        u: node('user', ['q'], { children: ['a1', 'a2'] }),
        a1: node('assistant', ['old'], { parent: 'u' }),
        a2: node('assistant', ['new'], { parent: 'u' }),
      } },
      want: ['u:q', 'a:old'],
    },
    {
      name: 'without current_node the first leaf in key order is used',
      conv: { id: 'c1', current_node: 'gone', mapping: {
        u: node('user', ['q'], { children: ['a2', 'a1'] }),
        a2: node('assistant', ['second key'], { parent: 'u' }),
        a1: node('assistant', ['third key'], { parent: 'u' }),
      } },
      want: ['u:q', 'a:second key'],
    },
    {
      name: 'a loop in the parent links stops at the first repeated node',
      conv: { id: 'c1', current_node: 'b', mapping: {
        a: node('user', ['A'], { parent: 'b', children: ['b'] }),
        b: node('assistant', ['B'], { parent: 'a', children: ['a'] }),
      } },
      want: ['u:A', 'a:B'],
    },
    {
      name: 'consecutive assistant parts join with the first part\'s time; last model wins',
      conv: { id: 'c1', current_node: 'a3', mapping: {
        u: node('user', ['q'], { t: 10 }),
        a1: node('assistant', ['one'], { parent: 'u', t: 11, metadata: { model_slug: 'm1' } }),
        a2: node('assistant', ['two'], { parent: 'a1', t: 12 }),
        a3: node('assistant', ['three'], { parent: 'a2', t: 13, metadata: { model_slug: 'm2' } }),
      } },
      want: ['u:q', 'a:one\n\ntwo\n\nthree'],
      check: (r) => {
        assert.deepEqual(r.messages.map((m) => m.ts), [10000, 11000]);
        assert.equal(r.model, 'm2');
      },
    },
    {
      name: 'image, text objects and other parts; code content fenced',
      conv: { conversation_id: 'c1', current_node: 'a', mapping: {
        u: node('user', [{ content_type: 'image_asset_pointer' }, 'look', { text: 'obj text' }, { other: 1 }, 7]),
        a: node('assistant', null, { parent: 'u', content: { content_type: 'code', text: 'x = 1' } }),
      } },
      want: ['u:[image]\nlook\nobj text', 'a:```\nx = 1\n```'],
    },
    {
      name: 'hidden, tool-call, system, empty and author-less messages are skipped',
      conv: { id: 'c1', current_node: 'e', mapping: {
        r: { message: null, parent: null, children: ['s'] },
        s: node('system', ['sys'], { parent: 'r' }),
        h: node('user', ['hidden'], { parent: 's', metadata: { is_visually_hidden_from_conversation: true } }),
        u: node('user', ['  q  '], { parent: 'h' }),
        tc: node('assistant', ['call'], { parent: 'u', recipient: 'browser' }),
        tool: node('tool', ['result'], { parent: 'tc' }),
        n: { message: { content: { content_type: 'text', parts: ['no author'] } }, parent: 'tool' },
        em: node('assistant', ['  '], { parent: 'n' }),
        o: node('assistant', [], { parent: 'em', content: { content_type: 'execution_output', text: 'out' } }),
        e: node('assistant', ['answer'], { parent: 'o', recipient: 'all' }),
      } },
      want: ['u:q', 'a:answer'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = call('parseChatGPT', c.conv);
      assert.deepEqual(texts(r), c.want);
      if (c.check) c.check(r);
    });
  }

  await t.test('record fields', () => {
    const r = call('parseChatGPT', { conversation_id: 42, id: 'other', title: '  T  ', create_time: 1736942400, update_time: '2025-01-15T12:01:00Z',
      mapping: { u: node('user', ['q'], { t: 1736942400 }) } });
    assert.deepEqual(r, {
      platform: 'chatgpt', remoteId: '42', title: 'T', url: 'https://chatgpt.com/c/42',
      createdAt: 1736942400000, updatedAt: 1736942460000, model: null,
      messages: [{ role: 'user', text: 'q', ts: 1736942400000 }],
    });
    assert.equal(call('parseChatGPT', { id: 'x', title: '   ', mapping: { u: node('user', ['q']) } }).title, null);
  });

  await t.test('not a conversation gives null', () => {
    for (const input of [null, 'text', {}, { id: 'x', mapping: null }, { mapping: { u: node('user', ['q']) } },
      { id: 'x', mapping: { s: node('system', ['only system']) } }, { id: 'x', mapping: {} }]) {
      assert.equal(call('parseChatGPT', input), null, JSON.stringify(input));
    }
  });
});

const cm = (uuid, sender, text, extra = {}) => ({ uuid, sender, text, created_at: extra.t ?? null, ...extra });

test('parseClaude', async (t) => {
  const cases = [
    {
      name: 'the leaf\'s branch through parent links, root first',
      conv: { uuid: 'k', current_leaf_message_uuid: 'a2', chat_messages: [
        cm('u', 'human', 'q', { parent_message_uuid: 'root' }),
        cm('a1', 'assistant', 'dropped', { parent_message_uuid: 'u' }),
        cm('a2', 'assistant', 'kept', { parent_message_uuid: 'u' }),
      ] },
      want: ['u:q', 'a:kept'],
    },
    {
      name: 'a leaf that names no message keeps the given order, unsorted',
      conv: { uuid: 'k', current_leaf_message_uuid: 'nope', chat_messages: [
        cm('b', 'assistant', 'B', { index: 1, parent_message_uuid: 'a' }),
        cm('a', 'human', 'A', { index: 0 }),
      ] },
      want: ['a:B', 'u:A'],
    },
    {
      name: 'a loop in the parent links stops at the first repeated message',
      conv: { uuid: 'k', current_leaf_message_uuid: 'b', chat_messages: [
        cm('a', 'human', 'A', { parent_message_uuid: 'b' }),
        cm('b', 'assistant', 'B', { parent_message_uuid: 'a' }),
      ] },
      want: ['u:A', 'a:B'],
    },
    {
      name: 'without parents: sorted by index, a missing index counts as 0, ties keep their order',
      conv: { uuid: 'k', current_leaf_message_uuid: 'c', chat_messages: [
        cm('c', 'assistant', 'C', { index: 2 }),
        cm('a', 'human', 'A', { index: 0 }),
        cm('n', 'human', 'no index'),
        cm('b', 'assistant', 'B', { index: 1 }),
      ] },
      want: ['u:A', 'u:no index', 'a:B', 'a:C'],
    },
    {
      name: 'artifact blocks become titled code fences; text blocks join with a blank line',
      conv: { uuid: 'k', chat_messages: [
        cm('a', 'assistant', 'ignored field', { content: [
          { type: 'text', text: 'Intro' },
          { type: 'tool_use', name: 'artifacts', input: { title: 'app.py', language: 'python', content: 'print(1)' } },
          { type: 'tool_use', name: 'artifacts', input: { content: 'plain' } },
          { type: 'tool_use', name: 'web_search', input: { content: 'not an artifact' } },
          { type: 'tool_use', name: 'artifacts', input: { title: 'empty', content: '' } },
          { type: 'text', text: '' },
        ] }),
      ] },
      want: ['a:Intro\n\n**app.py**\n\n```python\nprint(1)\n```\n\n```\nplain\n```'],
    },
    {
      name: 'a fence longer than any backtick run in the artifact, which holds fences of its own',
      conv: { uuid: 'k', chat_messages: [cm('a', 'assistant', '', { content: [
        { type: 'tool_use', name: 'artifacts', input: { title: 'Prompt', language: 'markdown', content: '```diff\n- a\n```' } }] })] },
      want: ['a:**Prompt**\n\n````markdown\n```diff\n- a\n```\n````'],
    },
    {
      name: 'an only artifact with title and language',
      conv: { uuid: 'k', chat_messages: [cm('a', 'assistant', '', { content: [
        { type: 'tool_use', name: 'artifacts', input: { title: 'Plan', language: 'markdown', content: '# Plan' } }] })] },
      want: ['a:**Plan**\n\n```markdown\n# Plan\n```'],
    },
    {
      name: 'the text field when the blocks give nothing; other senders and empty texts skipped; assistants not joined',
      conv: { uuid: 'k', chat_messages: [
        cm('a', 'human', '  hi  ', { content: [{ type: 'image' }] }),
        cm('s', 'system', 'sys'),
        cm('e', 'assistant', '   '),
        cm('b', 'assistant', 'one'),
        cm('c', 'assistant', 'two'),
      ] },
      want: ['u:hi', 'a:one', 'a:two'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.deepEqual(texts(call('parseClaude', c.conv)), c.want));
  }

  await t.test('record fields', () => {
    assert.deepEqual(call('parseClaude', { uuid: 'abc', name: ' Named ', model: 'claude-x', created_at: '2025-01-15T12:00:00Z', updated_at: 1736942460,
      chat_messages: [cm('a', 'human', 'q', { t: '2025-01-15T12:00:01Z' })] }), {
      platform: 'claude', remoteId: 'abc', title: 'Named', url: 'https://claude.ai/chat/abc',
      createdAt: 1736942400000, updatedAt: 1736942460000, model: 'claude-x',
      messages: [{ role: 'user', text: 'q', ts: 1736942401000 }],
    });
    const r = call('parseClaude', { uuid: 'abc', name: '', chat_messages: [cm('a', 'human', 'q')] });
    assert.equal(r.title, null);
    assert.equal(r.model, null);
    assert.equal(r.messages[0].ts, null);
  });

  await t.test('not a conversation gives null', () => {
    for (const input of [null, {}, { uuid: 'k', chat_messages: {} }, { chat_messages: [cm('a', 'human', 'q')] },
      { uuid: 'k', chat_messages: [] }, { uuid: 'k', chat_messages: [cm('a', 'system', 'x')] }]) {
      assert.equal(call('parseClaude', input), null, JSON.stringify(input));
    }
  });
});
