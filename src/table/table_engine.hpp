// The per-character table over UTF-8: its readings ready to copy, its
// engine, and its conversion without a separator, which is a substitution
// done in bulk by the vector kernels.
#ifndef TAVRINEL_TABLE_ENGINE_HPP
#define TAVRINEL_TABLE_ENGINE_HPP

#include <algorithm>

#include "simd/kernels.hpp"
#include "simd/scalar.hpp"
#include "table/engine.hpp"
#include "table/readings.h"
#include "table/unicode.hpp"
#include "table/utf8.hpp"

namespace tavrinel::detail {

// The readings of the per-character table as UTF-8, each packed in a word
// (utf8_packed): the bytes low first, the length in the top byte.
inline const std::uint32_t *utf8_table_readings()
{
    static const struct Table {
        std::uint32_t r[hanja_count];
        Table()
        {
            for (std::uint32_t i = 0; i < hanja_count; i++)
                r[i] = utf8_packed(tav_readings[i]);
        }
    } table;
    return table.r;
}

// The engine of the per-character table: the Hanja of the table, each read
// alone.
class TableEngine : public Engine {
public:
    TableEngine() = default;
    TableEngine(const Engine &e, bool separated) : Engine(e), separated_(separated) {}

    static bool is_hanja(std::uint32_t c) { return detail::is_hanja(c); }

    // Without a separator the conversion is a substitution, line ends and
    // all: it goes in bulk.
    bool substitutes() const { return !separated_; }

    // With U+0020 as the separator the whole rule fits in a few registers:
    // the bulk path of spaced_blocks.
    bool spaced() const { return separated_ && separator_is_ascii_space(); }

    // What stops a block of plain text: the Hanja's lead bytes, U+3000's and
    // spaces when they are tidied, line ends in line mode.
    simd::Stops stops(bool lines) const
    {
        return simd::Stops{compacting() ? ideographic_space_lead : hanja_lead_first, hanja_lead_last, 1, 0, lines, compacting()};
    }

    TAV_ALWAYS_INLINE void hanja(const byte *, size_t, std::uint32_t c)
    {
        const std::uint32_t r = readings_[c - hanja_first];
        const byte bytes[3] = {static_cast<byte>(r), static_cast<byte>(r >> 8), static_cast<byte>(r >> 16)};
        reading(bytes, r >> 24 & 3); // 1 or 3, as the compiler cannot see
    }

private:
    bool separated_ = false;
    const std::uint32_t *readings_ = utf8_table_readings();
};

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

} // namespace tavrinel::detail

#endif
