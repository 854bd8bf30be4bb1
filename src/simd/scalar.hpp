// The scalar kernels: the reference that every other set is held to, and
// the tail of every block loop.
#ifndef TAVRINEL_SIMD_SCALAR_HPP
#define TAVRINEL_SIMD_SCALAR_HPP

#include <cstring>

#include "kernels.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail::simd {

// Internal to each file that includes it: the AVX2 file is compiled for
// AVX2, and its copies must not stand in for the others.
namespace {

inline std::size_t scalar_first_invalid(const byte *p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            i++;
            continue;
        }
        std::uint32_t c;
        const int len = utf8_sequence(p + i, n - i, &c);
        if (len <= 0)
            return i;
        i += static_cast<std::size_t>(len);
    }
    return n;
}

inline std::size_t scalar_table_substitute(const byte *p, std::size_t n, byte *out, const std::uint32_t *readings)
{
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        const byte b = p[i];
        if (b >= hanja_lead_first && b <= hanja_lead_last && n - i >= 3) {
            const std::uint32_t cp = utf8_three_byte(p + i);
            if (is_hanja(cp)) {
                const std::uint32_t r = readings[cp - hanja_first];
                const std::size_t len = r >> 24;
                for (std::size_t k = 0; k < len; k++)
                    out[o + k] = static_cast<byte>(r >> (8 * k));
                o += len;
                i += 3;
                continue;
            }
        }
        out[o++] = b;
        i++;
    }
    return o;
}

inline void scalar_utf16_table_substitute(const std::uint16_t *p, std::size_t n, std::uint16_t *out,
                                          const std::uint16_t *table)
{
    for (std::size_t i = 0; i < n; i++) {
        const std::uint16_t u = p[i];
        out[i] = is_hanja(u) ? table[u - hanja_first] : u;
    }
}

inline std::uint64_t scalar_stop_mask(const byte *p, const Stops &stops)
{
    std::uint64_t m = 0;
    for (int i = 0; i < 64; i++) {
        const byte b = p[i];
        const bool stop = (b >= stops.lo1 && b <= stops.hi1) || (b >= stops.lo2 && b <= stops.hi2) ||
                          (stops.newline && b == '\n') || (stops.space && b == ' ');
        m |= std::uint64_t{stop} << i;
    }
    return m;
}

inline std::size_t scalar_count_byte(const byte *p, std::size_t n, byte b)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; i++)
        count += p[i] == b;
    return count;
}

} // namespace

} // namespace tavrinel::detail::simd

#endif
