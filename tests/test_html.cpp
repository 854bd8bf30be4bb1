// The HTML mode: the interface's errors, and a property over random
// documents: the output differs from the input only where Hanja of text a
// reader sees were converted.
#include <gtest/gtest.h>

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

} // namespace
