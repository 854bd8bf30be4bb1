/*
 * Tavrinel: Korean text written with Hanja, turned into Hangul.
 *
 * Every Hanja (a unit in U+4E00..U+9FA5) is replaced by its Korean reading,
 * one Hangul syllable, or "?" for the 13,401 Hanja without one.  Runs of other
 * characters are copied through.  The caller's separator is placed between
 * consecutive pieces (each Hanja is a piece; so is each run of other units):
 *
 *   - never before the first piece, and not while the result is still empty;
 *   - a separator of one unit is not placed when the result already ends
 *     with that unit;
 *   - a separator of two or more units is placed before every later piece.
 *
 * When the separator is exactly one space character (U+0020 or U+3000), the
 * runs of other characters are tidied: their leading and trailing spaces are
 * dropped and every inner run of spaces becomes its first unit.  Only U+0020
 * and U+3000 are spaces here, not tab, line ends or U+00A0.
 *
 * Example, separator " ":  "金 大中"  ->  "김 대 중".
 *
 * Two kinds of interface:
 *
 *   TransKorKanjiToHangul   the module's fixed-limit export (Tavrinel.dll on
 *                           Windows; also in the portable library).
 *   tav_convert_utf16/_utf8 explicit lengths, no fixed limits, portable
 *   tav_utf8_stream_*       library only.
 */
#ifndef TAVRINEL_H
#define TAVRINEL_H

#include <stddef.h>

#ifdef _WIN32
#  define TAVRINEL_CALL __cdecl
#  if defined(TAVRINEL_BUILDING) || defined(TAVRINEL_STATIC)
#    define TAVRINEL_API
#  else
#    define TAVRINEL_API __declspec(dllimport)
#  endif
typedef wchar_t tav_wchar;
#else
#  define TAVRINEL_CALL
#  if defined(TAVRINEL_BUILDING) && defined(__GNUC__)
#    define TAVRINEL_API __attribute__((visibility("default")))
#  else
#    define TAVRINEL_API
#  endif
#  ifdef __cplusplus
typedef char16_t tav_wchar;
#  else
#    include <uchar.h>
typedef char16_t tav_wchar;
#  endif
#endif

/* C++ callers see that no function of this interface throws. */
#ifdef __cplusplus
#  define TAVRINEL_NOEXCEPT noexcept
#else
#  define TAVRINEL_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * TransKorKanjiToHangul: converts the terminated UTF-16 string `source` into
 * `destination`, joining the pieces with the terminated string `separator`
 * (which may be empty).
 *
 * Returns 1 when the destination has been written, 0 when the call is
 * refused; a refused call writes nothing.  It refuses:
 *   - a null source, destination or separator;
 *   - a call made before the module is ready (on Windows, before the loader
 *     has delivered the module's entry notification);
 *   - a source beyond the fixed limits: a result of more than 1,023 units,
 *     or a run of non-Hanja units longer than 1,023 units.
 *
 * The destination is written once, at the end: the result and its
 * terminator, nothing after them.  It may therefore be the source buffer.
 * The function cannot know the destination's size: give it room for 1,024
 * units, which always suffices, since no result longer than 1,023 units is
 * written.
 *
 * Strings are handled unit by unit: a surrogate pair is two units, neither
 * a Hanja.  The function keeps no state; calls on several threads at once
 * are safe.
 */
TAVRINEL_API int TAVRINEL_CALL TransKorKanjiToHangul(const tav_wchar *source,
                                                     tav_wchar *destination,
                                                     const tav_wchar *separator) TAVRINEL_NOEXCEPT;

#ifndef _WIN32

/* ------------------------------------------------------------------------
 * The portable library's interface without fixed limits.
 */

/* tav_version: the library's version, "3.0.20.1". */
TAVRINEL_API const char *tav_version(void) TAVRINEL_NOEXCEPT;

typedef enum tav_status {
    TAV_OK = 0,
    TAV_ERROR_NULL_ARGUMENT,     /* a pointer is null where data is needed */
    TAV_ERROR_BUFFER_TOO_SMALL,  /* count: the units the result needs */
    TAV_ERROR_INVALID_UTF8,      /* count: offset of the first bad byte */
    TAV_ERROR_INVALID_SEPARATOR, /* the separator is not valid UTF-8 */
    TAV_ERROR_WRITE,             /* a stream's write function failed */
    TAV_ERROR_OUT_OF_MEMORY,
    TAV_ERROR_INVALID_OPTION,    /* a reader's options do not go together */
    TAV_ERROR_INVALID_DICTIONARY, /* a user dictionary has a malformed line */
    TAV_ERROR_OTHER_CHARSET,     /* an HTML document declares a charset other
                                    than UTF-8; count: the declaration's offset */
    TAV_ERROR_INVALID_DOCUMENT,  /* a damaged zip, an encrypted or oversized
                                    entry, XML that is not well-formed */
    TAV_ERROR_UNKNOWN_ENCODING,  /* iconv knows no encoding of that name */
    TAV_ERROR_INVALID_INPUT,     /* bytes invalid in the input's encoding */
    TAV_ERROR_UNENCODABLE,       /* a character the output's encoding cannot hold */
    TAV_ERROR_UNSUPPORTED_STYLE, /* ruby, in a format that has none */
    TAV_ERROR_TOO_LARGE          /* a document's parts expand past max_expanded */
} tav_status;

/* A status and, as the status says, a count of units or an offset. */
typedef struct tav_result {
    tav_status status;
    size_t count;
} tav_result;

/* tav_status_message: a short English description of a status. */
TAVRINEL_API const char *tav_status_message(tav_status status) TAVRINEL_NOEXCEPT;

/*
 * tav_error_message: the library's one wording of a refused conversion, so
 * that every face says the same of the same error (each puts the file's
 * name, or its own prefix, before it):
 *   TAV_ERROR_INVALID_UTF8   "line 2: invalid UTF-8 at byte offset 16"
 *   TAV_ERROR_OTHER_CHARSET  "line 1: the document declares a charset other
 *                            than UTF-8 (<meta charset="euc-kr">); convert it
 *                            to UTF-8 first, e.g. iconv -f CP949 -t UTF-8"
 *   others                   tav_status_message
 * offset is the result's count (a byte offset in the whole source, the file
 * for a stream).  text is the whole source the conversion was given: the
 * line is counted in it and the declaration quoted from it; without it
 * (null, as for a stream) line is the line to name, 0 for none.  Writes at
 * most cap bytes, terminated, and returns the message's whole length.
 */
TAVRINEL_API size_t tav_error_message(tav_status status, size_t offset, const char *text, size_t text_len,
                                      unsigned long long line, char *message, size_t cap) TAVRINEL_NOEXCEPT;

/*
 * tav_convert_utf16: the same conversion as TransKorKanjiToHangul, over
 * explicit lengths: `source` has source_len units and `separator`
 * separator_len units (zero units inside them are ordinary units).  For
 * every source within the fixed limits the result is exactly that of
 * TransKorKanjiToHangul.
 *
 * On TAV_OK, count is the number of units written to destination; no
 * terminator is added.  When destination_capacity is too small the status
 * is TAV_ERROR_BUFFER_TOO_SMALL, count is the number of units needed and
 * nothing is written; pass a null destination with capacity 0 to ask for
 * the size.  A null pointer is allowed wherever its length is 0.  The
 * destination must not overlap the source or the separator.
 */
TAVRINEL_API tav_result tav_convert_utf16(const tav_wchar *source, size_t source_len,
                                          const tav_wchar *separator, size_t separator_len,
                                          tav_wchar *destination, size_t destination_capacity) TAVRINEL_NOEXCEPT;

/*
 * tav_convert_utf8: the same over UTF-8, lengths in bytes.  The result is
 * the UTF-8 form of what tav_convert_utf16 gives for the UTF-16 form of the
 * source and separator.  Invalid UTF-8 (overlong forms, surrogates, values
 * above U+10FFFF, stray or missing continuation bytes) is refused:
 * TAV_ERROR_INVALID_UTF8 with count the offset of the first byte of the bad
 * sequence, or TAV_ERROR_INVALID_SEPARATOR; nothing is written then.
 */
TAVRINEL_API tav_result tav_convert_utf8(const char *source, size_t source_len,
                                         const char *separator, size_t separator_len,
                                         char *destination, size_t destination_capacity) TAVRINEL_NOEXCEPT;

/*
 * The UTF-8 stream converts sources of any length in constant memory: feed
 * a source in pieces of any size (a piece may end inside a character), then
 * end it.  Output is buffered and handed to the write function, which
 * returns 0 on success; it is called when the buffer fills and on flush.
 *
 * With TAV_STREAM_LINES, every line is a source: an LF ends the current
 * source, a CR right before it belongs to the line end, and the line end
 * is copied through after the line's result.  Text may then be fed in
 * pieces that hold any number of lines.  Only the author's readings (a
 * gloss, 數字(수자), read so for the same Hanja after it) reach past a
 * line: to the stream's end, as in the whole text.
 */
typedef int (*tav_write_fn)(void *context, const char *bytes, size_t length);

typedef struct tav_utf8_stream tav_utf8_stream;

#define TAV_STREAM_LINES 1u

/* Creates a stream; *stream is null unless the status is TAV_OK.  flags is
 * 0 or TAV_STREAM_LINES. */
TAVRINEL_API tav_status tav_utf8_stream_create(tav_utf8_stream **stream,
                                               const char *separator, size_t separator_len,
                                               unsigned flags, tav_write_fn write, void *context) TAVRINEL_NOEXCEPT;

/* Feeds the next bytes.  On TAV_ERROR_INVALID_UTF8, count is the offset of
 * the bad sequence from the start of the current source (in line mode: of
 * its line), the bytes after it are not consumed, what the current source
 * produced and was not yet handed to the write function is dropped, and the
 * stream starts a new source.  Write failures give TAV_ERROR_WRITE. */
TAVRINEL_API tav_result tav_utf8_stream_feed(tav_utf8_stream *stream,
                                             const char *bytes, size_t length) TAVRINEL_NOEXCEPT;

/* Ends the current source and copies `trailer` through unchanged after its
 * result.  A source that ends inside a character is invalid UTF-8, reported
 * as for tav_utf8_stream_feed.  In line mode this ends a last line that has
 * no line end; pass no trailer. */
TAVRINEL_API tav_result tav_utf8_stream_end(tav_utf8_stream *stream,
                                            const char *trailer, size_t trailer_len) TAVRINEL_NOEXCEPT;

/* Hands all buffered output to the write function. */
TAVRINEL_API tav_status tav_utf8_stream_flush(tav_utf8_stream *stream) TAVRINEL_NOEXCEPT;

/* The 1-based number of the current source (in line mode: the line) and
 * the offset of its first byte among all the bytes fed.  After an invalid
 * sequence they still name the source that held it. */
TAVRINEL_API void tav_utf8_stream_position(const tav_utf8_stream *stream,
                                           unsigned long long *source,
                                           unsigned long long *source_start) TAVRINEL_NOEXCEPT;

/* Frees the stream without flushing it. */
TAVRINEL_API void tav_utf8_stream_destroy(tav_utf8_stream *stream) TAVRINEL_NOEXCEPT;

/* ------------------------------------------------------------------------
 * The Korean reading.
 *
 * A reader is built once from its options and never changes after: any
 * number of threads may use one reader at once.  Reading modes:
 *
 *   TAV_READING_TABLE  the conversion above, character by character:
 *                      U+4E00..U+9FA5 only, each Hanja its table reading.
 *   TAV_READING_KO_KR  modern South Korean usage.  Each run of Hanja is cut
 *                      into dictionary words (fewest pieces, then the
 *                      longest first) that read as the dictionary says;
 *                      other Hanja read their main modern reading.  Every
 *                      ideograph with a Korean reading is read: Extension
 *                      A, the supplementary planes, the compatibility
 *                      ideographs (which also match words through their
 *                      unified forms).  Then the initial-sound rule on the
 *                      first syllable of a word (李 이, 女子 여자, 勞動 노동),
 *                      렬/률 after a vowel or ㄴ as 열/율 (比率 비율), 不 as 부
 *                      before ㄷ and ㅈ (不足 부족), numerals as numbers and
 *                      no word start right after a number (1996年 1996년).
 *   TAV_READING_KO_KP  the same words and characters without the initial-
 *                      sound rule and with 렬/률 kept (勞動 로동).
 *
 * Output styles (the unit of a parenthesis or ruby is a run of Hanja):
 *   TAV_RENDER_HANGUL                 대한민국 (the reading alone)
 *   TAV_RENDER_HANJA_IN_PARENTHESES   대한민국(大韓民國)
 *   TAV_RENDER_HANGUL_IN_PARENTHESES  大韓民國(대한민국)
 *   TAV_RENDER_RUBY  <ruby>大韓民國<rp>(</rp><rt>대한민국</rt><rp>)</rp></ruby>,
 *                    with &, < and > of the text around escaped as HTML.
 *
 * The separator works with TAV_RENDER_HANGUL only, with the rule above
 * over syllables: each syllable of a reading is a piece.
 *
 * User dictionaries: text of lines HANJA<TAB>HANGUL ('#' starts a
 * comment; blank lines are skipped), taking precedence over the built-in
 * words; later dictionaries win.  A reading may differ in length from its
 * Hanja (毛澤東 마오쩌둥) and is written as it stands.
 */

typedef enum tav_reading {
    TAV_READING_TABLE = 0,
    TAV_READING_KO_KR = 1,
    TAV_READING_KO_KP = 2
} tav_reading;

typedef enum tav_render {
    TAV_RENDER_HANGUL = 0,
    TAV_RENDER_HANJA_IN_PARENTHESES = 1,
    TAV_RENDER_HANGUL_IN_PARENTHESES = 2,
    TAV_RENDER_RUBY = 3
} tav_render;

/*
 * The names of the modes and styles, one list for every face (the command's
 * -r and --render, Python's and JavaScript's options): "table", "ko-kr",
 * "ko-kp"; "hangul", "hanja-in-parentheses", "hangul-in-parentheses",
 * "ruby".  tav_reading_name and tav_render_name give a value's name, or null
 * for a value out of range (so that a face can list them all);
 * tav_reading_from_name and tav_render_from_name set *value and return 1 for
 * a known name, or return 0.
 */
TAVRINEL_API const char *tav_reading_name(tav_reading reading) TAVRINEL_NOEXCEPT;
TAVRINEL_API const char *tav_render_name(tav_render render) TAVRINEL_NOEXCEPT;
TAVRINEL_API int tav_reading_from_name(const char *name, tav_reading *value) TAVRINEL_NOEXCEPT;
TAVRINEL_API int tav_render_from_name(const char *name, tav_render *value) TAVRINEL_NOEXCEPT;
/* Every name of the list, for a message: "table, ko-kr or ko-kp";
 * "hangul, hanja-in-parentheses, hangul-in-parentheses or ruby". */
TAVRINEL_API const char *tav_reading_names(void) TAVRINEL_NOEXCEPT;
TAVRINEL_API const char *tav_render_names(void) TAVRINEL_NOEXCEPT;

/* A user dictionary: its UTF-8 text, and a name for error messages. */
typedef struct tav_dictionary {
    const char *name;
    const char *text;
    size_t text_len;
} tav_dictionary;

/* What a gloss the text gives itself becomes: a Hangul word with its Hanja
 * in brackets after it, 민주주의(民主主義), or Hanja with their Hangul,
 * 漢字(한자).  MERGE (the default) shows the word once in each style, read
 * as the author wrote it (hangul: 민주주의, 한자; hanja-in-parentheses:
 * 민주주의(民主主義), 한자(漢字); hangul-in-parentheses: 民主主義(민주주의),
 * 漢字(한자); ruby: the Hanja with the author's Hangul), and that reading
 * goes on for the same Hanja later in the source; KEEP converts the Hanja
 * in the bracket as any other. */
typedef enum tav_glosses {
    TAV_GLOSSES_MERGE = 0,
    TAV_GLOSSES_KEEP = 1
} tav_glosses;

typedef struct tav_reader_options {
    tav_reading reading;
    tav_render render;
    const char *separator;  /* UTF-8; may be null when separator_len is 0 */
    size_t separator_len;
    const tav_dictionary *dictionaries; /* later ones win */
    size_t dictionary_count;
    tav_glosses glosses;
    /* Nonzero: Hanja right next to kana (東京は日本の首都です。) are read as
     * Korean too; 0 (the default) leaves such a run as written, as
     * Japanese.  The table reading reads every Hanja, as the DLL does. */
    int every_language;
} tav_reader_options;

/* Why a reader could not be made: the status, and for a malformed
 * dictionary line which dictionary (index), its line (1-based) and a
 * message naming both ("NAME:LINE: what is wrong"). */
typedef struct tav_reader_error {
    tav_status status;
    size_t dictionary;
    unsigned long line;
    char message[256];
} tav_reader_error;

typedef struct tav_reader tav_reader;

/* Builds a reader.  Statuses: TAV_ERROR_NULL_ARGUMENT,
 * TAV_ERROR_INVALID_SEPARATOR, TAV_ERROR_INVALID_OPTION (an unknown mode
 * or style, or a separator with a style other than TAV_RENDER_HANGUL),
 * TAV_ERROR_INVALID_DICTIONARY, TAV_ERROR_OUT_OF_MEMORY.  *reader is null
 * unless the status is TAV_OK; error (may be null) says why. */
TAVRINEL_API tav_status tav_reader_create(const tav_reader_options *options, tav_reader **reader,
                                          tav_reader_error *error) TAVRINEL_NOEXCEPT;

TAVRINEL_API void tav_reader_destroy(tav_reader *reader) TAVRINEL_NOEXCEPT;

/* Converts as tav_convert_utf8 and tav_convert_utf16 do, with the reader's
 * mode and style: the same statuses, the size query with a null
 * destination, nothing written on refusal.  In UTF-16 a surrogate pair is
 * one character (a lone surrogate is copied as text).  With a separator a
 * line end ends a source, as in a stream's line mode: each line is
 * converted alone and its line end (an LF, with a CR right before it) is
 * copied through, with no separator or tidied space around it.  A reading
 * of TAV_READING_TABLE with TAV_RENDER_HANGUL gives exactly what
 * tav_convert_utf8 and tav_convert_utf16 give, but for that rule. */
TAVRINEL_API tav_result tav_reader_convert_utf8(const tav_reader *reader,
                                                const char *source, size_t source_len,
                                                char *destination,
                                                size_t destination_capacity) TAVRINEL_NOEXCEPT;
TAVRINEL_API tav_result tav_reader_convert_utf16(const tav_reader *reader,
                                                 const tav_wchar *source, size_t source_len,
                                                 tav_wchar *destination,
                                                 size_t destination_capacity) TAVRINEL_NOEXCEPT;

/*
 * tav_reader_convert_html: converts a whole UTF-8 HTML (or XHTML) document
 * with the reader's mode and style.  Only the text a reader sees is
 * converted; every other byte is copied as it came: tags and attributes,
 * comments, doctype, processing instructions, CDATA sections; the content
 * of script, style, pre, code, kbd, samp, var and textarea (a title is
 * converted); and every element whose lang or xml:lang names a language
 * other than Korean, with what it holds, until an element inside names
 * Korean again (ko, ko-Kore, ko-KP).  A character reference to a Hanja
 * (&#x5E74; &#24180;) counts as the Hanja and is converted into the plain
 * Hangul character; other references pass as written.
 *
 * A word goes on across inline formatting elements (a, b, em, i, span,
 * strong, ...): <b>大韓</b>民國 reads as the one word 大韓民國, and each Hanja
 * keeps its own syllable, <b>대한</b>민국; in the parenthesis and ruby
 * styles each side of the tag gets its own parentheses or ruby, with its
 * own syllables.  Any other tag, a comment or a text of another language
 * ends the run.  A tag written as <x/> is taken as closed.  Nothing is
 * repaired: a '<' that starts no markup is text, and markup cut off by the
 * end of the document is copied as it is.
 *
 * Statuses as for tav_reader_convert_utf8, and TAV_ERROR_OTHER_CHARSET for
 * a document that declares another charset (<meta charset="euc-kr">, the
 * http-equiv form, or the XML declaration's encoding): convert it to UTF-8
 * first.  A reader with a separator is refused (TAV_ERROR_INVALID_OPTION).
 */
TAVRINEL_API tav_result tav_reader_convert_html(const tav_reader *reader,
                                                const char *document, size_t document_len,
                                                char *destination,
                                                size_t destination_capacity) TAVRINEL_NOEXCEPT;

/* The most units (UTF-8 bytes or UTF-16 units) the reader's conversion of
 * text (not HTML) of source_len units can make, or SIZE_MAX: into a
 * destination that holds as many, tav_reader_convert_utf8 and
 * tav_reader_convert_utf16 convert in one pass; with less room they
 * measure first. */
TAVRINEL_API size_t tav_reader_bound(const tav_reader *reader, size_t source_len) TAVRINEL_NOEXCEPT;

/*
 * The same three conversions in one pass whatever the result's size: the
 * result is handed to write(context, units, length) in pieces as it is
 * made (UTF-8 bytes; UTF-16 units for tav_reader_convert_utf16_to), for a
 * caller that grows its own buffer or writes to a file.  On TAV_OK, count
 * is the units of the whole result.  A source that is refused (invalid
 * UTF-8, another charset) is refused before anything is handed over; a
 * write that returns nonzero stops the conversion with TAV_ERROR_WRITE.
 */
typedef int (*tav_write16_fn)(void *context, const tav_wchar *units, size_t length);
TAVRINEL_API tav_result tav_reader_convert_utf8_to(const tav_reader *reader,
                                                   const char *source, size_t source_len,
                                                   tav_write_fn write, void *context) TAVRINEL_NOEXCEPT;
TAVRINEL_API tav_result tav_reader_convert_utf16_to(const tav_reader *reader,
                                                    const tav_wchar *source, size_t source_len,
                                                    tav_write16_fn write, void *context) TAVRINEL_NOEXCEPT;
TAVRINEL_API tav_result tav_reader_convert_html_to(const tav_reader *reader,
                                                   const char *document, size_t document_len,
                                                   tav_write_fn write, void *context) TAVRINEL_NOEXCEPT;

/* A UTF-8 stream that converts with the reader; the reader must outlive
 * it.  Fed, ended, flushed and destroyed with the tav_utf8_stream_*
 * functions above; *stream is null unless the status is TAV_OK. */
TAVRINEL_API tav_status tav_reader_stream_create(const tav_reader *reader, tav_utf8_stream **stream,
                                                 unsigned flags, tav_write_fn write,
                                                 void *context) TAVRINEL_NOEXCEPT;

/*
 * The author's readings learnt ahead: a text cut into parts at line ends,
 * each converted by a stream of its own (on several threads), reads as it
 * does whole when each part's stream first takes what the glosses of the
 * parts before it taught.  A tav_author_readings reads text for its
 * glosses only, writing nothing, and only the lines where a bracket stands
 * next to an ideograph: other text costs a search for brackets.  One
 * thread at a time may use it; once it learns no more, any number.
 */
typedef struct tav_author_readings tav_author_readings;

/* Creates an empty one for the reader of the streams that will take it (a
 * reader that keeps glosses, or the table reading, learns nothing). */
TAVRINEL_API tav_status tav_author_readings_create(const tav_reader *reader,
                                                   tav_author_readings **readings) TAVRINEL_NOEXCEPT;

/* Learns the glosses of the next part of the text: UTF-8 in whole lines (a
 * gloss that a part's end cuts is not learnt, nor one in a line of invalid
 * UTF-8).  count: the words it holds, those it took among them. */
TAVRINEL_API tav_result tav_author_readings_learn(tav_author_readings *readings, const char *text,
                                                  size_t length) TAVRINEL_NOEXCEPT;

/* The stream takes what readings learnt, as if it had read that text just
 * before what it is fed next: a part's stream takes each part's before it,
 * in order.  The stream refers to readings, which must outlive it and learn
 * no more.  A stream of the table reading takes nothing. */
TAVRINEL_API tav_status tav_utf8_stream_take_readings(tav_utf8_stream *stream,
                                                      const tav_author_readings *readings) TAVRINEL_NOEXCEPT;

/* The same for another tav_author_readings: it takes what `from` learnt as
 * if it had learnt it just now (one that holds all a text's parts have
 * taught so far, made from the last such and what the next part taught). */
TAVRINEL_API tav_status tav_author_readings_take(tav_author_readings *readings,
                                                 const tav_author_readings *from) TAVRINEL_NOEXCEPT;

TAVRINEL_API void tav_author_readings_destroy(tav_author_readings *readings) TAVRINEL_NOEXCEPT;

/* ------------------------------------------------------------------------
 * Documents and encodings.
 *
 * tav_reader_convert_document converts a whole document held in memory and
 * hands the result to write (in one or more calls, all before it returns).
 * The kind is told from the content unless options->kind names one:
 *
 *   TAV_DOCUMENT_TEXT  text, line by line, as the UTF-8 stream converts it
 *   TAV_DOCUMENT_HTML  as tav_reader_convert_html, in the charset the
 *                      document declares (decoded, then encoded back)
 *   TAV_DOCUMENT_XML   TEI and other XML: text nodes; an element whose
 *                      xml:lang names another language than Korean,
 *                      comments, processing instructions and CDATA kept
 *   TAV_DOCUMENT_DOCX, _ODT, _EPUB, _HWPX  the zip containers: only the
 *                      parts that hold text change (DOCX word/document.xml,
 *                      headers, footers, footnotes, endnotes, comments; ODT
 *                      content.xml and styles.xml; EPUB's content documents
 *                      and navigation; HWPX Contents/section*.xml and
 *                      Preview/PrvText.txt); every other entry is copied
 *                      as its compressed bytes, in the same order.
 *   TAV_DOCUMENT_HWP   HWP 5, an OLE compound file: the paragraphs of the
 *                      BodyText/Section* streams (body, tables, headers,
 *                      footers, notes, text boxes, captions), the
 *                      PrvText preview and the summary information's title
 *                      and subject; every other stream keeps its bytes.
 *                      A password-protected or distribution document, and
 *                      an HWP 3 file, are refused (TAV_ERROR_INVALID_DOCUMENT).
 *
 * A word goes on across formatting (runs, spans), as in the HTML mode.
 * TAV_RENDER_RUBY writes the format's own ruby (w:ruby, text:ruby, HTML
 * ruby; EPUB 2's NCX, which holds no markup, gets 漢字(한자)); HWPX, HWP and
 * XML refuse it with TAV_ERROR_UNSUPPORTED_STYLE.
 *
 * Encodings are iconv(3)'s names.  Text, HTML and XML are read in
 * options->encoding, else the encoding of a byte order mark (UTF-8,
 * UTF-16LE, UTF-16BE), else the one the document declares, else UTF-8; and
 * written in options->output_encoding, else the input's, with the byte
 * order mark again if the input had one.  Nothing is written in place of a
 * character that cannot be: TAV_ERROR_UNENCODABLE.
 *
 * An entry of a container (a stream of an HWP file) may expand to 1 GiB and
 * to 1000 times its compressed size at most (past that it is refused as a
 * zip bomb), and with options->max_expanded set, the parts (streams) read
 * all together to that many bytes: a zip entry that would pass it is
 * refused before it is expanded, an HWP stream as it passes it
 * (TAV_ERROR_TOO_LARGE).
 *
 * On an error nothing has been written, and error (may be null) says
 * where: the part (entry) of the container, the byte offset and the line
 * in it, and a message naming them.  A reader with a separator is refused
 * for every kind but text (TAV_ERROR_INVALID_OPTION).
 */
typedef enum tav_document_kind {
    TAV_DOCUMENT_AUTO = 0,
    TAV_DOCUMENT_TEXT,
    TAV_DOCUMENT_HTML,
    TAV_DOCUMENT_XML,
    TAV_DOCUMENT_DOCX,
    TAV_DOCUMENT_ODT,
    TAV_DOCUMENT_EPUB,
    TAV_DOCUMENT_HWPX,
    TAV_DOCUMENT_HWP
} tav_document_kind;

typedef struct tav_document_options {
    tav_document_kind kind;
    const char *encoding;        /* null or "": as above */
    const char *output_encoding; /* null or "": the input's */
    /* Nonzero: text marked as in another language is converted too (lang,
     * xml:lang, DOCX's and ODT's Chinese or Japanese, an EPUB's Chinese or
     * Japanese dc:language); 0: it is kept as it is. */
    int every_language;
    size_t max_expanded;         /* 0: no limit but an entry's */
} tav_document_options;

typedef struct tav_document_error {
    tav_status status;
    tav_document_kind kind;  /* the kind recognised (also on success) */
    size_t offset;           /* byte offset in the part (or the document) */
    unsigned long line;      /* 1-based; 0 when it does not apply */
    char part[256];          /* the container's entry, or "" */
    char message[512];       /* "PART: line L, ...: what is wrong" */
} tav_document_error;

TAVRINEL_API tav_status tav_reader_convert_document(const tav_reader *reader,
                                                    const tav_document_options *options,
                                                    const char *document, size_t document_len,
                                                    tav_write_fn write, void *context,
                                                    tav_document_error *error) TAVRINEL_NOEXCEPT;

/* A document fed in pieces, for input of any length.  XML and HTML (named,
 * or told from the first 4 KiB) are converted as they are read, in bounded
 * memory, and written on as they go (HTML's charset is the one declared in
 * its first 4 KiB, as tav_reader_convert_document and tav_reader_convert_html
 * read it too, and its first 64 KiB of output are held, so that a short
 * page with an error writes nothing); every other kind is held whole and
 * converted at the end, as tav_reader_convert_document does.  On an error
 * (the status of feed or end, with error filled as above) what was
 * converted before it has been written; a command writes to a temporary
 * file it renames, so that no partial result is left.  The reader must
 * outlive the stream; *stream is null unless the status is TAV_OK. */
typedef struct tav_document_stream tav_document_stream;

TAVRINEL_API tav_status tav_document_stream_create(const tav_reader *reader, const tav_document_options *options,
                                                   tav_write_fn write, void *context,
                                                   tav_document_stream **stream) TAVRINEL_NOEXCEPT;
TAVRINEL_API tav_status tav_document_stream_feed(tav_document_stream *stream, const char *bytes, size_t length,
                                                 tav_document_error *error) TAVRINEL_NOEXCEPT;
TAVRINEL_API tav_status tav_document_stream_end(tav_document_stream *stream,
                                                tav_document_error *error) TAVRINEL_NOEXCEPT;
TAVRINEL_API void tav_document_stream_destroy(tav_document_stream *stream) TAVRINEL_NOEXCEPT;

/* The kind of a document by name ("text", "html", "xml", "docx", "odt",
 * "epub", "hwpx", "hwp"; "auto"), or -1; the name of a kind ("unknown" out
 * of range); and every name but "auto", for a message: "text, html, xml,
 * docx, odt, epub, hwpx or hwp". */
TAVRINEL_API int tav_document_kind_from_name(const char *name) TAVRINEL_NOEXCEPT;
TAVRINEL_API const char *tav_document_kind_name(tav_document_kind kind) TAVRINEL_NOEXCEPT;
TAVRINEL_API const char *tav_document_kind_names(void) TAVRINEL_NOEXCEPT;

/* The kind a document's first bytes tell (in encoding, if not null or ""),
 * as the conversions tell it: the first 4 KiB decide between text, HTML
 * and XML; an OLE compound file's signature (or HWP 3's) is TAV_DOCUMENT_HWP
 * (which refuses HWP 3 and another kind of OLE file by name); a zip's kind
 * needs the whole zip, and is TAV_DOCUMENT_AUTO for less (as for no
 * memory). */
TAVRINEL_API tav_document_kind tav_document_kind_of(const char *head, size_t head_len,
                                                    const char *encoding) TAVRINEL_NOEXCEPT;

/* The encoding a document is read in, as every path of the library reads
 * it: the one named (null or "": none), else its byte order mark's, else
 * the one its head declares (HTML's charset, XML's declaration, for those
 * kinds), else UTF-8.  Its name goes to encoding (cap bytes with the NUL;
 * the length is returned, as snprintf's), and *mark (if not null) gets the
 * length of a mark that is the encoding's own: skipped, and written back in
 * the output's encoding.  The labels of EUC-KR name CP949 (windows-949),
 * as the WHATWG Encoding Standard reads them, here and in the transcoder. */
TAVRINEL_API size_t tav_resolve_encoding(const char *head, size_t head_len, const char *named,
                                         tav_document_kind kind, char *encoding, size_t cap,
                                         size_t *mark) TAVRINEL_NOEXCEPT;
/* The byte order mark of an encoding ("" for one without: CP949, ...),
 * its length in *length. */
TAVRINEL_API const char *tav_encoding_mark(const char *encoding, size_t *length) TAVRINEL_NOEXCEPT;
/* Whether two names name one encoding (UTF-8, utf8 and utf_8; EUC-KR and
 * CP949). */
TAVRINEL_API int tav_same_encoding(const char *a, const char *b) TAVRINEL_NOEXCEPT;

/* Converts bytes from one encoding to another as they are fed, in pieces
 * of any size; the result goes to write.  A byte invalid in the input's
 * encoding gives TAV_ERROR_INVALID_INPUT, a character the output's cannot
 * hold TAV_ERROR_UNENCODABLE; tav_transcoder_error then says where (the
 * offset among all bytes fed, the 1-based line) and which character.
 * *transcoder is null unless tav_transcoder_create's status is TAV_OK. */
typedef struct tav_transcoder tav_transcoder;

TAVRINEL_API tav_status tav_transcoder_create(tav_transcoder **transcoder, const char *from, const char *to,
                                              tav_write_fn write, void *context) TAVRINEL_NOEXCEPT;
TAVRINEL_API tav_status tav_transcoder_feed(tav_transcoder *transcoder, const char *bytes,
                                            size_t length) TAVRINEL_NOEXCEPT;
/* The input ends: a character cut off at its end is invalid. */
TAVRINEL_API tav_status tav_transcoder_end(tav_transcoder *transcoder) TAVRINEL_NOEXCEPT;
TAVRINEL_API void tav_transcoder_error(const tav_transcoder *transcoder, unsigned long long *offset,
                                       unsigned long *line, unsigned long *character) TAVRINEL_NOEXCEPT;
TAVRINEL_API void tav_transcoder_destroy(tav_transcoder *transcoder) TAVRINEL_NOEXCEPT;

#endif /* !_WIN32 */

#ifdef __cplusplus
}
#endif

#endif
