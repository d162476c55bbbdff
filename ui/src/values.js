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
