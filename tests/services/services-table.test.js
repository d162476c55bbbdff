// The services table: the committed file passes its own checks, a bad edit is refused with the
// field it got wrong, and the command writes the C++ header or fails without touching it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SERVICES_FILE, checkServices, cppHeader, loadServices } from '../../scripts/services-table.mjs';

const SCRIPT = new URL('../../scripts/services-table.mjs', import.meta.url).pathname;
const good = () => JSON.parse(readFileSync(SERVICES_FILE, 'utf8'));

test('the committed table passes its checks', () => {
  const table = loadServices();
  assert.equal(table.services.length, 7);
});

test('a wrong field is refused with its name', () => {
  const cases = [
    { name: 'missing product', edit: (t) => { delete t.product; }, want: 'services.json: product is missing' },
    { name: 'empty untitled title', edit: (t) => { t.capture.untitledTitle = ''; }, want: 'services.json: capture.untitledTitle must be a non-empty string' },
    { name: 'limit as text', edit: (t) => { t.capture.bridgeMaxBytes = '12 MiB'; }, want: 'services.json: capture.bridgeMaxBytes must be a whole number above 0' },
    { name: 'no time-out', edit: (t) => { t.capture.replyTimeoutMs = 0; }, want: 'services.json: capture.replyTimeoutMs must be a whole number above 0' },
    { name: 'upper-case host', edit: (t) => { t.services[1].ownHosts[0] = 'Claude.ai'; }, want: 'services.json: services.claude.ownHosts[0] is not a lower-case host name: "Claude.ai"' },
    { name: 'repeated id', edit: (t) => { t.services[1].id = 'chatgpt'; }, want: 'services.json: services[1].id repeats chatgpt' },
    { name: 'missing field', edit: (t) => { delete t.services[2].newChat; }, want: 'services.json: services[2].newChat is missing' },
    { name: 'home off the own hosts', edit: (t) => { t.services[0].home = 'https://example.com/'; }, want: 'services.json: services.chatgpt.home is not on one of the service\'s own hosts: example.com' },
    { name: 'plain http page', edit: (t) => { t.services[3].newChat = 'http://grok.com/'; }, want: 'services.json: services.grok.newChat must be a plain https address: http://grok.com/' },
    { name: 'bridge origin not owned', edit: (t) => { t.services[1].bridgeOrigins.push('claude.com'); }, want: 'services.json: services.claude.bridgeOrigins names claude.com, which is not one of the service\'s own hosts' },
    { name: 'host owned twice', edit: (t) => { t.services[1].ownHosts.push('chat.openai.com'); }, want: 'services.json: services.chatgpt.ownHosts names chat.openai.com, which claude owns too' },
    { name: 'refusal host not a sign-in host', edit: (t) => { t.googleRefusal.host = 'google.com'; }, want: 'services.json: googleRefusal.host must be one of the sign-in hosts' },
    { name: 'bad colour', edit: (t) => { t.services[4].color = 'teal'; }, want: 'services.json: services.perplexity.color must be a #rgb or #rrggbb colour' },
    { name: 'conversation address without ID', edit: (t) => { t.services[5].conversationUrls = ['https://chat.deepseek.com/a/chat/s/']; }, want: 'services.json: services.deepseek.conversationUrls[0] must be an https address ending in /ID' },
  ];
  for (const { name, edit, want } of cases) {
    const table = good();
    edit(table);
    assert.throws(() => checkServices(table), { message: want }, name);
  }
});

test('the header carries every row, and a bad table leaves an existing header alone', () => {
  const header = cppHeader(loadServices());
  assert.match(header, /kServiceOriginHosts = \{"chatgpt.com", "chat.openai.com", "claude.ai", /);
  assert.match(header, /\{"copilot", "Copilot", "https:\/\/copilot.microsoft.com\/", "https:\/\/copilot.com\/", kCopilotOwnHosts\},/);
  assert.match(header, /std::array<std::string_view, 17> kSignInHosts/);
  assert.match(header, /kBridgeMaxBytes = 12582912;/);

  const dir = mkdtempSync(join(tmpdir(), 'murmuro-services-'));
  try {
    const out = join(dir, 'services_table.hpp');
    const run = spawnSync(process.execPath, [SCRIPT, out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(readFileSync(out, 'utf8'), header);

    const bad = join(dir, 'bad.json');
    writeFileSync(bad, '{"product": ');
    const refused = spawnSync(process.execPath, [SCRIPT, out, bad], { encoding: 'utf8' });
    assert.equal(refused.status, 1);
    assert.match(refused.stderr, /^services.json: cannot read .*bad.json: /);
    assert.equal(readFileSync(out, 'utf8'), header);
    assert.equal(existsSync(out + '.tmp'), false);
  } finally {
    rmSync(dir, { recursive: true });
  }
});
