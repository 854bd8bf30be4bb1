// The npm package beside the npm peer hanja on the benchmark text, line by
// line in one process each, and the package's size and start-up.
// Usage: node bench/js_bench.mjs TEXT PEER_DIR
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const [textPath, peerDir] = process.argv.slice(2);
const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const lines = readFileSync(textPath, 'utf8').split('\n');
const mb = statSync(textPath).size / 1e6;

let start = performance.now();
const tavrinel = await import(path.join(root, 'js', 'index.mjs'));
const startup = performance.now() - start;

function time(label, f) {
  let best = Infinity;
  for (let run = 0; run < 3; run++) {
    const t0 = performance.now();
    f();
    best = Math.min(best, performance.now() - t0);
  }
  console.log(`${label.padEnd(48)} ${(best / 1000).toFixed(3)} s  ${(mb / (best / 1000)).toFixed(1)} MB/s`);
  return best;
}

const ours = time('tavrinel convert(), line by line', () => {
  const reader = tavrinel.createReader();
  for (const line of lines) reader.convert(line);
  reader.dispose();
});
// convert() without options goes to its one default reader: the same cost.
time('tavrinel convert() without a reader, line by line', () => {
  for (const line of lines) tavrinel.convert(line);
});
if (peerDir) {
  const hanja = createRequire(import.meta.url)(path.join(peerDir, 'node_modules', 'hanja')).default;
  const theirs = time("npm hanja translate(line, 'SUBSTITUTION')", () => {
    for (const line of lines) hanja.translate(line, 'SUBSTITUTION');
  });
  console.log(`tavrinel / npm hanja: ${(theirs / ours).toFixed(1)}x`);
}
const files = ['index.mjs', 'dist/api.mjs', 'dist/tavrinel-core.cjs'].map((f) => path.join(root, 'js', f));
const bytes = files.reduce((n, f) => n + statSync(f).size, 0);
const gzipped = files.reduce((n, f) => n + gzipSync(readFileSync(f)).length, 0);
console.log(`package loaded in Node (loader with its embedded .wasm): ${(bytes / 1e6).toFixed(2)} MB, ` +
  `${(gzipped / 1e6).toFixed(2)} MB gzipped; start-up ${startup.toFixed(0)} ms`);
