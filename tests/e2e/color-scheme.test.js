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

test('the app\'s own Dark or Light reaches the window\'s native parts over the desktop\'s, and "Match" hands it back', async () => {
  const desktop = await startDesktop([String(DARK)]);
  const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: desktop.address } });
  try {
    await app.report('color-scheme-chosen', async () => {
      // The engine gives pages prefers-color-scheme from GTK's own dark setting, the one the
      // header bar and the native dialogs are drawn with, so the page reads it back.
      const gtkDark = () => app.eval('main', "return matchMedia('(prefers-color-scheme: dark)').matches");
      await app.waitFor(async () => (await gtkDark()) && (await app.eval('main', 'return Boolean(window.__murmuro?.store)')),
        'the dark preference at start');
      const choose = (theme) => app.eval('main', `
        document.querySelector('#tool-list [data-view=settings]').click();
        const select = document.querySelector('#setting-theme');
        select.value = ${JSON.stringify(theme)};
        select.dispatchEvent(new Event('change'));
        return true`);
      await choose('light');
      await app.waitFor(async () => !(await gtkDark()), 'GTK drawn light on the app\'s choice');
      // The desktop changing its mind does not overrule the app's choice ...
      desktop.portal.child.stdin.write(`${LIGHT}\n`);
      assert.equal(await desktop.portal.nextLine(), `changed ${LIGHT}`);
      desktop.portal.child.stdin.write(`${DARK}\n`);
      assert.equal(await desktop.portal.nextLine(), `changed ${DARK}`);
      await new Promise((done) => setTimeout(done, 300));
      assert.equal(await gtkDark(), false);
      // ... and "Match" follows the desktop again, at once and as it changes.
      await choose('system');
      await app.waitFor(async () => gtkDark(), 'GTK back to the desktop\'s dark');
      desktop.portal.child.stdin.write(`${LIGHT}\n`);
      assert.equal(await desktop.portal.nextLine(), `changed ${LIGHT}`);
      await app.waitFor(async () => !(await gtkDark()), 'GTK following the desktop to light');
      await choose('dark');
      await app.waitFor(async () => gtkDark(), 'GTK drawn dark on the app\'s choice');
    });
  } finally {
    await app.stop();
    desktop.stop();
  }
});
