// TransKorKanjiToHangul: the rules, refusals and limits.
#include <gtest/gtest.h>

#include <vector>

#include "conversion_cases.h"
#include "dll/module.hpp"
#include "core/readings.h"
#include "test_util.h"

// Runs TransKorKanjiToHangul on UTF-16 text, mostly through convert_fixed, whose result is
// compared as UTF-8 so that failures are readable. A refusal shows up as the text "<refused>",
// which keeps it distinct from an empty conversion. Two tests replace the global g_hModule, which
// conversion depends on, and must put it back before they end.
TEST(Conversion, SharedCases)
{
    for (const auto &c : conversion_cases) {
        int written_past = -1;
        u16 got = convert_fixed(as_u16(c.source), as_u16(c.separator), &written_past);
        EXPECT_EQ(utf8(got), utf8(as_u16(c.expected))) << c.name;
        EXPECT_EQ(written_past, 0) << c.name << ": wrote past the terminator";
    }
}

TEST(Conversion, RefusesNullArgumentsWritingNothing)
{
    // Filled without a terminator, so even a lone terminating zero written on refusal would show.
    char16_t dst[4] = {u'X', u'X', u'X', u'X'};
    EXPECT_EQ(TransKorKanjiToHangul(nullptr, dst, u" "), 0);
    EXPECT_EQ(TransKorKanjiToHangul(u"漢", nullptr, u" "), 0);
    EXPECT_EQ(TransKorKanjiToHangul(u"漢", dst, nullptr), 0);
    for (auto c : dst)
        EXPECT_EQ(c, u'X');
}

TEST(Conversion, RefusesWhileTheModuleIsUnset)
{
    tav_module saved = g_hModule;
    g_hModule = nullptr;
    // EXPECT, not ASSERT: a failure must not return before g_hModule is restored.
    EXPECT_EQ(utf8(convert_fixed(u"漢字", u" ")), "<refused>");
    EXPECT_EQ(utf8(convert_fixed(u"", u"")), "<refused>");
    g_hModule = saved;
    EXPECT_EQ(utf8(convert_fixed(u"漢字", u" ")), "한 자");
}

TEST(Conversion, SourceAndDestinationMayBeOneBuffer)
{
    // The result is one unit longer than the source (9 against 8), so output written directly
    // would overtake text not yet read.
    char16_t buf[1024] = u"金 大中 ABC";
    ASSERT_EQ(TransKorKanjiToHangul(buf, buf, u" "), 1);
    EXPECT_EQ(utf8(buf), "김 대 중 ABC");
}

TEST(Conversion, Limits)
{
    // Kept apart from 0, which is a successful conversion to nothing, as for 1,023 spaces.
    const long refused = -1;
    struct {
        const char *name;
        u16 source, separator;
        long expected_len;
    } cases[] = {
        {"1,023 Hanja", u16(1023, u'漢'), u"", 1023},
        {"1,024 Hanja", u16(1024, u'漢'), u"", refused},
        {"512 Hanja, spaced", u16(512, u'漢'), u" ", 1023},
        {"513 Hanja, spaced", u16(513, u'漢'), u" ", refused},
        {"1,023 letters", u16(1023, u'a'), u" ", 1023},
        {"1,024 letters", u16(1024, u'a'), u" ", refused},
        // a run is measured before compaction would shorten it
        {"1,023 spaces", u16(1023, u' '), u" ", 0},
        {"1,024 spaces", u16(1024, u' '), u" ", refused},
        {"separator that just fits", u"漢字", u16(1021, u'-'), 1023},
        {"separator too long", u"漢字", u16(1022, u'-'), refused},
    };
    for (const auto &c : cases) {
        u16 got = convert_fixed(c.source, c.separator);
        if (c.expected_len == refused)
            EXPECT_EQ(utf8(got), "<refused>") << c.name;
        else
            EXPECT_EQ((long)got.size(), c.expected_len) << c.name << ": " << utf8(got).substr(0, 20);
    }
    // 512 readings and 511 separators make 1,023 units: readings at even indices, spaces at odd.
    u16 spaced = convert_fixed(u16(512, u'漢'), u" ");
    for (size_t i = 0; i < spaced.size(); i++)
        ASSERT_EQ(spaced[i], i % 2 ? u' ' : u'한') << i;
}

TEST(Conversion, CompactedRunAtTheLimit)
{
    u16 run = u"a" + u16(1021, u' ') + u"b";
    EXPECT_EQ(utf8(convert_fixed(run, u" ")), "a b");
}

// A Hanja whose lookup writes nothing becomes an empty piece.
TEST(Conversion, EmptyReading)
{
    // Both ends of the range are included, hence the + 1; a character's index is its code less
    // TAV_READINGS_FIRST.
    std::vector<uint16_t> table(tav_readings, tav_readings + TAV_READINGS_LAST - TAV_READINGS_FIRST + 1);
    table[u'字' - TAV_READINGS_FIRST] = 0;
    tav_module saved = g_hModule;
    g_hModule = table.data();
    EXPECT_EQ(utf8(convert_fixed(u"漢字國", u" ")), "한 국");
    EXPECT_EQ(utf8(convert_fixed(u"漢字國", u"")), "한국");
    EXPECT_EQ(utf8(convert_fixed(u"字國", u" ")), "국");
    // Must come before table is destroyed, or g_hModule would dangle.
    g_hModule = saved;
}
