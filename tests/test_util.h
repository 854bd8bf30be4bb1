#ifndef TAVRINEL_TEST_UTIL_H
#define TAVRINEL_TEST_UTIL_H

#include <string>

#include "tavrinel.h"

using u16 = std::u16string;

inline u16 as_u16(const tav_wchar *s) { return s ? u16(s) : u16(); }

/* TransKorKanjiToHangul into a 1,024-unit destination prefilled with 'X'.
 * Returns the result, or "<refused>" (checking nothing was written). */
inline u16 convert_fixed(const u16 &source, const u16 &separator, int *written_past = nullptr)
{
    char16_t dst[1100];
    for (auto &c : dst)
        c = u'X';
    if (!TransKorKanjiToHangul(source.c_str(), dst, separator.c_str())) {
        for (auto c : dst)
            if (c != u'X')
                return u"<refused but wrote>";
        return u"<refused>";
    }
    u16 result(dst);
    if (written_past) {
        *written_past = 0;
        for (size_t i = result.size() + 1; i < 1100; i++)
            *written_past += dst[i] != u'X';
    }
    return result;
}

/* Whether s holds a surrogate that is not half of a pair: such text has
 * no UTF-8 form. */
inline bool has_lone_surrogate(const u16 &s)
{
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            i++;
        else if (s[i] >= 0xD800 && s[i] < 0xE000)
            return true;
    }
    return false;
}

/* Readable failure messages for UTF-16 strings. */
inline std::string utf8(const u16 &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) out += (char)c;
        else if (c < 0x800) { out += (char)(0xC0 | (c >> 6)); out += (char)(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12)); out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18)); out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F)); out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

#endif
