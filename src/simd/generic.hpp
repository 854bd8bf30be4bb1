// The kernels written once over a vector type V (16 or 32 bytes), for each
// instruction set to instantiate.  V gives: width; load (unaligned), store;
// set1; cmpeq; and, or; min_u8 and sub (bytes); mask (one bit a byte: its
// top bit).  Validation is the set's own (validate_block); the scalar
// helpers here take what a block cannot settle.
#ifndef TAVRINEL_SIMD_GENERIC_HPP
#define TAVRINEL_SIMD_GENERIC_HPP

#include <cstring>

#include "kernels.hpp"
#include "scalar.hpp"

namespace tavrinel::detail::simd {

// Internal to each file that includes it: the AVX2 file is compiled for
// AVX2, and its copies must not stand in for the others.
namespace {

// 64 bytes at p as V vectors: a mask of one bit a byte of those in [lo, hi].
template <class V>
inline std::uint64_t range_mask(const typename V::type *v, byte lo, byte hi)
{
    std::uint64_t m = 0;
    if (lo > hi)
        return 0;
    const auto vlo = V::set1(lo), span = V::set1(static_cast<byte>(hi - lo));
    for (int k = 0; k < 64 / V::width; k++) {
        const auto d = V::sub(v[k], vlo);
        m |= std::uint64_t{V::mask(V::cmpeq(V::min_u8(d, span), d))} << (k * V::width);
    }
    return m;
}

template <class V>
inline std::uint64_t byte_mask(const typename V::type *v, byte b)
{
    std::uint64_t m = 0;
    const auto vb = V::set1(b);
    for (int k = 0; k < 64 / V::width; k++)
        m |= std::uint64_t{V::mask(V::cmpeq(v[k], vb))} << (k * V::width);
    return m;
}

template <class V>
inline std::uint64_t high_mask(const typename V::type *v)
{
    std::uint64_t m = 0;
    for (int k = 0; k < 64 / V::width; k++)
        m |= std::uint64_t{V::mask(v[k])} << (k * V::width);
    return m;
}

// Bytes at the end of a valid 64-byte block that begin a character the
// block cuts: 0 to 3.
inline std::size_t cut_tail(const byte *p)
{
    if (p[63] >= 0xC0)
        return 1;
    if (p[62] >= 0xE0)
        return 2;
    if (p[61] >= 0xF0)
        return 3;
    return 0;
}

template <class V>
std::uint64_t stop_mask(const byte *p, const Stops &stops)
{
    typename V::type v[64 / V::width];
    for (int k = 0; k < 64 / V::width; k++)
        v[k] = V::load(p + k * V::width);
    std::uint64_t stop = range_mask<V>(v, stops.lo1, stops.hi1) | range_mask<V>(v, stops.lo2, stops.hi2);
    if (stops.newline)
        stop |= byte_mask<V>(v, '\n');
    if (stops.space)
        stop |= byte_mask<V>(v, ' ');
    return stop;
}

template <class V, class Validator>
std::size_t first_invalid(const byte *p, std::size_t n)
{
    std::size_t i = 0;
    Validator validator;
    while (n - i >= 64) {
        typename V::type v[64 / V::width];
        for (int k = 0; k < 64 / V::width; k++)
            v[k] = V::load(p + i + k * V::width);
        if (!validator.block(p + i, v, high_mask<V>(v)))
            break;
        i += 64;
    }
    // Back to where the last block's cut character starts, then scalar.
    if (i)
        i -= cut_tail(p + i - 64);
    return i + scalar_first_invalid(p + i, n - i);
}

template <class V>
std::size_t table_substitute(const byte *p, std::size_t n, byte *out, const std::uint32_t *readings)
{
    std::size_t i = 0, o = 0;
    // A block is copied whole into the output and its Hanja patched there,
    // each with one store of four bytes: its reading and the byte after it.
    // A block with a shorter reading ('?') is written again the scalar way,
    // shorter, so that the copy overshoots its result by up to 42 bytes; the
    // 128 bytes of text that must follow make at least that much more result,
    // which is written over them: nothing is left written beyond the result,
    // as the callers are promised.
    while (n - i >= 64 + 128) {
        typename V::type v[64 / V::width];
        for (int k = 0; k < 64 / V::width; k++)
            v[k] = V::load(p + i + k * V::width);
        const std::size_t tail = cut_tail(p + i);
        std::uint64_t leads = range_mask<V>(v, hanja_lead_first, hanja_lead_last);
        if (tail)
            leads &= ~std::uint64_t{0} >> tail;
        const std::size_t length = 64 - tail;
        for (int k = 0; k < 64 / V::width; k++)
            V::store(out + o + k * V::width, v[k]);
        bool same_length = true;
        for (std::uint64_t m = leads; m; m &= m - 1) {
            const std::size_t j = static_cast<std::size_t>(__builtin_ctzll(m));
            // The character and the byte after it in one load; x86 is
            // little-endian, so the lead byte is the lowest.
            std::uint32_t w;
            std::memcpy(&w, p + i + j, 4);
            const std::uint32_t cp = utf8_three_byte_of_word(w);
            if (!is_hanja(cp))
                continue;
            const std::uint32_t r = readings[cp - hanja_first];
            if (r >> 24 != 3) {
                same_length = false;
                break;
            }
            const std::uint32_t word = (r & 0xFFFFFFu) | (w & 0xFF000000u);
            std::memcpy(out + o + j, &word, 4);
        }
        if (!same_length)
            o += scalar_table_substitute(p + i, length, out + o, readings);
        else
            o += length;
        i += length;
    }
    return o + scalar_table_substitute(p + i, n - i, out + o, readings);
}

// V16 gives, over 16-bit units: load, store, in_hanja (a mask of one bit
// a byte, two a unit, for the units in U+4E00..U+9FA5).
// Patches the copy of a vector's units at out with the readings of its Hanja:
// hanja has two bits a Hanja unit, as in_hanja gives them.
inline void patch_hanja_units(const std::uint16_t *p, std::uint16_t *out, std::uint32_t hanja,
                              const std::uint16_t *table)
{
    for (std::uint32_t m = hanja; m; m &= m - 1) {
        const std::size_t j = static_cast<std::size_t>(__builtin_ctz(m)) / 2;
        out[j] = table[p[j] - hanja_first];
        m &= m - 1; // two bits a unit
    }
}

template <class V16>
void utf16_table_substitute(const std::uint16_t *p, std::size_t n, std::uint16_t *out, const std::uint16_t *table)
{
    constexpr std::size_t units = V16::width / 2;
    std::size_t i = 0;
    for (; n - i >= units; i += units) {
        const auto v = V16::load(p + i);
        V16::store(out + i, v);
        patch_hanja_units(p + i, out + i, V16::in_hanja(v), table);
    }
    scalar_utf16_table_substitute(p + i, n - i, out + i, table);
}

template <class V>
std::size_t count_byte(const byte *p, std::size_t n, byte b)
{
    std::size_t i = 0, count = 0;
    for (; n - i >= 64; i += 64) {
        typename V::type v[64 / V::width];
        for (int k = 0; k < 64 / V::width; k++)
            v[k] = V::load(p + i + k * V::width);
        count += static_cast<std::size_t>(__builtin_popcountll(byte_mask<V>(v, b)));
    }
    return count + scalar_count_byte(p + i, n - i, b);
}

} // namespace

} // namespace tavrinel::detail::simd

#endif
