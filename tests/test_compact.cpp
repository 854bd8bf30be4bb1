// CompactSpaceRuns: in-place tidying of a run's spaces.
#include <gtest/gtest.h>

#include <vector>

#include "dll/export.hpp"
#include "test_util.h"

namespace {

// Runs CompactSpaceRuns on text in a buffer filled with 'X' beyond it.
std::vector<char16_t> compact(const u16 &text, const char16_t *separator)
{
    // Eight extra units: one for the terminator and seven guards that must still be 'X'
    // afterwards.
    std::vector<char16_t> buf(text.size() + 8, u'X');
    std::copy(text.begin(), text.end(), buf.begin());
    buf[text.size()] = 0;
    CompactSpaceRuns(buf.data(), separator);
    // The whole buffer is returned, not just the text up to its terminator, so tests can look at
    // what lies behind it.
    return buf;
}

} // namespace

TEST(CompactSpaceRuns, Cases)
{
    // The order matters: the loop takes the first c.separators entries, so a row with 1 runs under
    // the plain space only.
    const char16_t *both[] = {u" ", u"\u3000"};
    // An inner run of spaces shrinks to its own first unit, not to the separator: U+3000 followed
    // by a space stays U+3000 even under " ". Spaces at either end vanish, and tab, U+00A0 and
    // U+3001 count as text.
    struct {
        u16 text, expected;
        int separators; // 1: only under " ", 2: under " " and U+3000
    } cases[] = {
        {u"  a  b  ", u"a b", 2},
        {u" \u3000 ", u"", 2},
        {u" ", u"", 2},
        {u"\u3000", u"", 2},
        {u"a\u3000 b", u"a\u3000b", 2},
        {u"a \u3000b", u"a b", 2},
        {u"a\u3000\u3000  \u3000b", u"a\u3000b", 2},
        {u" x  y \u3000z\u3000\u3000 w ", u"x y z\u3000w", 2},
        {u"  1  2  3  ", u"1 2 3", 2},
        {u"abc", u"abc", 2},
        {u"a b", u"a b", 2},
        {u"a\t\tb", u"a\t\tb", 2},
        {u"a \t b", u"a \t b", 2},
        {u"a\u00A0\u00A0b", u"a\u00A0\u00A0b", 2},
        {u"a\u3001\u3001b", u"a\u3001\u3001b", 2},
        {u" \xD840\xDC00  \xD840\xDC00 ", u"\xD840\xDC00 \xD840\xDC00", 2},
        {u"漢  字", u"漢 字", 2}, // every unit of the text is run text
    };
    for (const auto &c : cases) {
        for (int s = 0; s < c.separators; s++) {
            auto buf = compact(c.text, both[s]);
            EXPECT_EQ(utf8(buf.data()), utf8(c.expected)) << utf8(c.text) << " / sep " << s;
            // nothing past the text's own storage
            for (size_t i = c.text.size() + 1; i < buf.size(); i++)
                EXPECT_EQ(buf[i], u'X');
        }
    }
}

TEST(CompactSpaceRuns, AllSpacesRewriteOnlyTheFirstUnit)
{
    // The text is emptied by a terminator at index 0; the two old units after it stay as they
    // were.
    auto buf = compact(u" \u3000 ", u" ");
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], u'\u3000');
    EXPECT_EQ(buf[2], u' ');
}

TEST(CompactSpaceRuns, LeavesTextUntouchedUnlessTheSeparatorIsOneSpace)
{
    const u16 text = u"  a  b  ";
    // Two-unit separators that begin with a space are here because checking only the first unit
    // would wrongly accept them.
    const char16_t *others[] = {u"", u"  ", u" x", u"\u3000 ", u"-", u"\t", u"\u00A0"};
    for (const char16_t *sep : others)
        EXPECT_EQ(utf8(compact(text, sep).data()), utf8(text)) << utf8(sep);
}

TEST(CompactSpaceRuns, NullAndEmptyArguments)
{
    // A null text must simply return, and a null separator must leave the text as it is.
    CompactSpaceRuns(nullptr, u" ");
    char16_t text[3] = {u' ', 0, u'X'};
    CompactSpaceRuns(text, nullptr);
    EXPECT_EQ(text[0], u' ');
    char16_t empty[2] = {0, u'X'};
    CompactSpaceRuns(empty, u" ");
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[1], u'X');
}

TEST(CompactSpaceRuns, AtThePieceBufferCapacity)
{
    // 1 + 1021 + 1 units; like the other texts here it is 1023 units long, with the spaces inside,
    // in front, behind or absent.
    u16 a_b = u"a" + u16(1021, u' ') + u"b";
    EXPECT_EQ(utf8(compact(a_b, u" ").data()), "a b");
    u16 letters(23, u'q');
    EXPECT_EQ(utf8(compact(u16(1000, u' ') + letters, u" ").data()), utf8(letters));
    EXPECT_EQ(utf8(compact(letters + u16(1000, u' '), u" ").data()), utf8(letters));
    u16 plain(1023, u'z');
    EXPECT_EQ(utf8(compact(plain, u" ").data()), utf8(plain));
}
