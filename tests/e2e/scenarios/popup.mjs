// Pop-ups of an AI site: a sign-in pop-up opened after a click is a window of its own, loads its
// page, and the page that opened it keeps working. No window opens without a user gesture, blank
// ones included. A pop-up's title always starts with the host of what it shows, so no page can
// dress a window up as the app's own. Every later navigation of a pop-up meets its AI view's
// rule: a foreign address never loads in it, goes to the browser only after a gesture, and the
// pop-up closes.
import { execFileSync } from 'node:child_process';

export function prepare(ctx) {
  ctx.writeLibrary({ settings: { currentAi: 'chatgpt' } });
}

// Past the time the engine carries a gesture through timers (about a second): a script that
// acts then acts on its own. A script the host runs counts as a gesture, so the cases without
// one act from such a timer.
const LATE_MS = 2500;

/** The titles of the program's windows, as the desktop sees them. */
function windowTitles(display) {
  const env = { ...process.env, DISPLAY: display };
  let ids;
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return [];
  }
  return ids.trim().split('\n').filter(Boolean).map((id) => {
    try {
      return execFileSync('xdotool', ['getwindowname', id], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    } catch {
      return '';
    }
  }).filter(Boolean);
}

export default async function popup(ctx) {
  const { assert, app, fixtures } = ctx;
  fixtures.requests.length = 0;
  await ctx.waitFor(() => ctx.site('chatgpt', 'return document.readyState === "complete" && !!window.fixture'),
    'the ChatGPT fixture to load');
  const popupOpen = (name) => ctx.site('chatgpt', `const w = window[${JSON.stringify(name)}]; return !!w && !w.closed`);
  const titles = () => windowTitles(app.display);
  // What reached the browser from `before` on, once a foreign window opened after it (with a
  // gesture) has reached it too: the host judges windows in order, so whatever went out before
  // that one has been handed over by then. The last entry is that window's.
  let barriers = 0;
  const openedUntilBarrier = async (before) => {
    barriers += 1;
    const barrier = `https://foreign.example/barrier?n=${barriers}`;
    await ctx.site('chatgpt', `window.open(${JSON.stringify(barrier)}, 'barrier', 'width=300,height=300'); return true;`);
    const opened = await ctx.waitFor(() => app.openedAddresses().includes(barrier) && app.openedAddresses().slice(before),
      'a window opened later to reach the browser');
    assert.equal(opened.at(-1), barrier);
    return opened.slice(0, -1);
  };

  // A sign-in pop-up after a gesture: a window of its own, titled with its host and its page.
  const opened = await ctx.site('chatgpt', `
    window.__signin = window.open('https://auth.openai.com/log-in', 'signin', 'width=400,height=500');
    return !!window.__signin;`);
  assert.equal(opened, true, 'the sign-in window opens');
  await ctx.waitFor(() => popupOpen('__signin'), 'the pop-up to open');
  await ctx.waitFor(() => fixtures.requestsTo('auth.openai.com').length > 0, 'the pop-up to load its page');
  assert.deepEqual(app.openedAddresses(), [], 'a sign-in pop-up opens nothing outside');
  await ctx.waitFor(() => titles().includes('auth.openai.com \u2014 Sign in'), 'a window titled "auth.openai.com — Sign in"');
  await ctx.site('chatgpt', 'window.__signin.close()');
  assert.equal(await ctx.site('chatgpt', 'return location.host'), 'chatgpt.com');

  // Without a gesture no window opens: blank, the site's own, a sign-in host or a foreign one.
  // window.open answers at once whether it opened one.
  await ctx.site('chatgpt', `window.__late = {};
    setTimeout(() => {
      for (const [name, address] of [['blank', 'about:blank'], ['own', 'https://chatgpt.com/'],
        ['signin', 'https://auth.openai.com/log-in'], ['foreign', 'https://foreign.example/late-window']]) {
        window.__late[name] = window.open(address, 'late-' + name, 'width=300,height=300');
      }
    }, ${LATE_MS});`);
  await ctx.waitFor(() => ctx.site('chatgpt', 'return Object.keys(window.__late).length === 4'), 'the late opens to run');
  const late = await ctx.site('chatgpt', `return Object.fromEntries(Object.entries(window.__late)
    .map(([name, w]) => [name, !!w && !w.closed]))`);
  assert.deepEqual(late, { blank: false, own: false, signin: false, foreign: false }, 'no window opens without a gesture');
  assert.deepEqual(await openedUntilBarrier(0), [], 'and nothing opens outside');
  assert.deepEqual(fixtures.requestsTo('foreign.example'), []);

  // A blank pop-up that calls itself "Murmuro" and asks for a password is titled with the host
  // of the site that wrote it; the only window called "Murmuro" is the app's own.
  await ctx.site('chatgpt', `const w = window.open('about:blank', 'blank', 'width=400,height=400');
    window.__blank = w;
    w.document.title = 'Murmuro';
    w.document.body.innerHTML = '<p>Type your password</p><input type="password">';
    return true;`);
  await ctx.waitFor(() => titles().includes('chatgpt.com \u2014 Murmuro'), 'the blank pop-up titled with its host');
  assert.deepEqual(titles().filter((t) => t === 'Murmuro'), ['Murmuro'], 'one window is called Murmuro: the app\'s');
  await ctx.site('chatgpt', 'document.title = "x"; window.__blank.document.title = ""');
  await ctx.waitFor(() => titles().includes('chatgpt.com'), 'an untitled pop-up titled with its host alone');
  await ctx.step('blank-popup');
  await ctx.site('chatgpt', 'window.__blank.close()');

  // A pop-up of the site's own host that then heads for a foreign host: never loaded there. From
  // the pop-up's own timer (no gesture) nothing opens outside; after a gesture the address goes
  // to the browser. Either way the pop-up closes.
  for (const { gesture, path } of [{ gesture: false, path: '/popup-late' }, { gesture: true, path: '/popup-clicked' }]) {
    const address = `https://foreign.example${path}`;
    const before = app.openedAddresses().length;
    await ctx.site('chatgpt', "window.__own = window.open('https://chatgpt.com/', 'own', 'width=400,height=400'); return true;");
    await ctx.waitFor(() => ctx.site('chatgpt', 'try { return window.__own.document.readyState === "complete" && !!window.__own.fixture; } catch { return false; }'),
      'the own-site pop-up to load');
    await ctx.site('chatgpt', gesture
      ? `window.__own.location.href = ${JSON.stringify(address)}; return true;`
      : `window.__own.setTimeout(() => { window.__own.location.href = ${JSON.stringify(address)}; }, ${LATE_MS}); return true;`);
    await ctx.waitFor(async () => !(await popupOpen('__own')), `the pop-up to close (gesture: ${gesture})`);
    if (gesture) {
      await ctx.waitFor(() => app.openedAddresses().length > before, 'the address to reach the browser');
      assert.equal(app.openedAddresses().at(-1), address);
    } else {
      assert.deepEqual(await openedUntilBarrier(before), [], 'a navigation without a gesture opens nothing outside');
    }
    assert.deepEqual(fixtures.requestsTo('foreign.example'), [], `${path} never loads inside the app`);
  }
  assert.equal(await ctx.site('chatgpt', 'return location.href'), 'https://chatgpt.com/', 'the view stays home');
}
