// Memory of a program and every process below it (its web processes), read from /proc, for the
// benchmarks that print the real program's footprint.
import { readFileSync, readdirSync } from 'node:fs';

/** The process and every process below it, from the parent links in /proc. */
export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  const out = [];
  for (const queue = [root]; queue.length;) {
    const pid = queue.shift();
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}

function field(text, name) {
  const m = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text);
  return m ? Number(m[1]) : 0;
}

/** Resident (RSS) and proportional (PSS) memory of the whole tree, in MiB, from smaps_rollup. */
export function treeMemory(root) {
  let rss = 0;
  let pss = 0;
  let processes = 0;
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += field(rollup, 'Rss');
      pss += field(rollup, 'Pss');
      processes += 1;
    } catch {
      // Gone, or not ours to read.
    }
  }
  return { rss: rss / 1024, pss: pss / 1024, processes };
}

/** PSS of the whole tree by process name (the kernel's `comm`), in MiB, largest first. */
export function treeMemoryByName(root) {
  const byName = new Map();
  for (const pid of processTree(root)) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const pss = field(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss') / 1024;
      byName.set(name, (byName.get(name) ?? 0) + pss);
    } catch {
      // Gone, or not ours to read.
    }
  }
  return [...byName].sort((a, b) => b[1] - a[1]);
}
