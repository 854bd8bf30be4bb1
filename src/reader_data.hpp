// The tables of the Korean reading, generated at build time from data/ by
// data/generate_reader.py.
#ifndef TAVRINEL_READER_DATA_HPP
#define TAVRINEL_READER_DATA_HPP

#include <cstddef>
#include <cstdint>

namespace tavrinel::data {

// Extension A through the compatibility ideographs, U+3400..U+FAFF.
inline constexpr std::uint32_t bmp_first = 0x3400, bmp_end = 0xFB00;
inline constexpr std::uint32_t compat_first = 0xF900;

// The main reading of each ideograph in its etymological form (女 녀), or 0.
extern const std::uint16_t bmp_readings[bmp_end - bmp_first];
// The same for the supplementary planes: sorted code points and readings.
extern const std::uint32_t supplementary_ideographs[];
extern const std::uint16_t supplementary_readings[];
extern const std::size_t supplementary_count;
// The unified ideograph of each compatibility ideograph U+F900..U+FAFF, or 0.
extern const std::uint16_t compat_unified[bmp_end - compat_first];

// The dictionary: word i's key is word_units[word_starts[i] .. word_starts[i
// + 1]), UTF-16 of unified ideographs, keys sorted by unit; its reading is
// word_readings over the same range, one syllable a Hanja (and a 0 after
// the syllable of a supplementary Hanja, so that one offset serves both).
extern const std::uint16_t word_units[];
extern const std::uint16_t word_readings[];
extern const std::uint32_t word_starts[];
extern const std::size_t word_count;

} // namespace tavrinel::data

#endif
