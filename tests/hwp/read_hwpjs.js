// For test_hwp.py: reads each [input, output] pair of HWP files (JSON on
// standard input) with @ohah/hwpjs and prints, for each, the texts of the
// paragraphs, their count and the count of markdown lines of both, or the
// error hwpjs gave.
'use strict';
const fs = require('fs');
const hwpjs = require('@ohah/hwpjs');

function read(path) {
  const data = fs.readFileSync(path);
  const doc = JSON.parse(hwpjs.toJson(data));
  const texts = [];
  let paragraphs = 0;
  (function walk(node) {
    if (Array.isArray(node)) return node.forEach(walk);
    if (!node || typeof node !== 'object') return;
    if ('para_header' in node) paragraphs++;
    if (node.type === 'para_text' && typeof node.text === 'string') texts.push(node.text);
    for (const key of Object.keys(node)) walk(node[key]);
  })(doc.body_text);
  const markdown = hwpjs.toMarkdown(data, {}).markdown;
  return { texts, paragraphs, lines: markdown.split('\n').length };
}

const pairs = JSON.parse(fs.readFileSync(0, 'utf8'));
const report = pairs.map(([input, output]) => {
  let before, after;
  try { before = read(input); } catch (e) { return { input_error: String(e) }; }
  try { after = read(output); } catch (e) { return { output_error: String(e) }; }
  return { input: before.texts, output: after.texts, paragraphs: [before.paragraphs, after.paragraphs],
           markdown_lines: [before.lines, after.lines] };
});
process.stdout.write(JSON.stringify(report));
