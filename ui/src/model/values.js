// Small value helpers shared by the page's logic modules (no DOM).

/** True for an object that is neither null nor an array. */
export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Freezes the value and everything inside it; returns the value. */
export function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

/** One day in milliseconds. */
export const DAY_MS = 86400000;

/** Waits for the next macrotask (a zero-delay timer), so input and drawing can run first. */
export function nextTask() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

const REAL_TIME = Object.freeze({
  now: () => Date.now(),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (timer) => clearTimeout(timer),
  log: (...args) => console.error(...args),
});

/**
 * The clock (`now`), timers (`setTimer`, `clearTimer`) and error log (`log`)
 * of a long-lived object: the real ones, except those the options give (a
 * test's clock, say).
 */
export function timeAndLog(options = {}) {
  const chosen = {};
  for (const [name, real] of Object.entries(REAL_TIME)) chosen[name] = options[name] ?? real;
  return chosen;
}
