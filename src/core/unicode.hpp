// The characters that the rules name, each range said once: the Hanja of
// the per-character table, the ideographs that the reader reads, and the
// two spaces; with the UTF-8 lead bytes that a block scan stops at for them.
// Nothing here but constants, for every part (the vector kernels included)
// to test against the same values.
#ifndef TAVRINEL_UNICODE_HPP
#define TAVRINEL_UNICODE_HPP

#include <cstddef>
#include <cstdint>

#include "core/readings.h"

namespace tavrinel::detail {

using byte = unsigned char;

// The most bytes a character takes, in UTF-8 or in UTF-16.
inline constexpr std::size_t max_char_bytes = 4;

// The unified ideographs U+4E00 to U+9FA5 are the Hanja of the table (the
// range of the generated table, readings.h).
inline constexpr std::uint32_t hanja_first = TAV_READINGS_FIRST;
inline constexpr std::uint32_t hanja_last = TAV_READINGS_LAST;
inline constexpr std::uint32_t hanja_count = hanja_last - hanja_first + 1;

constexpr bool is_hanja(std::uint32_t c) { return c - hanja_first <= hanja_last - hanja_first; }

// Their UTF-8 forms are three bytes led by E4 (U+4E00) to E9 (U+9FA5).
inline constexpr byte hanja_lead_first = 0xE4;
inline constexpr byte hanja_lead_last = 0xE9;

// The ideographs that the reader reads: Extension A, the unified block, the
// compatibility ideographs, and the supplementary planes 2 and 3.
inline constexpr std::uint32_t extension_a_first = 0x3400, extension_a_last = 0x4DBF;
inline constexpr std::uint32_t unified_first = 0x4E00, unified_last = 0x9FFF;
inline constexpr std::uint32_t compatibility_first = 0xF900, compatibility_last = 0xFAFF;
inline constexpr std::uint32_t supplementary_first = 0x20000, supplementary_last = 0x3FFFF;

constexpr bool is_ideograph(std::uint32_t c)
{
    return (c >= extension_a_first && c <= extension_a_last) || (c >= unified_first && c <= unified_last) ||
           (c >= compatibility_first && c <= compatibility_last) ||
           (c >= supplementary_first && c <= supplementary_last);
}

// Their UTF-8 lead bytes: E3 (Extension A) to E9 (the unified block), EF
// (the compatibility ideographs), F0 to F4 (every supplementary plane).
inline constexpr byte ideograph_lead_first = 0xE3, ideograph_lead_last = 0xE9;
inline constexpr byte compatibility_lead = 0xEF;
inline constexpr byte supplementary_lead_first = 0xF0, supplementary_lead_last = 0xF4;

// Only these two are space characters: not tab, line ends or U+00A0.
inline constexpr std::uint32_t ascii_space = 0x0020;
inline constexpr std::uint32_t ideographic_space = 0x3000;

constexpr bool is_space(std::uint32_t c) { return c == ascii_space || c == ideographic_space; }
// A variation selector: after a Hanja it picks a glyph of the ideograph,
// so it goes with the Hanja where the style keeps them and is dropped with
// them where it does not (大\uFE00韓 대한, 대한(大\uFE00韓)).
constexpr bool is_variation_selector(std::uint32_t c) { return c - 0xFE00 < 16 || c - 0xE0100 < 240; }

// U+3000 in UTF-8: E3 80 80.  Its lead byte is Extension A's, so a scan that
// stops at E3 finds both.
inline constexpr byte ideographic_space_utf8[3] = {0xE3, 0x80, 0x80};
inline constexpr byte ideographic_space_lead = ideographic_space_utf8[0];

static_assert(ideographic_space_lead == ideograph_lead_first && ideographic_space_lead + 1 == hanja_lead_first);

} // namespace tavrinel::detail

#endif
