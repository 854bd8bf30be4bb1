// The AVX2 set: 64-byte blocks as two 32-byte vectors, validated with the
// lookup method of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte", 2021): three table lookups classify each pair of
// adjacent bytes, and one more check covers the third and fourth bytes.
// Compiled for AVX2 and called only where the processor has it.
#include "kernels.hpp"

#ifdef TAVRINEL_SIMD_X86
// Before the switch: the codec and the character facts are inline functions
// shared with every other file, which must not be made of AVX2 instructions.
#include "core/unicode.hpp"
#include "core/utf8.hpp"

// Everything below, the shared templates included, is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2")
// Vectors pass between this file's own functions only.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include <immintrin.h>

#include "generic.hpp"

namespace tavrinel::detail::simd {

namespace {

struct Avx2 {
    using type = __m256i;
    static constexpr int width = 32;
    static type load(const byte *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(byte *p, type v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static type set1(byte b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static type cmpeq(type a, type b) { return _mm256_cmpeq_epi8(a, b); }
    static type sub(type a, type b) { return _mm256_sub_epi8(a, b); }
    static type min_u8(type a, type b) { return _mm256_min_epu8(a, b); }
    static std::uint32_t mask(type v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
};

struct Avx2Units {
    static constexpr int width = 32;
    static __m256i load(const std::uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void store(std::uint16_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    // The offsets of the units from U+4E00, and all ones in the Hanja's lanes.
    static __m256i offsets(__m256i v) { return _mm256_sub_epi16(v, _mm256_set1_epi16(hanja_first)); }
    static __m256i hanja_lanes(__m256i x)
    {
        return _mm256_cmpeq_epi16(_mm256_min_epu16(x, _mm256_set1_epi16(hanja_last - hanja_first)), x);
    }
    static std::uint32_t in_hanja(__m256i v)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(hanja_lanes(offsets(v))));
    }
};

// The error classes of a pair of bytes (the first, then the second).
constexpr byte too_short = 1 << 0;  // 11______ 0_______ or 11______ 11______
constexpr byte too_long = 1 << 1;   // 0_______ 10______
constexpr byte overlong_3 = 1 << 2; // 11100000 100_____
constexpr byte too_large = 1 << 3;  // 11110100 1001____, 11110100 101_____, 11110101..
constexpr byte surrogate = 1 << 4;  // 11101101 101_____
constexpr byte overlong_2 = 1 << 5; // 1100000_ 10______
constexpr byte too_large_1000 = 1 << 6; // 11110101 1000____, 1111011_ 1000____, 11111___ 1000____
constexpr byte overlong_4 = 1 << 6;     // 11110000 1000____
constexpr byte two_conts = 1 << 7;      // 10______ 10______
constexpr byte carry = too_short | too_long | two_conts;

inline __m256i table(byte a0, byte a1, byte a2, byte a3, byte a4, byte a5, byte a6, byte a7, byte a8, byte a9,
                     byte a10, byte a11, byte a12, byte a13, byte a14, byte a15)
{
    return _mm256_setr_epi8(
        static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
        static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
        static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
        static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15),
        static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
        static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
        static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
        static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15));
}

// The vector of the bytes n places before each byte of input.
template <int n>
inline __m256i before(__m256i input, __m256i previous)
{
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

inline __m256i high_nibbles(__m256i v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F)); }

inline __m256i errors(__m256i input, __m256i previous)
{
    const __m256i prev1 = before<1>(input, previous);
    const __m256i byte_1_high = _mm256_shuffle_epi8(
        table(too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long, two_conts, two_conts,
              two_conts, two_conts, too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
              too_short | too_large | too_large_1000 | overlong_4),
        high_nibbles(prev1));
    const __m256i byte_1_low = _mm256_shuffle_epi8(
        table(carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000 | surrogate, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const __m256i byte_2_high = _mm256_shuffle_epi8(
        table(too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
              too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
              too_long | overlong_2 | two_conts | overlong_3 | too_large,
              too_long | overlong_2 | two_conts | surrogate | too_large,
              too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short, too_short,
              too_short),
        high_nibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    // A third or fourth byte must be a continuation: only these bytes may
    // have two_conts set, and they must.
    const __m256i third = _mm256_subs_epu8(before<2>(input, previous), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(before<3>(input, previous), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must23, special);
}

// Whether the last bytes of v begin a character that goes on after it.
inline __m256i incomplete(__m256i v)
{
    const __m256i max = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(v, max);
}

class LookupValidator {
public:
    LookupValidator() : previous_(_mm256_setzero_si256()) {}

    bool block(const byte *, const __m256i *v, std::uint64_t high)
    {
        __m256i error;
        if (!high)
            error = incomplete(previous_); // ASCII: only a character cut before it can fail
        else
            error = _mm256_or_si256(errors(v[0], previous_), errors(v[1], v[0]));
        previous_ = v[1];
        return _mm256_testz_si256(error, error);
    }

private:
    __m256i previous_;
};

// The table over UTF-16, 16 units at a time: the readings of a vector's
// Hanja are gathered, eight a gather, and blended over the copy; there is no
// loop over the Hanja, whose count varies from vector to vector (but for a
// vector with one or two, which are patched as they come).  Each gather
// reads four bytes, a reading and the next: the last Hanja's would run past
// the table, so U+9FA5 is patched alone.
void utf16_table_gather(const std::uint16_t *p, std::size_t n, std::uint16_t *out, const std::uint16_t *table)
{
    constexpr std::uint16_t span = hanja_last - hanja_first;
    constexpr int few = 2;
    const __m256i last16 = _mm256_set1_epi16(span);
    const __m256i last32 = _mm256_set1_epi32(span), low16 = _mm256_set1_epi32(0xFFFF);
    const auto *base = reinterpret_cast<const int *>(table);
    std::size_t i = 0;
    constexpr std::size_t units = Avx2Units::width / 2;
    for (; n - i >= units; i += units) {
        const __m256i v = Avx2Units::load(p + i);
        const __m256i x = Avx2Units::offsets(v);
        const __m256i in = Avx2Units::hanja_lanes(x);
        const std::uint32_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(in)); // two a Hanja
        Avx2Units::store(out + i, v);
        if (__builtin_popcount(bits) <= 2 * few) {
            // A few are patched one by one: two gathers cost more.
            patch_hanja_units(p + i, out + i, bits, table);
            continue;
        }
        const __m256i x_lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x));
        const __m256i x_hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1));
        const __m256i in_lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(in));
        const __m256i in_hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(in, 1));
        const __m256i take_lo = _mm256_andnot_si256(_mm256_cmpeq_epi32(x_lo, last32), in_lo);
        const __m256i take_hi = _mm256_andnot_si256(_mm256_cmpeq_epi32(x_hi, last32), in_hi);
        const __m256i r_lo = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, x_lo, take_lo, 2);
        const __m256i r_hi = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, x_hi, take_hi, 2);
        // packus keeps 128-bit lanes apart: the permute puts the halves in order.
        const __m256i r = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_and_si256(r_lo, low16), _mm256_and_si256(r_hi, low16)), 0xD8);
        Avx2Units::store(out + i, _mm256_blendv_epi8(v, r, in));
        for (std::uint32_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, last16))); m;
             m &= m - 1) {
            out[i + static_cast<std::size_t>(__builtin_ctz(m)) / 2] = table[span];
            m &= m - 1; // two bits a unit
        }
    }
    scalar_utf16_table_substitute(p + i, n - i, out + i, table);
}

} // namespace

const Kernels &avx2_kernels()
{
    static const Kernels k{Level::avx2, "avx2", first_invalid<Avx2, LookupValidator>,
                           stop_mask<Avx2>, table_substitute<Avx2>, count_byte<Avx2>, utf16_table_gather};
    return k;
}

} // namespace tavrinel::detail::simd

#if defined(__clang__)
#pragma clang attribute pop
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
#endif
