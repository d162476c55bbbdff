// Freeing the memory of AI views nobody uses. Each AI view holds a whole web
// process; one that has been hidden and unused for half an hour is unloaded
// (the host ends its process and remembers its address) and comes back at
// that address the next time it is placed on screen.
//
// Used means shown (the chat view's AI, or a cell of the Ask grid while the
// grid is on screen) or active (its capture script saved a change or handled
// a waiting prompt). Before unloading, the view's script finishes its capture
// and says whether the chat box holds typed text or an answer is being
// written; either keeps the view for the next check.

import { isPlainObject, timeAndLog } from '../model/values.js';
import { errorText } from '../host/page_api.js';

/** How long a hidden view must go unused before it is unloaded. */
export const IDLE_AFTER_MS = 30 * 60 * 1000;
/** How often the views are checked. */
export const IDLE_CHECK_MS = 60 * 1000;
/** How long the script gets to finish its capture and answer. */
export const PREPARE_UNLOAD_TIMEOUT_MS = 10000;

/** The AIs whose views the UI state `state` shows: the chat view's AI, or the Ask grid's. */
export function shownAis(state) {
  if (state.view === 'chat') return [state.ai];
  if (state.view === 'ask' && Array.isArray(state.askKeys)) return [...state.askKeys];
  return [];
}

/**
 * The idle clock of the AI views. `invoke` is the host's invoke, `dispatch(key, msg, ms)`
 * the hub's dispatch, `shown()` the AIs on screen now, `enabled()` whether the setting
 * allows unloading; `now` and `log` may be given by tests.
 */
export class IdleViews {
  constructor({ invoke, dispatch, shown, enabled, ...options }) {
    const { now, log } = timeAndLog(options);
    Object.assign(this, { invoke, dispatch, shown, enabled, now, log });
    // AI identifier → { usedAt, unloaded, url }, for every AI whose view was made.
    this.views = new Map();
    this.checking = new Set();
    this.lastShown = [];
    this.timer = null;
  }

  /** Records that AI `key`'s view exists and was used at `at`. */
  used(key, at = this.now()) {
    if (typeof key !== 'string' || !key) return;
    const view = this.views.get(key);
    if (view) view.usedAt = at;
    else this.views.set(key, { usedAt: at, unloaded: false, url: null });
  }

  /**
   * Called whenever the views are placed: the AIs shown now, and those shown until now,
   * count as used at `at`. A shown view is placed, which loads an unloaded one again.
   */
  noteShown(at = this.now()) {
    const shown = this.shown();
    for (const key of new Set([...this.lastShown, ...shown])) this.used(key, at);
    for (const key of shown) {
      const view = this.views.get(key);
      view.unloaded = false;
      view.url = null;
    }
    this.lastShown = shown;
  }

  /** True when AI `key`'s view was unloaded and has not been shown since. */
  isUnloaded(key) {
    return this.views.get(key)?.unloaded === true;
  }

  /**
   * Unloads every view hidden and unused for `IDLE_AFTER_MS` at time `at`, each once its
   * script has finished its capture and answered that it is neither being typed into nor
   * written to. Answers the AIs unloaded by this check; a busy, silent or refused view is
   * tried again at the next check.
   */
  async check(at = this.now()) {
    if (!this.enabled()) return [];
    const shown = new Set(this.shown());
    for (const key of shown) this.used(key, at);
    const due = [...this.views].filter(([key, view]) =>
      !shown.has(key) && !view.unloaded && !this.checking.has(key) && at - view.usedAt >= IDLE_AFTER_MS)
      .map(([key]) => key);
    const done = await Promise.all(due.map((key) => this.unload(key)));
    return due.filter((_, i) => done[i]);
  }

  async unload(key) {
    const view = this.views.get(key);
    const usedAt = view.usedAt;
    this.checking.add(key);
    try {
      const reply = await this.dispatch(key, { type: 'prepare-unload' }, PREPARE_UNLOAD_TIMEOUT_MS);
      if (!isPlainObject(reply) || reply.ok !== true || reply.typing !== false || reply.streaming !== false) return false;
      // Shown, used or switched off while the script answered: it stays.
      if (view.usedAt !== usedAt || this.shown().includes(key) || !this.enabled()) return false;
      const answer = await this.invoke('ai_unload', { key });
      // Shown during the call: the placement brings it back, so it counts as loaded.
      if (this.shown().includes(key)) return false;
      view.unloaded = true;
      view.url = typeof answer?.url === 'string' ? answer.url : null;
      return true;
    } catch (error) {
      this.log(`ai_unload of ${key} failed:`, errorText(error));
      return false;
    } finally {
      this.checking.delete(key);
    }
  }

  /** Checks every `IDLE_CHECK_MS` from now on. */
  start() {
    if (this.timer !== null) return;
    this.timer = setInterval(() => {
      this.check().catch((error) => this.log('idle check failed:', error));
    }, IDLE_CHECK_MS);
  }

  stop() {
    clearInterval(this.timer);
    this.timer = null;
  }
}

/**
 * The capture message hub's hooks with activity noted: a saved change or a handled prompt
 * means the AI's view is in use, whether or not it is on screen.
 */
export function withActivity(hooks, note) {
  return {
    ...hooks,
    onCaptured(id, isNew, key, ...more) {
      note(key);
      hooks.onCaptured?.(id, isNew, key, ...more);
    },
    onPendingResult(key, message) {
      note(key);
      hooks.onPendingResult?.(key, message);
    },
  };
}
