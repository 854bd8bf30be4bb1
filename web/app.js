// The page: the result follows the text as it is typed; a dropped file is
// decoded (the encoding chosen, else its byte order mark, its declared
// charset, UTF-8, EUC-KR), converted as text or as an HTML document, and
// offered for download in UTF-8.  Classic scripts only, so that the page
// works from file:// as from any static server.
(async function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const source = $('source'), result = $('result'), reading = $('reading'), render = $('render');
  const glosses = $('glosses'), everyLanguage = $('every-language');
  const separator = $('separator'), dictionary = $('dictionary'), dictionaryFile = $('dictionary-file');
  const dictionaryStatus = $('dictionary-status'), encoding = $('encoding');
  const drop = $('drop'), fileInput = $('file-input'), status = $('file-status');
  result.textContent = '…';
  const tavrinel = tavrinelApi(await createTavrinelCore());

  // The reader of the options on the page, made again when one changes.
  let reader = null, readerKey = '';
  function currentReader() {
    const hangul = render.value === 'hangul';
    separator.disabled = !hangul;
    const options = { reading: reading.value, render: render.value, separator: hangul ? separator.value : '',
      glosses: glosses.value, everyLanguage: everyLanguage.checked };
    if (dictionary.value.trim()) options.dictionaries = { text: dictionary.value, name: 'dictionary' };
    const key = JSON.stringify(options);
    if (key !== readerKey || !reader) {
      if (reader) reader.dispose();
      reader = null;
      reader = tavrinel.createReader(options); // throws for a malformed dictionary line
      readerKey = key;
    }
    return reader;
  }

  // The ruby style's result as nodes of the page: its ruby, rt and rp
  // elements and its text, read from an inert document (whose scripts never
  // run), so that nothing else of markup, an attribute least of all, comes
  // into the page whatever a reading holds.
  const rubyElements = new Set(['RUBY', 'RT', 'RP']);
  function rubyNodes(markup) {
    const copy = (from, to) => {
      for (const node of from.childNodes) {
        if (node.nodeType === Node.ELEMENT_NODE && rubyElements.has(node.nodeName)) {
          const element = document.createElement(node.nodeName.toLowerCase());
          copy(node, element);
          to.append(element);
        } else {
          to.append(node.textContent);
        }
      }
      return to;
    };
    return copy(new DOMParser().parseFromString(markup, 'text/html').body, document.createDocumentFragment());
  }

  function show() {
    try {
      const out = currentReader().convert(source.value);
      if (render.value === 'ruby') result.replaceChildren(rubyNodes(out));
      else result.textContent = out;
      result.classList.remove('error');
    } catch (e) {
      result.textContent = e.message;
      result.classList.add('error');
    }
  }
  for (const field of [source, separator, dictionary]) field.addEventListener('input', show);
  for (const field of [reading, render, glosses, everyLanguage]) field.addEventListener('change', show);
  show();

  // A Tab typed after the Hanja of a dictionary line is the line's Tab
  // (the format needs one); elsewhere Tab moves on, as on any field.
  dictionary.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
    const at = dictionary.selectionStart;
    const line = dictionary.value.slice(dictionary.value.lastIndexOf('\n', at - 1) + 1, at);
    if (!/^\p{Script=Han}+$/u.test(line)) return;
    e.preventDefault();
    dictionary.setRangeText('\t', at, dictionary.selectionEnd, 'end');
    show();
  });

  // The charsets an HTML document declares: the XML declaration's encoding
  // and each meta element's (charset, or http-equiv's content).  The first
  // in its first 4 KB, its bytes read as ASCII, is the one a browser's
  // prescan takes.
  function declaredCharsets(text) {
    const found = [];
    const xml = /^\s*<\?xml\b[^>]*?\bencoding\s*=\s*["']([^"']+)["']/i.exec(text);
    if (xml) found.push(xml[1]);
    for (const meta of text.matchAll(/<meta\b[^>]*>/gi)) {
      const m = /\bcharset\s*=\s*["']?([^"'\s;>\/]+)/i.exec(meta[0]);
      if (m) found.push(m[1]);
    }
    return found;
  }

  // The same document saying UTF-8, which it is once decoded.
  const sayUtf8 = (html) => html
    .replace(/^(\s*<\?xml\b[^>]*?\bencoding\s*=\s*["'])[^"']+/i, '$1UTF-8')
    .replace(/(<meta\b[^>]*?\bcharset\s*=\s*["']?)[^"'\s;>\/]+/gi, '$1utf-8');

  function strictDecode(label, bytes) {
    let decoder;
    try {
      decoder = new TextDecoder(label, { fatal: true });
    } catch (e) {
      throw new Error(`this browser cannot decode the charset '${label}'`);
    }
    try {
      return [decoder.decode(bytes), decoder.encoding];
    } catch (e) {
      return null;
    }
  }

  // A file's text and the encoding it was read in; an error, never U+FFFD,
  // for bytes that are not of that encoding.
  function decode(bytes, html) {
    const boms = [[[0xEF, 0xBB, 0xBF], 'utf-8'], [[0xFF, 0xFE], 'utf-16le'], [[0xFE, 0xFF], 'utf-16be']];
    const bom = boms.find(([b]) => b.every((x, i) => bytes[i] === x));
    const declared = html ? declaredCharsets(new TextDecoder('windows-1252').decode(bytes.subarray(0, 4096)))[0] : null;
    // An explicit choice, then the BOM, the declaration (as a browser
    // reads a page), then UTF-8 if the bytes are, then the legacy encoding.
    const label = encoding.value !== 'auto' ? encoding.value : bom ? bom[1] : declared;
    if (label) {
      const got = strictDecode(label, bytes);
      if (!got) throw new Error(`not valid ${label}${label === declared ? ' (the charset it declares)' : ''}; choose its encoding`);
      return got;
    }
    const utf8 = strictDecode('utf-8', bytes);
    if (utf8) return utf8;
    // Korean text that is not UTF-8 is most often in EUC-KR (code page 949).
    const legacy = strictDecode('euc-kr', bytes);
    if (legacy) return legacy;
    throw new Error('neither UTF-8 nor EUC-KR; choose its encoding');
  }

  const isHtml = (file) => /\.(x?html?|xht)$/i.test(file.name) || /html/.test(file.type);

  async function convertFile(file) {
    const html = isHtml(file);
    let [text, used] = decode(new Uint8Array(await file.arrayBuffer()), html);
    // Decoded, a document is in UTF-8: its declaration says so too (the
    // library refuses one that declares another charset).
    if (html && declaredCharsets(text).some((c) => !/^utf-?8$/i.test(c))) text = sayUtf8(text);
    const r = currentReader();
    const out = html ? r.convertHtml(text) : r.convert(text);
    const type = html ? 'text/html;charset=utf-8' : 'text/plain;charset=utf-8';
    const url = URL.createObjectURL(new Blob([out], { type }));
    const a = document.createElement('a');
    const dot = file.name.lastIndexOf('.');
    a.href = url;
    a.download = dot > 0 ? `${file.name.slice(0, dot)}.hangul${file.name.slice(dot)}` : `${file.name}.hangul`;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    const from = used === 'utf-8' ? '' : ` (${used} → UTF-8)`;
    return `${file.name}${from}, ${html ? 'HTML' : 'text'}: ${text.length.toLocaleString()} → ${a.download}`;
  }

  async function convertFiles(files) {
    const lines = [];
    let failed = false;
    for (const file of files) {
      try {
        lines.push(await convertFile(file));
      } catch (err) {
        failed = true;
        lines.push(`${file.name}: ${err.message}`);
      }
    }
    status.textContent = lines.join('\n');
    status.classList.toggle('error', failed);
  }
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    convertFiles([...e.dataTransfer.files]);
  });
  fileInput.addEventListener('change', () => {
    convertFiles([...fileInput.files]);
    fileInput.value = '';
  });

  // A dictionary file, chosen or dropped on the dictionary's field, is read
  // into it (decoded as a dropped text is).
  async function loadDictionary(file) {
    try {
      const [text, used] = decode(new Uint8Array(await file.arrayBuffer()), false);
      dictionary.value = text.replace(/^\uFEFF/, '');
      dictionaryStatus.textContent = `${file.name}${used === 'utf-8' ? '' : ` (${used})`}`;
      dictionaryStatus.classList.remove('error');
    } catch (err) {
      dictionaryStatus.textContent = `${file.name}: ${err.message}`;
      dictionaryStatus.classList.add('error');
    }
    show();
  }
  dictionaryFile.addEventListener('change', () => {
    if (dictionaryFile.files[0]) loadDictionary(dictionaryFile.files[0]);
    dictionaryFile.value = '';
  });
  dictionary.addEventListener('dragover', (e) => e.preventDefault());
  dictionary.addEventListener('drop', (e) => {
    if (!e.dataTransfer.files.length) return;
    e.preventDefault();
    loadDictionary(e.dataTransfer.files[0]);
  });
})();
