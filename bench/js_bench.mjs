// The npm package, or the npm peer hanja, as a user calls it, one way in one
// process: bench/run.py starts a process for each and puts them side by side.
//   node bench/js_bench.mjs lines tavrinel|peer|none|copy TEXT [PEER_DIR]
//       convert(line) for each line, the results kept and joined at the end;
//       none: a convert() that returns its line, for the loop's own time;
//       copy: one that converts nothing but makes a new string of the line
//       as the package makes a result, through a typed array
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
  if (side === 'none') {
    convert = (s) => s;
  } else if (side === 'copy') {
    const u = new Uint16Array(1 << 16);
    const f = String.fromCharCode;
    const decoder = new TextDecoder('utf-16le');
    // Eight units a call of fromCharCode, each given alone: the cheapest
    // way to a short string (a spread or apply() takes twice as long).
    const eight = (a, n) => n >= 8 ? f(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7])
      : n === 7 ? f(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6])
      : n === 6 ? f(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5])
      : n === 5 ? f(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4])
      : n === 4 ? f(u[a], u[a + 1], u[a + 2], u[a + 3])
      : n === 3 ? f(u[a], u[a + 1], u[a + 2]) : n === 2 ? f(u[a], u[a + 1]) : n === 1 ? f(u[a]) : '';
    convert = (s) => {
      const n = s.length;
      for (let i = 0; i < n; i++) u[i] = s.charCodeAt(i);
      if (n > 64) return decoder.decode(u.subarray(0, n));
      if (n <= 8) return eight(0, n);
      let r = '';
      for (let a = 0; a < n; a += 8) r += eight(a, n - a);
      return r;
    };
  } else if (side === 'peer') {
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
