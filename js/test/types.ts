// The declarations as a TypeScript user meets them (tsc --noEmit, strict):
// what the package takes compiles, what it refuses does not.
import tavrinel, { convert, createReader, translate, Options, Reader, TavrinelError } from '..';

const options: Options = { reading: 'ko-kp', render: 'hangul', separator: ' ',
  dictionaries: ['names.txt', new URL('file:///names.txt'), { text: '毛澤東\t마오쩌둥\n', name: 'mine' }, { text: '' }] };
const text: string = convert('大韓民國', options);
const reader: Reader = createReader({ dictionaries: { text: '漢字\t한자\n' } });
const page: string = reader.convertHtml('<p>漢字</p>');
const sep: string = reader.separator;
reader.dispose();
translate('漢字', (hanja: string, hangul: string) => `${hanja}(${hangul})`);
tavrinel.memoryBytes();
try {
  convert(text + page + sep);
} catch (e) {
  const line: number | undefined = (e as TavrinelError).line;
  const offset: number | undefined = (e as TavrinelError).offset;
  void line, offset;
}
// @ts-expect-error: a misspelt option
convert('x', { readng: 'ko-kp' });
// @ts-expect-error: the one dictionary string of before
convert('x', { dictionary: '漢字\t한자' });
// @ts-expect-error: an unknown reading
createReader({ reading: 'ko' });
// @ts-expect-error: a dictionary's text is a string
createReader({ dictionaries: { text: 1 } });
