/* The UTF-16 front end of the engine: a source is walked unit by unit, so a
 * surrogate is a unit like any other and never a Hanja. */
#ifndef TAVRINEL_UTF16_H
#define TAVRINEL_UTF16_H

#include "engine.h"

/* Room for a reading: a lookup copies at most 63 units and a terminator. */
#define TAV_READING_CAPACITY 64

/* Writes the reading of a Hanja into reading[] and returns its length. */
typedef size_t (*tav_reading_fn)(uint16_t hanja, uint16_t reading[TAV_READING_CAPACITY]);

static inline size_t utf16_length(const uint16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

/* Sets up the engine for a UTF-16 separator of sep_len units. */
static inline void utf16_engine_init(tav_engine *e, tav_sink *out, const uint16_t *sep, size_t sep_len)
{
    engine_init(e, out, sep, sep_len * 2, sep_len == 1, sep_len == 1 && tav_is_space(sep[0]));
}

/* Feeds units that all belong to one non-Hanja run.  Without compaction a
 * space is text like any other unit. */
static inline void utf16_feed_run(tav_engine *e, const uint16_t *s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (e->compacting && tav_is_space(s[i])) {
            engine_space(e, s + i, 2);
            i++;
            continue;
        }
        size_t start = i;
        while (i < n && !(e->compacting && tav_is_space(s[i])))
            i++;
        engine_text(e, s + start, (i - start) * 2);
    }
}

enum utf16_feed_result { UTF16_FED, UTF16_RUN_TOO_LONG, UTF16_OUTPUT_FULL };

/* Feeds a whole source.  Stops early when a run is longer than max_run units
 * or when the sink has overflowed and no more output can matter. */
static inline enum utf16_feed_result utf16_feed(tav_engine *e, const uint16_t *s, size_t n,
                                                size_t max_run, tav_reading_fn reading_of)
{
    uint16_t reading[TAV_READING_CAPACITY];
    size_t i = 0;
    while (i < n) {
        if (tav_is_hanja(s[i])) {
            size_t len = reading_of(s[i], reading);
            engine_reading(e, reading, len * 2);
            i++;
        } else {
            size_t start = i;
            while (i < n && !tav_is_hanja(s[i]))
                i++;
            if (i - start > max_run)
                return UTF16_RUN_TOO_LONG;
            utf16_feed_run(e, s + start, i - start);
        }
        if (e->out->overflow)
            return UTF16_OUTPUT_FULL;
    }
    engine_finish(e);
    return UTF16_FED;
}

#endif
