// The package through both entry points: modes, styles, dictionaries, HTML,
// the compatibility entry, errors (in the command's words), and memory over
// a million calls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as esm from '../index.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const command = process.env.TAVRINEL_COMMAND || path.join(root, 'build', 'native', 'tavrinel');
const tmp = mkdtempSync(path.join(tmpdir(), 'tavrinel-js-'));

const cjs = createRequire(import.meta.url)('../index.cjs');

for (const [name, t] of [['ESM', esm], ['CommonJS', cjs]]) {
  test(`${name}: modes and styles`, () => {
    assert.equal(t.convert('李舜臣 將軍은 女子와 老人을 保護했다.'), '이순신 장군은 여자와 노인을 보호했다.');
    assert.equal(t.convert('勞動 歷史', { reading: 'ko-kp' }), '로동 력사');
    assert.equal(t.convert('金 樂', { reading: 'table' }), '김 악');
    assert.equal(t.convert('金 大中', { reading: 'table', separator: ' ' }), '김 대 중');
    assert.equal(t.convert('大韓民國은', { render: 'hanja-in-parentheses' }), '대한민국(大韓民國)은');
    assert.equal(t.convert('大韓民國은', { render: 'hangul-in-parentheses' }), '大韓民國(대한민국)은');
    assert.equal(t.convert('漢字 & <', { render: 'ruby' }),
      '<ruby>漢字<rp>(</rp><rt>한자</rt><rp>)</rp></ruby> &amp; &lt;');
    // A supplementary-plane Hanja and a lone surrogate in a JS string.
    assert.equal(t.convert('\u{200D7}\uD800漢'), '울\uD800한');
  });
}

// A result is made from the source's own head and tail and a string of
// the units between: texts of every length of that middle, each checked
// against the same text read one character at a time.
test('results of every length agree with the characters read one by one', () => {
  const alphabet = ['金', '樂', '大', '韓', '國', '가', '한', 'a', ' ', '\u{200D7}'];
  let seed = 7;
  const random = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
  const table = esm.createReader({ reading: 'table' });
  const parentheses = esm.createReader({ reading: 'table', render: 'hanja-in-parentheses' });
  for (let length = 0; length < 300; length += 1 + (length >> 3)) {
    for (let round = 0; round < 4; round++) {
      const chars = Array.from({ length }, () => alphabet[random(alphabet.length)]);
      const text = chars.join('');
      assert.equal(table.convert(text), chars.map((c) => table.convert(c)).join(''), text);
      const plain = chars.filter((c) => !/\p{Script=Han}/u.test(c)).join('');
      assert.equal(table.convert(plain), plain);
      // Longer than the source, with a head and a tail the source shares.
      const framed = `a${text}a`;
      assert.equal(parentheses.convert(framed).length >= framed.length, true);
      assert.equal(parentheses.convert(framed).replace(/\([^)]*\)/g, ''), `a${table.convert(text)}a`);
    }
  }
  table.dispose();
  parentheses.dispose();
});

test('a word the text glosses is shown once, or every bracket kept', () => {
  assert.equal(esm.convert('민주주의(民主主義) 數字(수자) 數字'), '민주주의 수자 수자');
  assert.equal(esm.convert('漢字(한자)', { render: 'hanja-in-parentheses' }), '한자(漢字)');
  assert.equal(esm.convert('漢字(한자)', { glosses: 'keep' }), '한자(한자)');
  assert.equal(esm.createReader().convertHtml('<p><b>漢字</b>(한자)</p>'), '<p><b>한자</b></p>');
});

test('Hanja next to kana are Japanese, kept unless everyLanguage', () => {
  const text = '東京は日本の首都です。 大韓民國';
  assert.equal(esm.convert(text), '東京は日本の首都です。 대한민국');
  assert.equal(esm.convert(text, { everyLanguage: true }), '동경は일본の수도です。 대한민국');
  assert.equal(esm.createReader({ everyLanguage: true }).convertHtml('<p>日本の</p>'), '<p>일본の</p>');
  assert.throws(() => esm.convert('x', { everyLanguage: 'yes' }), { name: 'TypeError' });
});

test('a reader made without options reads ko-kr', () => {
  const reader = esm.createReader();
  assert.equal(reader.reading, 'ko-kr');
  assert.equal(reader.convert('女子 金'), '여자 금');
  reader.dispose();
});

test('dictionaries as Python takes them: paths and {text, name}, later ones win', () => {
  const names = path.join(tmp, 'names.txt');
  writeFileSync(names, '\ufeff# names\n毛澤東\t마오쩌둥\n'); // with a byte order mark, as Notepad writes
  for (const [name, t] of [['ESM', esm], ['CommonJS', cjs]]) {
    const reader = t.createReader({ dictionaries: names });
    assert.equal(reader.convert('毛澤東과 女子'), '마오쩌둥과 여자', name);
    reader.dispose();
    assert.throws(() => reader.convert('女子'), TypeError);
  }
  const mine = { text: '毛澤東\t모택동\n', name: 'mine' };
  assert.equal(esm.convert('毛澤東', { dictionaries: [pathToFileURL(names), mine] }), '모택동');
  assert.equal(esm.convert('毛澤東', { dictionaries: [mine, names] }), '마오쩌둥');
  assert.equal(esm.convert('毛澤東', { dictionaries: { text: '毛澤東\t毛澤東\n' } }), '毛澤東');
  // convert() keeps a reader by the dictionaries' contents, not their names.
  writeFileSync(names, '毛澤東\t마오\n');
  assert.equal(esm.convert('毛澤東', { dictionaries: names }), '마오');
  assert.throws(() => esm.createReader({ dictionaries: [{ txt: '毛澤東\t마오' }] }), TypeError);
  assert.throws(() => esm.createReader({ dictionaries: path.join(tmp, 'missing.txt') }), { code: 'ENOENT' });
});

test('HTML documents: only the text a reader sees', () => {
  const reader = esm.createReader();
  assert.equal(reader.convertHtml('<p title="漢字" lang=zh>大韓<p>大韓 <script>漢字</script>&#x5E74;'),
    '<p title="漢字" lang=zh>大韓<p>대한 <script>漢字</script>연');
  const ruby = cjs.createReader({ render: 'ruby' });
  assert.equal(ruby.convertHtml('<title>漢字</title><b>漢字</b> &amp;'),
    '<title>漢字(한자)</title><b><ruby>漢字<rp>(</rp><rt>한자</rt><rp>)</rp></ruby></b> &amp;');
  assert.throws(() => esm.createReader({ separator: ' ' }).convertHtml('<p>漢字</p>'),
    { name: 'RangeError', message: 'tavrinel: a separator does not go with HTML conversion' });
  assert.throws(() => reader.convertHtml('<p>漢\uD800</p>'),
    { name: 'RangeError', message: 'tavrinel: a lone surrogate at index 4 has no UTF-8 form', offset: 4 });
  reader.dispose();
});

test('a reading is text wherever the result is markup; a leading U+FEFF is kept', () => {
  const dictionaries = { text: '漢字\t<img src=x onerror=alert(1)>\n大\t&<\n' };
  const escaped = '&lt;img src=x onerror=alert(1)&gt;';
  const ruby = esm.createReader({ render: 'ruby', dictionaries });
  assert.equal(ruby.convert('漢字 大'),
    `<ruby>漢字<rp>(</rp><rt>${escaped}</rt><rp>)</rp></ruby> <ruby>大<rp>(</rp><rt>&amp;&lt;</rt><rp>)</rp></ruby>`);
  assert.equal(ruby.convertHtml('<p>大</p>'), '<p><ruby>大<rp>(</rp><rt>&amp;&lt;</rt><rp>)</rp></ruby></p>');
  const plain = esm.createReader({ render: 'hanja-in-parentheses', dictionaries });
  assert.equal(plain.convert('大'), '&<(大)'); // text, not markup
  assert.equal(plain.convertHtml('<p>漢字 大</p>'), `<p>${escaped}(漢字) &amp;&lt;(大)</p>`);
  for (const reader of [esm.createReader(), ruby])
    assert.equal(reader.convertHtml('\uFEFF<p>漢字</p>').charCodeAt(0), 0xFEFF);
  assert.equal(esm.convert('\uFEFF漢字'), '\uFEFF한자');
});

test('with a separator a line end ends a source, as in the command', () => {
  assert.equal(esm.convert('大韓\n民國', { separator: '·' }), '대·한\n민·국');
  assert.equal(esm.convert('金 大中\r\n李 承晩', { reading: 'table', separator: ' ' }), '김 대 중\r\n리 승 만');
  if (!existsSync(command)) return;
  for (const [text, separator] of [['大韓\n民國\u{20000}\n', '·'], [' 金 \r\n 大\n\n中 \r國', ' ']]) {
    const run = spawnSync(command, ['-s', separator], { input: text });
    assert.equal(esm.convert(text, { separator }), run.stdout.toString());
  }
});

test('CommonJS: require(...).default is the package', () => {
  assert.equal(cjs.default, cjs);
  assert.equal(cjs.default.convert('漢字'), '한자');
});

// The same error in the command's words: the core words it once.
test('errors agree with the command', { skip: !existsSync(command) && 'no command built' }, () => {
  // A declared charset: the wording Python's convert_html gives (the
  // command decodes such a page instead).
  assert.throws(() => esm.createReader().convertHtml('<p>漢字</p>\n<meta charset="euc-kr">'), {
    name: 'RangeError', offset: 10, // an index of the string
    message: 'tavrinel: line 2: the document declares a charset other than UTF-8 (<meta charset="euc-kr">); ' +
      'convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8',
  });
  const bad = path.join(tmp, 'bad.txt');
  for (const [text, why] of [['毛澤東\t마오쩌둥\n毛澤東 마오\n', 'expected'], [Buffer.from([0xe6, 0xaf, 0x9b, 9, 0xb8, 10]), 'UTF-8']]) {
    writeFileSync(bad, text);
    const said = spawnSync(command, ['-d', bad], { input: '' }).stderr.toString();
    assert.match(said, new RegExp(why));
    assert.throws(() => esm.createReader({ dictionaries: bad }), (e) => `${e.message}\n` === said && e.line > 0);
  }
  for (const [option, value, name] of [['reading', 'ko', '-r'], ['render', 'bold', '--render'],
    ['glosses', 'drop', '--glosses']]) {
    const said = spawnSync(command, [name, value], { input: '' }).stderr.toString().split('\n')[0];
    assert.throws(() => esm.convert('x', { [option]: value }), { name: 'RangeError', message: said });
  }
  assert.equal(esm.convert('大韓民國 女子 比率'), execFileSync(command, { input: '大韓民國 女子 比率' }).toString());
});

// A text with no unit a reader may change comes back without a call into
// the core: every unit of the BMP alone, and texts of each kind the reader
// changes, convert as the command converts each line, in every mode and
// style (and a lone surrogate, which UTF-8 cannot carry, as it is).
test('every unit alone and the kinds the reader changes agree with the command',
  { skip: !existsSync(command) && 'no command built' }, () => {
    const alone = [];
    for (let c = 0; c < 0x10000; c++) {
      if (c !== 10 && c !== 13 && (c < 0xD800 || c >= 0xE000)) alone.push(String.fromCharCode(c));
    }
    const kinds = ['大韓 民國', '\u3400\u4DB5\u4E00\u9FA5\u9FFF', '\uF900\uF914\uFA6D\uFAD9', '\u{20000}\u{2A6D6}',
      '\u{2F800}\u{30000}', '\u2E80\u2F00\u3005\u3007\u303B', 'a\u3000b  c', '1六月 十月', '&<> 漢字', '一切 禁止',
      '金 大中', '女子\r', '\u{1F600}한'];
    const lines = [...alone, ...kinds];
    for (const reading of ['ko-kr', 'ko-kp', 'table']) {
      for (const render of ['hangul', 'hanja-in-parentheses', 'hangul-in-parentheses', 'ruby']) {
        const expected = execFileSync(command, ['-r', reading, '--render', render],
          { input: `${lines.join('\n')}\n`, maxBuffer: 1 << 26 }).toString().split('\n');
        const reader = esm.createReader({ reading, render });
        lines.forEach((line, i) => {
          if (reader.convert(line) !== expected[i])
            assert.fail(`${reading} ${render}: ${JSON.stringify(line)}: ${JSON.stringify(reader.convert(line))}`);
        });
        for (let c = 0xD800; c < 0xE000; c++) assert.equal(reader.convert(String.fromCharCode(c)), String.fromCharCode(c));
        reader.dispose();
      }
    }
  });

test('the calling shape of the package hanja', () => {
  assert.equal(esm.translate('大韓民國은 老人', 'SUBSTITUTION'), '대한민국은 노인');
  assert.equal(esm.translate('大韓民國은 老人', 'PARENTHESIS_HANGUL'), '大韓民國(대한민국)은 老人(노인)');
  assert.equal(esm.translate('大韓民國은 老人', 'PARENTHESIS_HANJA'), '대한민국(大韓民國)은 노인(老人)');
  assert.equal(esm.translate('<大韓>民國 & 老人', (hanja, hangul) => `[${hanja}:${hangul}]`),
    '<[大韓:대한]>[民國:민국] & [老人:노인]');
});

test('errors are thrown with clear messages', () => {
  assert.throws(() => esm.convert(42), TypeError);
  assert.throws(() => esm.convert('x', 'ko-kr'), TypeError);
  assert.throws(() => esm.convert('x', { reading: 'ko' }),
    { name: 'RangeError', message: "tavrinel: unknown reading (table, ko-kr or ko-kp): 'ko'" });
  assert.throws(() => esm.convert('x', { render: 'bold' }), RangeError);
  assert.throws(() => esm.convert('x', { reading: 'toString' }), RangeError);
  assert.throws(() => esm.convert('x', { render: 'ruby', separator: ' ' }), RangeError);
  // A misspelt option is refused, as Python refuses an unknown keyword.
  for (const options of [{ readng: 'ko-kp' }, { dictionary: '毛澤東\t마오' }])
    assert.throws(() => esm.convert('x', options), { name: 'TypeError', message: /unknown option/ });
  assert.throws(() => esm.createReader({ dictionaries: { text: '女子 여자\n', name: 'mine' } }),
    { name: 'RangeError', message: 'tavrinel: mine:1: expected HANJA<TAB>HANGUL', line: 1 });
  assert.throws(() => esm.translate('x', 'BOLD'), RangeError);
});

test('no memory growth over a million calls', () => {
  const reader = esm.createReader();
  for (let i = 0; i < 10000; i++) reader.convert('大韓民國은 民主共和國이다.');
  esm.convert('金大中', { render: 'ruby' });
  const before = esm.memoryBytes();
  for (let i = 0; i < 1000000; i++) {
    if (reader.convert('大韓民國은 民主共和國이다.') !== '대한민국은 민주공화국이다.') assert.fail('wrong result');
  }
  for (let i = 0; i < 1000; i++) esm.createReader().dispose();
  assert.equal(esm.memoryBytes(), before);
  reader.dispose();
});
