// The page: the result follows the text as it is typed; a dropped file is
// converted and offered for download.  Classic scripts only, so that the
// page works from file:// as from any static server.
(async function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const source = $('source'), result = $('result'), reading = $('reading'), render = $('render');
  const drop = $('drop'), status = $('file-status');
  result.textContent = '…';
  const tavrinel = tavrinelApi(await createTavrinelCore());

  function show() {
    const options = { reading: reading.value, render: render.value };
    try {
      const out = tavrinel.convert(source.value, options);
      // Ruby is markup; the library escapes the text around it.
      if (options.render === 'ruby') result.innerHTML = out;
      else result.textContent = out;
      result.classList.remove('error');
    } catch (e) {
      result.textContent = e.message;
      result.classList.add('error');
    }
  }
  source.addEventListener('input', show);
  reading.addEventListener('change', show);
  render.addEventListener('change', show);
  show();

  async function convertFile(file) {
    const text = await file.text();
    const out = tavrinel.convert(text, { reading: reading.value, render: render.value });
    const url = URL.createObjectURL(new Blob([out], { type: 'text/plain;charset=utf-8' }));
    const a = document.createElement('a');
    const dot = file.name.lastIndexOf('.');
    a.href = url;
    a.download = dot > 0 ? `${file.name.slice(0, dot)}.hangul${file.name.slice(dot)}` : `${file.name}.hangul`;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    status.textContent = `${file.name}: ${text.length.toLocaleString()} → ${a.download}`;
  }
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    for (const file of e.dataTransfer.files) convertFile(file).catch((err) => { status.textContent = err.message; });
  });
})();
