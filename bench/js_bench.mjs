// The npm package, or the npm peer hanja, as a user calls it, one way in one
// process: bench/run.py starts a process for each and puts them side by side.
//   node bench/js_bench.mjs lines tavrinel|peer TEXT [PEER_DIR]
//       convert(line) for each line, the results kept and joined at the end
//   node bench/js_bench.mjs whole tavrinel|peer TEXT [PEER_DIR]
//       one call on the whole text
//   node bench/js_bench.mjs startup
//       the package loaded and its first conversion, in milliseconds
//   node bench/js_bench.mjs size
//       the bytes a web page loads (the ES module, its API and its
//       WebAssembly), plain and gzipped
// Prints one JSON object: seconds (from the first call to the result in
// hand, the collector included) and the result's length.
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const [how, side, textPath, peerDir] = process.argv.slice(2);
const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');

if (how === 'startup') {
  const t0 = performance.now();
  const tavrinel = await import(path.join(root, 'js', 'index.mjs'));
  tavrinel.convert('大韓民國');
  console.log(JSON.stringify({ milliseconds: performance.now() - t0 }));
} else if (how === 'size') {
  const files = ['index.mjs', 'dist/api.mjs', 'dist/tavrinel-core.mjs'].map((f) => path.join(root, 'js', f));
  const bytes = files.reduce((n, f) => n + statSync(f).size, 0);
  const gzipped = files.reduce((n, f) => n + gzipSync(readFileSync(f), { level: 9 }).length, 0);
  console.log(JSON.stringify({ bytes, gzipped }));
} else {
  const text = readFileSync(textPath, 'utf8');
  let convert;
  if (side === 'peer') {
    const hanja = createRequire(import.meta.url)(path.join(peerDir, 'node_modules', 'hanja')).default;
    convert = (s) => hanja.translate(s, 'SUBSTITUTION');
  } else {
    convert = (await import(path.join(root, 'js', 'index.mjs'))).convert;
    convert('大韓民國'); // loaded and ready, as a page is before its first call
  }
  const t0 = performance.now();
  let result;
  if (how === 'lines') {
    const out = [];
    for (const line of text.split('\n')) out.push(convert(line));
    result = out.join('\n');
  } else {
    result = convert(text);
  }
  console.log(JSON.stringify({ seconds: (performance.now() - t0) / 1000, length: result.length }));
}
