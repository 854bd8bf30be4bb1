/** Reading modes: modern South Korean usage (the default), North Korean
 * usage, or each Hanja alone as Tavrinel.dll reads it. */
export type Reading = 'ko-kr' | 'ko-kp' | 'table';
/** Output styles: 한자, 한자(漢字), 漢字(한자), or HTML ruby. */
export type Render = 'hangul' | 'hanja-in-parentheses' | 'hangul-in-parentheses' | 'ruby';

/** A user dictionary, lines of HANJA<TAB>HANGUL ('#' for comments), as
 * Python takes it: a file's path (Node only; a string or a file: URL), or
 * its text with a name for error messages. */
export type Dictionary = string | URL | { text: string; name?: string };

/** Any other property is refused (TypeError), as a misspelt option would
 * otherwise read the text in another way than asked. */
export interface Options {
  reading?: Reading;
  render?: Render;
  /** Between syllables and runs of text; with render 'hangul' only. */
  separator?: string;
  /** One dictionary or several; later ones win. */
  dictionaries?: Dictionary | Dictionary[];
  /** 'merge' (the default) shows a word the text glosses, 민주주의(民主主義)
   * or 漢字(한자), once, read as the author wrote it; 'keep' converts every
   * bracket as it is. */
  glosses?: 'merge' | 'keep';
  /** Hanja right next to kana (東京は) are Japanese and left as written;
   * true reads them too (the default is false). */
  everyLanguage?: boolean;
}

/** A refusal: RangeError, with what it names. */
export interface TavrinelError extends RangeError {
  /** The line of a malformed dictionary entry (1-based). */
  line?: number;
  /** convertHtml: the index in the document of a lone surrogate or of a
   * declaration of another charset. */
  offset?: number;
}

export interface Reader {
  readonly reading: Reading;
  readonly render: Render;
  readonly separator: string;
  convert(text: string): string;
  /** Converts a whole HTML (or XHTML) document: only the text a reader
   * sees; every other character is kept.  Refuses a document that declares
   * a charset other than UTF-8 (its text was decoded wrongly), a lone
   * surrogate and a reader with a separator. */
  convertHtml(document: string): string;
  /** Frees the reader now (it is also freed once unreachable). */
  dispose(): void;
}

/** Converts text; a reader for the options is made once and kept (without
 * options, one default reader: the same cost as reader.convert).
 * @throws TypeError for a value of the wrong type or an unknown option;
 * RangeError (TavrinelError) for an unknown mode or style, a malformed
 * dictionary line (named), a separator with a style other than 'hangul';
 * an Error from the file system for a dictionary file not read. */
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
