// The Korean reading: each rule and style on the cases that show it, user
// dictionaries, and the reader's interfaces held to each other and to the
// per-character conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "random_text.h"
#include "reader/render.hpp"
#include "reader/words.hpp"
#include "tavrinel.hpp"

namespace {

using tavrinel::mode;
using tavrinel::style;

std::string read(const std::string &text, mode m = mode::ko_kr, style s = style::hangul,
                 const std::string &dictionary = "", const std::string &separator = "")
{
    tavrinel::options o;
    o.mode = m;
    o.style = s;
    o.separator = separator;
    if (!dictionary.empty())
        o.dictionaries.push_back({"user.txt", dictionary});
    return tavrinel::reader(o).convert(text);
}

struct Case {
    const char *text, *south, *north;
};

// Each rule, with the words that show it, in both modes.
const Case rule_cases[] = {
    // The sentence of the command's example.
    {"李舜臣 將軍은 女子와 老人을 保護했다.", "이순신 장군은 여자와 노인을 보호했다.",
     "리순신 장군은 녀자와 로인을 보호했다."},
    // Dictionary words and their standard readings.
    {"女子 歷史 六月 十月 比率", "여자 역사 유월 시월 비율", "녀자 력사 유월 시월 비률"},
    {"快樂 金屬 敗北 樂山樂水", "쾌락 금속 패배 요산요수", "쾌락 금속 패배 요산요수"},
    // Characters alone read their main modern reading.
    {"金 北 樂 度 讀", "금 북 낙 도 독", "금 북 락 도 독"},
    // A character the dictionary's words read otherwise than its main
    // reading reads so in a word they lack, and alone.
    {"黑車 靑車 車", "흑차 청차 차", "흑차 청차 차"},
    // Two Hanja the dictionary lacks, alone or inside a run it cannot cut,
    // read another reading of one where that makes a word its words spell
    // with the other Hanja (計劃, 企劃, 區劃) and the main readings none:
    // 기화 is 氣化 and 奇貨, no word of 企 or 畫.  Where the main readings
    // make a word with one of the two (奇花 기화), they stay.
    {"計畫 企畫 區畫 畫數 新計畫을 奇畫", "계획 기획 구획 획수 신계획을 기화", "계획 기획 구획 획수 신계획을 기화"},
    // The initial-sound rule, with any final consonant.
    {"女 尿 紐 泥 良 歷 禮 料 柳 理 羅 來 老 雷 樓 陵 練 力", "여 요 유 이 양 역 예 요 유 이 나 내 노 뇌 누 능 연 역",
     "녀 뇨 뉴 니 량 력 례 료 류 리 라 래 로 뢰 루 릉 련 력"},
    // 렬 and 률 inside a word: after a vowel or ㄴ, not after other finals.
    {"羅列 分裂 比率 法律 一列", "나열 분열 비율 법률 일렬", "라렬 분렬 비률 법률 일렬"},
    // 不 before ㄷ and ㅈ.
    {"不動産 不足 不可 不正 不安", "부동산 부족 불가 부정 불안", "부동산 부족 불가 부정 불안"},
    // Numbers: a counter after digits is no word start; numerals count.
    {"1996年 10月 千九百八十六年", "1996년 10월 천구백팔십육년", "1996년 10월 천구백팔십육년"},
    {"第六 ２０年", "제육 ２０년", "제육 ２０년"},
    // Customary sounds the dictionary lists beside the characters' reading:
    // the one modern Korean writes, of the kinds the standard takes (a
    // tense or plain initial, ㄴ as ㄹ after ㄴ, a final before the same
    // consonant; a word inside read so).  The modern word list's misspelt
    // forms (댓가, 촛점) and chance words (도란, 나염) lose to the characters.
    {"論難 木瓜 菩提樹 使道 退字 娑婆 陀羅尼 南無", "논란 모과 보리수 사또 퇴짜 사바 다라니 나무",
     "론란 모과 보리수 사또 퇴짜 사바 다라니 나무"},
    {"代價 焦點 盜難 捺染 番地", "대가 초점 도난 날염 번지", "대가 초점 도난 날염 번지"},
    // North and South apart.
    {"平壤 冷麵 勞動", "평양 냉면 노동", "평양 랭면 로동"},
    // Hanja beside Latin letters and at the end of the text.
    {"ABC大韓民國", "ABC대한민국", "ABC대한민국"},
    // Extension A, the supplementary planes, compatibility ideographs (in
    // a word through the unified form, alone with their own reading).
    {"\u34D7 \U000200D7", "결 울", "결 울"},
    {"快\uF914 \uF914 \uF95C \uF9BF \uF90A", "쾌락 낙 낙 요 금", "쾌락 낙 락 요 금"},
};

TEST(Reader, RulesInBothModes)
{
    for (const Case &c : rule_cases) {
        EXPECT_EQ(read(c.text, mode::ko_kr), c.south) << c.text;
        EXPECT_EQ(read(c.text, mode::ko_kp), c.north) << c.text;
    }
}

TEST(Reader, Styles)
{
    const struct {
        style s;
        const char *expected;
    } cases[] = {
        {style::hangul, "대한민국은 <민주> & 국가"},
        {style::hanja_in_parentheses, "대한민국(大韓民國)은 <민주(民主)> & 국가(國家)"},
        {style::hangul_in_parentheses, "大韓民國(대한민국)은 <民主(민주)> & 國家(국가)"},
        {style::ruby, "<ruby>大韓民國<rp>(</rp><rt>대한민국</rt><rp>)</rp></ruby>은 &lt;"
                      "<ruby>民主<rp>(</rp><rt>민주</rt><rp>)</rp></ruby>&gt; &amp; "
                      "<ruby>國家<rp>(</rp><rt>국가</rt><rp>)</rp></ruby>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read("大韓民國은 <民主> & 國家", mode::ko_kr, c.s), c.expected);
    // The table's readings in a style: each URO Hanja alone.
    EXPECT_EQ(read("金大中", mode::table, style::hanja_in_parentheses), "김대중(金大中)");
}

TEST(Reader, SeparatorBetweenSyllables)
{
    EXPECT_EQ(read("  李舜臣  將軍은  ", mode::ko_kr, style::hangul, "", " "), "이 순 신 장 군 은");
    EXPECT_EQ(read("女子", mode::ko_kr, style::hangul, "", "-"), "여-자");
    EXPECT_THROW(read("女子", mode::ko_kr, style::ruby, "", " "), tavrinel::error);
}

// With a separator a line end ends a source, whole as in the stream's
// lines (the command): no separator and no tidied space around it, in
// UTF-8 and UTF-16, in every mode.  The table's own conversion, the
// module's rule, reads its string as one source.
TEST(Reader, SeparatorEndsASourceAtALineEnd)
{
    const struct {
        std::u16string text;
        const char *separator;
        std::u16string expected; // in the table's reading
    } cases[] = {
        {u"大韓\n民國", "·", u"대·한\n민·국"},
        {u"金 大中\n李 承晩", " ", u"김 대 중\n리 승 만"},
        {u" 金 \r\n 大\n\n中 \r國\n", " ", u"김 \r\n대\n\n중 \r 국\n"},
        {u"大\n\U000200D7", "--", u"대\n\U000200D7"},
    };
    for (const auto &c : cases) {
        const std::string text = utf8(c.text);
        for (const mode m : {mode::table, mode::ko_kr, mode::ko_kp}) {
            tavrinel::options o;
            o.mode = m;
            o.separator = c.separator;
            const tavrinel::reader r(o);
            std::string streamed;
            {
                tavrinel::stream s(r, [&](std::string_view b) { streamed += b; }, true);
                s.feed(text);
                s.end();
                s.flush();
            }
            const std::string whole = r.convert(text);
            if (m == mode::table) {
                EXPECT_EQ(whole, utf8(c.expected)) << text;
            }
            EXPECT_EQ(whole, streamed) << text;
            EXPECT_EQ(utf8(r.convert(c.text)), whole) << text;
        }
    }
    EXPECT_EQ(tavrinel::convert_table(std::string("大韓\n民國"), "·"), "대·한·\n·민·국");
}

TEST(Reader, UserDictionaryWins)
{
    const std::string dictionary =
        "# names of the field\n"
        "毛澤東\t마오쩌둥\n"
        "\n"
        "大韓民國\t한국  # shortened\r\n";
    EXPECT_EQ(read("毛澤東과 大韓民國", mode::ko_kr, style::hangul, dictionary), "마오쩌둥과 한국");
    EXPECT_EQ(read("毛澤東", mode::ko_kr, style::hangul_in_parentheses, dictionary), "毛澤東(마오쩌둥)");
    EXPECT_EQ(read("毛澤東", mode::ko_kr, style::hangul, dictionary, " "), "마 오 쩌 둥");
    // Later dictionaries win.
    tavrinel::options o;
    o.dictionaries = {{"a", "女子\t가\n"}, {"b", "女子\t나\n"}};
    EXPECT_EQ(tavrinel::reader(o).convert("女子"), "나");
    // A byte order mark before the first line (Notepad's UTF-8) is not part
    // of its word; one anywhere else is.
    EXPECT_EQ(read("毛澤東", mode::ko_kr, style::hangul, "\xEF\xBB\xBF毛澤東\t마오쩌둥\n"), "마오쩌둥");
    EXPECT_EQ(read("女子", mode::ko_kr, style::hangul, "\xEF\xBB\xBF# mine\n女子\t가\n"), "가");
    o.dictionaries = {{"a", "女子\t가\n\xEF\xBB\xBF毛澤東\t마오\n"}};
    EXPECT_THROW(tavrinel::reader{o}, tavrinel::error);
}

TEST(Reader, MalformedDictionaryLinesAreNamed)
{
    const struct {
        const char *text;
        unsigned long line;
        const char *message;
    } cases[] = {
        {"女子 여자\n", 1, "expected HANJA<TAB>HANGUL"},
        {"# ok\n女子\t\n", 2, "no reading after the tab"},
        {"\t여자\n", 1, "no Hanja before the tab"},
        {"女a\t여자\n", 1, "the word is not Hanja alone"},
        {"女子\t여\xff\n", 1, "not valid UTF-8"},
        {"女子\t여\t자\n", 1, "more than one tab"},
    };
    for (const auto &c : cases) {
        tavrinel::options o;
        o.dictionaries = {{"user.txt", c.text}};
        try {
            tavrinel::reader r(o);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const tavrinel::error &e) {
            EXPECT_EQ(e.code(), tavrinel::status::invalid_dictionary) << c.text;
            EXPECT_EQ(e.line(), c.line) << c.text;
            EXPECT_EQ(std::string(e.what()),
                      "tavrinel: user.txt:" + std::to_string(c.line) + ": " + c.message);
        }
    }
}

TEST(Reader, TableModeIsThePerCharacterConversion)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; i++) {
        const u16 text = random_text(rng, 40, false);
        const u16 &sep = random_separator(rng);
        tavrinel::options o;
        o.mode = mode::table;
        o.separator = utf8(sep);
        const tavrinel::reader r(o);
        ASSERT_EQ(r.convert(utf8(text)), tavrinel::convert_table(utf8(text), utf8(sep))) << utf8(text);
        ASSERT_EQ(r.convert(text), tavrinel::convert_table(text, sep)) << utf8(text);
    }
}

// Random text of words, rule-bound syllables, numbers and every kind of
// ideograph, in every mode and style: UTF-8 and UTF-16 agree.
TEST(Reader, Utf8AndUtf16Agree)
{
    static const std::u16string pieces[] = {
        u"大韓民國", u"女子", u"不", u"動", u"六", u"月", u"十", u"列", u"率", u"比", u"李", u"1", u"a",
        u" ", u"\u3000", u"&", u"<", u"\uF914", u"\u34D7", u"\U000200D7", u"\U00020000", u"\xD840", u"한",
        u"金", u"一切", u"禁止", u"대통령", u"氏", u"參拾",
    };
    std::mt19937 rng(11);
    for (int m = 0; m < 3; m++) {
        for (int st = 0; st < 4; st++) {
            tavrinel::options o;
            o.mode = static_cast<mode>(m);
            o.style = static_cast<style>(st);
            if (o.style == style::hangul && rng() % 2)
                o.separator = " ";
            o.dictionaries = {{"d", "大韓\t마\n"}};
            const tavrinel::reader r(o);
            for (int i = 0; i < 300; i++) {
                std::u16string text;
                for (size_t n = rng() % 12; n-- > 0;)
                    text += pieces[rng() % std::size(pieces)];
                const std::u16string out16 = r.convert(text);
                if (has_lone_surrogate(text))
                    continue;
                ASSERT_EQ(r.convert(utf8(text)), utf8(out16)) << utf8(text) << " mode " << m << " style " << st;
            }
        }
    }
}

// Runs of the built-in words alone (a unit a Hanja, no user word) are cut
// by a path of their own, which reads a run that is a word without
// searching its other positions; the general path, which a user
// dictionary takes, cuts the same runs alike.  The pieces overlap as words
// do: some runs are a word, some a word and more, some many.
TEST(Reader, CommonPathCutsAsTheGeneral)
{
    static const std::u16string pieces[] = {
        u"大韓", u"大韓民國", u"民國", u"國民", u"民主", u"主義", u"共和國", u"學校", u"校長", u"長官",
        u"自轉車", u"自轉", u"車道", u"人民", u"生活", u"六", u"十", u"不", u"動", u"金", u"一切", u"女子",
    };
    tavrinel::options plain;
    tavrinel::options general = plain;
    general.dictionaries = {{"d", "丟丟\t주주\n"}}; // never met: only the path differs
    const tavrinel::reader a(plain), b(general);
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; i++) {
        std::u16string run;
        for (size_t n = 1 + rng() % 6; n-- > 0;)
            run += pieces[rng() % std::size(pieces)];
        ASSERT_EQ(utf8(a.convert(run)), utf8(b.convert(run))) << utf8(run);
    }
}

// UTF-16 in the hangul style without a separator has a path of its own
// when the destination holds the most the source can make; a destination
// of exactly the result's size takes the engines' path instead (a user
// reading longer than its word makes that most far larger).
TEST(Reader, JoinedPathAgreesWithTheEngines)
{
    static const std::u16string pieces[] = {
        u"大韓民國", u"女子", u"女", u"不", u"動", u"六", u"月", u"年", u"列", u"率", u"比", u"1", u"２",
        u"a", u" ", u"\u3000", u"\uF914", u"\u34D7", u"\U000200D7", u"\U00020000", u"\xD840", u"\xDC00",
        u"한", u"金", u"一切", u"禁止", u"대통령", u"氏", u"參拾",
    };
    std::mt19937 rng(5);
    for (const mode m : {mode::ko_kr, mode::ko_kp}) {
        tavrinel::options o;
        o.mode = m;
        o.dictionaries = {{"d", "大韓\t마오쩌둥\n"}};
        const tavrinel::reader r(o);
        for (int i = 0; i < 2000; i++) {
            std::u16string text;
            for (size_t n = rng() % (i % 100 == 0 ? 400 : 16); n-- > 0;)
                text += pieces[rng() % (i % 100 == 0 ? 3 : std::size(pieces))]; // some runs past what is read at once
            std::u16string joined(8 * text.size() + 8, u'?');
            const tav_result a = tav_reader_convert_utf16(r.get(), reinterpret_cast<const tav_wchar *>(text.data()),
                                                          text.size(), reinterpret_cast<tav_wchar *>(joined.data()),
                                                          joined.size());
            ASSERT_EQ(a.status, TAV_OK);
            std::u16string engines(a.count, u'?');
            const tav_result b = tav_reader_convert_utf16(r.get(), reinterpret_cast<const tav_wchar *>(text.data()),
                                                          text.size(), reinterpret_cast<tav_wchar *>(engines.data()),
                                                          engines.size());
            ASSERT_EQ(b.status, TAV_OK);
            ASSERT_EQ(joined.substr(0, a.count), engines) << utf8(text);
        }
    }
}

// What markup calls on a run gathered from its pieces (render_run, and
// read_each where tags cut it) gives what the text paths give for the run.
TEST(Reader, RunRendererAgreesWithTheTextPaths)
{
    namespace d = tavrinel::detail;
    static const char32_t hanja[] = {U'大', U'韓', U'民', U'國', U'女', U'子', U'不', U'動', U'六', U'年',
                                     U'列', U'\uF914', U'\U000200D7', U'金', U'李'};
    const auto encoded = [](const std::u32string &s) {
        std::string out;
        for (const char32_t c : s)
            d::append_char(out, c);
        return out;
    };
    const char *const dictionary = "大韓\t마오쩌둥\n國\t나\n";
    std::mt19937 rng(11);
    for (int s = 0; s < 4; s++) {
        for (const bool user : {false, true}) {
            d::Reader reader(d::Reading::ko_kr, static_cast<d::Render>(s));
            d::DictionaryError error;
            ASSERT_TRUE(!user || reader.add_dictionary(dictionary, &error));
            tavrinel::options o;
            o.style = static_cast<style>(s);
            if (user)
                o.dictionaries = {{"d", dictionary}};
            const tavrinel::reader r(o);
            for (int i = 0; i < 300; i++) {
                std::u32string run;
                for (size_t n = 1 + rng() % (i % 30 == 0 ? 600 : 12); n-- > 0;) // some past max_run
                    run += hanja[rng() % std::size(hanja)];
                const auto *units = reinterpret_cast<const std::uint32_t *>(run.data());
                const std::string before = i % 3 == 0 ? "1" : "";
                std::string rendered = before;
                d::render_run(reader, units, run.size(), !before.empty(), rendered);
                ASSERT_EQ(rendered, r.convert(before + encoded(run))) << encoded(run);
                if (s != 0)
                    continue;
                std::vector<std::u32string> of;
                d::read_each(reader, units, run.size(), !before.empty(), of);
                ASSERT_EQ(of.size(), run.size());
                std::u32string joined;
                for (const auto &syllables : of)
                    joined += syllables;
                ASSERT_EQ(before + encoded(joined), rendered) << encoded(run);
            }
        }
    }
}

// The compact form the WebAssembly build ships decodes to the very words,
// and a form cut short decodes to none rather than past its end.
TEST(Reader, CompactWordsDecodeToTheTables)
{
    namespace data = tavrinel::data;
    const std::vector<std::uint16_t> words =
        tavrinel::detail::decode_words(data::words_compact, data::words_compact_size);
    ASSERT_EQ(words.size(), data::words_size);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), data::words));
    for (const size_t cut : {size_t{0}, size_t{3}, size_t{1000}, data::words_compact_size - 2})
        EXPECT_LE(tavrinel::detail::decode_words(data::words_compact, cut).size(), data::words_size);
}

// The one-pass conversions (what tavrinel::reader's convert calls) give
// what the sized ones give, also for results of many bufferfuls; a refused
// source hands nothing over, and a failed write stops the conversion.
TEST(Reader, OnePassConversionsAgreeWithTheSized)
{
    static const std::u16string pieces[] = {u"大韓民國", u"女子", u"不", u"1", u"a", u" ", u"&", u"<b>",
                                            u"\uF914", u"\U000200D7", u"\xD840", u"한", u"金"};
    std::mt19937 rng(13);
    for (int m = 0; m < 3; m++) {
        for (int st = 0; st < 4; st++) {
            tavrinel::options o;
            o.mode = static_cast<mode>(m);
            o.style = static_cast<style>(st);
            if (o.style == style::hangul && m == 1)
                o.separator = " ";
            const tavrinel::reader r(o);
            for (int i = 0; i < 40; i++) {
                std::u16string text;
                for (size_t n = rng() % (i % 10 == 0 ? 20000 : 12); n-- > 0;)
                    text += pieces[rng() % std::size(pieces)];
                const tav_result sized16 = tav_reader_convert_utf16(r.get(), text.data(), text.size(), nullptr, 0);
                std::u16string expected16(sized16.count, u'?');
                ASSERT_EQ(tav_reader_convert_utf16(r.get(), text.data(), text.size(), expected16.data(),
                                                   expected16.size()).status, TAV_OK);
                ASSERT_EQ(r.convert(text), expected16);
                ASSERT_GE(tav_reader_bound(r.get(), text.size()), expected16.size());
                if (has_lone_surrogate(text))
                    continue;
                const std::string t8 = utf8(text);
                const tav_result sized8 = tav_reader_convert_utf8(r.get(), t8.data(), t8.size(), nullptr, 0);
                std::string expected8(sized8.count, '?');
                ASSERT_EQ(tav_reader_convert_utf8(r.get(), t8.data(), t8.size(), expected8.data(), expected8.size())
                              .status, TAV_OK);
                ASSERT_EQ(r.convert(t8), expected8);
                ASSERT_GE(tav_reader_bound(r.get(), t8.size()), expected8.size());
                if (!o.separator.empty())
                    continue;
                const tav_result sized_html = tav_reader_convert_html(r.get(), t8.data(), t8.size(), nullptr, 0);
                std::string expected_html(sized_html.count, '?');
                ASSERT_EQ(tav_reader_convert_html(r.get(), t8.data(), t8.size(), expected_html.data(),
                                                  expected_html.size()).status, TAV_OK);
                ASSERT_EQ(r.convert_html(t8), expected_html);
            }
        }
    }
    const tavrinel::reader r;
    int calls = 0;
    const auto count = [](void *c, const char *, size_t) { return ++*static_cast<int *>(c), 0; };
    const tav_result bad = tav_reader_convert_utf8_to(r.get(), "女子\xe6", 7, count, &calls);
    EXPECT_EQ(bad.status, TAV_ERROR_INVALID_UTF8);
    EXPECT_EQ(bad.count, 6u);
    EXPECT_EQ(calls, 0) << "a refusal hands nothing over";
    const std::string long_text(100000, 'a');
    const auto fail = [](void *, const char *, size_t) { return 1; };
    EXPECT_EQ(tav_reader_convert_utf8_to(r.get(), long_text.data(), long_text.size(), fail, nullptr).status,
              TAV_ERROR_WRITE);
    EXPECT_EQ(tav_reader_convert_html_to(r.get(), "<p>女</p>", 11, fail, nullptr).status, TAV_ERROR_WRITE);
}

TEST(Reader, LongRunsAndTheSizeQuery)
{
    // A run longer than the reader takes at once still reads every Hanja.
    std::string run;
    for (int i = 0; i < 700; i++)
        run += "女子";
    const std::string out = read(run);
    EXPECT_EQ(out.size(), run.size());
    EXPECT_EQ(out.substr(0, 6), "여자");

    const tavrinel::reader r;
    char small[4] = {'X', 'X', 'X', 'X'};
    const tav_result res = tav_reader_convert_utf8(r.get(), "女子", 6, small, sizeof small);
    EXPECT_EQ(res.status, TAV_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(res.count, 6u);
    EXPECT_EQ(std::string(small, 4), "XXXX") << "a refusal writes nothing";
    char big[64];
    const tav_result bad = tav_reader_convert_utf8(r.get(), "女子\xe6", 7, big, sizeof big);
    EXPECT_EQ(bad.status, TAV_ERROR_INVALID_UTF8);
    EXPECT_EQ(bad.count, 6u);
}

TEST(Reader, StreamReadsWordsAtLineEnds)
{
    std::string out;
    const tavrinel::reader r;
    {
        tavrinel::stream s(r, [&](std::string_view b) { out += b; }, true);
        s.feed("李舜\xE8");  // a Hanja cut by the feed
        s.feed("\x87\xA3\n女子\r\n1996");
        s.feed("年");
        s.end();
        s.flush();
    }
    EXPECT_EQ(out, "이순신\n여자\r\n1996년");
}

// Fed in two pieces cut anywhere, a source reads as it does whole where the
// rules read past a run (a title or a word after a surname, 一切 before
// 禁止): the text after a run that a feed's end cuts waits for the rest of
// its span, as the run itself does.
TEST(Reader, StreamReadsPastARunAcrossFeeds)
{
    const tavrinel::reader r;
    // The last: the text after a run waiting on the Hanja after a space
    // outgrows the room held at a feed's end, and a digit at its end (a
    // fullwidth one, three bytes) must stay whole for the run after it
    // (fuzz_reader's find).
    std::string long_after;
    for (int i = 0; i < 25; i++)
        long_after += "\uFFFF";
    for (const std::string &text : {std::string("金옹 金옹퇑 子金씨는"), std::string("金 대통령께서 李 先生님"),
                                   std::string("一切 禁止 一切 謝絶"), std::string("金 氏𠀀 金\r\n"),
                                   std::string("金正日 主席 金策　氏 金一封 主席"),
                                   "女不\u3000女" + long_after + "\uFF11女金 國"}) {
        const std::string whole = r.convert(text);
        for (const bool lines : {false, true}) {
            for (size_t cut = 0; cut <= text.size(); cut++) {
                std::string out;
                {
                    tavrinel::stream s(r, [&](std::string_view b) { out += b; }, lines);
                    s.feed(text.substr(0, cut));
                    s.feed(text.substr(cut));
                    s.end();
                    s.flush();
                }
                EXPECT_EQ(out, whole) << text << " cut at " << cut << (lines ? " in line mode" : "");
            }
        }
    }
}

// The command's way: line mode in big feeds.  Each line reads as it does
// alone, whatever cuts the feeds make; an invalid byte is reported in its
// line, with the lines before it written and nothing of its own.
TEST(Reader, StreamLinesInBigFeeds)
{
    const std::vector<std::string> kinds = {
        "李舜臣 將軍은 女子와 老人을 保護했다.",
        "1996年 不動産 一切 禁止",
        "金順禮\r",                                // a CR that is text
        "漢字 漢字",
        std::string(100, 'a') + "金" + std::string(120, 'b') + "金時計", // context far along the line
        "\xF0\xA0\x80\x80" "字 \xE3\x80\x80 學校", // a supplementary Hanja, an ideographic space
        "",
        "ㄷ變則活用",
    };
    std::string text, expected;
    const tavrinel::reader r;
    for (int i = 0; text.size() < 300000; i++) {
        const std::string &line = kinds[static_cast<size_t>(i) * 7 % kinds.size()];
        const bool crlf = i % 5 == 0;
        text += line + (crlf ? "\r\n" : "\n");
        expected += r.convert(line) + (crlf ? "\r\n" : "\n");
        if (i == 500) { // a line longer than the stream's buffer
            std::string lng;
            while (lng.size() < 70000)
                lng += kinds[0];
            text += lng + "\n";
            expected += r.convert(lng) + "\n";
        }
    }
    const auto append = [](void *ctx, const char *b, size_t n) {
        static_cast<std::string *>(ctx)->append(b, n);
        return 0;
    };
    for (const size_t chunk : {size_t{5000}, size_t{65537}, size_t{1} << 18, text.size()}) {
        std::string got;
        tav_utf8_stream *s = nullptr;
        ASSERT_EQ(tav_reader_stream_create(r.get(), &s, TAV_STREAM_LINES, append, &got), TAV_OK);
        for (size_t at = 0; at < text.size(); at += chunk)
            ASSERT_EQ(tav_utf8_stream_feed(s, text.data() + at, std::min(chunk, text.size() - at)).status, TAV_OK);
        ASSERT_EQ(tav_utf8_stream_end(s, nullptr, 0).status, TAV_OK);
        ASSERT_EQ(tav_utf8_stream_flush(s), TAV_OK);
        tav_utf8_stream_destroy(s);
        EXPECT_TRUE(got == expected) << "feeds of " << chunk;
    }

    // An invalid byte in a line well inside a big feed.
    const size_t line_start = text.find('\n', 150000) + 1;
    std::string bad = text;
    const size_t bad_at = text.find('\n', line_start); // before its LF, after its last character
    bad.insert(bad_at, "\xFF");
    std::string got;
    tav_utf8_stream *s = nullptr;
    ASSERT_EQ(tav_reader_stream_create(r.get(), &s, TAV_STREAM_LINES, append, &got), TAV_OK);
    const tav_result res = tav_utf8_stream_feed(s, bad.data(), bad.size());
    EXPECT_EQ(res.status, TAV_ERROR_INVALID_UTF8);
    EXPECT_EQ(res.count, bad_at - line_start);
    unsigned long long line = 0, start = 0;
    tav_utf8_stream_position(s, &line, &start);
    EXPECT_EQ(start, line_start);
    EXPECT_EQ(line, 1 + static_cast<unsigned long long>(std::count(text.begin(), text.begin() + line_start, '\n')));
    ASSERT_EQ(tav_utf8_stream_flush(s), TAV_OK);
    tav_utf8_stream_destroy(s);
    std::string before;
    for (size_t at = 0; at < line_start;) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf > at && text[lf - 1] == '\r' ? lf - 1 : lf;
        before += r.convert(text.substr(at, end - at)) + text.substr(end, lf + 1 - end);
        at = lf + 1;
    }
    EXPECT_TRUE(got == before);
}

TEST(Reader, OneReaderManyThreads)
{
    const tavrinel::reader r;
    const std::string text = "李舜臣 將軍은 女子와 老人을 保護했다. 1996年 不動産";
    const std::string expected = r.convert(text);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; i++)
                wrong[t] += r.convert(text) != expected;
        });
    for (auto &t : threads)
        t.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(wrong[t], 0);
}

} // namespace
