// The rules that read a run as a whole: personal names (surnames, clan
// seats, titles, the given-name rules), the words read by the next word,
// and amounts.  Each case is read through every path: UTF-8, UTF-16 by the
// engines and by the joined path, tidied spaces (a space separator), HTML,
// and each style.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reader/names.hpp"
#include "reader/render.hpp"
#include "tavrinel.hpp"

namespace {

using tavrinel::mode;
using tavrinel::style;

struct Case {
    const char *text, *south, *north;
};

// A surname is a word of its own and reads as a name; a two-syllable given
// name takes the initial-sound rule on its first syllable, a one-syllable
// one keeps its sound.
const Case name_cases[] = {
    {"金大中", "김대중", "김대중"},
    {"金奎煥 金大中大統領", "김규환 김대중대통령", "김규환 김대중대통령"},
    {"金大中 大統領", "김대중 대통령", "김대중 대통령"},
    {"李麟洙 柳在龍 林秀京 羅英姬", "이인수 유재룡 임수경 나영희", "리린수 류재룡 림수경 라영희"},
    {"崔麟 先生", "최린 선생", "최린 선생"},
    {"車範根", "차범근", "차범근"},
    // A given name that is a word, but one no longer word begins with.
    {"金順禮", "김순례", "김순례"},
    {"南宮玉 先生", "남궁옥 선생", "남궁옥 선생"},
};

// 氏 and its kin, titles, kinship words, in Hanja in the run or after it
// with a space at most: the surname alone is a name.
const Case title_cases[] = {
    {"金君 金先生 金氏", "김군 김선생 김씨", "김군 김선생 김씨"},
    {"金 대통령 李 대표께서", "김 대통령 이 대표께서", "김 대통령 리 대표께서"},
    {"金 씨는 盧 씨가", "김 씨는 노 씨가", "김 씨는 로 씨가"},
    {"金 씨름", "금 씨름", "금 씨름"}, // 씨 begins a longer word: no title
    // A title in Hanja after one space: two Hanja that begin one are enough.
    {"金 大統領은 金 先生님 金 氏", "김 대통령은 김 선생님 김 씨", "김 대통령은 김 선생님 김 씨"},
    {"金 大同江 金 先 金  大統領", "금 대동강 금 선 금  대통령", "금 대동강 금 선 금  대통령"},
};

// A word of the cut that begins at the surname (金正, 金日, 金女) gives way
// to a name where a title follows a given name of two, or 氏 and its kin
// a given name of one, or a title the surname alone; elsewhere the word
// stays, and so does a word that is the whole name before a title.  A
// title in Hanja counts after one space, as after a surname alone.
const Case word_at_surname_cases[] = {
    {"金正日主席 金正恩委員長 金日成主席", "김정일주석 김정은위원장 김일성주석", "김정일주석 김정은위원장 김일성주석"},
    {"金正日 주석 金正恩 위원장", "김정일 주석 김정은 위원장", "김정일 주석 김정은 위원장"},
    {"金正日 主席 金正恩 委員長 金日成　主席", "김정일 주석 김정은 위원장 김일성　주석",
     "김정일 주석 김정은 위원장 김일성　주석"},
    {"金策氏 金策 씨 金策 氏 金策　女史", "김책씨 김책 씨 김책 씨 김책　여사", "김책씨 김책 씨 김책 씨 김책　녀사"},
    // Two spaces, or 氏 beginning a word, are no title after the name; nor
    // is the name the whole word before one.
    {"金正日  主席 金策 氏族 金一封 主席 金銀 主席 金融 委員長", "금정일  주석 금책 씨족 금일봉 주석 금은 주석 금융 위원장",
     "금정일  주석 금책 씨족 금일봉 주석 금은 주석 금융 위원장"},
    // An office that begins with the Hanja before it heads a body a word
    // and that Hanja abbreviate; another Hanja of the same sound does not.
    {"金融委 委員長 金融院院長 金正元 院長", "금융위 위원장 금융원원장 김정원 원장", "금융위 위원장 금융원원장 김정원 원장"},
    {"金女史 李麟洙女史", "김여사 이인수여사", "김녀사 리린수녀사"},
    {"金一封 金一封 대표 金正日 金融委員長 金融 위원장", "금일봉 금일봉 대표 금정일 금융위원장 금융 위원장",
     "금일봉 금일봉 대표 금정일 금융위원장 금융 위원장"},
};

// A given name's Hanja read as the table of Hanja for names allows, where
// a word or the character alone reads them otherwise: 十 is 시 only in
// 十月, 則 즉 in 然則, and the table reads 鏃 족.
const Case given_name_cases[] = {
    {"李十月 선생 朴鏃 선생 金然則 씨", "이십월 선생 박족 선생 김연칙 씨", "리십월 선생 박족 선생 김연칙 씨"},
    // Elsewhere the word's reading stays.
    {"十月 然則 鏃", "시월 연즉 촉", "시월 연즉 촉"},
};

// Clan seats: the surname after one is a word of its own.
const Case clan_cases[] = {
    {"光山金氏 光山盧氏 錦城羅氏", "광산김씨 광산노씨 금성나씨", "광산김씨 광산로씨 금성라씨"},
};

// Where the evidence is weak the cut's reading stays: a wrong name is worse
// than none.
const Case weak_cases[] = {
    {"金 金額 金時計", "금 금액 금시계", "금 금액 금시계"},
    {"沈迷 金 大中", "침미 금 대중", "침미 금 대중"},
    // 金 before a word the dictionary lacks as a compound is gold.
    {"金屛風 金王冠 金燭臺", "금병풍 금왕관 금촉대", "금병풍 금왕관 금촉대"},
    // ... and before a word that begins longer ones (價格表, 貨幣價値).
    {"金價格 金貨幣", "금가격 금화폐", "금가격 금화폐"},
};

// Money and amounts: formal numerals read as numbers; 金 before an amount
// is money.
const Case amount_cases[] = {
    {"參拾萬원 貳仟원 壹百", "삼십만원 이천원 일백", "삼십만원 이천원 일백"},
    {"陸拾圓", "육십원", "륙십원"},
    {"金十萬원 金 十萬원", "금십만원 금 십만원", "금십만원 금 십만원"},
    // A formal numeral alone before a unit; 兩 after a numeral, the unit
    // 냥 in the South's spelling.  Inside a word both read as the word.
    {"拾錢 參圓 拾個 五兩 參兩 百兩", "십전 삼원 십개 오냥 삼냥 백냥", "십전 삼원 십개 오량 삼량 백량"},
    {"兩國 拾得 參加 參 錢", "양국 습득 참가 참 전", "량국 습득 참가 참 전"},
};

// Words whose reading depends on the next word.
const Case context_cases[] = {
    {"一切의 權利", "일체의 권리", "일체의 권리"},
    {"一切 없다 一切禁止 一切 안 한다", "일절 없다 일절금지 일절 안 한다", "일절 없다 일절금지 일절 안 한다"},
    // The next word in Hanja, after one space: the paths that see the run
    // end first wait for it.
    {"一切 禁止 一切　謝絶 一切  禁止", "일절 금지 일절　사절 일체  금지", "일절 금지 일절　사절 일체  금지"},
    // A refusal or a denial as a noun, in Hanja or in Hangul.
    {"一切拒否 一切 拒絶 一切 否認 一切 不許 一切 嚴禁", "일절거부 일절 거절 일절 부인 일절 불허 일절 엄금",
     "일절거부 일절 거절 일절 부인 일절 불허 일절 엄금"},
    {"一切 거부 一切 부인 一切 불허 一切 엄금 一切의 拒否", "일절 거부 일절 부인 일절 불허 일절 엄금 일체의 거부",
     "일절 거부 일절 부인 일절 불허 일절 엄금 일체의 거부"},
};

bool is_ideograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

std::u32string u32(const std::string &s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
        for (int k = 1; k < n; k++)
            c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += static_cast<size_t>(n);
    }
    return out;
}

std::string utf8(const std::u32string &s)
{
    std::string out;
    for (const char32_t c : s)
        tavrinel::detail::append_char(out, c);
    return out;
}

std::u16string utf16(const std::u32string &s)
{
    std::u16string out;
    for (const char32_t c : s) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// The expected text in a style: each run of Hanja with its syllables (one
// a Hanja in every case here).
std::string styled(const std::string &text, const std::string &hangul, style s)
{
    const std::u32string t = u32(text), h = u32(hangul);
    EXPECT_EQ(t.size(), h.size()) << text;
    std::u32string out;
    for (size_t i = 0; i < t.size();) {
        if (!is_ideograph(t[i])) {
            out += t[i++];
            continue;
        }
        size_t j = i;
        while (j < t.size() && is_ideograph(t[j]))
            j++;
        const std::u32string hanja = t.substr(i, j - i), reading = h.substr(i, j - i);
        switch (s) {
        case style::hangul: out += reading; break;
        case style::hanja_in_parentheses: out += reading + U"(" + hanja + U")"; break;
        case style::hangul_in_parentheses: out += hanja + U"(" + reading + U")"; break;
        case style::ruby: out += U"<ruby>" + hanja + U"<rp>(</rp><rt>" + reading + U"</rt><rp>)</rp></ruby>"; break;
        }
        i = j;
    }
    return utf8(out);
}

// Without the two spaces, which the separator tidies.
std::string without_spaces(const std::string &s)
{
    std::u32string t = u32(s);
    t.erase(std::remove_if(t.begin(), t.end(), [](char32_t c) { return c == U' ' || c == U'\u3000'; }), t.end());
    return utf8(t);
}

// An XML document through the document formats' flow.
std::string read_xml(const tavrinel::reader &r, const std::string &xml)
{
    std::string out;
    const tav_document_options o{TAV_DOCUMENT_XML, nullptr, nullptr, 0, 0};
    const tav_write_fn write = [](void *context, const char *bytes, size_t length) {
        static_cast<std::string *>(context)->append(bytes, length);
        return 0;
    };
    tav_document_error error;
    EXPECT_EQ(tav_reader_convert_document(r.get(), &o, xml.data(), xml.size(), write, &out, &error), TAV_OK)
        << error.message;
    return out;
}

void read_everywhere(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Case &c = cases[i];
        for (const mode m : {mode::ko_kr, mode::ko_kp}) {
            const std::string expected = m == mode::ko_kr ? c.south : c.north;
            for (int st = 0; st < 4; st++) {
                tavrinel::options o;
                o.mode = m;
                o.style = static_cast<style>(st);
                const tavrinel::reader r(o);
                const std::string want = styled(c.text, expected, o.style);
                EXPECT_EQ(r.convert(std::string(c.text)), want) << c.text << " style " << st;
                const std::u16string text16 = utf16(u32(c.text));
                EXPECT_EQ(r.convert(text16), utf16(u32(want))) << c.text << " style " << st;
            }
            tavrinel::options o;
            o.mode = m;
            const tavrinel::reader r(o);
            // UTF-16 through the joined path: a destination that holds the
            // most the source can make.
            const std::u16string text16 = utf16(u32(c.text));
            std::u16string joined(8 * text16.size() + 8, u'?');
            const tav_result res = tav_reader_convert_utf16(
                r.get(), reinterpret_cast<const tav_wchar *>(text16.data()), text16.size(),
                reinterpret_cast<tav_wchar *>(joined.data()), joined.size());
            ASSERT_EQ(res.status, TAV_OK);
            EXPECT_EQ(joined.substr(0, res.count), utf16(u32(expected))) << c.text << " joined";
            // Tidied spaces: the separator goes between syllables.
            o.separator = " ";
            const tavrinel::reader spaced(o);
            EXPECT_EQ(without_spaces(spaced.convert(std::string(c.text))), without_spaces(expected)) << c.text;
            // HTML and XML, as the text of a paragraph.
            EXPECT_EQ(r.convert_html(std::string("<p>") + c.text + "</p>"), "<p>" + expected + "</p>") << c.text << " mode " << static_cast<int>(m);
            EXPECT_EQ(read_xml(r, std::string("<p>") + c.text + "</p>"), "<p>" + expected + "</p>") << c.text;
        }
    }
}

TEST(RunRules, SurnameAndGivenName) { read_everywhere(name_cases, std::size(name_cases)); }
TEST(RunRules, SurnameBeforeATitle) { read_everywhere(title_cases, std::size(title_cases)); }
TEST(RunRules, WordAtTheSurname) { read_everywhere(word_at_surname_cases, std::size(word_at_surname_cases)); }
TEST(RunRules, GivenNamesByTheTableForNames) { read_everywhere(given_name_cases, std::size(given_name_cases)); }
TEST(RunRules, ClanSeats) { read_everywhere(clan_cases, std::size(clan_cases)); }
TEST(RunRules, WeakEvidenceKeepsTheCut) { read_everywhere(weak_cases, std::size(weak_cases)); }
TEST(RunRules, Amounts) { read_everywhere(amount_cases, std::size(amount_cases)); }
TEST(RunRules, ContextWords) { read_everywhere(context_cases, std::size(context_cases)); }

// Markup that cuts a name reads it whole, and sees the title after it.
TEST(RunRules, MarkupInsideAName)
{
    const tavrinel::reader r;
    EXPECT_EQ(r.convert_html("<p><b>金</b>大中 <i>대통령</i></p>"), "<p><b>김</b>대중 <i>대통령</i></p>");
    EXPECT_EQ(r.convert_html("<p>金 <b>대통령</b></p>"), "<p>김 <b>대통령</b></p>");
    EXPECT_EQ(r.convert_html("<p>金正日 <b>主席</b> <i>金策</i> 氏</p>"), "<p>김정일 <b>주석</b> <i>김책</i> 씨</p>");
    // A paragraph's end ends what the rules see.
    EXPECT_EQ(r.convert_html("<p>金</p><p>대통령</p>"), "<p>금</p><p>대통령</p>");
    EXPECT_EQ(r.convert_html("<p>一切 <b>禁止</b> 一切</p><p>禁止</p>"), "<p>일절 <b>금지</b> 일체</p><p>금지</p>");
    EXPECT_EQ(read_xml(r, "<p>一切 禁止</p>"), "<p>일절 금지</p>");
}

// After the Hanja looked at past a space (氏 after a surname), every path
// sees the next ideograph, one this reading does not convert as well: the
// streaming engines, the joined path that reads on through the text, HTML
// and the documents' flow.
TEST(RunRules, PathsSeeAlikePastTheHanjaLookedAt)
{
    const tavrinel::reader r;
    for (const std::string text :
         {"金 氏\U00020000", "金 氏\U00020000 先生", "一切 禁\U00020000", "金 氏a", "金策 氏\U00020000"}) {
        const std::string want = r.convert(text);
        const std::u16string text16 = utf16(u32(text));
        EXPECT_EQ(r.convert(text16), utf16(u32(want))) << text;
        std::u16string joined(8 * text16.size() + 8, u'?');
        const tav_result res = tav_reader_convert_utf16(r.get(), reinterpret_cast<const tav_wchar *>(text16.data()),
                                                        text16.size(), reinterpret_cast<tav_wchar *>(joined.data()),
                                                        joined.size());
        ASSERT_EQ(res.status, TAV_OK);
        EXPECT_EQ(joined.substr(0, res.count), utf16(u32(want))) << text << " joined";
        EXPECT_EQ(r.convert_html("<p>" + text + "</p>"), "<p>" + want + "</p>") << text;
        EXPECT_EQ(read_xml(r, "<p>" + text + "</p>"), "<p>" + want + "</p>") << text;
    }
    // 氏 before an ideograph begins a word: no title after the surname.
    EXPECT_EQ(r.convert(std::string("金 氏\U00020000")), "금 씨\U00020000");
    EXPECT_EQ(r.convert(std::string("金 氏a")), "김 씨a");
    EXPECT_EQ(r.convert(std::string("金策 氏\U00020000")), "금책 씨\U00020000");
}

// A rule runs only where its gate lets the run through: on runs of the
// characters the rules look at, cut at random, with and without a title
// after them, every rule applied gives what the gated ones give.  A rule
// whose gate misses a run it would change fails here.
TEST(RunRules, GatesLetThroughEveryRunTheirRulesChange)
{
    using namespace tavrinel::detail;
    const std::u32string alphabet = U"金李朴南宮光山盧羅氏君先生大中統領主席一切禁止拒絶參拾萬壹貳六十百兩錢圓女史正日順禮融封策恩";
    const std::u32string afters[] = {U"", U" 대통령", U"\u3000씨는", U"\u00A0주석", U"씨", U" 禁止",
                                     U"을", U" 大統領", U" 主席", U"\u3000氏", U"\u00A0主席", U" 氏族"};
    const NameTables &t = name_tables();
    std::mt19937 rng(31);
    size_t changed = 0;
    for (int trial = 0; trial < 20000; trial++) {
        const size_t n = 1 + rng() % 6;
        std::uint32_t u[8];
        bool cut[9] = {};
        bool seconds = false;
        for (size_t i = 0; i < n; i++) {
            u[i] = alphabet[rng() % alphabet.size()];
            seconds |= t.is_second(u[i]);
            cut[i] = i == 0 || rng() % 2;
        }
        cut[n] = true;
        size_t first_piece = 1;
        while (!cut[first_piece])
            first_piece++;
        // The text after in UTF-32 or in UTF-8: the gate reads either.
        const std::u32string &text_after = afters[rng() % std::size(afters)];
        const std::string text_after8 = utf8(text_after);
        After after;
        if (rng() % 2) {
            after.p = text_after.data();
            after.n = text_after.size();
            after.unit = After::utf32;
        } else {
            after.p = text_after8.data();
            after.n = text_after8.size();
            after.unit = After::utf8;
        }
        for (const bool south : {true, false}) {
            Syllable all[8], gated[8];
            for (size_t i = 0; i < n; i++)
                all[i] = gated[i] = Syllable{U'가' + static_cast<std::uint32_t>(i), i == 0, false, false};
            apply_run_rules(~0u, u, n, cut, after, south, all);
            apply_run_rules(t.rules_for(u, n, true, first_piece, seconds, after), u, n, cut, after, south, gated);
            const std::u32string run(u, u + n);
            for (size_t i = 0; i < n; i++) {
                EXPECT_EQ(all[i].s, gated[i].s) << utf8(run) << " at " << i;
                EXPECT_EQ(all[i].word_start, gated[i].word_start) << utf8(run) << " at " << i;
                changed += all[i].s != U'가' + i;
            }
        }
    }
    EXPECT_GT(changed, 1000u); // the runs are ones the rules change
}

// A user word stands as written: no rule reads over it.
TEST(RunRules, UserWordsStand)
{
    tavrinel::options o;
    o.dictionaries = {{"d", "金大\t금대\n"}};
    EXPECT_EQ(tavrinel::reader(o).convert(std::string("金大中")), "금대중");
}

} // namespace
