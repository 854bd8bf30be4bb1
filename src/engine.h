/*
 * The conversion rules, written once and shared by every entry point: the
 * fixed-limit export, the explicit-length UTF-16 and UTF-8 functions, the
 * stream and CompactSpaceRuns.
 *
 * The engine does not know the text encoding.  Front ends classify the source
 * and hand the engine whole characters as byte spans:
 *   engine_reading()  a Hanja piece, with the bytes of its reading;
 *   engine_text()     characters of a non-Hanja run that are not spaces;
 *   engine_space()    one space character (U+0020 or U+3000) of such a run;
 *   engine_finish()   the end of the source.
 * The engine forms the pieces, applies the separator rule and compacts runs
 * of spaces when the separator is exactly one space character.  Because it
 * only ever needs the last piece boundary and whether the result ends with
 * the separator, it streams: a source may be fed in any number of calls.
 */
#ifndef TAVRINEL_ENGINE_H
#define TAVRINEL_ENGINE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__GNUC__)
#define TAV_INLINE inline __attribute__((always_inline))
#else
#define TAV_INLINE inline
#endif

/* Where the result goes.  Bytes beyond the capacity are counted, not
 * written, unless a flush function empties the buffer to make room. */
typedef struct tav_sink {
    unsigned char *buf;
    size_t cap;     /* capacity of buf in bytes */
    size_t used;    /* bytes held in buf */
    size_t total;   /* bytes produced since the sink was set up */
    size_t mark;    /* a position in buf that a drain resets to 0 */
    int overflow;   /* something did not fit and could not be flushed */
    int (*flush)(void *ctx, const unsigned char *bytes, size_t n); /* 0 = ok */
    void *flush_ctx;
    int flush_failed;
} tav_sink;

static inline void sink_init(tav_sink *s, void *buf, size_t cap)
{
    memset(s, 0, sizeof *s);
    s->buf = (unsigned char *)buf;
    s->cap = buf ? cap : 0;
}

/* Hands everything held to the flush function. */
static inline int sink_drain(tav_sink *s)
{
    if (s->used && s->flush && !s->flush_failed) {
        if (s->flush(s->flush_ctx, s->buf, s->used) != 0)
            s->flush_failed = 1;
    }
    s->used = 0;
    s->mark = 0;
    return !s->flush_failed;
}

static inline void sink_put_slow(tav_sink *s, const void *p, size_t n)
{
    if (!s->buf)
        return; /* a sink without a buffer only counts */
    if (!s->flush) {
        s->overflow = 1;
        return;
    }
    sink_drain(s);
    if (n <= s->cap) {
        memcpy(s->buf, p, n);
        s->used = n;
    } else if (!s->flush_failed && s->flush(s->flush_ctx, (const unsigned char *)p, n) != 0) {
        s->flush_failed = 1;
    }
}

/* CompactSpaceRuns writes in place, never ahead of what it reads, so a
 * forward copy is safe; a loop beats a call for the short spans that
 * dominate. */
static TAV_INLINE void sink_put_small(tav_sink *s, const unsigned char *p, size_t n)
{
    s->total += n;
    if (!s->overflow && n <= s->cap - s->used) {
        unsigned char *d = s->buf + s->used;
        for (size_t i = 0; i < n; i++)
            d[i] = p[i];
        s->used += n;
    } else if (!s->overflow) {
        sink_put_slow(s, p, n);
    }
}

static TAV_INLINE void sink_put(tav_sink *s, const void *p, size_t n)
{
    if (n <= 8) {
        sink_put_small(s, (const unsigned char *)p, n);
        return;
    }
    s->total += n;
    if (!s->overflow && n <= s->cap - s->used) {
        memmove(s->buf + s->used, p, n);
        s->used += n;
    } else if (!s->overflow) {
        sink_put_slow(s, p, n);
    }
}

#define TAV_MAX_CHAR_BYTES 4

/* The unified ideographs U+4E00 to U+9FA5 are the Hanja that are read. */
#define TAV_HANJA_FIRST 0x4E00u
#define TAV_HANJA_LAST 0x9FA5u

static inline int tav_is_hanja(uint32_t c)
{
    return c - TAV_HANJA_FIRST <= TAV_HANJA_LAST - TAV_HANJA_FIRST;
}

/* Only these two are space characters: not tab, line ends or U+00A0. */
static inline int tav_is_space(uint32_t c)
{
    return c == 0x0020u || c == 0x3000u;
}

typedef struct tav_engine {
    tav_sink *out;
    const unsigned char *sep;
    size_t sep_size;          /* bytes */
    unsigned char sep_is_one_unit; /* the separator is one UTF-16 unit */
    unsigned char compacting; /* the separator is exactly one space character */
    unsigned char started;    /* a piece has begun, so the next is not first */
    unsigned char in_run;     /* the current piece is a run of non-Hanja */
    unsigned char run_has_text; /* the run has produced a non-space */
    unsigned char result_nonempty;
    unsigned char ends_with_sep; /* valid while sep_is_one_unit */
    unsigned char pending_size; /* a held space: an inner run's first unit */
    unsigned char pending[TAV_MAX_CHAR_BYTES];
} tav_engine;

static inline void engine_init(tav_engine *e, tav_sink *out, const void *sep,
                               size_t sep_size, int sep_is_one_unit, int sep_is_space)
{
    memset(e, 0, sizeof *e);
    e->out = out;
    e->sep = (const unsigned char *)sep;
    e->sep_size = sep_size;
    e->sep_is_one_unit = (unsigned char)(sep_is_one_unit != 0);
    e->compacting = (unsigned char)(sep_is_space != 0);
}

/* Notes that a span of whole characters went into the result. */
static TAV_INLINE void engine_emitted(tav_engine *e, const void *p, size_t n)
{
    e->result_nonempty = 1;
    if (e->sep_is_one_unit) {
        /* Spans hold whole characters, so a span shorter than the
         * separator's one character cannot end with it. */
        e->ends_with_sep = n >= e->sep_size &&
            memcmp((const unsigned char *)p + n - e->sep_size, e->sep, e->sep_size) == 0;
    }
}

/* Appends a span of whole characters to the result. */
static TAV_INLINE void engine_emit(tav_engine *e, const void *p, size_t n)
{
    if (n == 0)
        return;
    sink_put(e->out, p, n);
    engine_emitted(e, p, n);
}

/* The separator rule, applied as a piece begins: nothing before the first
 * piece or while the result is empty; a one-unit separator is not repeated
 * after itself; any other separator always goes in. */
static TAV_INLINE void engine_begin_piece(tav_engine *e)
{
    if (e->started && e->result_nonempty && !(e->sep_is_one_unit && e->ends_with_sep))
        engine_emit(e, e->sep, e->sep_size);
    e->started = 1;
}

/* A run's trailing spaces are dropped under compaction: a held space is
 * simply forgotten when the run ends. */
static TAV_INLINE void engine_end_run(tav_engine *e)
{
    e->in_run = 0;
    e->pending_size = 0;
}

static TAV_INLINE void engine_begin_run(tav_engine *e)
{
    engine_begin_piece(e);
    e->in_run = 1;
    e->run_has_text = 0;
    e->pending_size = 0;
}

static TAV_INLINE void engine_reading(tav_engine *e, const void *reading, size_t n)
{
    if (e->in_run)
        engine_end_run(e);
    engine_begin_piece(e);
    engine_emit(e, reading, n);
}

static TAV_INLINE void engine_text(tav_engine *e, const void *p, size_t n)
{
    if (!e->in_run)
        engine_begin_run(e);
    if (e->pending_size) {
        sink_put_small(e->out, e->pending, e->pending_size);
        engine_emitted(e, e->pending, e->pending_size);
        e->pending_size = 0;
    }
    engine_emit(e, p, n);
    e->run_has_text = 1;
}

/* One space character.  Under compaction a run's leading spaces vanish and
 * an inner run of spaces keeps only its first unit, held until a non-space
 * shows that the run is inner. */
static TAV_INLINE void engine_space(tav_engine *e, const void *p, size_t n)
{
    if (!e->in_run)
        engine_begin_run(e);
    if (!e->compacting) {
        engine_emit(e, p, n);
    } else if (e->run_has_text && !e->pending_size) {
        memcpy(e->pending, p, n);
        e->pending_size = (unsigned char)n;
    }
}

static TAV_INLINE void engine_finish(tav_engine *e)
{
    if (e->in_run)
        engine_end_run(e);
}

#endif
