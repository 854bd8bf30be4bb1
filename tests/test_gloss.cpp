// Text that glosses itself (reader/gloss.hpp): each form in each style,
// through the whole text in UTF-8 and UTF-16, the stream cut anywhere, and
// with glosses kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavrinel.hpp"

namespace {

using tavrinel::style;

std::u16string utf16(const std::string &s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; k++)
            c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

std::string streamed(const tavrinel::reader &r, const std::string &text, size_t cut, bool lines)
{
    std::string out;
    tavrinel::stream s(r, [&](std::string_view b) { out += b; }, lines);
    s.feed(text.substr(0, cut));
    s.feed(text.substr(cut));
    s.end();
    s.flush();
    return out;
}

std::string as_xml(const tavrinel::reader &r, const std::string &text)
{
    const std::string doc = "<?xml version=\"1.0\"?><p>" + text + "</p>";
    std::string out;
    tav_document_options o{};
    o.kind = TAV_DOCUMENT_XML;
    tav_document_error why{};
    const auto write = [](void *ctx, const char *p, size_t n) {
        static_cast<std::string *>(ctx)->append(p, n);
        return 0;
    };
    if (tav_reader_convert_document(r.get(), &o, doc.data(), doc.size(), write, &out, &why) != TAV_OK)
        return std::string("error: ") + why.message;
    return out;
}

// A text converts to expected on every path: the whole text in UTF-8 and
// UTF-16 (and UTF-16's path of its own with the most room), the stream cut
// anywhere, HTML, and XML as every document format.
void expect_on_every_path(const tavrinel::reader &r, style st, const std::string &text, const std::string &expected)
{
    EXPECT_EQ(r.convert(text), expected) << text;
    EXPECT_EQ(r.convert(utf16(text)), utf16(expected)) << text << " in UTF-16";
    std::u16string roomy(16 * text.size() + 64, u'?');
    const std::u16string t16 = utf16(text);
    const tav_result res = tav_reader_convert_utf16(r.get(), t16.data(), t16.size(), roomy.data(), roomy.size());
    EXPECT_EQ(roomy.substr(0, res.count), utf16(expected)) << text << " with room";
    for (const bool lines : {false, true})
        for (size_t cut = 0; cut <= text.size(); cut++)
            EXPECT_EQ(streamed(r, text, cut, lines), expected) << text << " cut at " << cut;
    EXPECT_EQ(r.convert_html("<p>" + text + "</p>"), "<p>" + expected + "</p>") << text << " in HTML";
    if (st != style::ruby) { // which XML does not write
        EXPECT_EQ(as_xml(r, text), "<?xml version=\"1.0\"?><p>" + expected + "</p>") << text << " in XML";
    }
}

struct Case {
    const char *text;
    const char *hangul, *hanja_in_parentheses, *hangul_in_parentheses, *ruby;
};

// The ruby of 民主主義 read 민주주의, and of 漢字 read 한자.
#define RUBY(h, y) "<ruby>" h "<rp>(</rp><rt>" y "</rt><rp>)</rp></ruby>"

const Case glosses[] = {
    // A Hangul word, then its Hanja in brackets.
    {"민주주의(民主主義)는", "민주주의는", "민주주의(民主主義)는", "民主主義(민주주의)는", RUBY("民主主義", "민주주의") "는"},
    // Fullwidth brackets; the initial-sound rule (柳 류, written 유).
    {"유관순（柳寬順）", "유관순", "유관순（柳寬順）", "柳寬順（유관순）", RUBY("柳寬順", "유관순")},
    // Square brackets, and the fullwidth forms of both, each way round:
    // the author's bracket stays where the author's word does, and a style
    // that turns the gloss round writes its own.
    {"한자[漢字]", "한자", "한자[漢字]", "漢字[한자]", RUBY("漢字", "한자")},
    {"漢字（한자）", "한자", "한자(漢字)", "漢字（한자）", RUBY("漢字", "한자")},
    {"漢字［한자］", "한자", "한자(漢字)", "漢字［한자］", RUBY("漢字", "한자")},
    // A reading the characters list beside their main one (金 김).
    {"김정일(金正日)", "김정일", "김정일(金正日)", "金正日(김정일)", RUBY("金正日", "김정일")},
    // The Hanja spell the end of a longer word only.
    {"대한민국(民國)", "대한민국", "대한민국(民國)", "대한民國(민국)", "대한" RUBY("民國", "민국")},
    // Hanja, then their Hangul in brackets; the author's reading wins (數字
    // 수자, not 숫자) and goes on for the same Hanja later in the source.
    {"漢字(한자)", "한자", "한자(漢字)", "漢字(한자)", RUBY("漢字", "한자")},
    {"數字(수자)를 數字로", "수자를 수자로", "수자(數字)를 수자(數字)로", "數字(수자)를 數字(수자)로",
     RUBY("數字", "수자") "를 " RUBY("數字", "수자") "로"},
    // Forward only: before the gloss, the word reads as the dictionary has it.
    {"數字와 數字(수자)", "숫자와 수자", "숫자(數字)와 수자(數字)", "數字(숫자)와 數字(수자)",
     RUBY("數字", "숫자") "와 " RUBY("數字", "수자")},
    // More in the bracket after a comma: the gloss goes, the rest stays.
    {"민주주의(民主主義, democracy)", "민주주의(democracy)", "민주주의(民主主義, democracy)",
     "民主主義(민주주의, democracy)", RUBY("民主主義", "민주주의") "(democracy)"},
    // Not glosses: another word, a space between, a bracket not closed.
    {"나이[年歲]", "나이[연세]", "나이[연세(年歲)]", "나이[年歲(연세)]", "나이[" RUBY("年歲", "연세") "]"},
    {"서울(京城)", "서울(경성)", "서울(경성(京城))", "서울(京城(경성))", "서울(" RUBY("京城", "경성") ")"},
    {"민주주의 (民主主義)", "민주주의 (민주주의)", "민주주의 (민주주의(民主主義))", "민주주의 (民主主義(민주주의))",
     "민주주의 (" RUBY("民主主義", "민주주의") ")"},
    {"漢字(한자는)", "한자(한자는)", "한자(漢字)(한자는)", "漢字(한자)(한자는)", RUBY("漢字", "한자") "(한자는)"},
    // A run after a word and bracket follows the bracket, not a digit
    // before the word: the initial-sound rule applies.
    {"1주(樂樂", "1주(낙락", "1주(낙락(樂樂)", "1주(樂樂(낙락)", "1주(" RUBY("樂樂", "낙락")},
    {"민주(民主主義)", "민주(민주주의)", "민주(민주주의(民主主義))", "민주(民主主義(민주주의))",
     "민주(" RUBY("民主主義", "민주주의") ")"},
};

TEST(Gloss, EachFormInEachStyleOnEveryTextPath)
{
    for (const style st : {style::hangul, style::hanja_in_parentheses, style::hangul_in_parentheses, style::ruby}) {
        tavrinel::options o;
        o.style = st;
        const tavrinel::reader r(o);
        for (const Case &c : glosses) {
            const std::string expected = st == style::hangul                  ? c.hangul
                                         : st == style::hanja_in_parentheses  ? c.hanja_in_parentheses
                                         : st == style::hangul_in_parentheses ? c.hangul_in_parentheses
                                                                              : c.ruby;
            expect_on_every_path(r, st, c.text, expected);
        }
    }
}

// In HTML a gloss goes on across inline markup, each character rewritten
// where it stands; a block between the word and its bracket ends the word.
TEST(Gloss, AcrossInlineMarkup)
{
    struct {
        style st;
        const char *html, *expected;
    } const cases[] = {
        {style::hangul, "<p>민주<b>주의</b>(<i>民主</i>主義)는</p>", "<p>민주<b>주의</b><i></i>는</p>"},
        {style::hangul, "<p><b>漢字</b>(한자)</p>", "<p><b>한자</b></p>"},
        {style::hangul_in_parentheses, "<p>민주<b>주의</b>(民主主義)</p>", "<p>民主主義<b></b>(민주주의)</p>"},
        {style::hangul, "<p>민주주의</p><p>(民主主義)</p>", "<p>민주주의</p><p>(민주주의)</p>"},
        {style::hangul, "<p>대한(&#x5927;&#xFE00;韓)</p>", "<p>대한</p>"},
    };
    for (const auto &c : cases) {
        tavrinel::options o;
        o.style = c.st;
        EXPECT_EQ(tavrinel::reader(o).convert_html(c.html), c.expected) << c.html;
    }
}

// Every bracket as it is with glosses kept, as before there were glosses.
TEST(Gloss, KeptConvertsTheBracketAsAnyText)
{
    tavrinel::options o;
    o.glosses = tavrinel::glosses::keep;
    const tavrinel::reader r(o);
    EXPECT_EQ(r.convert("민주주의(民主主義) 漢字(한자) 數字(수자) 數字"), "민주주의(민주주의) 한자(한자) 숫자(수자) 숫자");
    o.style = style::hanja_in_parentheses;
    EXPECT_EQ(tavrinel::reader(o).convert("漢字(한자)"), "한자(漢字)(한자)");
}

// A word and its bracket at a stream's feed ends, in a text long enough that
// the held text outgrows what is held for the rules after a run.
TEST(Gloss, LongWordsAndTextAcrossFeeds)
{
    const tavrinel::reader r;
    std::string filler;
    for (int i = 0; i < 30; i++)
        filler += "가";
    const std::string text = filler + "민주주의(民主主義)" + filler + "金" + filler + "민주주의(民主主義)";
    const std::string whole = r.convert(text);
    EXPECT_EQ(whole, filler + "민주주의" + filler + "금" + filler + "민주주의");
    for (size_t cut = 0; cut <= text.size(); cut++)
        EXPECT_EQ(streamed(r, text, cut, false), whole) << "cut at " << cut;
}

// UTF-16's path of its own with room leaves a run by a bracket, kana or a
// selector to the engine, and takes the runs after it back where the
// engine holds nothing: the result of the other paths, whatever comes
// where.
TEST(Gloss, JoinedPathLeavesRunsToTheEngineAndTakesThemBack)
{
    const tavrinel::reader r;
    const std::string pieces[] = {"大韓 ", "學校[1女子 ", "十月 ", "東京は ", "大\uFE00韓 ",
                                  "女子 ", "민주주의(民主主義) ", "民主主義 ", "1六月 "};
    const size_t n = std::size(pieces);
    for (size_t k = 0; k < n; k++) {
        std::string text;
        for (size_t i = 0; i < n; i++)
            text += pieces[(k + i) % n];
        const std::u16string expected = utf16(r.convert(text));
        std::u16string roomy(16 * text.size() + 64, u'?');
        const std::u16string t16 = utf16(text);
        const tav_result res = tav_reader_convert_utf16(r.get(), t16.data(), t16.size(), roomy.data(), roomy.size());
        EXPECT_EQ(res.status, TAV_OK);
        EXPECT_EQ(roomy.substr(0, res.count), expected) << text;
        EXPECT_EQ(r.convert(t16), expected) << text;
    }
}

// Japanese: a run of Hanja right next to kana, on either side, is left as
// written in every style and both readings; a space between, or the
// Katakana middle dot that Korean text uses too, leaves a run Korean.
const Case japanese[] = {
    {"東京は日本の首都です。", "東京は日本の首都です。", "東京は日本の首都です。", "東京は日本の首都です。",
     "東京は日本の首都です。"},
    {"カタカナ漢字", "カタカナ漢字", "カタカナ漢字", "カタカナ漢字", "カタカナ漢字"},
    {"ｶﾀ漢字ー", "ｶﾀ漢字ー", "ｶﾀ漢字ー", "ｶﾀ漢字ー", "ｶﾀ漢字ー"}, // half-width; the prolonged sound mark
    {"大\uFE00韓ゞ", "大\uFE00韓ゞ", "大\uFE00韓ゞ", "大\uFE00韓ゞ", "大\uFE00韓ゞ"}, // with its selector
    {"大韓民國 東京は", "대한민국 東京は", "대한민국(大韓民國) 東京は", "大韓民國(대한민국) 東京は",
     RUBY("大韓民國", "대한민국") " 東京は"},
    {"東京 は", "동경 は", "동경(東京) は", "東京(동경) は", RUBY("東京", "동경") " は"},
    {"南・北", "남・북", "남(南)・북(北)", "南(남)・北(북)", RUBY("南", "남") "・" RUBY("北", "북")},
    // A word and bracket held for a gloss that does not come (a hangul
    // result converts to itself).
    {"궤(漢字の", "궤(漢字の", "궤(漢字の", "궤(漢字の", "궤(漢字の"},
    {"한자（漢字の）", "한자（漢字の）", "한자（漢字の）", "한자（漢字の）", "한자（漢字の）"},
    // A gloss is the author's Korean, kana or not.
    {"の漢字(한자)", "の한자", "の한자(漢字)", "の漢字(한자)", "の" RUBY("漢字", "한자")},
    // In a bracket right after Hanja left as Japanese, Japanese too: else
    // the hangul result, 漢字(한자), would read again as a gloss.
    {"の漢字(漢字)", "の漢字(漢字)", "の漢字(漢字)", "の漢字(漢字)", "の漢字(漢字)"},
    {"の漢字 (漢字)", "の漢字 (한자)", "の漢字 (한자(漢字))", "の漢字 (漢字(한자))", "の漢字 (" RUBY("漢字", "한자") ")"},
    // The same with a selector before the bracket, where the text is held
    // from a run that looks past a space.
    {"切 國の金六\uFE00(金)", "절 國の金六\uFE00(金)", "절(切) 國の金六\uFE00(金)", "切(절) 國の金六\uFE00(金)",
     RUBY("切", "절") " 國の金六\uFE00(金)"},
};

TEST(Japanese, HanjaNextToKanaStayOnEveryPath)
{
    for (const tavrinel::mode md : {tavrinel::mode::ko_kr, tavrinel::mode::ko_kp})
        for (const style st : {style::hangul, style::hanja_in_parentheses, style::hangul_in_parentheses, style::ruby}) {
            tavrinel::options o;
            o.mode = md;
            o.style = st;
            const tavrinel::reader r(o);
            for (const Case &c : japanese)
                expect_on_every_path(r, st, c.text,
                                     st == style::hangul                  ? c.hangul
                                     : st == style::hanja_in_parentheses  ? c.hanja_in_parentheses
                                     : st == style::hangul_in_parentheses ? c.hangul_in_parentheses
                                                                          : c.ruby);
        }
}

// every_language reads them as Korean anyway; the table reading, as the DLL
// does, always.
TEST(Japanese, ConvertedOnRequestAndByTheTable)
{
    tavrinel::options o;
    o.every_language = true;
    expect_on_every_path(tavrinel::reader(o), style::hangul, "東京は日本の首都です。", "동경は일본の수도です。");
    o = {};
    o.mode = tavrinel::mode::table;
    EXPECT_EQ(tavrinel::reader(o).convert("東京は日本の首都です。"), "동경は일본の수도です。");
}

// The author's reading reaches the whole text, forward only: in line mode
// across lines too (each a source for every other rule), and into a
// part's stream from the readings learnt from the parts before it, as the
// command cuts a file for its threads.
TEST(Gloss, ReachesTheWholeTextHoweverItIsCut)
{
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"數字(수자)를\n數字로\n", "수자를\n수자로\n"},
        {"數字와\r\n김정일（金正日）\n金正日 數字(수자)\n\n數字", "숫자와\r\n김정일\n김정일 수자\n\n수자"},
        {"數\uFE00字(수자)\n數字", "수자\n수자"},       // a selector before the bracket
        {"數字(수자)\n數字(숫자)\n數字", "수자\n숫자\n숫자"}, // the later gloss wins
        {"數字［수자］\n數字 수자[數字]\n", "수자\n수자 수자\n"}, // square brackets, fullwidth or not
    };
    const tavrinel::reader r;
    const auto write = [](void *out, const char *p, size_t n) {
        static_cast<std::string *>(out)->append(p, n);
        return 0;
    };
    // The offsets after each line end, and 0.
    const auto line_starts = [](const std::string &s) {
        std::vector<size_t> at{0};
        for (size_t i = 0; i < s.size(); i++)
            if (s[i] == '\n')
                at.push_back(i + 1);
        return at;
    };
    const auto learnt = [&](const std::string &part) {
        tav_author_readings *made = nullptr;
        EXPECT_EQ(tav_author_readings_create(r.get(), &made), TAV_OK);
        EXPECT_EQ(tav_author_readings_learn(made, part.data(), part.size()).status, TAV_OK);
        return std::unique_ptr<tav_author_readings, void (*)(tav_author_readings *)>(made, tav_author_readings_destroy);
    };
    for (const auto &c : cases) {
        const std::string text = c.text, expected = c.expected;
        EXPECT_EQ(r.convert(text), expected) << text;
        for (const bool lines : {false, true})
            for (size_t cut = 0; cut <= text.size(); cut++)
                EXPECT_EQ(streamed(r, text, cut, lines), expected) << text << " cut at " << cut;
        tav_document_options o{};
        o.kind = TAV_DOCUMENT_TEXT;
        std::string doc;
        EXPECT_EQ(tav_reader_convert_document(r.get(), &o, text.data(), text.size(), write, &doc, nullptr), TAV_OK);
        EXPECT_EQ(doc, expected) << text << " as a text document";
        EXPECT_EQ(r.convert(utf16(text)), utf16(expected)) << text << " in UTF-16";
        // With a separator each line is a source, in UTF-8 and UTF-16 alike,
        // and the reading still reaches on.
        tavrinel::options spaced;
        spaced.separator = "·";
        const tavrinel::reader sr(spaced);
        EXPECT_EQ(sr.convert(utf16(text)), utf16(sr.convert(text))) << text << " with a separator";
        EXPECT_EQ(streamed(sr, text, text.size(), true), sr.convert(text)) << text << " with a separator";
        // In three parts at line ends: the last part's stream takes what
        // the first two taught, in order.
        const std::vector<size_t> in = line_starts(text), out = line_starts(expected);
        for (size_t a = 0; a < in.size(); a++)
            for (size_t b = a; b < in.size(); b++) {
                const auto first = learnt(text.substr(0, in[a])), second = learnt(text.substr(in[a], in[b] - in[a]));
                std::string got;
                tav_utf8_stream *s = nullptr;
                ASSERT_EQ(tav_reader_stream_create(r.get(), &s, TAV_STREAM_LINES, write, &got), TAV_OK);
                EXPECT_EQ(tav_utf8_stream_take_readings(s, first.get()), TAV_OK);
                EXPECT_EQ(tav_utf8_stream_take_readings(s, second.get()), TAV_OK);
                EXPECT_EQ(tav_utf8_stream_feed(s, text.data() + in[b], text.size() - in[b]).status, TAV_OK);
                EXPECT_EQ(tav_utf8_stream_end(s, nullptr, 0).status, TAV_OK);
                EXPECT_EQ(tav_utf8_stream_flush(s), TAV_OK);
                tav_utf8_stream_destroy(s);
                EXPECT_EQ(got, expected.substr(out[b])) << text << " in parts at " << in[a] << " and " << in[b];
            }
    }
    // What is learnt: words of two Hanja or more, each once.
    EXPECT_EQ(tav_author_readings_learn(learnt("數字(수자) 金(김)\n數字(수자)\n").get(), "", 0).count, 1u);
}

} // namespace

namespace {

// A variation selector after a converted Hanja picked one of its glyphs: it
// goes where the Hanja goes, dropped with it or kept with it, on every text
// path; the table reading keeps it as Tavrinel.dll does.
TEST(VariationSelector, GoesWithItsHanja)
{
    struct {
        style st;
        const char *text, *expected;
    } const cases[] = {
        {style::hangul, "大\uFE00韓", "대한"}, // the run goes on after it
        {style::hangul, "葛\U000E0101 갈", "갈 갈"},
        {style::hangul, "韓 葛\U000E0101 大", "한 갈 대"}, // after a run that looks past a space
        {style::hangul, "一切\uFE00 禁\uFE00止", "일절 금지"},
        {style::hangul, "金 氏\uFE00六", "금 씨육"}, // the word after the space goes on past it
        {style::hangul, "大\uFE00\uFE01韓", "대\uFE01한"}, // one a Hanja; another is text
        {style::hangul, "가\uFE00", "가\uFE00"},         // after no Hanja
        {style::hanja_in_parentheses, "大\uFE00韓", "대한(大\uFE00韓)"},
        {style::hangul_in_parentheses, "葛\U000E0101", "葛\U000E0101(갈)"},
        {style::ruby, "大\uFE00韓", "<ruby>大\uFE00韓<rp>(</rp><rt>대한</rt><rp>)</rp></ruby>"},
        {style::hangul_in_parentheses, "대한(大\uFE00韓)", "大\uFE00韓(대한)"}, // in a gloss
    };
    for (const auto &c : cases) {
        tavrinel::options o;
        o.style = c.st;
        const tavrinel::reader r(o);
        const std::string text = c.text;
        EXPECT_EQ(r.convert(text), c.expected) << text;
        EXPECT_EQ(r.convert(utf16(text)), utf16(c.expected)) << text << " in UTF-16";
        std::u16string roomy(16 * text.size() + 64, u'?');
        const std::u16string t16 = utf16(text);
        const tav_result res = tav_reader_convert_utf16(r.get(), t16.data(), t16.size(), roomy.data(), roomy.size());
        EXPECT_EQ(roomy.substr(0, res.count), utf16(c.expected)) << text << " with room";
        for (size_t cut = 0; cut <= text.size(); cut++)
            EXPECT_EQ(streamed(r, text, cut, false), c.expected) << text << " cut at " << cut;
    }
    tavrinel::options table;
    table.mode = tavrinel::mode::table;
    EXPECT_EQ(tavrinel::reader(table).convert("大\uFE00韓"), "대\uFE00한");
}

} // namespace
