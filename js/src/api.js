// The JavaScript interface of Tavrinel over its WebAssembly core, written
// once: the build wraps it as an ES module, a CommonJS module and a classic
// script for the web page.  tavrinelApi(core, host) takes the loaded core
// and what the host can do: host.readFile(path) gives a file's bytes (Node),
// so that a dictionary may be given as a path, as in Python.
function tavrinelApi(core, host) {
  'use strict';
  const READINGS = { table: 0, 'ko-kr': 1, 'ko-kp': 2 };
  const RENDERS = { hangul: 0, 'hanja-in-parentheses': 1, 'hangul-in-parentheses': 2, ruby: 3 };
  const OPTIONS = ['reading', 'render', 'separator', 'dictionaries', 'glosses', 'everyLanguage'];
  const GLOSSES = { merge: 0, keep: 1 };
  const readFile = host && host.readFile;
  const encoder = new TextEncoder();
  // A U+FEFF at the start of a result is text, kept as every face keeps it.
  const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });
  const utf16 = new TextDecoder('utf-16le', { ignoreBOM: true });
  // A reader no longer referenced is freed with it.
  const registry = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((pointer) => core._tj_reader_destroy(pointer)) : null;

  // "a, b or c", as the command and Python list the names.
  const listed = (names) => names.slice(0, -1).join(', ') + ' or ' + names[names.length - 1];

  // An error of the package: the message, and what it names (offset, line).
  function failure(Kind, message, fields) {
    const e = new Kind(`tavrinel: ${message}`);
    return fields ? Object.assign(e, fields) : e;
  }

  // Bytes copied into the core's memory; free the pointer.
  function allocBytes(bytes) {
    const pointer = core._malloc(bytes.length || 1);
    if (!pointer) throw failure(RangeError, 'out of memory');
    core.HEAPU8.set(bytes, pointer);
    return pointer;
  }

  // A C string of the core's memory.
  function cString(pointer, cap) {
    const bytes = core.HEAPU8.subarray(pointer, pointer + cap);
    const end = bytes.indexOf(0);
    return utf8.decode(bytes.subarray(0, end < 0 ? cap : end));
  }

  // A dictionary as Python takes it: a path (where the host reads files) or
  // {text, name}; its bytes go to the core as they are, which reads a byte
  // order mark and names a line that is not UTF-8.
  function readDictionary(item) {
    if (typeof item === 'string' || (typeof URL === 'function' && item instanceof URL)) {
      if (!readFile)
        throw failure(TypeError, `a dictionary here is {text, name}: no file can be read (${String(item)})`);
      const name = typeof item === 'string' ? item : decodeURIComponent(item.pathname);
      return { name, bytes: readFile(item) };
    }
    if (item === null || typeof item !== 'object' || Array.isArray(item))
      throw failure(TypeError, 'a dictionary is a path or {text, name}');
    const unknown = Object.keys(item).filter((k) => k !== 'text' && k !== 'name');
    if (unknown.length || typeof item.text !== 'string' || (item.name !== undefined && typeof item.name !== 'string'))
      throw failure(TypeError, 'a dictionary is a path or {text: string, name: string}' +
        (unknown.length ? `, not with ${JSON.stringify(unknown)}` : ''));
    return { name: item.name === undefined ? '(dictionary)' : item.name, bytes: encoder.encode(item.text) };
  }

  function checkOptions(options) {
    if (options === undefined || options === null) options = {};
    if (typeof options !== 'object' || Array.isArray(options))
      throw failure(TypeError, `options must be an object, not ${Array.isArray(options) ? 'an array' : typeof options}`);
    // A misspelt option would otherwise go unnoticed, and the text be read
    // in another way than the caller asked.
    for (const key of Object.keys(options)) {
      if (!OPTIONS.includes(key)) {
        const hint = key === 'dictionary' ? '; dictionaries takes a path, {text, name} or a list of them' : '';
        throw failure(TypeError, `unknown option '${key}' (${listed(OPTIONS)})${hint}`);
      }
    }
    const {
      reading = 'ko-kr', render = 'hangul', separator = '', dictionaries = [], glosses = 'merge', everyLanguage = false,
    } = options;
    if (typeof reading !== 'string' || !Object.prototype.hasOwnProperty.call(READINGS, reading))
      throw failure(RangeError, `unknown reading (${listed(Object.keys(READINGS))}): '${reading}'`);
    if (typeof render !== 'string' || !Object.prototype.hasOwnProperty.call(RENDERS, render))
      throw failure(RangeError, `unknown style (${listed(Object.keys(RENDERS))}): '${render}'`);
    if (typeof separator !== 'string') throw failure(TypeError, 'separator must be a string');
    if (typeof glosses !== 'string' || !Object.prototype.hasOwnProperty.call(GLOSSES, glosses))
      throw failure(RangeError, `unknown glosses (${listed(Object.keys(GLOSSES))}): '${glosses}'`);
    if (typeof everyLanguage !== 'boolean') throw failure(TypeError, 'everyLanguage must be true or false');
    const list = Array.isArray(dictionaries) ? dictionaries : [dictionaries];
    return { reading, render, separator, dictionaries: list.map(readDictionary), glosses, everyLanguage };
  }

  function createPointer(o) {
    const separator = allocBytes(encoder.encode(o.separator));
    const records = core._malloc(12 * o.dictionaries.length + 8 + 256);
    const texts = [];
    try {
      // tav_dictionary records: name, text, text_len (wasm32: 4 bytes each).
      o.dictionaries.forEach((d, i) => {
        const name = allocBytes(encoder.encode(`${d.name}\0`));
        texts.push(name);
        const text = allocBytes(d.bytes);
        texts.push(text);
        core.HEAPU32.set([name, text, d.bytes.length], (records >> 2) + 3 * i);
      });
      const where = records + 12 * o.dictionaries.length, message = where + 8;
      const pointer = core._tj_reader_create_with(READINGS[o.reading], RENDERS[o.render], separator,
        encoder.encode(o.separator).length, records, o.dictionaries.length, message, 256, where, GLOSSES[o.glosses],
        o.everyLanguage ? 1 : 0);
      if (!pointer) {
        const fields = {};
        const line = core.HEAPU32[(where >> 2) + 1];
        if (line) fields.line = line;
        throw failure(RangeError, cString(message, 256), fields);
      }
      return pointer;
    } finally {
      core._free(separator);
      for (const t of texts) core._free(t);
      core._free(records);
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

  // The units a reader may change, each a 1 in a table of all 65536: the
  // blocks of every ideograph and the compatibility ideographs (the Hanja,
  // and more), the surrogates (a supplementary Hanja; a lone one the core
  // must see too), and under ruby the characters it escapes.  A text with
  // none of them comes back as it is, without a call into the core.  A
  // separator also tidies spaces: a reader with one always calls.
  let plainTable = null, rubyTable = null;
  function changing(ruby) {
    if (!plainTable) {
      plainTable = new Uint8Array(65536);
      plainTable.fill(1, 0x2E80, 0xA000);
      plainTable.fill(1, 0xD800, 0xE000);
      plainTable.fill(1, 0xF900, 0xFB00);
      rubyTable = plainTable.slice();
      for (const c of '&<>') rubyTable[c.charCodeAt(0)] = 1;
    }
    return ruby ? rubyTable : plainTable;
  }

  const fromCharCode = String.fromCharCode;
  // A string of n units of the core's memory from unit a: up to 16, one
  // call with the units as arguments; up to 64, calls of 8 joined; a
  // decoder for more (each way has its own fixed cost; apply() on a typed
  // array costs most of all).
  function units(u, a, n) {
    switch (n) {
    case 0: return '';
    case 1: return fromCharCode(u[a]);
    case 2: return fromCharCode(u[a], u[a + 1]);
    case 3: return fromCharCode(u[a], u[a + 1], u[a + 2]);
    case 4: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3]);
    case 5: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4]);
    case 6: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5]);
    case 7: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6]);
    case 8: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7]);
    case 9: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8]);
    case 10: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8], u[a + 9]);
    case 11: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8], u[a + 9], u[a + 10]);
    case 12: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8], u[a + 9], u[a + 10], u[a + 11]);
    case 13: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8], u[a + 9], u[a + 10], u[a + 11], u[a + 12]);
    case 14: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8], u[a + 9], u[a + 10], u[a + 11], u[a + 12], u[a + 13]);
    case 15: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8], u[a + 9], u[a + 10], u[a + 11], u[a + 12], u[a + 13], u[a + 14]);
    case 16: return fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7],
      u[a + 8], u[a + 9], u[a + 10], u[a + 11], u[a + 12], u[a + 13], u[a + 14], u[a + 15]);
    }
    if (n > 64) return utf16.decode(u.subarray(a, a + n));
    let s = '';
    for (; n >= 8; a += 8, n -= 8)
      s += fromCharCode(u[a], u[a + 1], u[a + 2], u[a + 3], u[a + 4], u[a + 5], u[a + 6], u[a + 7]);
    for (; n > 0; a++, n--) s += fromCharCode(u[a]);
    return s;
  }

  // may: changing()'s table for the reader, or null when any text may
  // change.
  function convertWith(pointer, text, may) {
    if (typeof text !== 'string') throw new TypeError(`tavrinel: convert() takes a string, not ${typeof text}`);
    const n = text.length;
    let capacity = n + 16; // most text fits in its own length
    for (;;) {
      reserve(n + capacity);
      let units16 = core.HEAPU16;
      const base = scratch >> 1;
      if (may) {
        let changes = 0;
        for (let i = 0; i < n; i++) {
          const c = text.charCodeAt(i);
          units16[base + i] = c;
          changes |= may[c];
        }
        if (!changes) return text;
      } else {
        for (let i = 0; i < n; i++) units16[base + i] = text.charCodeAt(i);
      }
      const out = scratch + 2 * n, info = scratch + 2 * (n + capacity) + 3 & ~3;
      const count = core._tj_convert_into(pointer, scratch, n, out, capacity, info);
      if (count >= 0) {
        // Only the units between the source's own head and tail are made
        // into a new string; a short result is made whole, in one string
        // rather than the pieces' three.
        const head = core.HEAPU32[info >> 2], tail = core.HEAPU32[(info >> 2) + 1];
        if (head === n && count === n) return text;
        units16 = core.HEAPU16; // memory may have grown
        if (count <= 16) return units(units16, out >> 1, count);
        const middle = units(units16, (out >> 1) + head, count - head - tail);
        return (head ? text.slice(0, head) + middle : middle) + (tail ? text.slice(n - tail) : '');
      }
      if (count !== -1) throw new RangeError('tavrinel: out of memory');
      capacity = core.HEAPU32[info >> 2];
    }
  }

  // A document as UTF-8 in the core's memory, converted as HTML, decoded.
  // A lone surrogate has no UTF-8 form: it is refused, named by its index,
  // rather than sent as U+FFFD.
  const LONE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
  function convertHtmlWith(pointer, document) {
    if (typeof document !== 'string')
      throw failure(TypeError, `convertHtml() takes a string, not ${typeof document}`);
    const lone = LONE.exec(document);
    if (lone) throw failure(RangeError, `a lone surrogate at index ${lone.index} has no UTF-8 form`, { offset: lone.index });
    const bytes = encoder.encode(document);
    const source = allocBytes(bytes);
    let capacity = bytes.length + (bytes.length >> 3) + 64;
    try {
      for (;;) {
        const out = core._malloc(capacity + 8 + 512);
        if (!out) throw failure(RangeError, 'out of memory');
        try {
          const info = out + capacity + 3 & ~3, message = info + 8;
          const count = core._tj_convert_html(pointer, source, bytes.length, out, capacity, info, message, 500);
          if (count >= 0) return utf8.decode(core.HEAPU8.subarray(out, out + count));
          if (count === -1) {
            capacity = core.HEAPU32[info >> 2];
            continue;
          }
          if (count === -2) throw failure(RangeError, 'out of memory');
          // The core's wording, as the command and Python give it; the
          // offset as an index of the string.
          const at = core.HEAPU32[info >> 2];
          throw failure(RangeError, cString(message, 500), { offset: utf8.decode(bytes.subarray(0, at)).length });
        } finally {
          core._free(out);
        }
      }
    } finally {
      core._free(source);
    }
  }

  /** A reader made once and used for many calls; dispose() frees it at once. */
  function createReader(options) {
    return readerOf(checkOptions(options));
  }

  function readerOf(o) {
    let pointer = createPointer(o);
    const may = o.separator ? null : changing(o.render === 'ruby');
    const live = () => {
      if (!pointer) throw failure(TypeError, 'the reader was disposed');
      return pointer;
    };
    const reader = {
      reading: o.reading,
      render: o.render,
      separator: o.separator,
      convert(text) {
        return convertWith(live(), text, may);
      },
      convertHtml(document) {
        // The core refuses a separator in a document, where a reader's
        // spaces are the markup's; say so in words.
        if (o.separator) throw failure(RangeError, 'a separator does not go with HTML conversion');
        return convertHtmlWith(live(), document);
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

  // The readers of convert(), by their options (and the bytes of their
  // dictionaries), a few kept.  A key of bytes as Latin-1: one character
  // a byte, so that different bytes make different keys.
  const latin1 = new TextDecoder('latin1');
  const cache = new Map();
  function cached(options) {
    const o = checkOptions(options);
    const key = JSON.stringify([o.reading, o.render, o.separator, o.glosses, o.everyLanguage,
      ...o.dictionaries.map((d) => [d.name, latin1.decode(d.bytes)])]);
    let reader = cache.get(key);
    if (!reader) {
      reader = readerOf(o);
      cache.set(key, reader);
      if (cache.size > 16) {
        const [oldest, old] = cache.entries().next().value;
        cache.delete(oldest);
        old.dispose();
      }
    }
    return reader;
  }

  // Without options, straight to the one default reader: convert(text)
  // costs what reader.convert(text) costs.
  let defaultReader = null;
  function convert(text, options) {
    if (options === undefined) return (defaultReader || (defaultReader = createReader())).convert(text);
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
