// The npm package hanja as a peer: converts standard input line by line with
// translate(line, 'SUBSTITUTION') and writes the result to standard output.
const path = require('path');
const readline = require('readline');
const hanja = require(path.join(process.argv[2], 'node_modules', 'hanja')).default;

const out = [];
let pending = 0;
const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
rl.on('line', (line) => {
  out.push(hanja.translate(line, 'SUBSTITUTION'));
  if (++pending === 4096) {
    process.stdout.write(out.join('\n') + '\n');
    out.length = 0;
    pending = 0;
  }
});
rl.on('close', () => {
  if (out.length) process.stdout.write(out.join('\n') + '\n');
});
