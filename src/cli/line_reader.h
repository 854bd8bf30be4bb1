/* Splits UTF-8 text into lines and converts each line as one source,
 * keeping its line end (LF or CRLF) and a missing final newline. */
#ifndef TAVRINEL_LINE_READER_H
#define TAVRINEL_LINE_READER_H

#include <stddef.h>

#include "tavrinel.h"

#ifdef __cplusplus
extern "C" {
#endif

enum line_result { LINES_OK, LINES_INVALID_UTF8, LINES_WRITE_FAILED };

struct line_reader {
    tav_utf8_stream *stream;
    unsigned long long line;       /* 1-based number of the current line */
    unsigned long long line_start; /* offset in the input where it begins */
    unsigned long long offset;     /* offset of the next byte */
    unsigned long long bad_offset; /* on LINES_INVALID_UTF8: the bad byte */
    int line_open;                 /* bytes of the current line were fed */
    int held_cr;                   /* a CR that may begin a CRLF */
};

void line_reader_init(struct line_reader *r, tav_utf8_stream *stream);

/* Feeds the next chunk of input; chunks may split lines and characters. */
enum line_result line_reader_chunk(struct line_reader *r, const char *bytes, size_t n);

/* Ends the input: converts a last line that has no line end. */
enum line_result line_reader_finish(struct line_reader *r);

#ifdef __cplusplus
}
#endif

#endif
