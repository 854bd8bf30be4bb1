// The SSE2 set (every x86-64): blocks classified and copied 16 bytes at a
// time.  SSE2 has no byte shuffle for the lookup validator, so a block
// that is not ASCII alone is validated by the scalar code.
#include "kernels.hpp"

#ifdef TAVRINEL_SIMD_X86
#include <emmintrin.h>

#include "generic.hpp"

namespace tavrinel::detail::simd {

namespace {

struct Sse2 {
    using type = __m128i;
    static constexpr int width = 16;
    static type load(const byte *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(byte *p, type v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static type set1(byte b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static type cmpeq(type a, type b) { return _mm_cmpeq_epi8(a, b); }
    static type sub(type a, type b) { return _mm_sub_epi8(a, b); }
    static type min_u8(type a, type b) { return _mm_min_epu8(a, b); }
    static std::uint32_t mask(type v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

struct Sse2Units {
    static constexpr int width = 16;
    static __m128i load(const std::uint16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(std::uint16_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static std::uint32_t in_hanja(__m128i v)
    {
        // Unsigned range by signed compare: shifted by the range's start,
        // the sign bit flipped.
        const __m128i x = _mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(hanja_first)), _mm_set1_epi16(static_cast<short>(0x8000)));
        const __m128i above = _mm_cmpgt_epi16(x, _mm_set1_epi16(static_cast<short>((hanja_last - hanja_first) ^ 0x8000)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(above)) ^ 0xFFFFu;
    }
};

// ASCII blocks pass at once; others are checked from the character that
// the block before cut.
class ScalarBlockValidator {
public:
    bool block(const byte *p, const __m128i *, std::uint64_t high)
    {
        if (!high && !carry_)
            return true;
        const std::size_t tail = cut_tail(p);
        const std::size_t n = carry_ + 64 - tail;
        if (scalar_first_invalid(p - carry_, n) != n)
            return false;
        carry_ = tail;
        return true;
    }

private:
    std::size_t carry_ = 0;
};

} // namespace

const Kernels &sse2_kernels()
{
    static const Kernels k{Level::sse2, "sse2", first_invalid<Sse2, ScalarBlockValidator>,
                           stop_mask<Sse2>, table_substitute<Sse2>, count_byte<Sse2>,
                           utf16_table_substitute<Sse2Units>};
    return k;
}

} // namespace tavrinel::detail::simd
#endif
