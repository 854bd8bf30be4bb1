/* Turns fuzz input into separators and UTF-16 text that reach the rules:
 * a unit whose first byte is below 0x40 is drawn from the interesting
 * units, any other is taken as it is. */
#ifndef TAVRINEL_FUZZ_INPUT_H
#define TAVRINEL_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

using u16 = std::u16string;

struct Input {
    const uint8_t *data;
    size_t size;

    uint8_t byte() { return size ? (size--, *data++) : 0; }

    u16 text()
    {
        static const char16_t interesting[] = {
            u' ', u'\u3000', u'漢', u'\u4E00', u'\u9FA5', u'\u4DFF', u'\u9FA6', u'\u4E02',
            u'\t', u'a', u'-', u'\xD840', u'\xDC00', u'\u00A0', u'/', u'\uF900',
        };
        u16 out;
        while (size >= 2) {
            uint8_t hi = byte(), lo = byte();
            out += hi < 0x40 ? interesting[lo % 16] : char16_t((hi << 8) | lo);
        }
        return out;
    }

    u16 separator()
    {
        static const char16_t *const common[] = {u"", u" ", u"\u3000", u"-", u", ", u" -", u"  "};
        uint8_t k = byte();
        if (k < 224)
            return common[k % 7];
        u16 out;
        for (int n = k % 4; n > 0 && size >= 2; n--) {
            uint8_t hi = byte(), lo = byte();
            out += char16_t((hi << 8) | lo);
        }
        return out;
    }
};

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond))     \
            fuzz::fail(#cond); \
    } while (0)

} // namespace fuzz

#endif
