#ifndef TAVRINEL_REFERENCE_MODEL_H
#define TAVRINEL_REFERENCE_MODEL_H

/* A plain model of the conversion, written from the rules and sharing no
 * code with the library: whole strings, one piece at a time.  The tests and
 * fuzzers hold the library's fast, streaming paths equal to it. */

#include <optional>
#include <string>

#include "core/readings.h"

namespace reference {

using u16 = std::u16string;

inline bool is_hanja(char16_t c) { return c >= 0x4E00 && c <= 0x9FA5; }
inline bool is_space(char16_t c) { return c == 0x0020 || c == 0x3000; }

inline u16 compact(const u16 &text, const u16 &separator)
{
    if (separator.size() != 1 || !is_space(separator[0]))
        return text;
    size_t first = 0;
    while (first < text.size() && is_space(text[first]))
        first++;
    if (first == text.size())
        return u16();
    size_t end = text.size();
    while (is_space(text[end - 1]))
        end--;
    u16 out;
    for (size_t i = first; i < end; i++)
        if (!is_space(text[i]) || !is_space(text[i - 1]))
            out += text[i];
    return out;
}

inline u16 reading_of(char16_t hanja) { return u16(1, char16_t(tav_readings[hanja - 0x4E00])); }

inline u16 convert(const u16 &source, const u16 &separator, u16 (*reading)(char16_t) = reading_of)
{
    u16 result;
    for (size_t i = 0, j; i < source.size(); i = j) {
        u16 piece;
        if (is_hanja(source[i])) {
            piece = reading(source[i]);
            j = i + 1;
        } else {
            for (j = i; j < source.size() && !is_hanja(source[j]); j++) {
            }
            piece = compact(source.substr(i, j - i), separator);
        }
        if (i != 0 && !result.empty() && u16(1, result.back()) != separator)
            result += separator;
        result += piece;
    }
    return result;
}

/* The fixed-limit export: refused (nullopt) beyond its working buffers. */
inline std::optional<u16> convert_fixed(const u16 &source, const u16 &separator)
{
    for (size_t i = 0, j; i < source.size(); i = j) {
        for (j = i; j < source.size() && !is_hanja(source[j]); j++) {
        }
        if (j - i > 1023)
            return std::nullopt;
        if (j == i)
            j++;
    }
    u16 result = convert(source, separator);
    if (result.size() > 1023)
        return std::nullopt;
    return result;
}

/* Strict UTF-8 to UTF-16: nullopt for invalid input, with *bad the offset
 * of the first byte of the first invalid sequence. */
inline std::optional<u16> decode_utf8(const std::string &text, size_t *bad)
{
    u16 out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = (unsigned char)text[i];
        size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool ok = len != 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; k++) {
            const unsigned char t = (unsigned char)text[i + k];
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // overlong forms, surrogates and values past U+10FFFF
        ok = ok && !(len == 3 && c < 0x800) && !(len == 4 && c < 0x10000) &&
             !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
        if (!ok) {
            *bad = i;
            return std::nullopt;
        }
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += len;
    }
    return out;
}

/* UTF-16 to UTF-8; the text holds no lone surrogate. */
inline std::string encode_utf8(const u16 &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace reference

#endif
