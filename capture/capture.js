// The capture loop: watches the open chat, captures it each time the page settles, reports the
// page's health, types a waiting question into the chat box, and answers the main UI's
// "insert-prompt" and "capture-now". Captured chats go only to the main UI.
(function () {
  'use strict';
  var M = globalThis.Murmuro;

  var SETTLE_MS = 1800;
  var STREAM_RETRY_MS = 2500;
  var API_MIN_GAP_MS = 8000;
  var API_FAILURE_LIMIT = 3;
  var URL_POLL_MS = 1000;
  var URL_CHANGE_MS = 900;
  var FIRST_CAPTURE_MS = 1200;
  var PEEK_WAITS_MS = [300, 1200, 2500, 4000];
  var COMPOSER_WAIT_MS = 25000;
  var COMPOSER_POLL_MS = 400;
  var EDITOR_MOUNT_MS = 600;
  var EDITOR_REACT_MS = 150;
  var PRE_SEND_MS = 350;
  var SEND_WAIT_MS = 6000;
  var SEND_POLL_MS = 250;

  // Send buttons tried after the adapter's own list.
  var GENERIC_SEND = [
    'button[aria-label="Send" i]',
    'button[aria-label*="Send message" i]',
    'button[aria-label*="Submit" i]',
    'button[data-testid*="send" i]',
    'button[data-testid*="submit" i]',
    'button[type="submit"]',
  ];

  var INVISIBLE = /[\u200B-\u200D\uFEFF]/g;
  var WS_RUN = /\s+/g;
  var STOP_LABEL = /stop/i;

  if (!M || typeof M.detectSite !== 'function') return;
  var siteKey = M.detectSite(location.hostname);
  if (!siteKey) return;
  var site = M.sites[siteKey];
  var dom = M.dom;
  var selectors = site.selectors || {};

  var timer = null;
  var lastUrl = location.href;
  var lastHash = '';
  var lastApiAt = new Map();
  var apiFailures = 0;
  var enabled = true;
  var delivered = false;

  function noop() {}

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // Sends one Capture message; every failure becomes null.
  function send(msg) {
    try {
      return Promise.resolve(chrome.runtime.sendMessage(msg)).then(
        function (v) { return v === undefined ? null : v; },
        function () { return null; });
    } catch (e) {
      return Promise.resolve(null);
    }
  }

  function schedule(ms) {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(function () {
      timer = null;
      capture(false).catch(noop);
    }, ms);
  }

  /** 32-bit FNV-1a over the UTF-16 code units of the page state, in base 36. */
  function hash(id, title, turns) {
    var parts = [];
    for (var i = 0; i < turns.length; i++) parts.push(turns[i].role + turns[i].text);
    var s = id + '|' + (title || '') + '|' + parts.join('\u0001');
    var h = 0x811c9dc5;
    for (var k = 0; k < s.length; k++) {
      h ^= s.charCodeAt(k);
      h = Math.imul(h, 0x01000193);
    }
    return (h >>> 0).toString(36);
  }

  function health(fields) {
    var msg = { type: 'health', site: siteKey };
    for (var k in fields) msg[k] = fields[k];
    send(msg);
  }

  // Resolves with the main UI's answer to the "capture" message, or undefined when the capture
  // stopped before sending one.
  async function capture(force) {
    if (!enabled) return undefined;
    var id = M.idFor(site, location);
    if (!id) {
      health({ ok: true, idle: true });
      return undefined;
    }
    if (dom.first(document, selectors.streaming || [])) {
      schedule(STREAM_RETRY_MS);
      return undefined;
    }
    var turns;
    try {
      turns = site.extractDom(document);
      if (!Array.isArray(turns)) turns = [];
    } catch (e) {
      turns = [];
    }
    var title;
    try {
      title = site.title(document) || null;
    } catch (e) {
      title = null;
    }
    var fingerprint = hash(id, title, turns);
    if (!force && fingerprint === lastHash) return undefined;
    lastHash = fingerprint;

    var conv = null;
    var method = 'page';
    var at = lastApiAt.get(id);
    if (typeof site.fetchApi === 'function' && apiFailures < API_FAILURE_LIMIT &&
        (force || at === undefined || Date.now() - at > API_MIN_GAP_MS)) {
      // Recorded before the fetch, so a failed fetch also holds the next one back.
      lastApiAt.set(id, Date.now());
      try {
        var data = await site.fetchApi(id);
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
      if (turns.length === 0 || turns.problem) {
        health({ ok: false, reason: turns.problem || 'no-messages-found' });
        return undefined;
      }
      conv = {
        platform: siteKey, remoteId: id, title: title, url: site.urlFor(id),
        createdAt: null, updatedAt: null, model: null, messages: turns,
      };
    }
    if (!conv.title) conv.title = title;
    if (!conv.url) conv.url = site.urlFor(id);
    // The site stores the newest turns a little after the page shows them.
    if (method === 'site-data' && !turns.problem && turns.length > conv.messages.length) {
      conv.messages = turns;
      method = 'page';
    }
    var answer = await send({ type: 'capture', conv: conv, method: method });
    health({ ok: true, method: method, count: conv.messages.length });
    return answer;
  }

  function composer() {
    return dom.first(document, selectors.composer || []);
  }

  function normal(s) {
    return s.replace(INVISIBLE, '').replace(WS_RUN, ' ').trim();
  }

  function selectContents(box, toEnd) {
    try {
      var range = document.createRange();
      range.selectNodeContents(box);
      if (toEnd) range.collapse(false);
      var sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    } catch (e) { /* the editor keeps its own selection */ }
  }

  /**
   * Types `text` into the chat box. With `replace` the box ends up holding the text alone;
   * without it the text is added to what the box holds. Resolves with whether the text got in.
   */
  async function insertPrompt(text, replace) {
    var box = composer();
    if (!box || !text) return false;
    try { box.focus(); } catch (e) { /* not focusable */ }
    var tag = box.tagName;
    if (tag === 'TEXTAREA' || tag === 'INPUT') {
      // The prototype's setter, so that frameworks tracking the element's value see a change.
      var proto = tag === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      var value = replace || box.value === '' ? text : box.value + '\n' + text;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(box, value);
      box.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    }
    // A rich editor: type as input first and paste only when that did not take, so the text
    // never goes in twice.
    var before = box.textContent;
    var want = normal(text);
    function isIn() {
      return replace ? normal(box.textContent) === want : box.textContent !== before;
    }
    if (replace && isIn()) return true;
    selectContents(box, !replace);
    try {
      if (typeof document.execCommand === 'function') document.execCommand('insertText', false, text);
    } catch (e) { /* ignored: the paste below is the fall-back */ }
    await sleep(EDITOR_REACT_MS);
    if (!isIn() && (!replace || normal(box.textContent).indexOf(want) < 0)) {
      selectContents(box, !replace);
      try {
        var data = new DataTransfer();
        data.setData('text/plain', text);
        box.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data }));
      } catch (e) { /* ignored */ }
      await sleep(EDITOR_REACT_MS);
    }
    box.dispatchEvent(new Event('input', { bubbles: true }));
    return replace ? normal(box.textContent).indexOf(want) >= 0 : box.textContent !== before;
  }

  function usable(button) {
    return !button.disabled && button.getAttribute('aria-disabled') !== 'true' &&
      !STOP_LABEL.test(button.getAttribute('aria-label') || '');
  }

  function pressEnter(box) {
    ['keydown', 'keypress', 'keyup'].forEach(function (type) {
      var ev = new KeyboardEvent(type, { key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true });
      if (ev.keyCode !== 13) Object.defineProperty(ev, 'keyCode', { get: function () { return 13; } });
      if (ev.which !== 13) Object.defineProperty(ev, 'which', { get: function () { return 13; } });
      box.dispatchEvent(ev);
    });
  }

  /** Presses send: "button" when a usable send button was clicked, else "enter" or "none". */
  async function submitPrompt() {
    var list = (selectors.send || []).concat(GENERIC_SEND);
    for (var waited = 0; waited < SEND_WAIT_MS; waited += SEND_POLL_MS) {
      var box = composer();
      var scope = (box && (box.closest('form') || box.closest('fieldset'))) || document;
      for (var i = 0; i < list.length; i++) {
        var candidate = null;
        try {
          candidate = scope.querySelector(list[i]) || document.querySelector(list[i]);
        } catch (e) { /* rejected selector */ }
        if (candidate && usable(candidate)) {
          candidate.click();
          return 'button';
        }
      }
      await sleep(SEND_POLL_MS);
    }
    var chatBox = composer();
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
    var prompt = null;
    for (var i = 0; i < PEEK_WAITS_MS.length && prompt === null; i++) {
      await sleep(PEEK_WAITS_MS[i]);
      if (delivered) return;
      var p = await send({ type: 'peek-pending' });
      if (p && typeof p.text === 'string' && p.text !== '') prompt = p;
    }
    if (prompt === null) return;
    delivered = true;
    var box = composer();
    for (var waited = 0; !box && waited + COMPOSER_POLL_MS < COMPOSER_WAIT_MS; waited += COMPOSER_POLL_MS) {
      await sleep(COMPOSER_POLL_MS);
      box = composer();
    }
    if (!box) {
      send({ type: 'pending-result', ok: false });
      return;
    }
    await sleep(EDITOR_MOUNT_MS);
    var ok = await safeInsert(prompt.text, true);
    var submitted = null;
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

  function onMessage(msg, sender, reply) {
    if (!msg || typeof msg !== 'object') return undefined;
    if (msg.type === 'insert-prompt') {
      var text = msg.text === undefined || msg.text === null ? '' : String(msg.text);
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
    return undefined;
  }

  chrome.runtime.onMessage.addListener(onMessage);
  try {
    new MutationObserver(function () { schedule(SETTLE_MS); })
      .observe(document.body || document.documentElement, { childList: true, subtree: true, characterData: true });
  } catch (e) { /* no document to watch */ }
  setInterval(function () {
    if (location.href === lastUrl) return;
    lastUrl = location.href;
    lastHash = '';
    schedule(URL_CHANGE_MS);
  }, URL_POLL_MS);
  send({ type: 'get-settings' }).then(function (settings) {
    if (settings && settings.paused && typeof settings.paused === 'object' && settings.paused[siteKey]) enabled = false;
    schedule(FIRST_CAPTURE_MS);
  });
  deliverPending().catch(noop);
})();
