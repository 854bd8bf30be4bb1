// UTF-8, decoded and encoded once for every path: the engines' front ends,
// the reader, HTML, the C face and the vector kernels' scalar parts.
//
// The vector sets are compiled for their own instruction sets: their files
// include this header before they switch, so that these inline functions,
// which every other file shares, are never made of AVX2 instructions.
#ifndef TAVRINEL_UTF8_HPP
#define TAVRINEL_UTF8_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simd/kernels.hpp"
#include "core/unicode.hpp"

namespace tavrinel::detail {

// The length of the valid sequence at p, 0 if it is invalid, or -1 if the
// bytes so far are a valid start but the sequence runs past p + avail; *cp
// its value.
inline int utf8_sequence(const byte *p, std::size_t avail, std::uint32_t *cp)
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

// The length of the character that lead byte b begins, in valid text.
constexpr std::size_t utf8_length(byte b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// The value of the valid three-byte sequence at p.
inline std::uint32_t utf8_three_byte(const byte *p)
{
    return (std::uint32_t{p[0] & 0x0Fu} << 12) | (std::uint32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
}

// The same from the sequence's bytes loaded little-endian into a word, the
// lead byte lowest (the byte after them is ignored): for a loop that has
// the word in a register already.
constexpr std::uint32_t utf8_three_byte_of_word(std::uint32_t w)
{
    return (w & 0x0Fu) << 12 | (w >> 2 & 0xFC0u) | (w >> 16 & 0x3Fu);
}
static_assert(utf8_three_byte_of_word(0x00A2BCE6) == 0x6F22); // 漢: E6 BC A2

// The value of the valid four-byte sequence at p.
inline std::uint32_t utf8_four_byte(const byte *p)
{
    return (std::uint32_t{p[0] & 0x07u} << 18) | (std::uint32_t{p[1] & 0x3Fu} << 12) |
           (std::uint32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
}

// Whether p starts a three-byte sequence whose second byte needs no range
// check beyond being a continuation byte (leads E1..EC, EE, EF): every Hanja
// and Hangul syllable and U+3000 among them.
inline bool utf8_plain_three_byte(const byte *p, std::size_t avail)
{
    return p[0] >= 0xE1 && p[0] <= 0xEF && p[0] != 0xED && avail > 2 &&
           (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80;
}

// Whether p starts a valid three-byte sequence of U+A000..U+D7FF (leads
// EA..ED, ED below the surrogates): the Hangul syllables among them, and
// never an ideograph or a space.
inline bool utf8_hangul_rows(const byte *p, std::size_t avail)
{
    const byte b = p[0];
    return static_cast<byte>(b - 0xEA) < 4 && avail > 2 &&
           static_cast<byte>(p[1] ^ 0x80) < (b == 0xED ? 0x20 : 0x40) && static_cast<byte>(p[2] ^ 0x80) < 0x40;
}

// Offset of the first invalid sequence, or the length if the text is valid.
inline std::size_t utf8_first_invalid(std::string_view text)
{
    return simd::kernels().first_invalid(reinterpret_cast<const byte *>(text.data()), text.size());
}

// Writes the UTF-8 form of c (a scalar value) to out; returns its length.
inline std::size_t utf8_encode(std::uint32_t c, byte out[max_char_bytes])
{
    if (c < 0x80) {
        out[0] = static_cast<byte>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<byte>(0xC0 | (c >> 6));
        out[1] = static_cast<byte>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<byte>(0xE0 | (c >> 12));
        out[1] = static_cast<byte>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<byte>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<byte>(0xF0 | (c >> 18));
    out[1] = static_cast<byte>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<byte>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<byte>(0x80 | (c & 0x3F));
    return 4;
}

// The same from p, returning the end: a character of three bytes (every
// Hangul syllable) without the tests for the others.
inline byte *utf8_put(std::uint32_t c, byte *p)
{
    if (c - 0x800 < 0x10000 - 0x800) {
        p[0] = static_cast<byte>(0xE0 | c >> 12);
        p[1] = static_cast<byte>(0x80 | (c >> 6 & 0x3F));
        p[2] = static_cast<byte>(0x80 | (c & 0x3F));
        return p + 3;
    }
    return p + utf8_encode(c, p);
}

// The UTF-8 form of a character of the Basic Multilingual Plane in one
// word, ready to store: the bytes low first, the length in the top byte.
inline std::uint32_t utf8_packed(std::uint32_t c)
{
    byte b[max_char_bytes];
    const std::size_t n = utf8_encode(c, b);
    std::uint32_t word = static_cast<std::uint32_t>(n) << 24;
    for (std::size_t k = 0; k < n && k < 3; k++)
        word |= std::uint32_t{b[k]} << (8 * k);
    return word;
}

} // namespace tavrinel::detail

#endif
