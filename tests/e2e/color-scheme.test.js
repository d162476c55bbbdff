// The desktop's light-or-dark preference reaches the main UI: with the theme "Match Linux" the
// page follows the settings portal's color-scheme, at start and when it changes while the
// program runs. A private session bus carries a stand-in portal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { BUILD, startApp } from './launcher.mjs';

const PORTAL = join(BUILD, 'host', 'app', 'murmuro-test-portal');
const DARK = 1;
const LIGHT = 2;

// A session bus that starts no services of its own: only the stand-in portal is on it.
const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** Starts a process and answers it with a function that waits for its next line of output. */
function startWithLines(command, args, env, stderr = 'inherit') {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', stderr] });
  const lines = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (waiting.length) waiting.shift()(line);
    else lines.push(line);
  });
  const nextLine = () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((done) => waiting.push(done)));
  return { child, nextLine };
}

/** A private session bus with the stand-in portal on it; answers {address, portal, stop}. */
async function startDesktop(portalArgs) {
  const dir = mkdtempSync(join(tmpdir(), 'murmuro-bus-'));
  writeFileSync(join(dir, 'bus.conf'), BUS_CONFIG);
  const bus = startWithLines('dbus-daemon', [`--config-file=${join(dir, 'bus.conf')}`, '--nofork', '--print-address=1'],
    process.env, 'ignore');
  const address = (await bus.nextLine()).trim();
  const portal = startWithLines(PORTAL, portalArgs, { ...process.env, DBUS_SESSION_BUS_ADDRESS: address });
  assert.equal(await portal.nextLine(), 'ready');
  return {
    address,
    portal,
    stop() {
      portal.child.stdin.end();
      portal.child.kill();
      bus.child.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const PORTALS = [
  { name: 'a current portal', args: [] },
  { name: 'a portal before version 2 (Read only)', args: ['--only-read'] },
];

for (const { name, args } of PORTALS) {
  test(`"Match Linux" follows the desktop preference at start and as it changes, with ${name}`, async () => {
    const desktop = await startDesktop([String(DARK), ...args]);
    const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: desktop.address } });
    try {
      await app.report('color-scheme', async () => {
        const scheme = () => app.eval('main', `return {
          dark: matchMedia('(prefers-color-scheme: dark)').matches,
          light: document.documentElement.classList.contains('light'),
          theme: window.__murmuro?.store.settings.theme,
        }`);
        // The page publishes its debug handle (with the settings) once the library is loaded.
        await app.waitFor(async () => (await scheme()).dark && (await scheme()).theme !== undefined,
          'the dark preference at start, with the library loaded');
        assert.deepEqual(await scheme(), { dark: true, light: false, theme: 'system' });

        for (const [value, dark] of [[LIGHT, false], [DARK, true], [0, false]]) {
          desktop.portal.child.stdin.write(`${value}\n`);
          assert.equal(await desktop.portal.nextLine(), `changed ${value}`);
          await app.waitFor(async () => {
            const now = await scheme();
            return now.dark === dark && now.light === !dark;
          }, `the page to follow color-scheme ${value}`);
        }
      });
    } finally {
      await app.stop();
      desktop.stop();
    }
  });
}
