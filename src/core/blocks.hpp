// The per-character table's paths over whole blocks of valid UTF-8, which
// write into the sink's buffer themselves: without a separator a
// substitution by the vector kernels; with U+0020 as the separator the
// engine's rule with its state in locals.
#ifndef TAVRINEL_TABLE_BLOCKS_HPP
#define TAVRINEL_TABLE_BLOCKS_HPP

#include <algorithm>
#include <cstring>

#include "simd/kernels.hpp"
#include "simd/scalar.hpp"
#include "core/engine.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

// The length of the substitution of p[0..n) (table_substitute_into), for
// a sink that only counts.
inline size_t table_substituted_length(const byte *p, size_t n, const std::uint32_t *readings)
{
    size_t length = n;
    for (size_t i = 0; i + 2 < n; i++) {
        if (p[i] >= hanja_lead_first && p[i] <= hanja_lead_last) {
            const std::uint32_t cp = utf8_three_byte(p + i);
            if (is_hanja(cp))
                length -= 3 - (readings[cp - hanja_first] >> 24);
            i += 2;
        }
    }
    return length;
}

// The per-character table without a separator, in bulk: writes the
// substitution of p[at..end) (valid UTF-8) to out, draining it as it
// fills; a sink without room only counts.
inline void table_substitute_into(Sink &out, const byte *p, size_t at, size_t end, const std::uint32_t *readings)
{
    const simd::Kernels &k = simd::kernels();
    while (at < end) {
        if (!out.buf || out.overflow) { // only counted
            out.total += table_substituted_length(p + at, end - at, readings);
            return;
        }
        if (out.cap - out.used < 64 && out.flush)
            out.drain();
        // Output is never longer than input: piece bytes fit in piece
        // bytes of room.  Whole characters only.
        size_t piece = std::min(end - at, out.cap - out.used);
        if (piece < end - at)
            while (piece > 0 && (p[at + piece] & 0xC0) == 0x80)
                piece--;
        if (piece == 0) {
            // Less room than a character's bytes: its reading may still
            // fit.
            const size_t len = utf8_length(p[at]);
            byte one[max_char_bytes];
            const size_t w = simd::scalar_table_substitute(p + at, len, one, readings);
            if (w > out.cap - out.used) {
                out.overflow = true; // a fixed destination is full
                continue;
            }
            std::memcpy(out.buf + out.used, one, w);
            out.used += w;
            out.total += w;
            at += len;
            continue;
        }
        const size_t written = k.table_substitute(p + at, piece, out.buf + out.used, readings);
        out.used += written;
        out.total += written;
        at += piece;
    }
}

// The engine's rule for the per-character table with U+0020 as the
// separator, its state (Engine::Carried) and the sink's counts held in
// locals while a feed's blocks go through: a store through the sink's byte
// pointer would otherwise make every field of the engine and the sink be
// read again after it (through the engine, feed_blocks, the bench texts go
// at half the speed).  Engine is the reference, and this a copy of its
// rule for one case: the tests that run each kernel set against the engine
// alone (the scalar set takes no block path), Stream.LinesInLargePieces-
// TakeTheBlockPaths and Utf8.DifferentialAgainstUtf16 with its separators,
// and fuzz_lines, keep them equal.
class SpacedTableWriter {
public:
    SpacedTableWriter(Sink &sink, const Engine::Carried &state)
        : sink_(sink), st_(state), buf_(sink.buf), used_(sink.used), cap_(sink.cap), committed_(sink.used) {}

    // Hands the bytes written to the sink.
    TAV_ALWAYS_INLINE void commit()
    {
        sink_.total += used_ - committed_;
        sink_.used = committed_ = used_;
    }

    // The state for the engine to carry on from.
    const Engine::Carried &carried() const { return st_; }

    // Characters of text, none a space.
    TAV_ALWAYS_INLINE void text(const byte *s, size_t len)
    {
        if (!st_.in_run)
            begin_run();
        if (st_.pending_size) {
            if (st_.pending_size == 1)
                write(reinterpret_cast<const byte *>(" "), 1);
            else
                write(ideographic_space_utf8, 3);
            st_.pending_size = 0;
        }
        write(s, len);
        st_.run_has_text = true;
        st_.separator_due = true;
    }

    // A space of len bytes: 1 (U+0020) or 3 (U+3000).
    TAV_ALWAYS_INLINE void space(unsigned char len)
    {
        if (!st_.in_run)
            begin_run();
        else if (st_.run_has_text && !st_.pending_size)
            st_.pending_size = len;
    }

    // A Hanja, by its reading from the table.
    TAV_ALWAYS_INLINE void hanja(std::uint32_t reading)
    {
        st_.in_run = false;
        st_.pending_size = 0;
        separator();
        write_reading(reading);
        st_.separator_due = true;
    }

    // The end of a line, LF or CRLF: the next line starts anew.
    TAV_ALWAYS_INLINE void line_end(bool crlf)
    {
        write(reinterpret_cast<const byte *>("\r\n") + !crlf, 1 + crlf);
        st_ = {};
        commit();
    }

private:
    // Writes n bytes; a write without room goes through the sink, which
    // drains or counts, and the locals follow it.  Once a fixed destination
    // is full nothing fits any more: the sink counts the rest.
    TAV_ALWAYS_INLINE void write(const byte *s, size_t len)
    {
        if (len <= cap_ - used_) [[likely]] {
            if (len <= 16) {
                for (size_t k = 0; k < len; k++)
                    buf_[used_ + k] = s[k];
            } else {
                std::memcpy(buf_ + used_, s, len);
            }
            used_ += len;
            return;
        }
        commit();
        sink_.put(s, len);
        used_ = committed_ = sink_.used;
        if (sink_.overflow)
            cap_ = used_;
    }

    // A reading from the table, from the register it is loaded in.  The
    // length is branched on, not added: where the next write goes then does
    // not wait for the table.
    TAV_ALWAYS_INLINE void write_reading(std::uint32_t r)
    {
        const size_t len = r >> 24 & 3; // 1 or 3
        if (cap_ - used_ >= 3) [[likely]] {
            buf_[used_] = static_cast<byte>(r);
            if (len == 3) [[likely]] {
                buf_[used_ + 1] = static_cast<byte>(r >> 8);
                buf_[used_ + 2] = static_cast<byte>(r >> 16);
                used_ += 3;
            } else {
                used_ += 1;
            }
            return;
        }
        const byte bytes[3] = {static_cast<byte>(r), static_cast<byte>(r >> 8), static_cast<byte>(r >> 16)};
        write(bytes, len);
    }

    TAV_ALWAYS_INLINE void separator()
    {
        if (st_.separator_due) {
            static constexpr byte space = ' ';
            write(&space, 1);
            st_.separator_due = false;
        }
    }

    TAV_ALWAYS_INLINE void begin_run()
    {
        separator();
        st_.in_run = true;
        st_.run_has_text = false;
        st_.pending_size = 0;
    }

    Sink &sink_;
    Engine::Carried st_;
    byte *buf_;
    size_t used_, cap_, committed_;
};

} // namespace tavrinel::detail

#endif
