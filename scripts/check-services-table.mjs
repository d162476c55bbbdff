// A one-off check, run by hand and not by the tests: compares services/services.json with a
// design table of the services written in Markdown (its services table, adapter hosts,
// conversation addresses, sign-in hosts and product configuration), and prints every difference.
//
//   node scripts/check-services-table.mjs PATH/TO/SERVICES.md
import { readFileSync } from 'node:fs';
import { loadServices } from './services-table.mjs';

const file = process.argv[2];
if (!file) {
  console.error('usage: node scripts/check-services-table.mjs SERVICES.md');
  process.exit(2);
}
const text = readFileSync(file, 'utf8');
const lines = text.split('\n');
const table = loadServices();
const byId = Object.fromEntries(table.services.map((s) => [s.id, s]));
const differences = [];

function same(what, want, got) {
  if (JSON.stringify(want) !== JSON.stringify(got)) {
    differences.push(`${what}: the design table has ${JSON.stringify(want)}, services.json ${JSON.stringify(got)}`);
  }
}

const list = (cell) => cell.split(',').map((part) => part.replace(/`/g, '').trim()).filter(Boolean);

// The services table: | id | home | own hosts | bridge origins | new-chat page |
const rows = lines.map((line) => line.split('|').slice(1, -1).map((cell) => cell.trim()))
  .filter((cells) => cells.length === 5 && /^[a-z]+$/.test(cells[0]) && cells[0] !== 'id');
same('service ids in order', rows.map((cells) => cells[0]), table.services.map((s) => s.id));
for (const [id, home, own, origins, newChat] of rows) {
  const service = byId[id];
  if (!service) continue;
  same(`${id} home`, home, service.home);
  same(`${id} own hosts`, list(own), service.ownHosts);
  same(`${id} bridge origins`, list(origins), service.bridgeOrigins);
  same(`${id} new-chat page`, newChat, service.newChat);
}

/** The "id: a, b · id: c" list of the bullet that starts with `prefix`, up to its first full stop. */
function bullet(prefix) {
  const line = lines.find((l) => l.startsWith(prefix));
  if (!line) {
    differences.push(`the design table has no line starting with ${prefix}`);
    return [];
  }
  return line.slice(prefix.length).split(/\.(\s|$)/)[0].split('·').map((part) => part.trim());
}

for (const part of bullet('- Site adapter `hosts`, in order:')) {
  const [id, hosts] = part.split(':');
  if (byId[id.trim()]) same(`${id.trim()} adapter hosts`, list(hosts), byId[id.trim()].adapterHosts);
}
const work = /parent domain \(`WORK`\) is ([a-z.]+?)\.?$/m.exec(text)?.[1];
same('copilot work domain', work, byId.copilot?.workDomain);

for (const part of bullet('- Conversation addresses:')) {
  const [id, ...rest] = part.split(/\s+/);
  const service = byId[id];
  if (!service) continue;
  // "https://a/search/ID or /session/ID" and "…, or on a work host https://HOST/…" forms.
  const words = rest.join(' ').split(/,?\s+or\s+(?:on a work host\s+)?/);
  const urls = [];
  for (const word of words) urls.push(word.startsWith('/') ? new URL(word, urls.at(-1)).href : word);
  same(`${id} conversation addresses`, urls, service.conversationUrls);
}

const signIn = lines[lines.findIndex((l) => l.startsWith('## Sign-in hosts')) + 1] ?? '';
same('sign-in hosts', list(signIn), table.signInHosts);
const refusal = /refusal page is on ([a-z.]+) exactly, with "([^"]+)"/.exec(text);
same('Google refusal', refusal && { host: refusal[1], pathContains: refusal[2] }, table.googleRefusal);
same('identifier', /Application identifier: `([^`]+)`/.exec(text)?.[1], table.product.identifier);
same('support e-mail', /Support e-mail: (\S+)/.exec(text)?.[1], table.product.supportEmail);
same('web site', /product web site: (\S+)/.exec(text)?.[1], table.product.website);

if (differences.length) {
  for (const line of differences) console.log(line);
  console.log(`${differences.length} differences`);
  process.exit(1);
}
console.log('services.json agrees with ' + file);
