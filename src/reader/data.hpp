// The tables of the Korean reading, generated at build time from data/ by
// data/generate_reader.py.
#ifndef TAVRINEL_READER_DATA_HPP
#define TAVRINEL_READER_DATA_HPP

#include <cstddef>
#include <cstdint>

#include "core/unicode.hpp"

namespace tavrinel::data {

// Extension A through the compatibility ideographs, U+3400..U+FAFF.
inline constexpr std::uint32_t bmp_first = detail::extension_a_first;
inline constexpr std::uint32_t bmp_end = detail::compatibility_last + 1;
inline constexpr std::uint32_t compat_first = detail::compatibility_first;

// The main reading of each ideograph in its etymological form (女 녀), or 0.
extern const std::uint16_t bmp_readings[bmp_end - bmp_first];
// The same for the supplementary planes: sorted code points and readings.
extern const std::uint32_t supplementary_ideographs[];
extern const std::uint16_t supplementary_readings[];
extern const std::size_t supplementary_count;
// The unified ideograph of each compatibility ideograph U+F900..U+FAFF, or 0.
extern const std::uint16_t compat_unified[bmp_end - compat_first];

// The dictionary, one record a word in the order of the keys' UTF-16
// units: the key's length n in units, the key (unified ideographs), then the
// reading in n units (a syllable a Hanja, and a 0 after the syllable of a
// supplementary one).
extern const std::uint16_t words[];
extern const std::size_t words_size; // units in words

// The same words in the compact form of data/compact_words.py, in the
// builds that ship that instead (TAVRINEL_COMPACT_WORDS): words is then not
// there, and the library decodes these once.
extern const unsigned char words_compact[];
extern const std::size_t words_compact_size;

// The readings of pairs of Hanja that the dictionary lacks where another
// reading of one of them makes a word (計畫 계획), sorted by their key,
// the two (BMP, unified) as first << 16 | second: two syllables a pair.
extern const std::uint32_t pair_keys[];
extern const std::uint16_t pair_readings[];
extern const std::size_t pair_count;
// A bit for each hash of the pairs' keys (detail::pair_may_read).
extern const std::uint64_t pair_filter[1024];

// Every reading Unihan lists of an ideograph (kHangul), sorted by code
// point then reading: what an author's gloss may spell.
extern const std::uint32_t listed_ideographs[];
extern const std::uint16_t listed_readings[];
extern const std::size_t listed_count;

// The words of names and the context words (data/names.txt,
// data/context-words.txt), a line each: KIND, then its fields, tab-separated.
extern const char32_t *const name_lines[];
extern const std::size_t name_line_count;

} // namespace tavrinel::data

#endif
