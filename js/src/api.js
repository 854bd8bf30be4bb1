// The JavaScript interface of Tavrinel over its WebAssembly core, written
// once: the build wraps it as an ES module, a CommonJS module and a classic
// script for the web page.  tavrinelApi(core) takes the loaded core.
function tavrinelApi(core) {
  'use strict';
  const READINGS = { table: 0, 'ko-kr': 1, 'ko-kp': 2 };
  const RENDERS = { hangul: 0, 'hanja-in-parentheses': 1, 'hangul-in-parentheses': 2, ruby: 3 };
  const encoder = new TextEncoder();
  const utf16 = new TextDecoder('utf-16le');
  // A reader no longer referenced is freed with it.
  const registry = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((pointer) => core._tj_reader_destroy(pointer)) : null;

  // UTF-8 bytes in the core's memory, with their length; free the pointer.
  function allocUtf8(text) {
    const bytes = encoder.encode(text);
    const pointer = core._malloc(bytes.length || 1);
    core.HEAPU8.set(bytes, pointer);
    return [pointer, bytes.length];
  }

  function checkOptions(options) {
    if (options === undefined || options === null) options = {};
    if (typeof options !== 'object') throw new TypeError(`tavrinel: options must be an object, not ${typeof options}`);
    const { reading = 'ko-kr', render = 'hangul', separator = '', dictionary } = options;
    if (typeof reading !== 'string' || !(reading in READINGS))
      throw new RangeError(`tavrinel: unknown reading ${JSON.stringify(reading)} (table, ko-kr or ko-kp)`);
    if (typeof render !== 'string' || !(render in RENDERS))
      throw new RangeError(`tavrinel: unknown render ${JSON.stringify(render)} ` +
        '(hangul, hanja-in-parentheses, hangul-in-parentheses or ruby)');
    if (typeof separator !== 'string') throw new TypeError('tavrinel: separator must be a string');
    if (dictionary !== undefined && typeof dictionary !== 'string')
      throw new TypeError('tavrinel: dictionary must be a string: lines of HANJA<TAB>HANGUL');
    if (separator && render !== 'hangul')
      throw new RangeError('tavrinel: a separator goes between syllables, so it works only with render "hangul"');
    return { reading, render, separator, dictionary };
  }

  function createPointer(o) {
    const [separator, separatorLength] = allocUtf8(o.separator);
    const [dictionary, dictionaryLength] = o.dictionary === undefined ? [0, 0] : allocUtf8(o.dictionary);
    const message = core._malloc(256);
    try {
      const pointer = core._tj_reader_create(READINGS[o.reading], RENDERS[o.render], separator, separatorLength,
        dictionary, dictionaryLength, message, 256);
      if (!pointer) {
        const bytes = core.HEAPU8.subarray(message, message + 256);
        throw new RangeError(`tavrinel: ${new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)))}`);
      }
      return pointer;
    } finally {
      core._free(separator);
      if (dictionary) core._free(dictionary);
      core._free(message);
    }
  }

  // One buffer in the core's memory for every call: the text, then the
  // result (and two words of what the call tells); it grows as texts do.
  let scratch = 0, scratchUnits = 0;
  function reserve(units) {
    if (units <= scratchUnits) return;
    if (scratch) core._free(scratch);
    scratchUnits = Math.max(units, 2 * scratchUnits, 4096);
    scratch = core._malloc(2 * scratchUnits + 12);
    if (!scratch) {
      scratchUnits = 0;
      throw new RangeError('tavrinel: out of memory');
    }
  }

  const fromCharCode = String.fromCharCode;
  // A string of n units of the core's memory from unit a: a call with the
  // units as arguments for a few, a decoder for many (each way has its
  // own fixed cost; apply() on a typed array costs most of all).
  function units(u, a, n) {
    switch (n) {
    case 0: return '';
    case 1: return fromCharCode(u[a]);
    case 2: return fromCharCode(u[a], u[a + 1]);
    case 3: return fromCharCode(u[a], u[a + 1], u[a + 2]);
    case 4: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3]);
    }
    if (n > 64) return utf16.decode(u.subarray(a, a + n));
    let s = '';
    for (; n >= 8; a += 8, n -= 8)
      s += fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7]);
    for (; n > 0; a++, n--) s += fromCharCode(u[a]);
    return s;
  }

  function convertWith(pointer, text) {
    if (typeof text !== 'string') throw new TypeError(`tavrinel: convert() takes a string, not ${typeof text}`);
    const n = text.length;
    let capacity = n + 16; // most text fits in its own length
    for (;;) {
      reserve(n + capacity);
      let units16 = core.HEAPU16;
      const base = scratch >> 1;
      for (let i = 0; i < n; i++) units16[base + i] = text.charCodeAt(i);
      const out = scratch + 2 * n, info = scratch + 2 * (n + capacity) + 3 & ~3;
      const count = core._tj_convert_into(pointer, scratch, n, out, capacity, info);
      if (count >= 0) {
        // Only the units between the source's own head and tail are made
        // into a new string.
        const head = core.HEAPU32[info >> 2], tail = core.HEAPU32[(info >> 2) + 1];
        if (head === n && count === n) return text;
        units16 = core.HEAPU16; // memory may have grown
        const middle = units(units16, (out >> 1) + head, count - head - tail);
        return (head ? text.slice(0, head) + middle : middle) + (tail ? text.slice(n - tail) : '');
      }
      if (count !== -1) throw new RangeError('tavrinel: out of memory');
      capacity = core.HEAPU32[info >> 2];
    }
  }

  /** A reader made once and used for many calls; dispose() frees it at once. */
  function createReader(options) {
    const o = checkOptions(options);
    let pointer = createPointer(o);
    const reader = {
      reading: o.reading,
      render: o.render,
      convert(text) {
        if (!pointer) throw new TypeError('tavrinel: the reader was disposed');
        return convertWith(pointer, text);
      },
      dispose() {
        if (!pointer) return;
        if (registry) registry.unregister(reader);
        core._tj_reader_destroy(pointer);
        pointer = 0;
      },
    };
    if (registry) registry.register(reader, pointer, reader);
    return reader;
  }

  // The readers of convert(), by their options, a few kept.
  const cache = new Map();
  function cached(options) {
    const o = checkOptions(options);
    const key = JSON.stringify([o.reading, o.render, o.separator, o.dictionary]);
    let reader = cache.get(key);
    if (!reader) {
      reader = createReader(o);
      cache.set(key, reader);
      if (cache.size > 16) {
        const [oldest, old] = cache.entries().next().value;
        cache.delete(oldest);
        old.dispose();
      }
    }
    return reader;
  }

  function convert(text, options) {
    return cached(options).convert(text);
  }

  const unescapeHtml = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  const RUBY = /<ruby>([\s\S]*?)<rp>\(<\/rp><rt>([\s\S]*?)<\/rt><rp>\)<\/rp><\/ruby>/g;

  // The calling shape of the npm package hanja: translate(text, mode).
  function translate(text, mode) {
    if (typeof text !== 'string') throw new TypeError(`tavrinel: translate() takes a string, not ${typeof text}`);
    if (typeof mode === 'function') {
      // Each run of Hanja with its reading, through the ruby style, whose
      // markup the text around cannot hold (it is escaped).
      const marked = convert(text, { render: 'ruby' });
      let out = '';
      let last = 0;
      for (const m of marked.matchAll(RUBY)) {
        out += unescapeHtml(marked.slice(last, m.index)) + String(mode(m[1], m[2]));
        last = m.index + m[0].length;
      }
      return out + unescapeHtml(marked.slice(last));
    }
    const render = { SUBSTITUTION: 'hangul', PARENTHESIS_HANGUL: 'hangul-in-parentheses',
      PARENTHESIS_HANJA: 'hanja-in-parentheses' }[mode];
    if (render === undefined)
      throw new RangeError(`tavrinel: unknown mode ${JSON.stringify(mode)} ` +
        "('SUBSTITUTION', 'PARENTHESIS_HANGUL', 'PARENTHESIS_HANJA' or a function)");
    return convert(text, { render });
  }

  // The bytes of WebAssembly memory the core holds: it grows as it needs
  // and never shrinks, so a leak shows here.
  function memoryBytes() {
    return core.HEAPU8.length;
  }

  return { convert, createReader, translate, memoryBytes };
}
