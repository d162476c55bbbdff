// Start-up of the main UI page: choose the host functions, create the store
// and the capture message hub, wire them to the host's events, and draw the
// first view.

import { createMemory } from './model/memory.js';
import { INDEX_PROGRESS_EVENT, LibraryStore, MemoryLibraryStorage } from './model/store.js';
import { CaptureHub } from './host/capture_hub.js';
import { openDataDir, reportFailuresWith } from './host/commands.js';
import { NativeLibraryStorage } from './host/library_storage.js';
import { MarkdownMirror } from './host/mirror.js';
import { errorText, hasShell, invoke, listen } from './host/page_api.js';
import { openMarkMenu } from './frame/capture_menu.js';
import { openModal } from './frame/dialogs.js';
import { buildElement } from './frame/dom.js';
import { onGoogleBlocked } from './frame/google_gate.js';
import { IdleViews, shownAis, withActivity } from './frame/idle.js';
import { installPageHandlers } from './frame/keys.js';
import { installTitleBar } from './frame/title_bar.js';
import { schedulePlacement } from './frame/placement.js';
import { registerView, render, scheduleMemoryRefresh, setMarkMenu } from './frame/shell.js';
import { libraryStore, markdownMirror, memory, setPageObjects, state } from './frame/state.js';
import { captureHooks, onLibrarySaveFailed, onLibrarySaved } from './frame/status.js';
import { installToasts, toast } from './frame/toasts.js';
import { onAiLoaded, onAiUnreachable } from './frame/unreachable.js';
import { sendKeptZooms } from './frame/zoom.js';
import { onAskResult, renderAskView } from './views/ask.js';
import { openCarryOn } from './views/carry_on.js';
import { renderChatView } from './views/chat.js';
import { renderLibraryView, setCarryOn } from './views/library/index.js';
import { renderMemoryView } from './views/memory.js';
import { followSystemColorScheme, renderSettingsView, showMirrorStatus } from './views/settings.js';
import { renderWelcome } from './views/welcome.js';

registerView('welcome', renderWelcome);
registerView('chat', renderChatView);
registerView('ask', renderAskView);
registerView('library', renderLibraryView);
setCarryOn(openCarryOn);
registerView('memory', renderMemoryView);
registerView('settings', renderSettingsView);
setMarkMenu(openMarkMenu);

/** Shown in place of the UI when the library file cannot be read; nothing is saved over it. */
function showLoadFailure(error) {
  const main = document.getElementById('main');
  main?.replaceChildren(buildElement('div', { class: 'empty load-failed' }, [
    buildElement('h2', {}, ["Murmuro couldn't open your library"]),
    buildElement('p', {}, [errorText(error)]),
    buildElement('p', { class: 'muted' }, ['Your saved chats were left as they are. Close Murmuro and open it again to retry.']),
  ]));
}

/** Tells the user where the host kept a library file it found damaged. */
function showDamagedLibrary({ path, folder } = {}) {
  if (typeof path !== 'string' || !path) return;
  openModal((dialog, close) => {
    dialog.append(
      buildElement('h2', {}, ['Your library file was damaged']),
      buildElement('p', { class: 'damaged-library' }, ['Your library file was damaged. A copy was kept at ' + path + '.']),
      buildElement('div', { class: 'row end actions' }, [
        buildElement('button', {
          class: 'btn',
          type: 'button',
          title: typeof folder === 'string' ? folder : '',
          onclick: () => openDataDir(),
        }, ['Open folder']),
        buildElement('button', { class: 'btn primary', type: 'button', onclick: close }, ['OK']),
      ]),
    );
  });
}

async function start() {
  // A command the user asked for that fails is told in an error toast.
  reportFailuresWith((text) => toast(text, true));
  // The host reports a damaged library while it loads, so the listener is in place first; the
  // notice waits for the first render, which would otherwise draw over it.
  let damaged = null;
  let started = false;
  listen('library-damaged', (payload) => {
    if (started) showDamagedLibrary(payload);
    else damaged = payload;
  });
  // The library's folder cannot be written (a read-only disk): every view works from memory.
  listen('library-read-only', () => {
    const store = libraryStore();
    if (store) store.readOnly = true;
  });
  const storage = hasShell ? new NativeLibraryStorage(invoke) : new MemoryLibraryStorage();
  const store = new LibraryStore({
    storage,
    onSaveError: (error) => {
      toast("Couldn't save your library: " + errorText(error), true);
      onLibrarySaveFailed(error);
    },
    // Each chat saved is written to the Markdown folder right after.
    onSaved: () => {
      onLibrarySaved();
      markdownMirror()?.schedule();
    },
  });
  const mem = createMemory(store);
  let idle = null;
  const hooks = captureHooks();
  // The Ask view keeps its question on screen until every AI reported taking it.
  const statusResult = hooks.onPendingResult;
  hooks.onPendingResult = (key, message) => {
    statusResult(key, message);
    onAskResult(key, message);
  };
  const hub = new CaptureHub(invoke, store, withActivity(hooks, (key) => idle.used(key)));
  idle = new IdleViews({
    invoke,
    dispatch: (key, msg, ms) => hub.dispatch(key, msg, ms),
    shown: () => shownAis(state),
    enabled: () => store.settings.freeIdleAis !== false,
  });
  let noticeShown = null;
  const mirror = new MarkdownMirror({
    store,
    invoke,
    onChange: () => {
      showMirrorStatus();
      // A copy written beside a file the user changed is said once, wherever the user is.
      if (mirror.notice && mirror.notice !== noticeShown) {
        noticeShown = mirror.notice;
        toast(noticeShown);
      }
    },
  });
  setPageObjects({ store, hub, mem, idle, mirror });

  try {
    // The page draws from the loaded library at once; the search index is
    // built afterwards in slices (below), so a large library opens fast.
    await store.init({ deferIndex: true });
  } catch (error) {
    console.error('library load failed:', error);
    showLoadFailure(error);
    return;
  }
  // Wired only once the library is loaded: a page whose library failed to
  // load must not draw views over an empty store or move AI views.
  window.addEventListener('resize', schedulePlacement);
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => schedulePlacement()).observe(document.body);
  installPageHandlers();
  installTitleBar();
  installToasts();
  followSystemColorScheme();
  listen('ai-msg', (payload) => hub.onMessage(payload));
  listen('google-blocked', onGoogleBlocked);
  listen('ai-loaded', onAiLoaded);
  listen('ai-unreachable', onAiUnreachable);

  state.ai = store.settings.currentAi || 'chatgpt';
  state.view = store.settings.onboarded === true ? 'chat' : 'welcome';
  // Sent before the first render places (and so creates) any AI view.
  sendKeptZooms();
  render();
  started = true;
  if (damaged) showDamagedLibrary(damaged);
  scheduleMemoryRefresh();
  if (hasShell) idle.start();
  // The Markdown folder catches up with the library in the background.
  if (hasShell) mirror.configure();
  // "last written 2 minutes ago" moves on while Settings shows it.
  setInterval(showMirrorStatus, 30_000);
  // Index the library a slice at a time, telling the views how far it is;
  // then build the search postings while the page is idle, so the first
  // search does not pay for them.
  const whenIdle = window.requestIdleCallback || ((fn) => setTimeout(fn, 200));
  store.indexInSlices({ onProgress: (progress) => window.dispatchEvent(new CustomEvent(INDEX_PROGRESS_EVENT, { detail: progress })) })
    .then(() => whenIdle(() => {
      store.index?.prepare?.();
      store.prepareSaving();
    }))
    .catch((error) => console.error('indexing failed:', error));
  window.addEventListener('beforeunload', () => {
    store.flush();
  });
  // The program calls this before its window closes (closing does not run unload handlers
  // there) and closes once the library holds every change.
  window.__murmuroBeforeClose = () => store.settle();
  // The debug handle. `mem` reads and writes the page's memory object, so a
  // developer (or a page test) can look at it or stand another one in.
  window.__murmuro = {
    store,
    hub,
    get mem() { return memory(); },
    set mem(value) { setPageObjects({ mem: value }); },
    ui: state,
    render,
    idle,
    mirror,
  };
}

start();
