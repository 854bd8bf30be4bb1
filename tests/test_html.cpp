// The HTML mode: the interface's errors, and a property over random
// documents: the output differs from the input only where Hanja of text a
// reader sees were converted.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "markup/html.hpp"
#include "tavrinel.hpp"

namespace {

TEST(Html, InterfaceAndErrors)
{
    const tavrinel::reader r;
    EXPECT_EQ(r.convert_html("<p title=\"漢字\">漢字</p>"), "<p title=\"漢字\">한자</p>");
    try {
        r.convert_html("<p>漢字</p>\n<meta charset=\"euc-kr\">");
        FAIL() << "no exception";
    } catch (const tavrinel::error &e) {
        EXPECT_EQ(e.code(), tavrinel::status::other_charset);
        EXPECT_EQ(e.offset(), 14u);
    }
    EXPECT_EQ(r.convert_html("<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>女子</p>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>여자</p>");
    EXPECT_THROW(r.convert_html("<?xml version=\"1.0\" encoding='Shift_JIS'?>"), tavrinel::error);
    try {
        r.convert_html("<p>\xff</p>");
        FAIL() << "no exception";
    } catch (const tavrinel::error &e) {
        EXPECT_EQ(e.code(), tavrinel::status::invalid_utf8);
        EXPECT_EQ(e.offset(), 3u);
    }
    tavrinel::options spaced;
    spaced.separator = " ";
    EXPECT_THROW(tavrinel::reader(spaced).convert_html("漢字"), tavrinel::error);
}

// Fragments of documents.  禁 appears only where nothing may be converted.
const char *const fragments[] = {
    "大韓民國", "女子", "<b>", "</b>", "<span>", "</span>", "<p>", "</p>", "<br>", "&#x5E74;", "&#24180;",
    "&amp;", "1996", "年", " ", "\n", "<!-- 禁 -->", "<script>禁 < 禁</script>", "<style>禁{}</style>",
    "<pre>禁</pre>", "<code>禁</code>", "<span lang=\"ja\">禁<b>禁</b></span>", "<p lang=\"zh\">禁",
    "<a title=\"禁\" href='禁'>", "</a>", "<![CDATA[禁]]>", "<?pi 禁?>", "<!DOCTYPE 禁>", ">", "&",
    "<div lang=\"ko\">", "</div>", "<textarea>禁</textarea>", "\xF0\xA0\x83\x97", "\xEF\xA4\x94",
    // elements ended by the start of another
    "<li>", "<li lang=\"ja\">禁", "<dd>", "<dt lang=\"zh\">禁", "<td>", "<tr>", "<table>", "<option>",
    "<option lang=\"zh\">禁", "<title>漢字</title>",
    // a reference the rules read past a run as the character it stands for
    "&nbsp;", "金", "대통령",
    // the strays, last
    "<", "</", "\"", "'", "<i", "<!--",
};
constexpr size_t strays = 6;

TEST(Html, ChangesOnlyTheHanjaOfText)
{
    std::mt19937 rng(5);
    for (int style = 0; style < 4; style++) {
        tavrinel::detail::Reader reader(tavrinel::detail::Reading::ko_kr,
                                        static_cast<tavrinel::detail::Render>(style));
        for (int i = 0; i < 3000; i++) {
            std::string doc;
            // Stray '<' and quotes may turn what follows into a tag, as the
            // tokenizer must: 禁 is then in text, and may be converted.
            bool stray = false;
            for (size_t n = rng() % 24; n-- > 0;) {
                const size_t k = rng() % std::size(fragments);
                stray = stray || k >= std::size(fragments) - strays;
                doc += fragments[k];
            }
            std::string out;
            std::vector<tavrinel::detail::HtmlEdit> edits;
            ASSERT_EQ(tavrinel::detail::convert_html(reader, doc, out, &edits).status,
                      tavrinel::detail::HtmlStatus::ok);
            // Undoing every replacement gives the document back.
            std::string restored;
            size_t copied = 0;
            for (const auto &e : edits) {
                ASSERT_LE(copied, e.out_from) << doc;
                restored += out.substr(copied, e.out_from - copied);
                restored += doc.substr(e.from, e.to - e.from);
                copied = e.out_to;
                // A replacement holds Hanja or references, never markup.
                const std::string source = doc.substr(e.from, e.to - e.from);
                ASSERT_EQ(source.find_first_of("<>\" "), std::string::npos) << source;
                ASSERT_TRUE(stray || source.find("禁") == std::string::npos) << doc;
            }
            restored += out.substr(copied);
            ASSERT_EQ(restored, doc);
        }
    }
}

// Fed in pieces, as the command reads, the document gives what it gives
// whole: every split of it, wherever the pieces end (in a tag, a
// reference, a character, a run of Hanja cut by markup).
std::string fed(const tavrinel::detail::Reader &reader, const std::string &doc, std::mt19937 &rng, size_t most,
                tavrinel::detail::HtmlStatus *status, size_t *offset)
{
    std::string out;
    tavrinel::detail::HtmlConverter c(reader, [&](const char *p, size_t n) {
        out.append(p, n);
        return true;
    });
    bool ok = true;
    for (size_t at = 0; ok && at < doc.size();) {
        const size_t n = std::min(doc.size() - at, 1 + rng() % most);
        ok = c.feed(doc.data() + at, n);
        at += n;
    }
    ok = ok && c.end();
    *status = c.status();
    *offset = c.offset();
    return ok ? out : std::string();
}

TEST(Html, AnySplitGivesTheWholeDocumentsResult)
{
    std::vector<std::string> docs = {
        "<p>大韓民國</p>", "<p><b>大</b>韓<i>民</i>國 1996年</p>", "<p>&#x5E74;&#24180&#0000024180;年</p>",
        "<title>漢字</title><p>漢字</p>", "<script>a = '</scr' + 'ipt>'</script>大", "<!-- 大 --->大<!-->大",
        "<p a='>' b=\"<\" c=d>大韓</p>", "大韓民國" + std::string(5000, ' ') + "<b>大</b>", "\xEF\xBB\xBF<p>女子</p>",
        "<p>大韓民國 大韓民國 大韓民國 大韓民國 大韓民國 大韓民國 大韓民國 大韓民國</p>", "<p>大<", "<p>大</",
        "<p>大<!--", "<p title=\"大", "<plaintext>大</p>", "<p>\xF0\xA0\x83\x97\xEF\xA4\x94</p>",
        // read by what follows the run
        "<script>a</scr</script >大", "<STYLE>x</style</STYLE>大", "<!-- - -- --!>-->大", "<![CDATA[]]]>大",
        "<plaintext>大<b>", "<xmp>大</xmp大</xmp>", "<textarea>大</textarea>大", "<?pi ?>大<!doctype x>",
        "<p>金 <b>대통령</b></p>", "<p><b>金</b>大中 <i>대통령</i></p>", "<p>一切 <b>禁止</b> 一切</p>",
    };
    std::mt19937 rng(11);
    for (int i = 0; i < 300; i++) {
        std::string doc;
        for (size_t n = rng() % 40; n-- > 0;)
            doc += fragments[rng() % std::size(fragments)];
        docs.push_back(doc);
    }
    for (const char *name : {"implied", "inline", "kept", "languages", "malformed", "references"}) {
        std::ifstream f(std::string(TAVRINEL_DATA_DIR "/../tests/html/") + name + ".html", std::ios::binary);
        docs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        ASSERT_FALSE(docs.back().empty()) << name;
    }
    for (int style = 0; style < 4; style++) {
        const tavrinel::detail::Reader reader(tavrinel::detail::Reading::ko_kr,
                                              static_cast<tavrinel::detail::Render>(style));
        for (const std::string &doc : docs) {
            std::string whole;
            ASSERT_EQ(tavrinel::detail::convert_html(reader, doc, whole).status, tavrinel::detail::HtmlStatus::ok)
                << doc;
            for (const size_t most : {size_t{1}, size_t{3}, size_t{16}, size_t{4096}}) {
                tavrinel::detail::HtmlStatus status;
                size_t offset;
                ASSERT_EQ(fed(reader, doc, rng, most, &status, &offset), whole) << doc << " in pieces of " << most;
            }
        }
    }
    // Invalid UTF-8 is found where it is, however it is cut.
    const tavrinel::detail::Reader reader(tavrinel::detail::Reading::ko_kr, tavrinel::detail::Render::hangul);
    for (const std::string doc : {"<p>大\xE5\xA4</p>", "<p>大韓\xFF", "<p>\xE5\xA4"}) {
        std::string whole;
        const auto r = tavrinel::detail::convert_html(reader, doc, whole);
        ASSERT_EQ(r.status, tavrinel::detail::HtmlStatus::invalid_utf8);
        for (const size_t most : {size_t{1}, size_t{2}, size_t{100}}) {
            tavrinel::detail::HtmlStatus status;
            size_t offset;
            fed(reader, doc, rng, most, &status, &offset);
            EXPECT_EQ(status, r.status);
            EXPECT_EQ(offset, r.offset);
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif
#else
constexpr bool under_address_sanitizer = false;
#endif

// The resident set, in KB, from the kernel's own count.
long resident_kb()
{
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A long document read as it comes holds only what waits: its memory does
// not grow with its length (a loose bound: far below the 48 MB fed), be
// it elements, one long line of text, or one long comment or script.
TEST(Html, LongDocumentInBoundedMemory)
{
    const tavrinel::detail::Reader reader(tavrinel::detail::Reading::ko_kr, tavrinel::detail::Render::hangul);
    const std::pair<const char *, const char *> documents[] = {
        {"", "<p>大韓民國 <b>萬</b>歲</p>\n<!-- 漢 --><span lang=\"ja\">日本</span>"},
        {"<p>", "大韓民國 <b>萬</b>歲 "},
        {"<!--", "大韓民國 -- - > -"},
        {"<script>", "x = '</scr' + 大韓 < 1;"},
    };
    for (const auto &[head, body] : documents) {
        std::string piece;
        while (piece.size() < 65536)
            piece += body;
        size_t written = 0;
        tavrinel::detail::HtmlConverter c(reader, [&](const char *, size_t n) {
            written += n;
            return true;
        });
        const long before = resident_kb();
        ASSERT_TRUE(c.feed(head, std::strlen(head)));
        size_t fed_bytes = 0;
        while (fed_bytes < (size_t{48} << 20)) {
            ASSERT_TRUE(c.feed(piece.data(), piece.size()));
            fed_bytes += piece.size();
        }
        ASSERT_TRUE(c.end());
        EXPECT_GT(written, fed_bytes / 2) << head;
        // AddressSanitizer keeps freed memory in quarantine, so resident
        // size says nothing of what the converter holds there.
        if (before > 0 && !under_address_sanitizer) {
            EXPECT_LT(resident_kb() - before, 16 * 1024) << head;
        }
    }
}

} // namespace
