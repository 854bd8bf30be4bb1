// The block kernels of the UTF-8 paths, one set for each instruction set,
// chosen once at run time: AVX2 where the processor has it, SSE2 on any
// x86-64, scalar elsewhere.  TAVRINEL_SIMD=scalar|sse2|avx2 in the
// environment forces a set (one the processor lacks falls back), so that
// tests run them all.  Every set gives exactly what the scalar one gives;
// the differential tests hold them to it.
#ifndef TAVRINEL_SIMD_KERNELS_HPP
#define TAVRINEL_SIMD_KERNELS_HPP

#include <cstddef>
#include <cstdint>

namespace tavrinel::detail::simd {

using byte = unsigned char;

enum class Level { scalar, sse2, avx2 };

// The bytes that stop a run of plain text: lead bytes in either of two
// ranges (the Hanja's and the ideographs' first bytes), and, as asked,
// line feeds and spaces (' '; U+3000 starts with E3, which a range then
// holds).
struct Stops {
    byte lo1, hi1;  // an empty range has lo > hi
    byte lo2, hi2;
    bool newline;
    bool space;
};

struct Kernels {
    Level level;
    const char *name;
    // Offset of the first byte of the first invalid sequence of p[0..n), or
    // n; a sequence cut off by the end is invalid.
    std::size_t (*first_invalid)(const byte *p, std::size_t n);
    // One bit a byte of the 64 bytes at p, set for the stop bytes.
    std::uint64_t (*stop_mask)(const byte *p, const Stops &stops);
    // The per-character table with no separator, over valid UTF-8: each
    // Hanja (is_hanja) becomes its reading (utf8_readings[c - hanja_first]:
    // its bytes, low byte first, and its length in the top byte), every
    // other byte is copied.  A reading is never longer than its Hanja, so
    // out needs room for n bytes; returns the bytes written.
    std::size_t (*table_substitute)(const byte *p, std::size_t n, byte *out, const std::uint32_t *utf8_readings);
    // How many bytes of p[0..n) are b.
    std::size_t (*count_byte)(const byte *p, std::size_t n, byte b);
    // The per-character table with no separator over UTF-16: each unit
    // that is a Hanja becomes table[unit - hanja_first], every other is copied;
    // one unit for one, so out has n units.
    void (*utf16_table_substitute)(const std::uint16_t *p, std::size_t n, std::uint16_t *out,
                                   const std::uint16_t *table);
};

// The set in use, chosen on first call.
const Kernels &kernels();
// A given set, or the best below it that the processor has.
const Kernels &kernels_at(Level level);

// The sets' own entry points.
const Kernels &scalar_kernels();
#if defined(__x86_64__) || defined(_M_X64)
#define TAVRINEL_SIMD_X86 1
const Kernels &sse2_kernels();
const Kernels &avx2_kernels();
#endif

} // namespace tavrinel::detail::simd

#endif
