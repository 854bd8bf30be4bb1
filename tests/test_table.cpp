// The generated reading table: its counts and properties, and the rows that
// pin particular readings.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "core/readings.h"
#include "tavrinel.h"
#include "test_util.h"

namespace {

// There is no bounds check: cp must lie between TAV_READINGS_FIRST and TAV_READINGS_LAST, and
// callers with code points from a file have to make sure of it first.
uint16_t reading(uint32_t cp) { return tav_readings[cp - TAV_READINGS_FIRST]; }

// Each initial covers 21 vowels times 28 finals, 588 syllables in a row. For 한, 0xD55C - 0xAC00 =
// 10588, and 10588 / 588 = 18, the index of ㅎ. A '?' must not be passed, as it lies below 0xAC00.
int initial_consonant(uint16_t syllable) { return (syllable - 0xAC00) / 588; }

// Decodes just the first character, which must be a three-byte sequence; later bytes are ignored.
// 한 is ED 95 9C, giving 0xD000 | 0x540 | 0x1C = 0xD55C.
uint16_t syllable_of(const std::string &utf8_text)
{
    const auto *b = reinterpret_cast<const unsigned char *>(utf8_text.data());
    return uint16_t(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
}

// Non-comment lines of a data file, split into fields.
std::vector<std::vector<std::string>> records(const std::string &name)
{
    std::ifstream in(std::string(TAVRINEL_DATA_DIR) + "/" + name);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A file that can't
    // be opened gives an empty list, which the callers' count checks then report as well.
    EXPECT_TRUE(in) << name;
    std::vector<std::vector<std::string>> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        out.push_back(f);
    }
    return out;
}

// Skips the two-character prefix and reads the rest as hexadecimal, so "U+6F22" gives 0x6F22.
uint32_t code_point(const std::string &u_plus) { return uint32_t(std::stoul(u_plus.substr(2), nullptr, 16)); }

// The unified ideographs of KS X 1001, in the standard's order.
std::vector<uint32_t> ksx1001_unified()
{
    std::vector<uint32_t> out;
    for (const auto &f : records("ksx1001-unicode.txt")) {
        uint32_t cp = code_point(f[1]);
        // Compatibility ideographs start at U+F900 and lie outside the reading table. File order
        // is kept because KsX1001Readings checks that readings never decrease along it.
        if (cp < 0xF900)
            out.push_back(cp);
    }
    return out;
}

struct Supplement {
    uint32_t cp;
    uint16_t reading;
};

std::vector<Supplement> supplementary()
{
    std::vector<Supplement> out;
    // The first field is the code point and the third the syllable; the second is not used.
    for (const auto &f : records("supplementary.txt"))
        out.push_back({code_point(f[0]), syllable_of(f[2])});
    return out;
}

} // namespace

TEST(ReadingTable, EveryValueIsOneSyllableOrAQuestionMark)
{
    size_t read = 0, unread = 0;
    for (uint32_t cp = TAV_READINGS_FIRST; cp <= TAV_READINGS_LAST; cp++) {
        uint16_t v = reading(cp);
        if (v == u'?')
            unread++;
        else if (v >= 0xAC00 && v <= 0xD7A3)
            read++;
        else
            ADD_FAILURE() << std::hex << cp << " holds " << v;
    }
    // The two counts add up to 20,902, the number of code points from U+4E00 to U+9FA5. The 7,501
    // readings are the 4,620 of KS X 1001 plus the 2,881 of the supplementary list.
    EXPECT_EQ(read, 7501u);
    EXPECT_EQ(unread, 13401u);
}

TEST(ReadingTable, KsX1001Readings)
{
    const auto unified = ksx1001_unified();
    ASSERT_EQ(unified.size(), 4620u);
    EXPECT_EQ(std::set<uint32_t>(unified.begin(), unified.end()).size(), 4620u);
    std::map<int, int> by_initial;
    size_t runs = 0;
    uint16_t previous = 0;
    for (uint32_t cp : unified) {
        // Stops before reading() could index outside the table.
        ASSERT_TRUE(cp >= 0x4E00 && cp <= 0x9F9C) << std::hex << cp;
        uint16_t v = reading(cp);
        ASSERT_NE(v, u'?') << std::hex << cp;
        ASSERT_GE(v, previous) << "readings decrease at " << std::hex << cp;
        // As readings never decrease, equal ones are adjacent, and the number of runs is the
        // number of distinct syllables. Starting previous at 0 makes the first syllable count as a
        // run.
        runs += v != previous;
        previous = v;
        by_initial[initial_consonant(v)]++;
    }
    EXPECT_EQ(runs, 466u);
    // ㄱ ㄲ ㄴ ㄷ ㄸ ㄹ ㅁ ㅂ ㅃ ㅅ ㅆ ㅇ ㅈ ㅉ ㅊ ㅋ ㅌ ㅍ ㅎ
    const std::map<int, int> expected = {{0, 696}, {1, 1}, {2, 57}, {3, 184}, {5, 282}, {6, 230},
                                         {7, 355}, {9, 532}, {10, 2}, {11, 708}, {12, 558},
                                         {14, 338}, {15, 1}, {16, 94}, {17, 142}, {18, 440}};
    EXPECT_EQ(by_initial, expected);
    auto compat = records("ksx1001-unicode.txt");
    size_t compat_count = 0;
    for (const auto &f : compat)
        compat_count += code_point(f[1]) >= 0xF900;
    EXPECT_EQ(compat_count, 268u);
}

TEST(ReadingTable, SupplementaryList)
{
    const auto list = supplementary();
    const auto unified = ksx1001_unified();
    const std::set<uint32_t> ksx(unified.begin(), unified.end());
    std::set<uint16_t> ksx_syllables;
    for (uint32_t cp : unified)
        ksx_syllables.insert(reading(cp));

    ASSERT_EQ(list.size(), 2881u);
    std::set<uint32_t> keys;
    std::set<uint16_t> syllables;
    uint32_t lowest = 0xFFFF, highest = 0;
    int rieul = 0;
    for (const auto &p : list) {
        // insert reports false in second for a key already present, which is how a repeated row is
        // found.
        EXPECT_TRUE(keys.insert(p.cp).second) << std::hex << p.cp << " listed twice";
        EXPECT_EQ(ksx.count(p.cp), 0u) << std::hex << p.cp << " is in KS X 1001";
        EXPECT_EQ(reading(p.cp), p.reading) << std::hex << p.cp;
        syllables.insert(p.reading);
        rieul += initial_consonant(p.reading) == 5;
        lowest = std::min(lowest, p.cp);
        highest = std::max(highest, p.cp);
    }
    EXPECT_EQ(lowest, 0x4E1Fu);
    EXPECT_EQ(highest, 0x9FA5u);
    EXPECT_EQ(rieul, 189);
    EXPECT_EQ(syllables.size(), 416u);
    // Syllables found in the supplementary list alone. The set sorts them, so the string below
    // must be in code point order. There are 13: 416 - 13 = 403 shared, and 466 + 13 = 479 in all.
    std::set<uint16_t> only_here;
    for (uint16_t s : syllables)
        if (!ksx_syllables.count(s))
            only_here.insert(s);
    EXPECT_EQ(utf8(u16(only_here.begin(), only_here.end())), "괵녁누뉵닐둘쉬에톤퉁픽홰훌");
    EXPECT_EQ(syllables.size() - only_here.size(), 403u);

    std::set<uint16_t> all = ksx_syllables;
    all.insert(syllables.begin(), syllables.end());
    EXPECT_EQ(ksx_syllables.size(), 466u);
    EXPECT_EQ(all.size(), 479u);
}

TEST(ReadingTable, PinnedReadings)
{
    const struct {
        uint32_t cp;
        const char16_t *reading;
    } rows[] = {
        {0x4E00, u"일"}, {0x9FA5, u"유"}, {0x4F3D, u"가"}, {0x8A70, u"힐"},
        // several readings: the section of the unified position
        {0x91D1, u"김"}, {0x6A02, u"악"}, {0x5317, u"북"}, {0x4E0D, u"부"}, {0x8ECA, u"차"},
        {0x5EA6, u"도"}, {0x8AFE, u"낙"}, {0x5BE7, u"녕"},
        // the initial-sound rule is not applied
        {0x674E, u"리"}, {0x67F3, u"류"}, {0x7F85, u"라"}, {0x9F8D, u"룡"}, {0x5973, u"녀"},
        {0x5E74, u"년"}, {0x8001, u"로"},
        // no folding of canonical equivalents or variants
        {0x90CE, u"?"}, {0x90DE, u"랑"}, {0x56FD, u"?"}, {0x570B, u"국"}, {0x4F1A, u"?"},
        {0x6703, u"회"}, {0x8FD9, u"?"}, {0x4E02, u"?"},
        // across a string-table block boundary
        {0x4F0F, u"복"}, {0x4F10, u"벌"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(reading(r.cp), r.reading[0]) << std::hex << r.cp;
}

// Every key through the entry points of the portable library.
TEST(ReadingTable, EveryKeyThroughTheConversion)
{
    // Failures are counted and checked once at the end, so a broken table gives one message
    // instead of thousands.
    int wrong = 0;
    for (uint32_t cp = TAV_READINGS_FIRST; cp <= TAV_READINGS_LAST; cp++) {
        const char16_t src[2] = {char16_t(cp), 0};
        char16_t fixed[4] = {0, 0, 0, 0};
        // Room for the longest result, a three-byte syllable; '?' takes one byte. The text is
        // built from r.count, not from a terminator.
        char out8[4] = {0, 0, 0, 0};
        const std::string src8 = utf8(src);
        const uint16_t expected = reading(cp);
        tav_result r = tav_convert_utf8(src8.data(), src8.size(), "", 0, out8, sizeof out8);
        wrong += TransKorKanjiToHangul(src, fixed, u"") != 1 || fixed[0] != expected || fixed[1] != 0 ||
                 r.status != TAV_OK || std::string(out8, r.count) != utf8(u16(1, char16_t(expected)));
    }
    EXPECT_EQ(wrong, 0);
}
