// Selection: the best few of many without sorting them all, for lists that
// show a few hundred of tens of thousands on every key.

// The k-th largest of values[0, n) (k from 1), found by selection in place:
// the order of `values` is lost.
export function kthLargest(values, n, k) {
  let lo = 0;
  let hi = n - 1;
  const want = k - 1;
  while (lo < hi) {
    const pivot = values[(lo + hi) >>> 1];
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (values[i] > pivot) i++;
      while (values[j] < pivot) j--;
      if (i <= j) {
        const v = values[i];
        values[i] = values[j];
        values[j] = v;
        i++;
        j--;
      }
    }
    if (want <= j) hi = j;
    else if (want >= i) lo = i;
    else break;
  }
  return values[want];
}

/**
 * The first `limit` of `items` in the order a stable sort by `keyOf(item)`
 * (a number, larger first) gives them: items with equal keys keep their
 * order. Costs a pass over the items and a sort of the ones kept.
 */
export function firstByKey(items, keyOf, limit) {
  const n = items.length;
  if (limit <= 0) return [];
  const keys = new Float64Array(n);
  for (let i = 0; i < n; i++) keys[i] = keyOf(items[i]);
  const cut = n > limit ? kthLargest(keys.slice(), n, limit) : -Infinity;
  const picked = [];
  let ties = 0;
  for (let i = 0; i < n; i++) {
    if (keys[i] > cut) picked.push(i);
    else if (keys[i] === cut) ties++;
  }
  // Of the items tied with the cut-off, the first ones fill the room left.
  let room = Math.min(ties, limit - picked.length);
  for (let i = 0; i < n && room > 0; i++) {
    if (keys[i] === cut) {
      picked.push(i);
      room--;
    }
  }
  picked.sort((a, b) => keys[b] - keys[a]);
  return picked.map((i) => items[i]);
}
