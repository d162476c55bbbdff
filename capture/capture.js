// The capture loop: watches the open chat, captures it each time the page settles, reports the
// page's health, types a waiting question into the chat box, and answers the main UI's
// "insert-prompt", "capture-now", "capture-screen", "page-report" and "prepare-unload".
// Captured chats go only to the main UI.
(function () {
  'use strict';
  const M = globalThis.Murmuro;

  const SETTLE_MS = 1800;
  const STREAM_RETRY_MS = 2500;
  const API_MIN_GAP_MS = 8000;
  const API_FAILURE_LIMIT = 3;
  const URL_POLL_MS = 1000;
  const URL_CHANGE_MS = 900;
  const FIRST_CAPTURE_MS = 1200;
  const PEEK_WAITS_MS = [300, 1200, 2500, 4000];
  const COMPOSER_WAIT_MS = 25000;
  const COMPOSER_POLL_MS = 400;
  const EDITOR_MOUNT_MS = 600;
  const EDITOR_REACT_MS = 150;
  const PRE_SEND_MS = 350;
  const SEND_WAIT_MS = 6000;
  const SEND_POLL_MS = 250;
  // Longest wait for the site's own send button while it is drawn but disabled (an answer is
  // still being written), before Enter is pressed instead.
  const SEND_BUSY_WAIT_MS = 30000;
  // A page that changes all the time (a clock, a live counter) is captured at the latest this
  // long after the first change that was not captured yet.
  const MAX_WAIT_MS = 10000;
  // How long an answer may be "being written" before the page is captured as it stands (a test
  // launcher may make it shorter).
  const STREAM_GIVE_UP_MS = CAPTURE_TEST_SETTINGS.streamGiveUpMs ?? 60000;
  // A site-data fetch that has not answered by then counts as failed.
  const API_TIMEOUT_MS = 10000;
  // After a move to another chat, how long the drawn turns of the chat before may hold the
  // capture back.
  const STALE_TURNS_MS = 10000;
  // The host refuses bridge messages over this many bytes of UTF-8; the margin covers the envelope.
  const BRIDGE_MAX_BYTES = CAPTURE_FACTS.bridgeMaxBytes - 65536;
  // The main UI keeps at most this many characters of one message.
  const MAX_MESSAGE_CHARS = CAPTURE_FACTS.maxMessageChars;
  // Messages repeated at the start of each part of a capture sent in parts, so the main UI
  // lines the parts up.
  const PART_OVERLAP = 2;
  // How long the script waits for an answer before taking null (the wrapper's time-out).
  const REPLY_TIMEOUT_MS = CAPTURE_FACTS.replyTimeoutMs;

  // Send buttons tried after the adapter's own list.
  const GENERIC_SEND = [
    'button[aria-label="Send" i]',
    'button[aria-label*="Send message" i]',
    'button[aria-label*="Submit" i]',
    'button[data-testid*="send" i]',
    'button[data-testid*="submit" i]',
    'button[type="submit"]',
  ];

  const INVISIBLE = /[\u200B-\u200D\uFEFF]/g;
  const WS_RUN = /\s+/g;
  const STOP_LABEL = /stop/i;
  // The labels of the sites' stop buttons. An adapter selector that matches on a label counts
  // only for one of these whole labels, so "Stopwatch" or "Stop sharing screen" never does.
  const STOP_LABELS = /^(?:stop|interrupt)(?: (?:generating|generation|streaming|responding|answering|(?:model )?response))?$/i;
  // The adapters' lists that name the drawn turns, in the order they are looked for.
  const TURN_LISTS = ['exchange', 'turn', 'row', 'query'];
  // Address path segments kept in a page report; any other segment (an id, a slug of the
  // chat's words) is written as its length.
  const PLAIN_SEGMENT = /^[a-z]{1,12}$/i;

  if (!M || typeof M.detectSite !== 'function') return;
  const siteKey = M.detectSite(location.hostname);
  if (!siteKey) return;
  const site = M.sites[siteKey];
  const dom = M.dom;
  const selectors = site.selectors || {};
  // A switch for tests: with it the adapter's own reading of the page and its site data are
  // left out, so the structural reader alone reads every page. The capture script's world is
  // its own in the app, so no page can set it.
  const adaptersOff = globalThis.__murmuroAdaptersOff === true;

  let timer = null;
  let timerDue = 0;
  let lastUrl = location.href;
  let lastHash = '';
  const lastApiAt = new Map();
  let apiFailures = 0;
  let enabled = true;
  let delivered = false;
  let pendingSince = null; // when the first change not yet captured came
  let streamingSince = null; // when the page was first seen writing an answer, in a row
  let observed = null; // the node the mutation observer watches
  let turnArea = null; // the element that holds the drawn turns, when known
  let lastId = null; // the conversation id of the last capture attempt
  let lastFirstTurn = null; // its first drawn turn, role and text
  let stale = null; // { first, until }: the turns of the chat before, still drawn
  let settingsKnown = null; // resolves once the get-settings answer (or null) is in

  function noop() {}

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // Sends one Capture message: a promise of the main UI's answer, null when none comes. The
  // bridge turns every failure into null itself and never rejects.
  const send = bridge.send;

  // Schedules the one capture `ms` from now, but never later than MAX_WAIT_MS after the first
  // change that is still waiting for a capture.
  function schedule(ms) {
    const now = Date.now();
    if (pendingSince === null) pendingSince = now;
    const due = Math.min(now + ms, pendingSince + MAX_WAIT_MS);
    if (timer !== null && due === timerDue) return;
    if (timer !== null) clearTimeout(timer);
    timerDue = due;
    timer = setTimeout(function () {
      timer = null;
      pendingSince = null;
      capture(false).catch(noop);
    }, Math.max(0, due - now));
  }

  /** 32-bit FNV-1a over the UTF-16 code units of the page state, in base 36. */
  function hash(id, title, turns) {
    const parts = [];
    for (let i = 0; i < turns.length; i++) parts.push(turns[i].role + turns[i].text);
    const s = id + '|' + (title || '') + '|' + parts.join('\u0001');
    let h = 0x811c9dc5;
    for (let k = 0; k < s.length; k++) {
      h ^= s.charCodeAt(k);
      h = Math.imul(h, 0x01000193);
    }
    return (h >>> 0).toString(36);
  }

  function health(fields) {
    const msg = { type: 'health', site: siteKey };
    for (const k in fields) msg[k] = fields[k];
    send(msg);
  }

  function composer() {
    return dom.first(document, selectors.composer || []);
  }

  // The part of the page around the chat box, where its send and stop buttons are drawn.
  function chatBoxArea() {
    const box = composer();
    if (!box) return null;
    let area = box.closest('form') || box.closest('fieldset');
    if (area) return area;
    area = box;
    for (let up = 0; up < 3 && area.parentElement && area.parentElement !== document.body; up++) area = area.parentElement;
    return area;
  }

  function isButton(el) {
    return el.tagName === 'BUTTON' || el.getAttribute('role') === 'button';
  }

  // Whether the page shows that an answer is being written: an element of the adapter's
  // streaming list, where a label selector needs one of the stop labels exactly, and a button
  // counts only beside the chat box (or among the turns), never elsewhere on the page.
  function isStreaming() {
    const list = selectors.streaming || [];
    const area = chatBoxArea();
    for (let i = 0; i < list.length; i++) {
      let found;
      try {
        found = document.querySelectorAll(list[i]);
      } catch (e) {
        continue;
      }
      const byLabel = list[i].indexOf('aria-label') >= 0;
      for (let k = 0; k < found.length; k++) {
        const el = found[k];
        if (byLabel && !STOP_LABELS.test((el.getAttribute('aria-label') || '').replace(WS_RUN, ' ').trim())) continue;
        if (isButton(el) && area && !area.contains(el) && !(turnArea && turnArea.contains(el))) continue;
        return true;
      }
    }
    return false;
  }

  // The nearest element holding every drawn turn, from the adapter's turn lists; null when the
  // adapter names none or none is drawn.
  function findTurnArea() {
    for (let i = 0; i < TURN_LISTS.length; i++) {
      const list = selectors[TURN_LISTS[i]];
      if (!Array.isArray(list)) continue;
      const turns = dom.all(document, list);
      if (turns.length === 0) continue;
      let area = turns[0].parentElement;
      const last = turns[turns.length - 1];
      while (area && !area.contains(last)) area = area.parentElement;
      return area && area !== document.body && area !== document.documentElement ? area : null;
    }
    return null;
  }

  // A page change counts when it touches the drawn turns (or the page around them changed
  // whole); elsewhere on the page (a clock, a counter) it only makes sure of a later look.
  function touchesTurns(records) {
    if (turnArea === null || !turnArea.isConnected) turnArea = findTurnArea();
    if (turnArea === null) return true;
    for (let i = 0; i < records.length; i++) {
      const target = records[i].target;
      if (turnArea.contains(target) || target.contains(turnArea)) return true;
    }
    return false;
  }

  let observer = null;
  function watch() {
    const node = document.body || document.documentElement;
    if (!node || node === observed) return false;
    try {
      if (observer === null) {
        observer = new MutationObserver(function (records) {
          if (touchesTurns(records)) schedule(SETTLE_MS);
          // Elsewhere a change neither postpones a capture nor goes unseen: should the site
          // draw its turns somewhere new, a look within MAX_WAIT_MS finds them.
          else if (timer === null) schedule(MAX_WAIT_MS);
        });
      } else {
        observer.disconnect();
      }
      observer.observe(node, { childList: true, subtree: true, characterData: true });
      observed = node;
      return true;
    } catch (e) {
      return false;
    }
  }

  function withTimeout(promise, ms) {
    return new Promise(function (resolve, reject) {
      const t = setTimeout(function () { reject(new Error('timed out')); }, ms);
      Promise.resolve(promise).then(function (v) { clearTimeout(t); resolve(v); },
        function (e) { clearTimeout(t); reject(e); });
    });
  }

  function utf8Length(s) {
    let n = s.length;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c >= 0x80) n += c >= 0x800 && (c < 0xd800 || c > 0xdfff) ? 2 : 1;
    }
    return n;
  }

  // The conversation as one or more capture messages, each under the bridge's limit. A chat too
  // big for one goes in parts of consecutive messages, each repeating the last messages of the
  // part before so that the main UI lines them up; no message is left out.
  function captureMessages(conv, method) {
    const messages = conv.messages.map(function (m) {
      return typeof m.text === 'string' && m.text.length > MAX_MESSAGE_CHARS ? { role: m.role, text: m.text.slice(0, MAX_MESSAGE_CHARS), ts: m.ts } : m;
    });
    const whole = { type: 'capture', conv: conv, method: method };
    if (utf8Length(JSON.stringify(whole)) <= BRIDGE_MAX_BYTES) return [whole];
    const shell = {};
    for (const k in conv) if (k !== 'messages') shell[k] = conv[k];
    const room = BRIDGE_MAX_BYTES - utf8Length(JSON.stringify({ type: 'capture', conv: shell, method: method, pad: [] }));
    const sizes = messages.map(function (m) { return utf8Length(JSON.stringify(m)) + 1; });
    const parts = [];
    let start = 0;
    while (start < messages.length) {
      let end = start;
      let used = 0;
      while (end < messages.length && (end === start || used + sizes[end] <= room)) used += sizes[end++];
      const part = {};
      for (const key in shell) part[key] = shell[key];
      part.messages = messages.slice(start, end);
      parts.push({ type: 'capture', conv: part, method: method });
      if (end >= messages.length) break;
      start = Math.max(start + 1, end - PART_OVERLAP);
    }
    return parts;
  }

  // Sends the capture messages in order and folds their answers into one: the record's id and
  // whether any part changed the library, or null when none was saved. `timedOut` tells
  // whether an answer never came.
  async function sendCapture(conv, method) {
    const messages = captureMessages(conv, method);
    let answer = null;
    let timedOut = false;
    for (let i = 0; i < messages.length; i++) {
      const sentAt = Date.now();
      const r = await send(messages[i]);
      if (r === null && Date.now() - sentAt >= REPLY_TIMEOUT_MS) timedOut = true;
      if (r && typeof r === 'object') {
        answer = answer === null ? r : { id: r.id, changed: !!(answer.changed || r.changed) };
      }
    }
    return { answer: answer, timedOut: timedOut };
  }

  function adapterTurns() {
    if (adaptersOff) return [];
    try {
      const turns = site.extractDom(document);
      return Array.isArray(turns) ? turns : [];
    } catch (e) {
      return [];
    }
  }

  function structureTurns() {
    try {
      const turns = M.structure ? M.structure.read(document) : [];
      return Array.isArray(turns) ? turns : [];
    } catch (e) {
      return [];
    }
  }

  function bothSpeakers(turns) {
    let user = false;
    let assistant = false;
    for (let i = 0; i < turns.length; i++) {
      if (turns[i].role === 'user') user = true;
      else if (turns[i].role === 'assistant') assistant = true;
    }
    return user && assistant;
  }

  // The drawn turns and how they were read ("page": the adapter's layouts; "structure": the
  // structural reader). The adapter comes first; when it finds nothing or one speaker only,
  // the page is read by its structure. A capture of its own accord takes that reading when it
  // holds both speakers, or is one turn whose speaker the page marks; "Save what's on screen"
  // (`screen`) takes any reading with turns.
  function readTurns(screen) {
    const turns = adapterTurns();
    if (turns.length > 0 && !turns.problem && (!screen || bothSpeakers(turns) || turns.length === 1)) {
      return { turns: turns, method: 'page' };
    }
    const read = structureTurns();
    if (read.length > 0 && (screen || bothSpeakers(read) || (read.blocks === 1 && read.marked === true))) {
      return { turns: read, method: 'structure' };
    }
    return { turns: turns, method: 'page' };
  }

  function firstTurnKey(turns) {
    return turns.length > 0 ? turns[0].role + '\u0001' + turns[0].text : null;
  }

  // Resolves with the main UI's answer to the "capture" message, or undefined when the capture
  // stopped before sending one. With `screen` ("Save what's on screen") the page is taken as it
  // stands: no waiting for an answer being written, no site data, and a structural reading of
  // one speaker only is saved too. `outcome`, when given, receives `method` and `count` of a
  // capture sent, else `reason`: why none was.
  async function capture(force, screen, outcome) {
    const out = outcome || {};
    await settingsKnown;
    if (!enabled) {
      out.reason = 'paused';
      return undefined;
    }
    const id = M.idFor(site, location);
    if (!id) {
      out.reason = 'idle';
      health({ ok: true, idle: true });
      return undefined;
    }
    if (screen) {
      streamingSince = null;
    } else if (isStreaming()) {
      const now = Date.now();
      if (streamingSince === null) streamingSince = now;
      if (now - streamingSince < STREAM_GIVE_UP_MS) {
        out.reason = 'still-writing';
        schedule(STREAM_RETRY_MS);
        return undefined;
      }
      // Written for too long: the page is captured as it stands, and says so.
      health({ ok: false, reason: 'still-writing' });
    } else {
      streamingSince = null;
    }
    const reading = readTurns(screen);
    const turns = reading.turns;
    turnArea = findTurnArea();
    // After a move to another chat the page may still draw the chat before for a moment; its
    // turns are not saved under the new id.
    if (id !== lastId && lastId !== null && lastFirstTurn !== null) {
      stale = { id: id, first: lastFirstTurn, until: Date.now() + STALE_TURNS_MS };
    }
    lastId = id;
    if (stale !== null && (stale.id !== id || Date.now() >= stale.until || firstTurnKey(turns) !== stale.first)) stale = null;
    if (stale !== null) {
      out.reason = 'busy';
      schedule(SETTLE_MS);
      return undefined;
    }
    lastFirstTurn = firstTurnKey(turns);
    let title;
    try {
      title = site.title(document) || null;
    } catch (e) {
      title = null;
    }
    const fingerprint = hash(id, title, turns);
    if (!force && fingerprint === lastHash) {
      out.reason = 'unchanged';
      return undefined;
    }
    lastHash = fingerprint;

    let conv = null;
    let method = reading.method;
    const at = lastApiAt.get(id);
    if (!screen && !adaptersOff && typeof site.fetchApi === 'function' && apiFailures < API_FAILURE_LIMIT &&
        (force || at === undefined || Date.now() - at > API_MIN_GAP_MS)) {
      // Recorded before the fetch, so a failed fetch also holds the next one back.
      lastApiAt.set(id, Date.now());
      try {
        const data = await withTimeout(site.fetchApi(id), API_TIMEOUT_MS);
        if (data && Array.isArray(data.messages) && data.messages.length > 0) {
          conv = data;
          method = 'site-data';
          apiFailures = 0;
        }
      } catch (e) {
        apiFailures += 1;
      }
    }
    if (conv === null) {
      if (turns.length === 0 || (turns.problem && method === 'page')) {
        out.reason = turns.problem || 'no-messages-found';
        health({ ok: false, reason: out.reason });
        return undefined;
      }
      conv = {
        platform: siteKey, remoteId: id, title: title, url: site.urlFor(id),
        createdAt: null, updatedAt: null, model: null, messages: turns,
      };
    }
    if (!conv.title) conv.title = title;
    if (!conv.url) conv.url = site.urlFor(id);
    // The site stores the newest turns a little after the page shows them. Only the adapter's
    // reading is trusted to count them.
    if (method === 'site-data' && reading.method === 'page' && !turns.problem && turns.length > conv.messages.length) {
      conv.messages = turns;
      method = 'page';
    }
    const result = await sendCapture(conv, method);
    if (result.answer === null) {
      // Not saved: the main UI refused it or never answered. The next change tries again.
      lastHash = '';
      out.reason = result.timedOut ? 'no-answer' : 'not-saved';
      health({ ok: false, reason: out.reason, method: method, count: conv.messages.length });
    } else {
      out.method = method;
      out.count = conv.messages.length;
      health({ ok: true, method: method, count: conv.messages.length });
    }
    return result.answer;
  }

  // "Save what's on screen": a capture of the page as it stands, read by the structural reader
  // when the adapter cannot read it.
  function captureScreen() {
    const outcome = {};
    const answer = function (r) {
      if (r === undefined || r === null) return { ok: false, reason: outcome.reason || 'not-saved' };
      return { ok: true, r: r, method: outcome.method, count: outcome.count };
    };
    return capture(true, true, outcome).then(answer, function () { return { ok: false, reason: 'not-saved' }; });
  }

  // "2 turns (ua)": how many turns a reading found and their speakers, u and a in order.
  function turnsOf(turns) {
    let s = '';
    for (let i = 0; i < turns.length; i++) s += turns[i].role === 'user' ? 'u' : turns[i].role === 'assistant' ? 'a' : '?';
    return turns.length + (turns.length === 1 ? ' turn' : ' turns') + (s ? ' (' + s + ')' : '');
  }

  function pathShape(path) {
    return path.split('/').map(function (seg) {
      return seg === '' || PLAIN_SEGMENT.test(seg) ? seg : '{' + seg.length + '}';
    }).join('/');
  }

  // "Make a report": the page's outline with no text of the chat in it (Murmuro.pageReport),
  // after a head that says what each reader makes of the page, in counts and speakers only.
  function pageReport() {
    const adapter = adapterTurns();
    const read = structureTurns();
    let streaming = false;
    try { streaming = isStreaming(); } catch (e) { /* not known */ }
    const head = [
      'Murmuro page report',
      'site: ' + siteKey + ' (' + location.hostname + '), address: ' + pathShape(location.pathname) +
        (location.search ? ' with a query' : ''),
      'adapter: ' + turnsOf(adapter) + (adapter.problem ? ', ' + adapter.problem : ''),
      'structure: ' + turnsOf(read) + (read.marked ? ', from the page\'s marks' : '') +
        (read.byAlternation ? ', some speakers by alternation' : ''),
      'answer being written: ' + (streaming ? 'yes' : 'no'),
      '',
    ];
    return { ok: true, site: siteKey, report: head.join('\n') + M.pageReport(document.documentElement) };
  }

  function squash(s) {
    return s.replace(INVISIBLE, '').replace(WS_RUN, '');
  }

  function selectContents(box, toEnd) {
    try {
      const range = document.createRange();
      range.selectNodeContents(box);
      if (toEnd) range.collapse(false);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    } catch (e) { /* the editor keeps its own selection */ }
  }

  /**
   * Types `text` into the chat box. With `replace` the box ends up holding the text alone;
   * without it the text is added to what the box holds. Resolves with whether the text got in.
   */
  async function insertPrompt(text, replace) {
    const box = composer();
    if (!box || !text) return false;
    try { box.focus(); } catch (e) { /* not focusable */ }
    const tag = box.tagName;
    if (tag === 'TEXTAREA' || tag === 'INPUT') {
      // The prototype's setter, so that frameworks tracking the element's value see a change.
      const proto = tag === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      const value = replace || box.value === '' ? text : box.value + '\n' + text;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(box, value);
      box.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    }
    // A rich editor: type as input first and paste only when that did not take, so the text
    // never goes in twice. Editors draw each line as an element of its own, whose text holds no
    // line break, so the box's text is compared with the prompt without any white space.
    const before = box.textContent;
    const want = squash(text);
    function isIn() {
      return replace ? squash(box.textContent) === want : box.textContent !== before;
    }
    if (replace && isIn()) return true;
    selectContents(box, !replace);
    try {
      if (typeof document.execCommand === 'function') document.execCommand('insertText', false, text);
    } catch (e) { /* ignored: the paste below is the fall-back */ }
    await sleep(EDITOR_REACT_MS);
    if (!isIn() && (!replace || squash(box.textContent).indexOf(want) < 0)) {
      selectContents(box, !replace);
      try {
        const data = new DataTransfer();
        data.setData('text/plain', text);
        box.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data }));
      } catch (e) { /* ignored */ }
      await sleep(EDITOR_REACT_MS);
    }
    box.dispatchEvent(new Event('input', { bubbles: true }));
    return replace ? squash(box.textContent).indexOf(want) >= 0 : box.textContent !== before;
  }

  function usable(button) {
    return !button.disabled && button.getAttribute('aria-disabled') !== 'true' &&
      !STOP_LABEL.test(button.getAttribute('aria-label') || '');
  }

  function pressEnter(box) {
    ['keydown', 'keypress', 'keyup'].forEach(function (type) {
      const ev = new KeyboardEvent(type, { key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true });
      if (ev.keyCode !== 13) Object.defineProperty(ev, 'keyCode', { get: function () { return 13; } });
      if (ev.which !== 13) Object.defineProperty(ev, 'which', { get: function () { return 13; } });
      box.dispatchEvent(ev);
    });
  }

  function firstMatch(root, selector) {
    try {
      return root.querySelector(selector);
    } catch (e) {
      return null; // rejected selector
    }
  }

  /**
   * Presses send: "button" when a usable send button was clicked, else "enter" or "none".
   * The adapter's own buttons are looked for in the chat box's form, then in the whole page;
   * the generic list only inside the chat box's form or fieldset, so an unrelated button
   * elsewhere on the page is never pressed. While one of the adapter's buttons is drawn but
   * not usable (the site is still writing an answer), the search waits for it.
   */
  async function submitPrompt() {
    const own = selectors.send || [];
    const started = Date.now();
    for (;;) {
      const box = composer();
      const form = box && (box.closest('form') || box.closest('fieldset'));
      const scope = form || document;
      let busy = false;
      for (let i = 0; i < own.length; i++) {
        const candidate = firstMatch(scope, own[i]) || firstMatch(document, own[i]);
        if (!candidate) continue;
        if (usable(candidate)) {
          candidate.click();
          return 'button';
        }
        busy = true;
      }
      if (!busy && form) {
        for (let g = 0; g < GENERIC_SEND.length; g++) {
          const generic = firstMatch(form, GENERIC_SEND[g]);
          if (generic && usable(generic)) {
            generic.click();
            return 'button';
          }
        }
      }
      const waited = Date.now() - started;
      if (waited + SEND_POLL_MS > (busy ? SEND_BUSY_WAIT_MS : SEND_WAIT_MS)) break;
      await sleep(SEND_POLL_MS);
    }
    const chatBox = composer();
    if (!chatBox) return 'none';
    try { chatBox.focus(); } catch (e) { /* not focusable */ }
    pressEnter(chatBox);
    return 'enter';
  }

  async function safeInsert(text, replace) {
    try {
      return await insertPrompt(text, replace);
    } catch (e) {
      return false;
    }
  }

  // Takes up the prompt that the main UI left waiting for this AI, once per page load.
  async function deliverPending() {
    let prompt = null;
    for (let i = 0; i < PEEK_WAITS_MS.length && prompt === null; i++) {
      await sleep(PEEK_WAITS_MS[i]);
      if (delivered) return;
      const p = await send({ type: 'peek-pending' });
      if (p && typeof p.text === 'string' && p.text !== '') prompt = p;
    }
    if (prompt === null) return;
    delivered = true;
    let box = composer();
    for (let waited = 0; !box && waited + COMPOSER_POLL_MS < COMPOSER_WAIT_MS; waited += COMPOSER_POLL_MS) {
      await sleep(COMPOSER_POLL_MS);
      box = composer();
    }
    if (!box) {
      send({ type: 'pending-result', ok: false });
      return;
    }
    await sleep(EDITOR_MOUNT_MS);
    const ok = await safeInsert(prompt.text, true);
    let submitted = null;
    if (ok && prompt.submit === true) {
      await sleep(PRE_SEND_MS);
      try {
        submitted = await submitPrompt();
      } catch (e) {
        submitted = 'none';
      }
    }
    send({ type: 'pending-result', ok: ok, submitted: submitted });
  }

  // Whether the chat box holds text the user typed and has not sent (white space and the editors'
  // invisible marks do not count).
  function hasTypedText() {
    const box = composer();
    if (!box) return false;
    const text = box.tagName === 'TEXTAREA' || box.tagName === 'INPUT' ? box.value : box.textContent;
    return squash(text || '') !== '';
  }

  // Before the main UI unloads this page to free its memory: the chat is captured as it stands,
  // then the answer says whether the page is still in use (typed text, an answer being written).
  function prepareUnload() {
    const state = function () {
      let typing = true;
      let streaming = true;
      try { typing = hasTypedText(); } catch (e) { /* counted as in use */ }
      try { streaming = isStreaming(); } catch (e) { /* counted as in use */ }
      return { ok: true, typing: typing, streaming: streaming };
    };
    return capture(true).then(state, state);
  }

  function onMessage(msg, sender, reply) {
    if (!msg || typeof msg !== 'object') return undefined;
    if (msg.type === 'insert-prompt') {
      const text = msg.text === undefined || msg.text === null ? '' : String(msg.text);
      safeInsert(text, false).then(function (ok) { reply({ ok: ok }); });
      return true;
    }
    if (msg.type === 'capture-now') {
      capture(true).then(function (r) {
        reply(r === undefined ? { ok: true } : { ok: true, r: r });
      }, function () {
        reply({ ok: true });
      });
      return true;
    }
    if (msg.type === 'capture-screen') {
      captureScreen().then(reply);
      return true;
    }
    if (msg.type === 'page-report') {
      let answer;
      try {
        answer = pageReport();
      } catch (e) {
        answer = { ok: false, reason: 'failed' };
      }
      reply(answer);
      return true;
    }
    if (msg.type === 'prepare-unload') {
      prepareUnload().then(reply);
      return true;
    }
    return undefined;
  }

  bridge.listen(onMessage);
  watch();
  setInterval(function () {
    // A site that replaces the whole body is watched again.
    if (watch()) schedule(SETTLE_MS);
    if (location.href === lastUrl) return;
    lastUrl = location.href;
    lastHash = '';
    schedule(URL_CHANGE_MS);
  }, URL_POLL_MS);
  // No capture goes out before the paused state is known.
  settingsKnown = send({ type: 'get-settings' }).then(function (settings) {
    if (settings && settings.paused && typeof settings.paused === 'object' && settings.paused[siteKey]) enabled = false;
    schedule(FIRST_CAPTURE_MS);
  });
  deliverPending().catch(noop);
})();
