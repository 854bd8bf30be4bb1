// The C entry for documents in memory and the transcoder: what the command,
// Python and the server share.  Containers are tested through the command,
// against the programs that read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tavrinel.h"
#include "tavrinel.hpp"

namespace {

int append(void *context, const char *bytes, size_t length)
{
    static_cast<std::string *>(context)->append(bytes, length);
    return 0;
}

struct Converted {
    tav_status status;
    std::string out;
    tav_document_error error;
};

Converted convert(const tavrinel::reader &r, const std::string &in, tav_document_kind kind = TAV_DOCUMENT_AUTO,
                  const char *encoding = nullptr, const char *output_encoding = nullptr)
{
    Converted c{};
    const tav_document_options options{kind, encoding, output_encoding, 0, 0};
    c.status = tav_reader_convert_document(r.get(), &options, in.data(), in.size(), append, &c.out, &c.error);
    return c;
}

TEST(Document, XmlInMemory)
{
    const tavrinel::reader r;
    const Converted c = convert(r, "<?xml version=\"1.0\"?>\n<doc><!-- 漢字 --><p>大韓<b>民國</b></p><p xml:lang=\"ja\">漢字</p></doc>");
    ASSERT_EQ(c.status, TAV_OK) << c.error.message;
    EXPECT_EQ(c.error.kind, TAV_DOCUMENT_XML);
    EXPECT_EQ(c.out, "<?xml version=\"1.0\"?>\n<doc><!-- 漢字 --><p>대한<b>민국</b></p><p xml:lang=\"ja\">漢字</p></doc>");

    const Converted bad = convert(r, "<doc>\n<p>漢字</doc>");
    EXPECT_EQ(bad.status, TAV_ERROR_INVALID_DOCUMENT);
    EXPECT_TRUE(bad.out.empty());
    EXPECT_EQ(bad.error.line, 2u);
    EXPECT_STREQ(bad.error.part, "");
    EXPECT_EQ(std::string(bad.error.message).rfind("line 2, column", 0), 0u) << bad.error.message;
}

// A run longer than the renderer reads at once, cut by formatting in the
// middle of a part and at a part's end, reads as the same run of text.
TEST(Document, LongRunAcrossFormatting)
{
    const tavrinel::reader r;
    std::string run;
    for (int i = 0; i < 700; i++)
        run += i % 3 ? "國" : i % 2 ? "民" : "大";
    const std::string joined = r.convert(run);
    for (const size_t cut : {size_t{3} * 137, size_t{3} * 256, size_t{3} * 512}) {
        const std::string doc = "<p>" + run.substr(0, cut) + "<hi>" + run.substr(cut) + "</hi></p>";
        const Converted c = convert(r, doc, TAV_DOCUMENT_XML);
        ASSERT_EQ(c.status, TAV_OK);
        const size_t open = c.out.find("<hi>");
        ASSERT_NE(open, std::string::npos);
        EXPECT_EQ(c.out.substr(3, open - 3) + c.out.substr(open + 4, c.out.size() - open - 4 - 9), joined) << cut;
    }
}

// A word goes on across formatting and the milestones of the source's
// lines and pages, and ends at other markup (六月 reads 유월, its halves 육
// and 월); the rules that read past a run see the text after it in the
// same way.
TEST(Document, WordsAcrossMarkup)
{
    const tavrinel::reader r;
    const struct {
        const char *in, *out;
    } cases[] = {
        {"<p>金 대통령 李 대표께서</p>", "<p>김 대통령 이 대표께서</p>"},
        {"<p>金 <hi>대통령</hi></p>", "<p>김 <hi>대통령</hi></p>"},
        {"<p>金 씨름</p>", "<p>금 씨름</p>"},
        {"<d><p>金 </p><p>대통령</p></d>", "<d><p>금 </p><p>대통령</p></d>"},
        {"<p>六<hi>月</hi> 十<lb/>月 六<pb n=\"2\"/>月</p>", "<p>유<hi>월</hi> 시<lb/>월 유<pb n=\"2\"/>월</p>"},
        {"<p>六<note>月</note> 六<!-- -->月</p>", "<p>육<note>월</note> 육<!-- -->월</p>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert(r, c.in, TAV_DOCUMENT_XML).out, c.out) << c.in;
    EXPECT_EQ(r.convert("金 대통령 李 대표께서"), "김 대통령 이 대표께서");
}

TEST(Document, EncodingsAndRefusals)
{
    const tavrinel::reader r;
    // "大韓 한국\n" in CP949, back in CP949 and in UTF-8.
    const std::string cp949 = "\xB4\xEB\xC7\xD1 \xC7\xD1\xB1\xB9\n";
    const std::string hanja = "\xE5\xA4\xA7\xE9\x9F\x93 \xC7\xD1\xB1\xB9\n"; // 大韓 and CP949 한국: invalid UTF-8
    Converted c = convert(r, std::string("\xE5\xA4\xA7\xE9\x9F\x93\n"), TAV_DOCUMENT_TEXT, "UTF-8", "CP949");
    ASSERT_EQ(c.status, TAV_OK) << c.error.message;
    EXPECT_EQ(c.out, "\xB4\xEB\xC7\xD1\n");
    c = convert(r, cp949, TAV_DOCUMENT_TEXT, "CP949", "UTF-8");
    EXPECT_EQ(c.out, "대한 한국\n");
    c = convert(r, hanja, TAV_DOCUMENT_TEXT);
    EXPECT_EQ(c.status, TAV_ERROR_INVALID_INPUT);
    EXPECT_EQ(c.error.offset, 7u);
    c = convert(r, "女子\n", TAV_DOCUMENT_TEXT, nullptr, "ISO-8859-1");
    EXPECT_EQ(c.status, TAV_ERROR_UNENCODABLE);
    c = convert(r, "女子\n", TAV_DOCUMENT_TEXT, "NO-SUCH");
    EXPECT_EQ(c.status, TAV_ERROR_UNKNOWN_ENCODING);

    tavrinel::options o;
    o.style = tavrinel::style::ruby;
    c = convert(tavrinel::reader(o), "<doc>漢字</doc>");
    EXPECT_EQ(c.status, TAV_ERROR_UNSUPPORTED_STYLE);
    o = {};
    o.separator = " ";
    c = convert(tavrinel::reader(o), "<doc>漢字</doc>");
    EXPECT_EQ(c.status, TAV_ERROR_INVALID_OPTION);
    c = convert(r, "PK\x03\x04 not a zip", TAV_DOCUMENT_DOCX);
    EXPECT_EQ(c.status, TAV_ERROR_INVALID_DOCUMENT);
    EXPECT_NE(std::string(c.error.message).find("zip"), std::string::npos) << c.error.message;
}

// An HTML document's charset is the one its first 4 KiB declare, whether
// it is converted whole, fed in pieces (which cannot wait for the rest) or
// given as UTF-8 to the HTML call: a declaration further on does not count.
TEST(Document, HtmlCharsetIsTheHeads)
{
    const tavrinel::reader r;
    const std::string late = "<p>" + std::string(5000, ' ') + "大韓</p><meta charset=\"euc-kr\">";
    const tav_document_options options{TAV_DOCUMENT_HTML, nullptr, nullptr, 0, 0};
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{700}}) {
        std::string out;
        tav_status status;
        if (piece == 0) {
            tav_document_error e;
            status = tav_reader_convert_document(r.get(), &options, late.data(), late.size(), append, &out, &e);
        } else {
            tav_document_stream *s = nullptr;
            status = tav_document_stream_create(r.get(), &options, append, &out, &s);
            for (size_t at = 0; status == TAV_OK && at < late.size(); at += piece)
                status = tav_document_stream_feed(s, late.data() + at, std::min(piece, late.size() - at), nullptr);
            if (status == TAV_OK)
                status = tav_document_stream_end(s, nullptr);
            tav_document_stream_destroy(s);
        }
        EXPECT_EQ(status, TAV_OK) << piece;
        EXPECT_EQ(out, "<p>" + std::string(5000, ' ') + "대한</p><meta charset=\"euc-kr\">") << piece;
    }
    // Further in than a browser's prescan, in the head still: read in EUC-KR.
    const std::string mid = "<p>" + std::string(2000, ' ') + "</p><meta charset=\"euc-kr\"><p>\xD3\xDE\xF9\xDB</p>";
    std::string converted;
    tav_document_error e;
    EXPECT_EQ(tav_reader_convert_document(r.get(), &options, mid.data(), mid.size(), append, &converted, &e), TAV_OK);
    EXPECT_EQ(converted, "<p>" + std::string(2000, ' ') + "</p><meta charset=\"euc-kr\"><p>\xB4\xEB\xC7\xD1</p>");
    std::string out(late.size() + 64, '\0');
    EXPECT_EQ(tav_reader_convert_html(r.get(), late.data(), late.size(), out.data(), out.size()).status, TAV_OK);
    const std::string early = "<meta charset=\"euc-kr\"><p>大韓</p>";
    EXPECT_EQ(tav_reader_convert_html(r.get(), early.data(), early.size(), out.data(), out.size()).status,
              TAV_ERROR_OTHER_CHARSET);
}

// Fed a byte at a time, a character cut between pieces is whole at the
// end; an invalid byte is named by its offset among all bytes and its line.
TEST(Document, Transcoder)
{
    std::string out;
    tav_transcoder *t = nullptr;
    ASSERT_EQ(tav_transcoder_create(&t, "CP949", "UTF-8", append, &out), TAV_OK);
    const std::string in = "\xB4\xEB\xC7\xD1\n\xC7\xD1\xB1\xB9\n";
    for (const char c : in)
        ASSERT_EQ(tav_transcoder_feed(t, &c, 1), TAV_OK);
    EXPECT_EQ(tav_transcoder_end(t), TAV_OK);
    EXPECT_EQ(out, "대한\n한국\n");
    tav_transcoder_destroy(t);

    ASSERT_EQ(tav_transcoder_create(&t, "CP949", "UTF-8", append, &out), TAV_OK);
    EXPECT_EQ(tav_transcoder_feed(t, "ab\ncd\xFF\xFE", 7), TAV_ERROR_INVALID_INPUT);
    unsigned long long offset;
    unsigned long line, character;
    tav_transcoder_error(t, &offset, &line, &character);
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(line, 2u);
    tav_transcoder_destroy(t);

    ASSERT_EQ(tav_transcoder_create(&t, "UTF-8", "EUC-KR", append, &out), TAV_OK);
    EXPECT_EQ(tav_transcoder_feed(t, "a\n\xE2\x82\xBF", 5), TAV_ERROR_UNENCODABLE); // ₿
    tav_transcoder_error(t, &offset, &line, &character);
    EXPECT_EQ(character, 0x20BFu);
    EXPECT_EQ(line, 2u);
    EXPECT_EQ(offset, 2u);
    tav_transcoder_destroy(t);
    EXPECT_EQ(tav_transcoder_create(&t, "NO-SUCH", "UTF-8", append, &out), TAV_ERROR_UNKNOWN_ENCODING);
}

// The labels of EUC-KR are windows-949, as the Encoding Standard and the
// browsers read them: CP949 text named EUC-KR reads right both ways, and no
// byte becomes a C1 control (glibc's EUC-KR made 똠's 0x8C one).
TEST(Document, EucKrIsWindows949)
{
    const std::string cp949 = "\x8c\x63 \xed\xde"; // 똠 and a Hanja
    for (const char *label : {"EUC-KR", "euc-kr", "ks_c_5601-1987", "korean", "CP949"}) {
        std::string out;
        tav_transcoder *t = nullptr;
        ASSERT_EQ(tav_transcoder_create(&t, label, "UTF-8", append, &out), TAV_OK);
        EXPECT_EQ(tav_transcoder_feed(t, cp949.data(), cp949.size()), TAV_OK) << label;
        EXPECT_EQ(tav_transcoder_end(t), TAV_OK);
        tav_transcoder_destroy(t);
        EXPECT_EQ(out.rfind("똠 ", 0), 0u) << label;
        EXPECT_EQ(tav_same_encoding(label, "CP949"), 1) << label;
    }
    const tavrinel::reader r;
    const Converted c = convert(r, cp949 + "\n", TAV_DOCUMENT_TEXT, "EUC-KR", "UTF-8");
    ASSERT_EQ(c.status, TAV_OK) << c.error.message;
    EXPECT_EQ(c.out.rfind("똠 ", 0), 0u);
    EXPECT_EQ(c.out.find('\xc2'), std::string::npos); // no C1 control (C2 8C)
}

// One reading of a byte order mark and a name, on every path: a mark is
// the encoding's when the name names it by any spelling.
TEST(Document, ResolvedEncoding)
{
    struct Case {
        std::string head;
        const char *named;
        tav_document_kind kind;
        const char *encoding;
        size_t mark;
    } cases[] = {
        {"\xEF\xBB\xBF" "abc", nullptr, TAV_DOCUMENT_TEXT, "UTF-8", 3},
        {"\xEF\xBB\xBF" "abc", "utf8", TAV_DOCUMENT_XML, "UTF-8", 3},
        {"\xEF\xBB\xBF" "abc", "utf_8", TAV_DOCUMENT_HTML, "UTF-8", 3},
        {"\xFF\xFE" "a", "UTF-16", TAV_DOCUMENT_TEXT, "UTF-16LE", 2},
        {"\xFF\xFE" "a", "CP949", TAV_DOCUMENT_TEXT, "CP949", 0},
        {"<?xml version='1.0' encoding='EUC-KR'?><a/>", nullptr, TAV_DOCUMENT_XML, "EUC-KR", 0},
        {"<?xml version='1.0' encoding='EUC-KR'?><a/>", "UTF-8", TAV_DOCUMENT_XML, "UTF-8", 0},
        {"<meta charset=euc-kr>", nullptr, TAV_DOCUMENT_HTML, "euc-kr", 0},
        {"<meta charset=euc-kr>", nullptr, TAV_DOCUMENT_TEXT, "UTF-8", 0},
    };
    for (const Case &c : cases) {
        char name[32];
        size_t mark = 99;
        EXPECT_EQ(tav_resolve_encoding(c.head.data(), c.head.size(), c.named, c.kind, name, sizeof name, &mark),
                  std::strlen(c.encoding));
        EXPECT_STREQ(name, c.encoding) << c.head;
        EXPECT_EQ(mark, c.mark) << c.head;
    }
    // The case of issue: a UTF-8 XML file with a mark named utf8 keeps its
    // xml:lang, as under UTF-8.
    const tavrinel::reader r;
    const std::string doc = "\xEF\xBB\xBF<doc><p xml:lang=\"zh\">中國</p><p>韓國</p></doc>";
    for (const char *named : {"UTF-8", "utf8"}) {
        const Converted c = convert(r, doc, TAV_DOCUMENT_AUTO, named);
        ASSERT_EQ(c.status, TAV_OK) << c.error.message;
        EXPECT_EQ(c.error.kind, TAV_DOCUMENT_XML) << named;
        EXPECT_EQ(c.out, "\xEF\xBB\xBF<doc><p xml:lang=\"zh\">中國</p><p>한국</p></doc>") << named;
    }
}

} // namespace

namespace {

// A document fed in pieces of a given size.
Converted fed(const tavrinel::reader &r, const std::string &in, size_t piece, const char *encoding,
              const char *output_encoding, tav_document_kind kind = TAV_DOCUMENT_AUTO)
{
    Converted c{};
    const tav_document_options options{kind, encoding, output_encoding, 0, 0};
    tav_document_stream *s = nullptr;
    c.status = tav_document_stream_create(r.get(), &options, append, &c.out, &s);
    for (size_t at = 0; c.status == TAV_OK && at < in.size(); at += piece)
        c.status = tav_document_stream_feed(s, in.data() + at, std::min(piece, in.size() - at), &c.error);
    if (c.status == TAV_OK)
        c.status = tav_document_stream_end(s, &c.error);
    tav_document_stream_destroy(s);
    return c;
}

} // namespace

// Re-encoded, a document's declarations name the encoding it is written in
// (whole and fed in pieces alike); one not re-encoded keeps them as written.
TEST(Document, DeclarationsNameTheOutputEncoding)
{
    const tavrinel::reader r;
    const std::string euc_kr_korea = "\xC7\xD1\xB1\xB9"; // 한국
    const std::string padding(5000, ' ');               // past the head held
    struct Case {
        std::string in;
        const char *encoding, *output_encoding;
        std::string want;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\n<doc>\xC7\xD1\xB1\xB9</doc>", nullptr, "UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc>한국</doc>"},
        {"<?xml version='1.0'?><doc>韓國</doc>", nullptr, "EUC-KR",
         "<?xml version='1.0' encoding=\"EUC-KR\"?><doc>" + euc_kr_korea + "</doc>"},
        {"<doc>韓國</doc>", nullptr, "EUC-KR", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\n<doc>" + euc_kr_korea + "</doc>"},
        {"<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=Content-Type content='text/html; charset=utf-8'>"
         "<p>韓國" + padding + "</p>",
         nullptr, "EUC-KR",
         "<!DOCTYPE html><meta charset=\"EUC-KR\"><meta http-equiv=Content-Type content='text/html; charset=EUC-KR'>"
         "<p>" + euc_kr_korea + padding + "</p>"},
        {"<!DOCTYPE html><meta charset=\"utf-8\"><p>韓國</p>", nullptr, "utf8",
         "<!DOCTYPE html><meta charset=\"utf-8\"><p>한국</p>"},
        {"<!DOCTYPE html><meta charset=\"utf-8\"><p>韓國</p>", nullptr, nullptr,
         "<!DOCTYPE html><meta charset=\"utf-8\"><p>한국</p>"},
    };
    for (const Case &c : cases) {
        const Converted whole = convert(r, c.in, TAV_DOCUMENT_AUTO, c.encoding, c.output_encoding);
        ASSERT_EQ(whole.status, TAV_OK) << whole.error.message;
        EXPECT_EQ(whole.out, c.want);
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{1} << 16}) {
            const Converted streamed = fed(r, c.in, piece, c.encoding, c.output_encoding);
            ASSERT_EQ(streamed.status, TAV_OK) << streamed.error.message;
            EXPECT_EQ(streamed.out, c.want) << piece;
        }
    }
}

// A refusal is the same whole and fed in pieces, whichever stage meets it:
// the style before any byte is read, then the encodings, the bytes, the
// markup and the output's encoding.
TEST(Document, RefusalsAreTheSameWholeAndFed)
{
    tavrinel::options o;
    o.style = tavrinel::style::ruby;
    const tavrinel::reader ruby(o), plain;
    struct Case {
        const tavrinel::reader &r;
        std::string in;
        const char *encoding, *output_encoding;
        tav_status want;
    } cases[] = {
        {ruby, "<doc>\xFF</doc>", "CP949", nullptr, TAV_ERROR_UNSUPPORTED_STYLE},
        {ruby, "<doc>\xE6\xBC\xA2</doc>", "NO-SUCH", nullptr, TAV_ERROR_UNSUPPORTED_STYLE},
        {plain, "<doc>\xE6\xBC\xA2</doc>", "NO-SUCH", "UTF-8", TAV_ERROR_UNKNOWN_ENCODING},
        {plain, "<doc>\xE6\xBC\xA2</doc>", nullptr, "NO-SUCH", TAV_ERROR_UNKNOWN_ENCODING},
        {plain, "<doc>\xB4\xEB\xFF</doc>", "CP949", nullptr, TAV_ERROR_INVALID_INPUT},
        {plain, "<doc>\xE6\xBC\xA2</dox>", nullptr, nullptr, TAV_ERROR_INVALID_DOCUMENT},
        {plain, "<doc>\xE5\xA5\xB3\xE5\xAD\x90</doc>", nullptr, "ISO-8859-1", TAV_ERROR_UNENCODABLE},
        // Markup in UTF-7 would write its < and " in base64: read or written
        // so, no parser could find the declaration again.
        {plain, "<?xml version=\"1.0\" encoding=\"UTF-7\"?><doc>a</doc>", nullptr, nullptr,
         TAV_ERROR_UNKNOWN_ENCODING},
        {plain, "<doc>\xE6\xBC\xA2</doc>", nullptr, "UTF-7", TAV_ERROR_UNKNOWN_ENCODING},
    };
    for (const Case &c : cases) {
        const Converted whole = convert(c.r, c.in, TAV_DOCUMENT_XML, c.encoding, c.output_encoding);
        EXPECT_EQ(whole.status, c.want) << c.in << ": " << whole.error.message;
        EXPECT_TRUE(whole.out.empty()) << c.in;
        for (const size_t piece : {size_t{1}, size_t{1} << 16}) {
            const Converted streamed = fed(c.r, c.in, piece, c.encoding, c.output_encoding, TAV_DOCUMENT_XML);
            EXPECT_EQ(streamed.status, whole.status) << c.in << " in pieces of " << piece;
            EXPECT_STREQ(streamed.error.message, whole.error.message) << c.in << " in pieces of " << piece;
            EXPECT_EQ(streamed.error.offset, whole.error.offset) << c.in << " in pieces of " << piece;
        }
    }
}
