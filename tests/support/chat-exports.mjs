// Data exports of ChatGPT and Claude made from our own fixtures, in the shapes the sites send:
// a .zip holding conversations.json (a list of conversations in the site's own JSON) beside the
// site's other files. The conversations that the capture tests also read through the site-data
// path come from those fixture folders, so an import and a capture of the same chat can be
// compared; a few broken entries are added, as real exports have them.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, deflateRawSync } from 'node:zlib';

const FIXTURES = join(import.meta.dirname, '..', 'capture', 'fixtures');

/** The capture fixture folders whose site data the exports hold, by site. */
export const SITE_DATA_CASES = {
  chatgpt: ['chatgpt/site-data', 'chatgpt/export-branches'],
  claude: ['claude/org-cookie', 'claude/org-list', 'claude/export-attachments'],
};

/** The conversation a capture fixture folder's site data answers with. */
export function siteDataConversation(name) {
  const data = JSON.parse(readFileSync(join(FIXTURES, name, 'site-data.json'), 'utf8'));
  const path = Object.keys(data).find((p) => p.startsWith('/backend-api/conversation/') || p.includes('/chat_conversations/'));
  return data[path];
}

/** The capture fixture folder of a case. */
export function fixtureDir(name) {
  return join(FIXTURES, name);
}

/**
 * The entries of one site's conversations.json and what an import of them must report:
 * `chats` conversations to add, `unreadable` entries, `duplicates` listed twice.
 */
export function exportEntries(site) {
  const good = SITE_DATA_CASES[site].map(siteDataConversation);
  if (site === 'chatgpt') {
    const [first, branches] = good;
    // The same chat again, as an older export had it: only its first question and answer.
    const older = { ...branches, current_node: 'a1', update_time: branches.create_time + 11 };
    return {
      entries: [
        first,
        { title: 'No message tree', conversation_id: 'bad-0001' },
        branches,
        { title: 'Nothing said', conversation_id: 'empty-0001', mapping: { root: { message: null, parent: null, children: [] } } },
        {
          title: 'Only unknown kinds', conversation_id: 'odd-0001', current_node: 'n1',
          mapping: { n1: { parent: null, children: [], message: { author: { role: 'assistant' }, content: { content_type: 'tether_browsing_display', result: '' } } } },
        },
        older,
      ],
      chats: 2, unreadable: 3, duplicates: 1,
    };
  }
  const [cookie, list, attachments] = good;
  return {
    entries: [
      cookie,
      { name: 'No id', chat_messages: [{ sender: 'human', text: 'hello' }] },
      list,
      attachments,
      { uuid: 'weird-0001', name: 'Unknown senders', chat_messages: [{ sender: 'system', text: 'setup' }] },
      'not a chat',
      list,
    ],
    chats: 3, unreadable: 3, duplicates: 1,
  };
}

/** The other files a site's export holds beside conversations.json. */
function companions(site) {
  if (site === 'chatgpt') {
    return [
      ['chat.html', '<!doctype html><title>ChatGPT Data Export</title>'],
      ['user.json', JSON.stringify({ id: 'user-fixture', email: 'someone@example.com' })],
      ['message_feedback.json', '[]'],
    ];
  }
  return [
    ['users.json', JSON.stringify([{ uuid: 'acc-1', full_name: 'Someone' }])],
    ['projects.json', '[]'],
  ];
}

/** A .zip (deflated entries) of [name, text or bytes] pairs. */
export function zipOf(files) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of files) {
    const data = Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8');
    const packed = deflateRawSync(data);
    const nameBytes = Buffer.from(name, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names in UTF-8
    local.writeUInt16LE(8, 8); // deflate
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, packed);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

/** One site's export as the site sends it: the .zip's bytes. */
export function exportZip(site, entries = exportEntries(site).entries) {
  return zipOf([...companions(site), ['conversations.json', JSON.stringify(entries, null, 1)]]);
}

/**
 * The batches the host hands over for these entries, as `import_next` answers them: the
 * entries of a site's shape, each with its site, in lists of `size`.
 */
export function hostBatches(entries, size = 2) {
  const items = [];
  for (const conv of entries) {
    if (!conv || typeof conv !== 'object' || Array.isArray(conv)) continue;
    const site = conv.mapping && typeof conv.mapping === 'object' ? 'chatgpt' : Array.isArray(conv.chat_messages) ? 'claude' : null;
    if (site) items.push({ site, conv });
  }
  const batches = [];
  for (let at = 0; at < items.length; at += size) batches.push(JSON.stringify(items.slice(at, at + size)));
  return { batches, total: items.length, unreadable: entries.length - items.length };
}
