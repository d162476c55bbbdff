// Readers of the sites' own conversation JSON (ChatGPT, Claude): each turns one conversation
// into a Conversation record. Publishes Murmuro.parsers { parseChatGPT, parseClaude, toMs }.
(function () {
  'use strict';
  const M = globalThis.Murmuro || (globalThis.Murmuro = {});

  // A code fence for `body`: three backticks, or one more than the longest run of backticks in
  // it, so that no line of the body can close it (the converter's rule; this unit also runs on
  // its own, in the main UI's import).
  function fenceFor(body) {
    let longest = 0;
    for (let i = 0, run = 0; i < body.length; i++) {
      run = body.charCodeAt(i) === 96 ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    return '`'.repeat(Math.max(3, longest + 1));
  }

  /** A time in seconds, milliseconds or as a date text → milliseconds, or null. */
  function toMs(t) {
    if (t === undefined || t === null || t === '') return null;
    if (typeof t === 'number') {
      if (!isFinite(t)) return null;
      return t < 1e12 ? Math.round(t * 1000) : t;
    }
    const ms = Date.parse(String(t));
    return isNaN(ms) ? null : ms;
  }

  function isObject(v) {
    return v !== null && typeof v === 'object';
  }

  function trimmedOrNull(v) {
    if (typeof v !== 'string') return null;
    const t = v.trim();
    return t === '' ? null : t;
  }

  // --- ChatGPT -------------------------------------------------------------------------------

  function chatgptText(content) {
    if (!isObject(content)) return '';
    const kind = content.content_type;
    if (kind === 'text' || kind === 'multimodal_text') {
      const parts = Array.isArray(content.parts) ? content.parts : [];
      const out = [];
      for (let i = 0; i < parts.length; i++) {
        const p = parts[i];
        if (typeof p === 'string') out.push(p);
        else if (isObject(p) && p.content_type === 'image_asset_pointer') out.push('[image]');
        else if (isObject(p) && typeof p.text === 'string') out.push(p.text);
        else out.push('');
      }
      return out.join('\n').trim();
    }
    if (kind === 'code' && typeof content.text === 'string' && content.text !== '') {
      const fence = fenceFor(content.text);
      return fence + '\n' + content.text + '\n' + fence;
    }
    return '';
  }

  // The branch the user last looked at, root first. Follows parent links until a missing node
  // or a node seen before, so a loop in the data cannot run forever.
  function chatgptBranch(mapping, current) {
    let start = typeof current === 'string' && Object.prototype.hasOwnProperty.call(mapping, current) ? current : null;
    if (start === null) {
      const keys = Object.keys(mapping);
      for (let i = 0; i < keys.length; i++) {
        const node = mapping[keys[i]];
        if (isObject(node) && (!Array.isArray(node.children) || node.children.length === 0)) {
          start = keys[i];
          break;
        }
      }
    }
    const walk = [];
    const seen = new Set();
    let id = start;
    while (id !== null && id !== undefined && !seen.has(id) && Object.prototype.hasOwnProperty.call(mapping, id)) {
      const n = mapping[id];
      if (!isObject(n)) break;
      seen.add(id);
      walk.push(n);
      id = n.parent;
    }
    return walk.reverse();
  }

  /** One ChatGPT conversation object → Conversation record, or null. */
  function parseChatGPT(conv) {
    if (!isObject(conv) || !isObject(conv.mapping)) return null;
    const messages = [];
    let model = null;
    let lastRole = null;
    const branch = chatgptBranch(conv.mapping, conv.current_node);
    for (let i = 0; i < branch.length; i++) {
      const msg = branch[i].message;
      if (!isObject(msg) || !isObject(msg.author)) continue;
      const role = msg.author.role;
      if (role !== 'user' && role !== 'assistant') continue;
      const meta = isObject(msg.metadata) ? msg.metadata : {};
      if (meta.is_visually_hidden_from_conversation) continue;
      if (msg.recipient !== undefined && msg.recipient !== null && msg.recipient !== 'all') continue;
      const text = chatgptText(msg.content);
      if (text === '') continue;
      if (role === 'assistant' && meta.model_slug) model = meta.model_slug;
      if (role === 'assistant' && lastRole === 'assistant') {
        messages[messages.length - 1].text += '\n\n' + text;
      } else {
        messages.push({ role: role, text: text, ts: toMs(msg.create_time) });
      }
      lastRole = role;
    }
    let id = conv.conversation_id || conv.id;
    if (!id || messages.length === 0) return null;
    id = String(id);
    return {
      platform: 'chatgpt',
      remoteId: id,
      title: trimmedOrNull(conv.title),
      url: 'https://chatgpt.com/c/' + id,
      createdAt: toMs(conv.create_time),
      updatedAt: toMs(conv.update_time),
      model: model,
      messages: messages,
    };
  }

  // --- Claude --------------------------------------------------------------------------------

  function claudeText(msg) {
    const blocks = Array.isArray(msg.content) ? msg.content : [];
    const out = [];
    for (let i = 0; i < blocks.length; i++) {
      const b = blocks[i];
      if (!isObject(b)) continue;
      if (b.type === 'text' && typeof b.text === 'string' && b.text !== '') {
        out.push(b.text);
      } else if (b.type === 'tool_use' && b.name === 'artifacts' && isObject(b.input) &&
                 typeof b.input.content === 'string' && b.input.content !== '') {
        const head = b.input.title ? '**' + b.input.title + '**\n\n' : '';
        const fence = fenceFor(b.input.content);
        out.push(head + fence + (b.input.language || '') + '\n' + b.input.content + '\n' + fence);
      }
    }
    const text = out.join('\n\n').trim();
    if (text !== '') return text;
    return typeof msg.text === 'string' ? msg.text.trim() : '';
  }

  function claudeOrder(list, leaf) {
    const hasParents = list.some(function (m) { return isObject(m) && m.parent_message_uuid; });
    if (leaf && hasParents) {
      const byId = new Map();
      list.forEach(function (m) { if (isObject(m) && m.uuid) byId.set(m.uuid, m); });
      const walk = [];
      const seen = new Set();
      let id = leaf;
      while (byId.has(id) && !seen.has(id)) {
        seen.add(id);
        const m = byId.get(id);
        walk.push(m);
        id = m.parent_message_uuid;
      }
      return walk.length > 0 ? walk.reverse() : list;
    }
    // Array.prototype.sort is stable, so equal indexes keep their order.
    return list.slice().sort(function (a, b) {
      return ((isObject(a) && Number(a.index)) || 0) - ((isObject(b) && Number(b.index)) || 0);
    });
  }

  /** One Claude conversation object → Conversation record, or null. */
  function parseClaude(conv) {
    if (!isObject(conv) || !Array.isArray(conv.chat_messages)) return null;
    const ordered = claudeOrder(conv.chat_messages, conv.current_leaf_message_uuid);
    const messages = [];
    for (let i = 0; i < ordered.length; i++) {
      const m = ordered[i];
      if (!isObject(m)) continue;
      const role = m.sender === 'human' ? 'user' : m.sender === 'assistant' ? 'assistant' : null;
      if (role === null) continue;
      const text = claudeText(m);
      if (text === '') continue;
      messages.push({ role: role, text: text, ts: toMs(m.created_at) });
    }
    if (!conv.uuid || messages.length === 0) return null;
    const id = String(conv.uuid);
    return {
      platform: 'claude',
      remoteId: id,
      title: trimmedOrNull(conv.name),
      url: 'https://claude.ai/chat/' + id,
      createdAt: toMs(conv.created_at),
      updatedAt: toMs(conv.updated_at),
      model: typeof conv.model === 'string' && conv.model !== '' ? conv.model : null,
      messages: messages,
    };
  }

  M.parsers = { parseChatGPT: parseChatGPT, parseClaude: parseClaude, toMs: toMs };
})();
