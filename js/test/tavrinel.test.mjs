// The package through both entry points: modes, styles, dictionaries, the
// compatibility entry, errors, and memory over a million calls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import * as esm from '../index.mjs';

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

test('a reader made without options reads ko-kr', () => {
  const reader = esm.createReader();
  assert.equal(reader.reading, 'ko-kr');
  assert.equal(reader.convert('女子 金'), '여자 금');
  reader.dispose();
});

test('a reader with a user dictionary', () => {
  const reader = esm.createReader({ dictionary: '# names\n毛澤東\t마오쩌둥\n' });
  assert.equal(reader.convert('毛澤東과 女子'), '마오쩌둥과 여자');
  reader.dispose();
  assert.throws(() => reader.convert('女子'), TypeError);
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
  assert.throws(() => esm.convert('x', { reading: 'ko' }), { name: 'RangeError', message: /unknown reading "ko"/ });
  assert.throws(() => esm.convert('x', { render: 'bold' }), RangeError);
  assert.throws(() => esm.convert('x', { render: 'ruby', separator: ' ' }), RangeError);
  assert.throws(() => esm.createReader({ dictionary: '女子 여자\n' }),
    { name: 'RangeError', message: /dictionary:1: expected HANJA<TAB>HANGUL/ });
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
