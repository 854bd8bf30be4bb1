/*
 * Cuts chunks of input into lines and hands each to a UTF-8 stream, ending the stream's source at
 * every LF with the line end it found. The state in struct line_reader carries an unfinished line,
 * a CR at a chunk's end and the input offsets from one chunk to the next. It must be set by
 * line_reader_init first, and line_reader_finish has to follow the last chunk, or a held CR and an
 * open last line are lost.
 */
#include "line_reader.h"

#include <string.h>

void line_reader_init(struct line_reader *r, tav_utf8_stream *stream)
{
    memset(r, 0, sizeof *r);
    r->stream = stream;
    r->line = 1;
}

static enum line_result check(struct line_reader *r, tav_result res)
{
    if (res.status == TAV_ERROR_INVALID_UTF8) {
        /* The stream counts from the start of the line: count 4 in a line that begins at 100 is
           byte 104 of the input. */
        r->bad_offset = r->line_start + res.count;
        return LINES_INVALID_UTF8;
    }
    return res.status == TAV_OK ? LINES_OK : LINES_WRITE_FAILED;
}

static enum line_result feed(struct line_reader *r, const char *bytes, size_t n)
{
    if (!n)
        return LINES_OK;
    r->line_open = 1;
    return check(r, tav_utf8_stream_feed(r->stream, bytes, n));
}

static enum line_result end_line(struct line_reader *r, const char *line_end, size_t n)
{
    enum line_result res = check(r, tav_utf8_stream_end(r->stream, line_end, n));
    if (res == LINES_OK) {
        r->line++;
        /* Callers move offset past the LF first, so this is where the next line begins. */
        r->line_start = r->offset;
        r->line_open = 0;
    }
    return res;
}

/* A CR belongs to the line unless an LF follows it; one at a chunk's end
 * waits for the next chunk. */
enum line_result line_reader_chunk(struct line_reader *r, const char *p, size_t n)
{
    enum line_result res;
    if (n && r->held_cr) {
        r->held_cr = 0;
        if (p[0] == '\n') {
            r->offset++;
            if ((res = end_line(r, "\r\n", 2)) != LINES_OK)
                return res;
            p++;
            n--;
        } else if ((res = feed(r, "\r", 1)) != LINES_OK) {
            return res;
        }
    }
    while (n) {
        const char *lf = memchr(p, '\n', n);
        size_t len = lf ? (size_t)(lf - p) : n;
        /* For "ab\r\n" len is 3 and crlf 1: "ab" is fed, and the CR goes out with the line end. */
        int crlf = lf && len && p[len - 1] == '\r';
        if (!lf && p[len - 1] == '\r') {
            r->held_cr = 1;
            len--;
        }
        if ((res = feed(r, p, len - (size_t)crlf)) != LINES_OK)
            return res;
        /* A held CR is counted here, so the next chunk adds only the LF. */
        r->offset += len + (size_t)r->held_cr;
        if (!lf)
            break;
        r->offset++;
        if ((res = end_line(r, crlf ? "\r\n" : "\n", crlf ? 2u : 1u)) != LINES_OK)
            return res;
        p += len + 1;
        n -= len + 1;
    }
    return LINES_OK;
}

enum line_result line_reader_finish(struct line_reader *r)
{
    enum line_result res;
    if (r->held_cr) {
        r->held_cr = 0;
        if ((res = feed(r, "\r", 1)) != LINES_OK)
            return res;
    }
    return r->line_open ? end_line(r, NULL, 0) : LINES_OK;
}
