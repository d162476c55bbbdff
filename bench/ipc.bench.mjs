// Round-trips library documents of 1, 10 and 100 MB through the page API transport of the real
// program (the requests ui/src/host/page_api.js makes):
// lib_save carries the document from the page to the host (which validates and writes it),
// lib_load carries it back. Prints the time per MB of each direction and of the round trip.
//
//   node bench/ipc.bench.mjs        (needs build/host/app/murmuro-test-launcher)
import { startApp } from '../tests/e2e/launcher.mjs';

const SIZES_MB = [1, 10, 100];
const ROUNDS = 3;

const app = await startApp();
try {
  console.log('size    save (page→host)   load (host→page)   round trip   per MB');
  for (const mb of SIZES_MB) {
    const result = await app.eval('main', `
      const target = ${mb} * 1024 * 1024;
      const message = { role: 'assistant', text: 'Lorem ipsum dolor sit amet, "quoted" \\\\ text — ünïcödé ✓ '.repeat(8) };
      const one = JSON.stringify(message);
      const count = Math.ceil(target / (one.length + 1));
      // A Library document (an object with an "items" array), as the host writes no other shape.
      const doc = '{"app":"Murmuro desktop","v":1,"items":[{"t":"conv","id":"c1","data":{"id":"c1","messages":['
        + new Array(count).fill(one).join(',') + ']}}]}';
      const times = [];
      for (let round = 0; round < ${ROUNDS}; round += 1) {
        const t0 = performance.now();
        // The same request the page API makes for a long text argument.
        const saved = await fetch('/__ipc/lib_save', {
          method: 'POST',
          headers: { 'X-Murmuro-Call': '1', 'Content-Type': 'text/plain; charset=utf-8', 'X-Murmuro-Text-Arg': 'data', 'X-Murmuro-Args': '%7B%7D' },
          body: doc,
        });
        if (saved.status !== 200) throw new Error('lib_save: ' + await saved.text());
        await saved.text();
        const t1 = performance.now();
        const loaded = await fetch('/__ipc/lib_load', { method: 'POST', headers: { 'X-Murmuro-Call': '1' }, body: '{}' });
        const text = loaded.headers.get('X-Murmuro-Answer') === 'text' ? await loaded.text() : JSON.parse(await loaded.text());
        const t2 = performance.now();
        if (text !== doc) throw new Error('the document came back changed');
        times.push([t1 - t0, t2 - t1]);
      }
      times.sort((a, b) => (a[0] + a[1]) - (b[0] + b[1]));
      return { bytes: doc.length, save: times[0][0], load: times[0][1] };`);
    const realMb = result.bytes / (1024 * 1024);
    const total = result.save + result.load;
    console.log(`${String(mb).padStart(3)} MB  ${result.save.toFixed(0).padStart(10)} ms  ${result.load.toFixed(0).padStart(14)} ms  ${total.toFixed(0).padStart(9)} ms  ${(total / realMb).toFixed(1).padStart(6)} ms/MB`);
  }
} finally {
  await app.stop();
}
