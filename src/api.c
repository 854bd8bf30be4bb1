/* The portable library's interface without fixed limits. */
#include <stdlib.h>

#include "tavrinel.h"
#include "readings.h"
#include "utf16.h"
#include "utf8.h"

/* Replaces Hanja in UTF-16 or UTF-8 text by their table readings, with an optional separator
   between pieces, for a whole source in one call or for a stream fed in chunks. The whole-source
   functions check their arguments, compare the capacity with result_bound, and measure with a
   counting sink first when the result might not fit. A stream keeps its feeder, starting engine
   and output buffer in one object, and output leaves through the caller's write function. Each
   source is fed, then ended, and the stream must be flushed before it is destroyed, since
   destroying writes nothing. */
const char *tav_version(void)
{
    return TAVRINEL_VERSION;
}

const char *tav_status_message(tav_status status)
{
    /* There is no default case: a value outside the listed ones falls through to the last return,
       so the result is never null. */
    switch (status) {
    case TAV_OK: return "success";
    case TAV_ERROR_NULL_ARGUMENT: return "null argument";
    case TAV_ERROR_BUFFER_TOO_SMALL: return "destination too small";
    case TAV_ERROR_INVALID_UTF8: return "invalid UTF-8";
    case TAV_ERROR_INVALID_SEPARATOR: return "separator is not valid UTF-8";
    case TAV_ERROR_WRITE: return "write failed";
    case TAV_ERROR_OUT_OF_MEMORY: return "out of memory";
    }
    return "unknown status";
}

/* The meaning of count depends on status: units written on success, units needed when the
   destination is too small, the offset of the bad sequence for invalid UTF-8, and 0 otherwise. */
static tav_result make_result(tav_status status, size_t count)
{
    tav_result r;
    r.status = status;
    r.count = count;
    return r;
}

static size_t table_reading(uint16_t hanja, uint16_t reading[TAV_READING_CAPACITY])
{
    /* The table starts at TAV_READINGS_FIRST and the index is not checked here, so the caller must
       pass only a Hanja the table covers. */
    reading[0] = tav_readings[hanja - TAV_READINGS_FIRST];
    return 1;
}

/* The most a result can need: every unit a piece of one unit, each after
 * the first with a separator before it.  A reading is never longer than the
 * Hanja it replaces, in UTF-16 or in UTF-8.  Saturates. */
static size_t result_bound(size_t source_len, size_t separator_len)
{
    /* An empty source has no pieces, and the test keeps source_len - 1 from wrapping. With 3 units
       and a separator of 2, pieces is 2 and the bound is 3 + 2 * 2 = 7. */
    size_t pieces = source_len ? source_len - 1 : 0;
    /* Dividing instead of multiplying keeps the check itself from overflowing, and testing
       separator_len first avoids a division by zero. */
    if (separator_len && pieces > (SIZE_MAX - source_len) / separator_len)
        return SIZE_MAX;
    return source_len + pieces * separator_len;
}

static void convert_utf16_into(tav_sink *out, const uint16_t *src, size_t src_len,
                               const uint16_t *sep, size_t sep_len)
{
    /* The engine lives for this call only, so a measuring pass and the writing pass after it start
       from the same state and agree on the length. */
    tav_engine engine;
    utf16_engine_init(&engine, out, sep, sep_len);
    utf16_feed(&engine, src, src_len, SIZE_MAX, table_reading);
}

tav_result tav_convert_utf16(const tav_wchar *source, size_t source_len,
                             const tav_wchar *separator, size_t separator_len,
                             tav_wchar *destination, size_t destination_capacity)
{
    const uint16_t *src = (const uint16_t *)source;
    const uint16_t *sep = (const uint16_t *)separator;
    tav_sink out;

    /* A null pointer is accepted with a length of zero. A null destination of capacity 0 thus
       serves to ask for the size: the count comes back with TAV_ERROR_BUFFER_TOO_SMALL. */
    if ((!src && source_len) || (!sep && separator_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    /* Capacities here are in 2-byte units but the sink counts bytes; the limit keeps the doubling
       below from wrapping. */
    if (destination_capacity > SIZE_MAX / 2)
        destination_capacity = SIZE_MAX / 2;

    /* A destination that holds the longest possible result is written in
     * one pass; any other is measured first, so that a result that does not
     * fit leaves it untouched. */
    if (destination_capacity < result_bound(source_len, separator_len)) {
        sink_init(&out, NULL, 0);
        convert_utf16_into(&out, src, source_len, sep, separator_len);
        if (out.total / 2 > destination_capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, out.total / 2);
    }
    sink_init(&out, destination, destination_capacity * 2);
    convert_utf16_into(&out, src, source_len, sep, separator_len);
    return make_result(TAV_OK, out.used / 2);
}

/* Runs a whole UTF-8 source through the engine. */
static int convert_utf8_into(tav_sink *out, const unsigned char *src, size_t src_len,
                             const unsigned char *sep, size_t sep_len, size_t *bad)
{
    utf8_feeder f;
    /* Zeroing leaves no carried bytes and line mode off. It must come before the engine is set up,
       because the engine lies inside the feeder. */
    memset(&f, 0, sizeof f);
    utf8_engine_init(&f.engine, out, sep, sep_len);
    return utf8_feed(&f, src, src_len, bad) && utf8_finish(&f, bad);
}

/* Offset of the first invalid sequence, or len if the text is valid. */
static size_t utf8_first_invalid(const unsigned char *p, size_t len)
{
    size_t i = 0;
    /* ASCII and plain three-byte sequences take short ways; the rest is decoded in full. For two
       ASCII bytes followed by 0xFF the result is 2, the start of the bad sequence. */
    while (i < len) {
        uint32_t c;
        if (p[i] < 0x80) {
            i++;
            continue;
        }
        if (utf8_plain_three_byte(p + i, len - i)) {
            i += 3;
            continue;
        }
        int n = utf8_sequence(p + i, len - i, &c);
        /* The text is complete, so a sequence cut off by its end counts as invalid just like a
           malformed one. */
        if (n <= 0)
            return i;
        i += (size_t)n;
    }
    return len;
}

tav_result tav_convert_utf8(const char *source, size_t source_len,
                            const char *separator, size_t separator_len,
                            char *destination, size_t destination_capacity)
{
    const unsigned char *src = (const unsigned char *)source;
    const unsigned char *sep = (const unsigned char *)separator;
    size_t bad = 0;
    tav_sink out;

    if ((!src && source_len) || (!sep && separator_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    if (utf8_first_invalid(sep, separator_len) != separator_len)
        return make_result(TAV_ERROR_INVALID_SEPARATOR, 0);

    /* Measuring also validates, so invalid UTF-8 is reported ahead of a destination that is too
       small. */
    if (destination_capacity < result_bound(source_len, separator_len)) {
        sink_init(&out, NULL, 0);
        if (!convert_utf8_into(&out, src, source_len, sep, separator_len, &bad))
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
        if (out.total > destination_capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, out.total);
    } else {
        /* Validate first: a refused source writes nothing. */
        bad = utf8_first_invalid(src, source_len);
        if (bad != source_len)
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
    }
    /* Both branches above have shown that the source is valid and fits, which is why the result of
       the call is not tested. */
    sink_init(&out, destination, destination_capacity);
    convert_utf8_into(&out, src, source_len, sep, separator_len, &bad);
    return make_result(TAV_OK, out.used);
}

/* ---- the stream ---- */

#define STREAM_BUFFER 65536

/* The sink points into buffer and the engine at out, so a stream must stay at the address where it
   was created. */
struct tav_utf8_stream {
    utf8_feeder feeder;
    tav_engine fresh_engine; /* the engine's state at the start of a source */
    tav_sink out;
    /* The stream's own copy, so the caller's separator may go once create returns. */
    unsigned char *separator;
    size_t separator_len;
    tav_write_fn write;
    void *context;
    unsigned char buffer[STREAM_BUFFER];
};

static int stream_flush_to(void *ctx, const unsigned char *bytes, size_t n)
{
    tav_utf8_stream *s = (tav_utf8_stream *)ctx;
    return s->write(s->context, (const char *)bytes, n);
}

/* Starts a new source: its output begins at the buffer's mark. */
static void stream_begin_source(tav_utf8_stream *s)
{
    /* Only the state of one source is reset. The line counters go on across sources, so the
       position can still be asked for after a failure. */
    s->feeder.engine = s->fresh_engine;
    s->feeder.carry_len = 0;
    s->feeder.offset = 0;
    s->feeder.held_cr = 0;
    s->out.mark = s->out.used;
}

tav_status tav_utf8_stream_create(tav_utf8_stream **stream, const char *separator,
                                  size_t separator_len, unsigned flags, tav_write_fn write,
                                  void *context)
{
    tav_utf8_stream *s;
    /* Checked on its own first, because the pointer is set to null next; every later failure then
       leaves the caller a null stream. */
    if (!stream)
        return TAV_ERROR_NULL_ARGUMENT;
    *stream = NULL;
    if ((!separator && separator_len) || !write)
        return TAV_ERROR_NULL_ARGUMENT;
    if (utf8_first_invalid((const unsigned char *)separator, separator_len) != separator_len)
        return TAV_ERROR_INVALID_SEPARATOR;
    s = (tav_utf8_stream *)malloc(sizeof *s);
    if (!s)
        return TAV_ERROR_OUT_OF_MEMORY;
    /* malloc(0) may return null, which would look like running out of memory, so at least one byte
       is asked for. */
    s->separator = (unsigned char *)malloc(separator_len ? separator_len : 1);
    if (!s->separator) {
        free(s);
        return TAV_ERROR_OUT_OF_MEMORY;
    }
    if (separator_len)
        memcpy(s->separator, separator, separator_len);
    s->separator_len = separator_len;
    s->write = write;
    s->context = context;
    sink_init(&s->out, s->buffer, sizeof s->buffer);
    s->out.flush = stream_flush_to;
    s->out.flush_ctx = s;
    /* The engine is given the sink and the copied separator, so both must be ready by now. */
    utf8_engine_init(&s->fresh_engine, &s->out, s->separator, s->separator_len);
    memset(&s->feeder, 0, sizeof s->feeder);
    s->feeder.lines = (flags & TAV_STREAM_LINES) != 0;
    s->feeder.fresh = &s->fresh_engine;
    s->feeder.line = 1;
    stream_begin_source(s);
    *stream = s;
    return TAV_OK;
}

static tav_result stream_failed(tav_utf8_stream *s, size_t bad)
{
    /* Drop what the bad source produced and is still held here. */
    s->out.used = s->out.mark;
    stream_begin_source(s);
    return make_result(TAV_ERROR_INVALID_UTF8, bad);
}

tav_result tav_utf8_stream_feed(tav_utf8_stream *s, const char *bytes, size_t length)
{
    size_t bad = 0;
    if (!s || (!bytes && length))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    if (!utf8_feed(&s->feeder, (const unsigned char *)bytes, length, &bad))
        return stream_failed(s, bad);
    /* Invalid UTF-8 has already returned by now, so it takes precedence over a failed write. */
    return make_result(s->out.flush_failed ? TAV_ERROR_WRITE : TAV_OK, 0);
}

tav_result tav_utf8_stream_end(tav_utf8_stream *s, const char *trailer, size_t trailer_len)
{
    size_t bad = 0;
    if (!s || (!trailer && trailer_len))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    /* Finishing comes before the trailer, so that what the feeder still holds precedes it and a
       refused source gets none. */
    if (!utf8_finish(&s->feeder, &bad))
        return stream_failed(s, bad);
    /* The trailer goes straight to the sink, neither converted nor checked as UTF-8. */
    if (trailer_len)
        sink_put(&s->out, trailer, trailer_len);
    /* Done after the trailer, so the mark lies past it and a failure in the next source cannot
       remove it. */
    stream_begin_source(s);
    s->feeder.line++;
    s->feeder.line_start = s->feeder.fed;
    return make_result(s->out.flush_failed ? TAV_ERROR_WRITE : TAV_OK, 0);
}

tav_status tav_utf8_stream_flush(tav_utf8_stream *s)
{
    if (!s)
        return TAV_ERROR_NULL_ARGUMENT;
    sink_drain(&s->out);
    return s->out.flush_failed ? TAV_ERROR_WRITE : TAV_OK;
}

void tav_utf8_stream_position(const tav_utf8_stream *s, unsigned long long *source,
                              unsigned long long *source_start)
{
    /* Without a stream the outputs stay unset, so the caller should initialise them. */
    if (!s)
        return;
    if (source)
        *source = s->feeder.line;
    if (source_start)
        *source_start = s->feeder.line_start;
}

void tav_utf8_stream_destroy(tav_utf8_stream *s)
{
    if (!s)
        return;
    /* Output still in the buffer is discarded here, not written. */
    free(s->separator);
    free(s);
}
