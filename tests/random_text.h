#ifndef TAVRINEL_RANDOM_TEXT_H
#define TAVRINEL_RANDOM_TEXT_H

#include <random>
#include <string>

#include "test_util.h"

/* Random text drawn from the units that matter to the rules: Hanja (read,
 * unread, both ends of the range), their neighbours outside it, both space
 * characters, tab, letters, Hangul, and surrogate pairs (lone surrogates
 * too when lone is set). */
inline u16 random_text(std::mt19937 &rng, size_t max_len, bool lone)
{
    static const char16_t alphabet[] = {
        u'漢', u'字', u'金', u'大', u'中', u'\u4E00', u'\u9FA5', u'\u4E02', u'\u56FD',
        u'\u4DFF', u'\u9FA6', u'\uF900', u'\u3400', u' ', u' ', u' ', u'\u3000', u'\t',
        u'a', u'b', u'-', u'/', u'한', u'\u00A0', u',',
    };
    std::uniform_int_distribution<size_t> len_dist(0, max_len);
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet / sizeof alphabet[0] + 1);
    size_t len = len_dist(rng);
    u16 s;
    while (s.size() < len) {
        size_t k = pick(rng);
        if (k < sizeof alphabet / sizeof alphabet[0])
            s += alphabet[k];
        else if (k == sizeof alphabet / sizeof alphabet[0])
            s += u"\xD840\xDC00";
        else
            s += lone ? (rng() & 1 ? u'\xD840' : u'\xDC00') : u'b';
    }
    return s;
}

/* Separators worth trying: empty, each space, one unit, several units, a
 * Hanja, and a character of two units. */
inline const std::u16string &random_separator(std::mt19937 &rng)
{
    static const std::u16string separators[] = {
        u"", u" ", u"\u3000", u"-", u", ", u" -", u"  ", u"漢", u"ab", u"\U00020000",
    };
    return separators[rng() % (sizeof separators / sizeof separators[0])];
}

inline std::string to_utf8(const u16 &s) { return utf8(s); }

#endif
