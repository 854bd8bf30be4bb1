// The per-character table over UTF-8: its readings ready to copy, and its
// engine.  Its block paths are in core/blocks.hpp.
#ifndef TAVRINEL_TABLE_ENGINE_HPP
#define TAVRINEL_TABLE_ENGINE_HPP

#include "core/engine.hpp"
#include "core/readings.h"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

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

} // namespace tavrinel::detail

#endif
