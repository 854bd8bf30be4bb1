// The UTF-16 front end of the engine: a source is walked unit by unit, so a
// surrogate is a unit like any other and never a Hanja.
#ifndef TAVRINEL_UTF16_HPP
#define TAVRINEL_UTF16_HPP

#include <span>

#include "core/engine.hpp"

namespace tavrinel::detail {

using Units = std::span<const std::uint16_t>;

// Room for a reading: a lookup copies at most 63 units and a terminator.
inline constexpr size_t reading_capacity = 64;

constexpr bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u < 0xDC00; }
constexpr bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u < 0xE000; }

// The character of a surrogate pair.
constexpr std::uint32_t utf16_pair(std::uint32_t high, std::uint32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The character at s[i] (i < n): a surrogate pair is one; a lone surrogate
// is a character of its own.
TAV_ALWAYS_INLINE std::uint32_t utf16_char_at(const std::uint16_t *s, size_t i, size_t n, size_t *len)
{
    const std::uint32_t c = s[i];
    if (is_high_surrogate(c) && i + 1 < n && is_low_surrogate(s[i + 1])) {
        *len = 2;
        return utf16_pair(c, s[i + 1]);
    }
    *len = 1;
    return c;
}

// Writes the UTF-16 form of c (a scalar value) to out; returns its units.
inline size_t utf16_encode(std::uint32_t c, std::uint16_t out[2])
{
    if (c < 0x10000) {
        out[0] = static_cast<std::uint16_t>(c);
        return 1;
    }
    out[0] = static_cast<std::uint16_t>(0xD7C0 + (c >> 10));
    out[1] = static_cast<std::uint16_t>(0xDC00 | (c & 0x3FF));
    return 2;
}

inline size_t utf16_length(const std::uint16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

// An engine set up for a UTF-16 separator.
inline Engine utf16_engine(Sink *out, Units sep)
{
    return Engine(out, sep.data(), sep.size() * 2, sep.size() == 1,
                  sep.size() == 1 && is_space(sep[0]));
}

// Feeds units that all belong to one non-Hanja run.  Without compaction a
// space is text like any other unit.
inline void utf16_feed_run(Engine &e, Units run)
{
    const std::uint16_t *s = run.data();
    const size_t n = run.size();
    const bool compacting = e.compacting();
    size_t i = 0;
    while (i < n) {
        if (compacting && is_space(s[i])) {
            e.space(s + i, 2);
            i++;
            continue;
        }
        const size_t start = i;
        while (i < n && !(compacting && is_space(s[i])))
            i++;
        e.text(s + start, (i - start) * 2);
    }
}

enum class Utf16Feed { fed, run_too_long, output_full };

// Feeds a whole source; reading_of(hanja, reading) writes a Hanja's reading
// into reading[reading_capacity] and returns its length in units.  Stops
// early when a run is longer than longest_run units or when the sink has
// overflowed and no more output can matter.
template <class ReadingOf>
TAV_ALWAYS_INLINE Utf16Feed utf16_feed(Engine &e, Units src, size_t longest_run, ReadingOf &&reading_of)
{
    std::uint16_t reading[reading_capacity];
    const std::uint16_t *s = src.data();
    const size_t n = src.size();
    size_t i = 0;
    while (i < n) {
        if (is_hanja(s[i])) {
            const size_t len = reading_of(s[i], reading);
            e.reading(reading, len * 2);
            i++;
        } else {
            const size_t start = i;
            while (i < n && !is_hanja(s[i]))
                i++;
            if (i - start > longest_run)
                return Utf16Feed::run_too_long;
            utf16_feed_run(e, src.subspan(start, i - start));
        }
        if (e.out().overflow)
            return Utf16Feed::output_full;
    }
    e.finish();
    return Utf16Feed::fed;
}

} // namespace tavrinel::detail

#endif
