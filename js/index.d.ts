/** Reading modes: modern South Korean usage (the default), North Korean
 * usage, or each Hanja alone as Tavrinel.dll reads it. */
export type Reading = 'ko-kr' | 'ko-kp' | 'table';
/** Output styles: 한자, 한자(漢字), 漢字(한자), or HTML ruby. */
export type Render = 'hangul' | 'hanja-in-parentheses' | 'hangul-in-parentheses' | 'ruby';

export interface Options {
  reading?: Reading;
  render?: Render;
  /** Between syllables and runs of text; with render 'hangul' only. */
  separator?: string;
  /** A user dictionary: lines of HANJA<TAB>HANGUL, '#' for comments. */
  dictionary?: string;
}

export interface Reader {
  readonly reading: Reading;
  readonly render: Render;
  convert(text: string): string;
  /** Frees the reader now (it is also freed once unreachable). */
  dispose(): void;
}

/** Converts text; a reader for the options is made once and kept.
 * @throws TypeError for a value of the wrong type; RangeError for an
 * unknown mode or style, a malformed dictionary line (named), a separator
 * with a style other than 'hangul'. */
export function convert(text: string, options?: Options): string;
export function createReader(options?: Options): Reader;

export type TranslateMode = 'SUBSTITUTION' | 'PARENTHESIS_HANGUL' | 'PARENTHESIS_HANJA' |
  ((hanja: string, hangul: string) => string);
/** The calling shape of the npm package hanja, with Tavrinel's readings. */
export function translate(text: string, mode: TranslateMode): string;
/** Bytes of WebAssembly memory held by the core (grows, never shrinks). */
export function memoryBytes(): number;

declare const tavrinel: {
  convert: typeof convert;
  createReader: typeof createReader;
  translate: typeof translate;
  memoryBytes: typeof memoryBytes;
};
export default tavrinel;
