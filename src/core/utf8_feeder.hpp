// The UTF-8 front end of the engine.  Hanja and Hangul syllables are both
// three-byte sequences, so UTF-8 text is converted in place of transcoding:
// the result is byte for byte the UTF-8 form of the UTF-16 conversion.
#ifndef TAVRINEL_UTF8_FEEDER_HPP
#define TAVRINEL_UTF8_FEEDER_HPP

#include <algorithm>
#include <string_view>

#include "simd/kernels.hpp"
#include "core/engine.hpp"
#include "core/blocks.hpp"
#include "core/table_engine.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

// An engine set up for a UTF-8 separator; false if it is invalid.
inline bool utf8_engine(Engine *e, Sink *out, std::string_view sep)
{
    const byte *p = reinterpret_cast<const byte *>(sep.data());
    const size_t n = sep.size();
    std::uint32_t c = 0;
    bool one_char = false;
    for (size_t i = 0; i < n;) {
        const int len = utf8_sequence(p + i, n - i, &c);
        if (len <= 0)
            return false;
        one_char = i == 0 && static_cast<size_t>(len) == n;
        i += static_cast<size_t>(len);
    }
    // One UTF-16 unit: one character of the Basic Multilingual Plane.
    one_char = one_char && c < 0x10000;
    *e = Engine(out, p, n, one_char, one_char && is_space(c));
    return true;
}

// Feeds UTF-8 through an engine, a source at a time or, in line mode, a
// line at a time, in pieces of any size.  The engine E says which
// characters are Hanja (is_hanja) and reads them (hanja); text() and
// space() take the rest, restart() makes it new for the next source.
template <class E>
class Utf8Feeder {
public:
    Utf8Feeder() = default;
    // validated: what is fed is known to be whole, valid UTF-8 (a source
    // checked before it is converted), so the blocks are not checked again.
    Utf8Feeder(const E &engine, bool lines, bool validated = false)
        : engine_(engine), lines_(lines), validated_(validated) {}

    E &engine() { return engine_; }
    unsigned long long line() const { return line_; }
    unsigned long long line_start() const { return line_start_; }

    // Starts a new source: the engine as it was made, nothing carried.
    void restart()
    {
        engine_.restart();
        carry_len_ = 0;
        offset_ = 0;
        held_cr_ = false;
    }

    // Counts the source that just ended, outside line mode.
    void next_source()
    {
        line_++;
        line_start_ = fed_;
    }

    // Feeds n bytes.  Returns true, or false with *bad set to the offset
    // (from the start of the source) of an invalid sequence.
    bool feed(const byte *p, size_t n, size_t *bad);

    // Ends the source: false with *bad set if it ends inside a character.
    bool finish(size_t *bad)
    {
        if (carry_len_) {
            *bad = offset_ - carry_len_;
            return false;
        }
        if (held_cr_) {
            held_cr_ = false;
            engine_.text("\r", 1);
        }
        engine_.finish();
        return true;
    }

private:
    // Ends the current line at the LF at index i of this feed.
    void end_line(bool crlf, size_t i)
    {
        engine_.finish();
        if (crlf)
            engine_.out().put("\r\n", 2);
        else
            engine_.out().put("\n", 1);
        if constexpr (requires { engine_.restart_finished(); })
            engine_.restart_finished();
        else
            engine_.restart();
        line_++;
        line_begins(i + 1);
    }

    // A line begins at index i of this feed, and its output at the sink's
    // end: what an error in it drops goes back to there.
    void line_begins(size_t i)
    {
        engine_.out().mark = engine_.out().used;
        offset_ = size_t{0} - i;
        line_start_ = fed_ + i;
    }

    // The valid text from i on, 64 bytes at a time: a vector test finds the
    // bytes that may matter (the stops: the lead bytes of Hanja, spaces
    // and line ends as they count), and only those are looked at; the text
    // between them stays in the span, to go out at once.  on_stop(j, valid,
    // span, at) handles the stop at j, which is not inside a character
    // already looked at, and moves span (the first byte not yet handed on)
    // and at (after the last character looked at).  Returns where the
    // character loop goes on: the tail, or an invalid byte for it to report.
    // ahead(block, blocks_end), where given, is called before each block.
    struct NoAhead {
        void operator()(size_t, size_t) const {}
    };
    template <class OnStop, class Ahead = NoAhead>
    TAV_ALWAYS_INLINE size_t scan_blocks(const byte *p, size_t n, size_t i, size_t *span_io, OnStop &&on_stop,
                                         Ahead &&ahead = {})
    {
        const simd::Kernels &kernels = simd::kernels();
        const simd::Stops stops = engine_.stops(lines_);
        const size_t valid = validated_ ? n : i + kernels.first_invalid(p + i, n - i);
        const size_t blocks_end = i + (valid - i) / 64 * 64;
        size_t span = *span_io, at = i;
        for (size_t block = i; block < blocks_end; block += 64) {
            ahead(block, blocks_end);
            for (std::uint64_t m = kernels.stop_mask(p + block, stops); m; m &= m - 1) {
                const size_t j = block + static_cast<size_t>(__builtin_ctzll(m));
                if (j >= at)
                    on_stop(j, valid, span, at);
            }
        }
        // Back to where a character that the last block cut begins.
        i = std::max(at, blocks_end);
        while (i > span && i < n && (p[i] & 0xC0) == 0x80)
            i--;
        *span_io = span;
        return i;
    }

    // Where the engine takes the hint, the Hanja side by side in the block
    // at (three-byte characters both) are named to it, so that the part of
    // the dictionary a run reads is on its way before the run is read.
    // Reads two bytes past the block.
    void hint_pairs(const byte *p, size_t at, const simd::Stops &stops) const
    {
        // Gathered without a branch a pair (whether both are of three bytes
        // mispredicts as often as not), and named in one call, which costs
        // less than a call a pair.
        std::uint32_t a[64], b[64]; // at most a pair a byte
        size_t k = 0;
        const std::uint64_t m = simd::kernels().stop_mask(p + at, stops);
        for (std::uint64_t pairs = m & (m >> 3); pairs; pairs &= pairs - 1) {
            const size_t j = at + static_cast<size_t>(__builtin_ctzll(pairs));
            a[k] = utf8_three_byte(p + j);
            b[k] = utf8_three_byte(p + j + 3);
            k += ((p[j] & 0xF0) == 0xE0) & ((p[j + 3] & 0xF0) == 0xE0);
        }
        if (k)
            engine_.prefetch_pairs(a, b, k);
    }

    // The blocks through the engine, a stop at a time.
    size_t feed_blocks(const byte *p, size_t n, size_t i, size_t *span_io)
    {
        E &e = engine_;
        const bool compacting = e.compacting();
        const auto ahead = [&, stops = e.stops(lines_)](size_t block, size_t blocks_end) TAV_ALWAYS_INLINE_LAMBDA {
            // Two blocks ahead: some runs later.
            if constexpr (requires { e.prefetch_pairs(nullptr, nullptr, 0); }) {
                if (block + 3 * 64 + 2 <= blocks_end)
                    hint_pairs(p, block + 2 * 64, stops);
            }
        };
        return scan_blocks(p, n, i, span_io, [&](size_t j, size_t, size_t &span, size_t &at) TAV_ALWAYS_INLINE_LAMBDA {
            const byte b = p[j];
            if (b == '\n') {
                const bool crlf = j > span && p[j - 1] == '\r';
                if (span + crlf < j)
                    text_ending_line(e, p + span, j - span - crlf);
                end_line(crlf, j);
                span = at = j + 1;
            } else if (b == ' ') {
                if (span < j)
                    e.text(p + span, j - span);
                e.space(p + j, 1);
                span = at = j + 1;
            } else {
                // A lead byte of three or four, in valid text.
                const int len = b < 0xF0 ? 3 : 4;
                const std::uint32_t c = len == 3 ? utf8_three_byte(p + j) : utf8_four_byte(p + j);
                at = j + static_cast<size_t>(len);
                if (feed_alone(e, compacting, p + span, p + j, static_cast<size_t>(len), c))
                    span = at;
            }
        }, ahead);
    }

    // feed_blocks for the per-character table with U+0020 as the separator,
    // through SpacedTableWriter.  One shortcut: a single space between two
    // characters of text stays in the text span, as the engine would give it
    // back.
    size_t spaced_blocks(const byte *p, size_t n, size_t i, size_t *span_io)
    {
        E &e = engine_;
        Sink &sink = e.out();
        if (!sink.buf || sink.overflow)
            return feed_blocks(p, n, i, span_io);
        const std::uint32_t *readings = utf8_table_readings();
        SpacedTableWriter w(sink, e.carried());
        i = scan_blocks(p, n, i, span_io, [&](size_t j, size_t valid, size_t &span, size_t &at) TAV_ALWAYS_INLINE_LAMBDA {
            const byte b = p[j];
            if (b >= 0xE0) {
                // A lead byte of three in valid text: the Hanja's or U+3000's.
                const std::uint32_t c = utf8_three_byte(p + j);
                at = j + 3;
                if (E::is_hanja(c)) {
                    if (span < j)
                        w.text(p + span, j - span);
                    w.hanja(readings[c - hanja_first]);
                    span = at;
                } else if (c == ideographic_space) {
                    if (span < j)
                        w.text(p + span, j - span);
                    w.space(3);
                    span = at;
                }
            } else if (b == ' ') {
                // Between two characters of text a space is given back
                // as it is: it stays in the span.
                const byte next = j + 1 < valid ? p[j + 1] : 0;
                if (span < j && ((next > ' ' && next < 0x80) ||
                                 (next >= 0xC2 && (next < ideographic_space_lead || next > hanja_lead_last))))
                    return;
                if (span < j)
                    w.text(p + span, j - span);
                w.space(1);
                span = at = j + 1;
            } else {
                // A line end, in line mode.
                const bool crlf = j > span && p[j - 1] == '\r';
                if (span + crlf < j)
                    w.text(p + span, j - span - crlf);
                w.line_end(crlf);
                line_++;
                line_begins(j + 1);
                span = at = j + 1;
            }
        });
        w.commit();
        e.carry(w.carried());
        return i;
    }

    // The per-character table without a separator: the valid text from i on
    // is substituted straight into the output; returns where it stops (an
    // invalid or cut sequence, for the character loop to report or carry).
    size_t substitute(const byte *p, size_t span, size_t i, size_t n, size_t *new_span)
    {
        const simd::Kernels &k = simd::kernels();
        const size_t valid = validated_ ? n : i + k.first_invalid(p + i, n - i);
        if (span < i)
            engine_.text(p + span, i - span);
        Sink &out = engine_.out();
        const std::uint32_t *readings = utf8_table_readings();
        // In two pieces where lines count: to the last line end, whose
        // output is then marked, and the rest.
        size_t last_line_end = i;
        if (lines_) {
            const size_t ends = k.count_byte(p + i, valid - i, '\n');
            if (ends) {
                line_ += ends;
                last_line_end = static_cast<size_t>(static_cast<const byte *>(memrchr(p + i, '\n', valid - i)) - p) + 1;
            }
        }
        table_substitute_into(out, p, i, last_line_end, readings);
        if (last_line_end > i)
            line_begins(last_line_end);
        table_substitute_into(out, p, last_line_end, valid, readings);
        *new_span = valid;
        return valid;
    }

    // A CR ended the last feed: with the LF that begins this one it is a
    // line end, else text.  Returns the bytes of this feed it took.
    size_t take_held_cr(const byte *p)
    {
        held_cr_ = false;
        if (p[0] == '\n') {
            end_line(true, 0);
            return 1;
        }
        engine_.text("\r", 1);
        return 0;
    }

    enum class Carry { whole, waits, invalid };

    // Completes the character that the last feed cut with the first bytes of
    // this one.  whole: it is handled, and *taken is where this feed goes
    // on; waits: still cut, the whole feed is in the carry; invalid: *bad is
    // set.
    Carry complete_carry(const byte *p, size_t n, size_t *taken, size_t *bad)
    {
        byte seq[max_char_bytes];
        size_t have = carry_len_, take = 0;
        std::memcpy(seq, carry_, have);
        while (have < max_char_bytes && take < n)
            seq[have++] = p[take++];
        std::uint32_t c;
        const int len = utf8_sequence(seq, have, &c);
        if (len < 0) {
            std::memcpy(carry_, seq, have);
            carry_len_ = have;
            return Carry::waits;
        }
        if (len == 0) {
            *bad = offset_ - carry_len_;
            return Carry::invalid;
        }
        feed_char(engine_, seq, len, c);
        *taken = static_cast<size_t>(len) - carry_len_;
        carry_len_ = 0;
        return Carry::whole;
    }

    // The valid text from i on in bulk, where the engine and the kernels
    // allow: substituted, or scanned a block of 64 bytes at a time.  Returns
    // where the character loop goes on.
    TAV_ALWAYS_INLINE size_t feed_bulk(const byte *p, size_t n, size_t i, size_t *span)
    {
        E &e = engine_;
        if constexpr (requires { e.substitutes(); }) {
            if (e.substitutes() && i < n)
                i = substitute(p, *span, i, n, span);
        }
        if (simd::kernels().level != simd::Level::scalar && n - i >= 64) {
            if constexpr (requires { e.spaced(); })
                i = e.spaced() ? spaced_blocks(p, n, i, span) : feed_blocks(p, n, i, span);
            else
                i = feed_blocks(p, n, i, span);
        }
        return i;
    }

    bool feed_chars(const byte *p, size_t n, size_t i, size_t span, size_t *bad);

    // Counts the n bytes of a feed as consumed.
    void consumed(size_t n)
    {
        offset_ += n;
        fed_ += n;
    }

    // Where the engine takes c alone, not in a span of text (a Hanja, or a
    // space that is tidied): hands on the text from text to p, then c, of
    // len bytes at p, and returns true.  Whether c is a Hanja is asked once.
    static TAV_ALWAYS_INLINE bool feed_alone(E &e, bool compacting, const byte *text, const byte *p, size_t len,
                                             std::uint32_t c)
    {
        const bool hanja = e.is_hanja(c);
        if (!hanja && !(compacting && is_space(c)))
            return false;
        if (text < p)
            e.text(text, static_cast<size_t>(p - text));
        if (hanja)
            e.hanja(p, len, c);
        else
            e.space(p, len);
        return true;
    }

    // Text that a line end follows: to the engine as such where it tells.
    static TAV_ALWAYS_INLINE void text_ending_line(E &e, const byte *p, size_t n)
    {
        if constexpr (requires { e.text_ending_line(p, n); })
            e.text_ending_line(p, n);
        else
            e.text(p, n);
    }

    // Text that ends what was fed, which the next feed may go on: to the
    // engine as such where it tells (a run it reads may wait for the rest).
    static void text_at_end(E &e, const byte *p, size_t n)
    {
        if constexpr (requires { e.text_at_end(p, n); })
            e.text_at_end(p, n);
        else
            e.text(p, n);
    }

    // Handles the one character at p, of len bytes and value c: the one a
    // feed's end cut, whole with the next feed's first bytes, so that text
    // in it goes on in the rest of that feed.
    static TAV_ALWAYS_INLINE void feed_char(E &e, const byte *p, int len, std::uint32_t c)
    {
        if (len > static_cast<int>(max_char_bytes))
            __builtin_unreachable(); // a character; the compiler cannot see it
        if (!feed_alone(e, e.compacting(), p, p, static_cast<size_t>(len), c))
            text_at_end(e, p, static_cast<size_t>(len));
    }

    E engine_;
    byte carry_[max_char_bytes] = {}; // a character cut by a feed's end
    size_t carry_len_ = 0;
    // Bytes of the current source before this feed, modulo SIZE_MAX + 1: a
    // source that begins inside a feed starts "negative".
    size_t offset_ = 0;
    // In line mode each LF ends a source; a CR just before it belongs to
    // the line end.  Both are copied through after the source's result.
    bool lines_ = false;
    bool validated_ = false;
    bool held_cr_ = false;          // a CR ended the last feed: CRLF or text
    unsigned long long line_ = 1;   // 1-based number of the current source
    unsigned long long line_start_ = 0; // its first byte, counted over all feeds
    unsigned long long fed_ = 0;    // bytes fed before this feed
};

// The character loop, from i on: the text before span is handed on
// already.  Ends the feed: a character cut by its end is carried, a CR at
// its end held.
template <class E>
TAV_ALWAYS_INLINE bool Utf8Feeder<E>::feed_chars(const byte *p, size_t n, size_t i, size_t span, size_t *bad)
{
    E &e = engine_;
    // Held in a local: stores through the output's byte pointer could
    // otherwise alias it and force a reload on every character.
    const bool compacting = e.compacting();
    std::uint32_t c;
    int len;
    while (i < n) {
        const byte b = p[i];
        if (b < 0x80) {
            if (b != ' ' && b != '\n') {
                i++;
                continue;
            }
            if (b == '\n') {
                if (lines_) {
                    const bool crlf = i > span && p[i - 1] == '\r';
                    if (span + crlf < i)
                        text_ending_line(e, p + span, i - span - crlf);
                    end_line(crlf, i);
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
        } else if (utf8_hangul_rows(p + i, n - i)) {
            i += 3;
            continue;
        } else if (utf8_plain_three_byte(p + i, n - i)) {
            len = 3;
            c = utf8_three_byte(p + i);
        } else {
            len = utf8_sequence(p + i, n - i, &c);
            if (len <= 0) {
                if (span < i)
                    text_at_end(e, p + span, i - span);
                if (len == 0) {
                    *bad = offset_ + i;
                    return false;
                }
                carry_len_ = n - i;
                std::memcpy(carry_, p + i, carry_len_);
                consumed(n);
                return true;
            }
        }
        const bool alone = feed_alone(e, compacting, p + span, p + i, static_cast<size_t>(len), c);
        i += static_cast<size_t>(len);
        if (alone)
            span = i;
    }
    if (span < n) {
        // A CR at the end may begin a CRLF: it waits for the next feed.
        held_cr_ = lines_ && p[n - 1] == '\r';
        if (span + held_cr_ < n)
            text_at_end(e, p + span, n - span - held_cr_);
    }
    consumed(n);
    return true;
}

template <class E>
inline bool Utf8Feeder<E>::feed(const byte *p, size_t n, size_t *bad)
{
    size_t i = 0;
    if (held_cr_ && n)
        i = take_held_cr(p);
    if (carry_len_) {
        switch (complete_carry(p, n, &i, bad)) {
        case Carry::whole:
            break;
        case Carry::waits:
            consumed(n);
            return true;
        case Carry::invalid:
            return false;
        }
    }
    size_t span = i;
    i = feed_bulk(p, n, i, &span);
    return feed_chars(p, n, i, span, bad);
}

} // namespace tavrinel::detail

#endif
