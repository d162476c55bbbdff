// Murmuro capture script: the wrapper around the joined units.
//
// The host injects this text at document start into the top frame of every AI view, in a private
// script world. That world sees the page's DOM but not its globals, and only it holds
// window.webkit.messageHandlers.murmuro, so the site's own scripts can neither post bridge
// messages nor call the dispatch function defined below. A message's answer comes back as the
// bridge call's own reply; messages from the main UI come as a call of __murmuroDispatch.
(function () {
  'use strict';

  // The facts the script shares with the host and the main UI, from services/services.json: the
  // join writes them in here as CAPTURE_FACTS.
  /*@@FACTS@@*/

  // Settings only the test launcher gives, to make slow waits short: a global of this private
  // world that it defines in a line ahead of the script. The app never defines it, and a site's
  // scripts cannot reach this world.
  const CAPTURE_TEST_SETTINGS = typeof murmuroCaptureTestSettings === 'object' && murmuroCaptureTestSettings
    ? murmuroCaptureTestSettings : {};

  // Run once per document, and only in the top-level frame.
  try {
    if (window.top !== window || window.__murmuroInjected) return;
  } catch (e) {
    return;
  }
  window.__murmuroInjected = true;

  // The host stops waiting for the main UI's answer at the same time.
  const REPLY_TIMEOUT_MS = CAPTURE_FACTS.replyTimeoutMs;

  const listeners = [];
  let seq = 0;

  // Hands one envelope to the host's bridge command. The promise settles with the bridge call's
  // answer, which for a "msg" envelope is the main UI's answer to it, and with null when there
  // is none: a missing channel, a refused call, a value that cannot be serialised. Never throws
  // or rejects.
  function post(envelope) {
    try {
      const data = JSON.stringify(envelope);
      const result = window.webkit.messageHandlers.murmuro.postMessage({ command: 'bridge', args: { data: data } });
      return Promise.resolve(result).then(function (value) {
        return value === undefined ? null : value;
      }, function () {
        return null;
      });
    } catch (e) {
      return Promise.resolve(null);
    }
  }

  window.__murmuroDispatch = function (msg, id) {
    let answered = false;
    function reply(value) {
      if (answered) return;
      answered = true;
      post({ __mr: 'reply', id: id, value: value === undefined ? null : value });
    }
    const list = listeners.slice();
    for (let i = 0; i < list.length; i++) {
      let keep;
      try {
        keep = list[i](msg, {}, reply);
      } catch (e) {
        continue;
      }
      if (keep === true) return;
    }
    reply(null);
  };

  // The bridge channel, as the units see it: send(msg) gives a promise of the main UI's answer
  // (null when none comes within REPLY_TIMEOUT_MS); listen(fn) adds a listener for messages from
  // the main UI, called as fn(msg, sender, reply). A local binding, so the page's own globals are
  // left alone.
  const bridge = {
    send: function (msg) {
      seq += 1;
      const answer = post({ __mr: 'msg', id: seq, msg: msg });
      return new Promise(function (resolve) {
        const timer = setTimeout(function () {
          resolve(null);
        }, REPLY_TIMEOUT_MS);
        answer.then(function (value) {
          clearTimeout(timer);
          resolve(value);
        });
      });
    },
    listen: function (fn) {
      listeners.push(fn);
    },
  };

  function start() {
    /*@@UNITS@@*/
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, { once: true });
  } else {
    start();
  }
})();
