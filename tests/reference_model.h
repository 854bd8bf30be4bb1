#ifndef TAVRINEL_REFERENCE_MODEL_H
#define TAVRINEL_REFERENCE_MODEL_H

/* A plain model of the conversion, written from the rules and sharing no
 * code with the library: whole strings, one piece at a time.  The tests and
 * fuzzers hold the library's fast, streaming paths equal to it. */

#include <optional>
#include <string>

#include "readings.h"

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

} // namespace reference

#endif
