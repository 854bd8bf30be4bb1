// The scalar kernels: the reference that every other set is held to, and
// the tail of every block loop.
#ifndef TAVRINEL_SIMD_SCALAR_HPP
#define TAVRINEL_SIMD_SCALAR_HPP

#include <cstring>

#include "kernels.hpp"

namespace tavrinel::detail::simd {

// Internal to each file that includes it: the AVX2 file is compiled for
// AVX2, and its copies must not stand in for the others.
namespace {

// The UTF-8 decoder of every path: the length of the valid sequence at p,
// 0 if it is invalid, or -1 if the bytes so far are a valid start but the
// sequence runs past p + avail; *cp its value.
inline int sequence(const byte *p, std::size_t avail, std::uint32_t *cp)
{
    const byte b = p[0];
    byte lo = 0x80, hi = 0xBF;
    int len;
    std::uint32_t c;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b < 0xC2)
        return 0;
    if (b < 0xE0) {
        len = 2;
        c = b & 0x1Fu;
    } else if (b < 0xF0) {
        len = 3;
        c = b & 0x0Fu;
        if (b == 0xE0)
            lo = 0xA0; // overlong
        else if (b == 0xED)
            hi = 0x9F; // surrogates
    } else if (b < 0xF5) {
        len = 4;
        c = b & 0x07u;
        if (b == 0xF0)
            lo = 0x90; // overlong
        else if (b == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < len; i++) {
        if (static_cast<std::size_t>(i) >= avail)
            return -1;
        const byte t = p[i];
        if (t < (i == 1 ? lo : 0x80) || t > (i == 1 ? hi : 0xBF))
            return 0;
        c = (c << 6) | (t & 0x3Fu);
    }
    *cp = c;
    return len;
}

inline std::size_t scalar_first_invalid(const byte *p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            i++;
            continue;
        }
        std::uint32_t c;
        const int len = sequence(p + i, n - i, &c);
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
        if (b >= 0xE4 && b <= 0xE9 && n - i >= 3) {
            const std::uint32_t cp = (std::uint32_t{b & 0x0Fu} << 12) | (std::uint32_t{p[i + 1] & 0x3Fu} << 6) |
                                     (p[i + 2] & 0x3Fu);
            if (cp >= 0x4E00 && cp <= 0x9FA5) {
                const std::uint32_t r = readings[cp - 0x4E00];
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
        out[i] = static_cast<std::uint16_t>(u - 0x4E00u) <= 0x9FA5u - 0x4E00u ? table[u - 0x4E00u] : u;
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
