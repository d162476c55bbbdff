// The text checks without simdjson (the Windows build's portable path) beside the simdjson ones,
// on this machine: runs both builds of host/tools/text_check_bench and prints each figure with
// the portable build's speed as a share of simdjson's.
//   node bench/text-checks.mjs [MB]
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const mb = process.argv[2] ?? "100";
const run = (variant) => {
  const program = path.join(root, "build/host/tools/text_check_bench", `text_check_bench_${variant}`);
  const figures = new Map();
  for (const line of execFileSync(program, [mb], { encoding: "utf8" }).split("\n")) {
    const [name, value] = line.trim().split(/\s+/);
    if (name && !name.startsWith("#")) figures.set(name, Number(value));
  }
  return figures;
};
const simd = run("simdjson");
const portable = run("portable");
console.log(`${mb} MB library, MB/s`);
console.log("figure".padEnd(24) + "simdjson".padStart(10) + "portable".padStart(10) + "  portable/simdjson");
for (const [name, value] of simd) {
  const other = portable.get(name);
  console.log(name.padEnd(24) + String(value).padStart(10) + String(other).padStart(10) + `  ${(other / value).toFixed(2)}`);
}
