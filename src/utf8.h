/* The UTF-8 front end of the engine.  Hanja and Hangul syllables are both
 * three-byte sequences, so UTF-8 text is converted in place of transcoding:
 * the result is byte for byte the UTF-8 form of the UTF-16 conversion. */
#ifndef TAVRINEL_UTF8_H
#define TAVRINEL_UTF8_H

#include "engine.h"
#include "readings.h"

/* Length of the valid sequence at p, 0 if it is invalid, or -1 if the
 * bytes so far are a valid start but the sequence runs past p + avail. */
static inline int utf8_sequence(const unsigned char *p, size_t avail, uint32_t *cp)
{
    unsigned char b = p[0];
    unsigned char lo = 0x80, hi = 0xBF;
    int len;
    uint32_t c;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b < 0xC2) return 0;
    if (b < 0xE0) { len = 2; c = b & 0x1Fu; }
    else if (b < 0xF0) {
        len = 3; c = b & 0x0Fu;
        if (b == 0xE0) lo = 0xA0;       /* overlong */
        else if (b == 0xED) hi = 0x9F;  /* surrogates */
    } else if (b < 0xF5) {
        len = 4; c = b & 0x07u;
        if (b == 0xF0) lo = 0x90;       /* overlong */
        else if (b == 0xF4) hi = 0x8F;  /* above U+10FFFF */
    } else return 0;
    for (int i = 1; i < len; i++) {
        if ((size_t)i >= avail)
            return -1;
        unsigned char t = p[i];
        if (t < (i == 1 ? lo : 0x80) || t > (i == 1 ? hi : 0xBF))
            return 0;
        c = (c << 6) | (t & 0x3Fu);
    }
    *cp = c;
    return len;
}

/* Whether p starts a three-byte sequence whose second byte needs no range
 * check beyond being a continuation byte (leads E1..EC, EE, EF): every
 * Hanja and Hangul syllable and U+3000 among them. */
static inline int utf8_plain_three_byte(const unsigned char *p, size_t avail)
{
    return p[0] >= 0xE1 && p[0] <= 0xEF && p[0] != 0xED && avail > 2 &&
           (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80;
}

/* Checks a separator and sets the engine up for it; 0 if it is invalid. */
static inline int utf8_engine_init(tav_engine *e, tav_sink *out, const unsigned char *sep, size_t n)
{
    uint32_t c = 0;
    int one_char = 0;
    for (size_t i = 0; i < n;) {
        int len = utf8_sequence(sep + i, n - i, &c);
        if (len <= 0)
            return 0;
        one_char = i == 0 && (size_t)len == n;
        i += (size_t)len;
    }
    /* One UTF-16 unit: one character of the Basic Multilingual Plane. */
    one_char = one_char && c < 0x10000;
    engine_init(e, out, sep, n, one_char, one_char && tav_is_space(c));
    return 1;
}

typedef struct utf8_feeder {
    tav_engine engine;
    unsigned char carry[TAV_MAX_CHAR_BYTES]; /* a character cut by a feed's end */
    size_t carry_len;
    /* Bytes of the current source before this feed, modulo SIZE_MAX + 1: a
     * source that begins inside a feed starts "negative". */
    size_t offset;
    /* In line mode each LF ends a source; a CR just before it belongs to
     * the line end.  Both are copied through after the source's result. */
    int lines;
    int held_cr;                /* a CR ended the last feed: CRLF or text */
    const tav_engine *fresh;    /* the engine at the start of a source */
    unsigned long long line;    /* 1-based number of the current source */
    unsigned long long line_start; /* its first byte, counted over all feeds */
    unsigned long long fed;     /* bytes fed before this feed */
} utf8_feeder;

/* Ends the current line at the LF at index i of this feed. */
static inline void utf8_end_line(utf8_feeder *f, int crlf, size_t i)
{
    tav_engine *e = &f->engine;
    engine_finish(e);
    if (crlf)
        sink_put(e->out, "\r\n", 2);
    else
        sink_put(e->out, "\n", 1);
    *e = *f->fresh;
    e->out->mark = e->out->used;
    f->offset = (size_t)0 - (i + 1);
    f->line++;
    f->line_start = f->fed + i + 1;
}

/* Counts the n bytes of a feed as consumed. */
static inline void utf8_consumed(utf8_feeder *f, size_t n)
{
    f->offset += n;
    f->fed += n;
}

/* Handles the one character at p, of len bytes and value c. */
static TAV_INLINE void utf8_feed_char(tav_engine *e, const unsigned char *p, int len, uint32_t c)
{
    if (tav_is_hanja(c)) {
        /* Every reading is '?' or a syllable from U+AC00 on: one byte or
         * three. */
        const uint16_t r = tav_readings[c - TAV_READINGS_FIRST];
        if (r < 0x80) {
            const unsigned char ascii = (unsigned char)r;
            engine_reading(e, &ascii, 1);
        } else {
            const unsigned char reading[3] = {(unsigned char)(0xE0 | (r >> 12)),
                                              (unsigned char)(0x80 | ((r >> 6) & 0x3F)),
                                              (unsigned char)(0x80 | (r & 0x3F))};
            engine_reading(e, reading, 3);
        }
    } else if (e->compacting && tav_is_space(c)) {
        engine_space(e, p, (size_t)len);
    } else {
        engine_text(e, p, (size_t)len);
    }
}

/* Feeds n bytes.  Returns 1, or 0 with *bad set to the offset (from the
 * start of the source) of an invalid sequence. */
static inline int utf8_feed(utf8_feeder *f, const unsigned char *p, size_t n, size_t *bad)
{
    tav_engine *e = &f->engine;
    /* Held in a local: stores through the output's byte pointer could
     * otherwise alias it and force a reload on every character. */
    const int compacting = e->compacting;
    size_t i = 0, span = 0;
    uint32_t c;
    int len;

    if (f->held_cr && n) {
        f->held_cr = 0;
        if (p[0] == '\n') {
            utf8_end_line(f, 1, 0);
            i = span = 1;
        } else {
            engine_text(e, "\r", 1);
        }
    }
    if (f->carry_len) {
        /* Complete the character that the last feed cut. */
        unsigned char seq[TAV_MAX_CHAR_BYTES];
        size_t have = f->carry_len, take = 0;
        memcpy(seq, f->carry, have);
        while (have < TAV_MAX_CHAR_BYTES && take < n)
            seq[have++] = p[take++];
        len = utf8_sequence(seq, have, &c);
        if (len < 0) {
            memcpy(f->carry, seq, have);
            f->carry_len = have;
            utf8_consumed(f, n);
            return 1;
        }
        if (len == 0) {
            *bad = f->offset - f->carry_len;
            return 0;
        }
        utf8_feed_char(e, seq, len, c);
        i = span = (size_t)len - f->carry_len;
        f->carry_len = 0;
    }

    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            if (b != ' ' && b != '\n') {
                i++;
                continue;
            }
            if (b == '\n') {
                if (f->lines) {
                    const int crlf = i > span && p[i - 1] == '\r';
                    if (span + (size_t)crlf < i)
                        engine_text(e, p + span, i - span - (size_t)crlf);
                    utf8_end_line(f, crlf, i);
                    span = ++i;
                } else {
                    i++;
                }
                continue;
            }
            if (!compacting) {
                i++;
                continue;
            }
            len = 1;
            c = b;
        } else if ((unsigned char)(b - 0xEA) < 4 && n - i > 2 &&
                   (unsigned char)(p[i + 1] ^ 0x80) < (b == 0xED ? 0x20 : 0x40) &&
                   (unsigned char)(p[i + 2] ^ 0x80) < 0x40) {
            /* U+A000..U+D7FF, Hangul syllables among them: never a Hanja
             * or a space.  ED stops below the surrogates. */
            i += 3;
            continue;
        } else if (utf8_plain_three_byte(p + i, n - i)) {
            len = 3;
            c = ((uint32_t)(b & 0x0F) << 12) | ((uint32_t)(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3Fu);
            if (!tav_is_hanja(c) && !(compacting && c == 0x3000u)) {
                i += 3;
                continue;
            }
        } else {
            len = utf8_sequence(p + i, n - i, &c);
            if (len <= 0) {
                if (span < i)
                    engine_text(e, p + span, i - span);
                if (len == 0) {
                    *bad = f->offset + i;
                    return 0;
                }
                f->carry_len = n - i;
                memcpy(f->carry, p + i, f->carry_len);
                utf8_consumed(f, n);
                return 1;
            }
            if (!tav_is_hanja(c) && !(compacting && c == 0x3000u)) {
                i += (size_t)len;
                continue;
            }
        }
        if (span < i)
            engine_text(e, p + span, i - span);
        utf8_feed_char(e, p + i, len, c);
        i += (size_t)len;
        span = i;
    }
    if (span < n) {
        /* A CR at the end may begin a CRLF: it waits for the next feed. */
        f->held_cr = f->lines && p[n - 1] == '\r';
        if (span + (size_t)f->held_cr < n)
            engine_text(e, p + span, n - span - (size_t)f->held_cr);
    }
    utf8_consumed(f, n);
    return 1;
}

/* Ends the source: 0 with *bad set if it ends inside a character. */
static inline int utf8_finish(utf8_feeder *f, size_t *bad)
{
    if (f->carry_len) {
        *bad = f->offset - f->carry_len;
        return 0;
    }
    if (f->held_cr) {
        f->held_cr = 0;
        engine_text(&f->engine, "\r", 1);
    }
    engine_finish(&f->engine);
    return 1;
}

#endif
