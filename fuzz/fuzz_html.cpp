// The HTML mode on any bytes, in every style: never a crash; invalid UTF-8
// is refused; otherwise undoing every replacement gives the document back,
// and no replacement holds markup.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "markup/html.hpp"
#include "table/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavrinel::detail;
    static const Reader readers[] = {
        Reader(Reading::ko_kr, Render::hangul), Reader(Reading::ko_kp, Render::hanja_in_parentheses),
        Reader(Reading::table, Render::hangul_in_parentheses), Reader(Reading::ko_kr, Render::ruby)};
    fuzz::Input in{data, size};
    const Reader &reader = readers[in.byte() % 4];
    const std::string doc(reinterpret_cast<const char *>(in.data), in.size);
    std::string out;
    std::vector<HtmlEdit> edits;
    const HtmlResult r = convert_html(reader, doc, out, &edits);
    if (utf8_first_invalid(doc) != doc.size()) {
        // The declaration is looked at first: bytes that are not UTF-8 in
        // a document that says it is in another charset are not a fault
        // of UTF-8.
        FUZZ_CHECK((r.status == HtmlStatus::invalid_utf8 || r.status == HtmlStatus::other_charset) && out.empty());
        return 0;
    }
    if (r.status == HtmlStatus::other_charset)
        return 0;
    FUZZ_CHECK(r.status == HtmlStatus::ok);
    std::string restored;
    size_t copied = 0;
    for (const HtmlEdit &e : edits) {
        FUZZ_CHECK(copied <= e.out_from && e.from < e.to && e.to <= doc.size());
        restored.append(out, copied, e.out_from - copied);
        restored.append(doc, e.from, e.to - e.from);
        copied = e.out_to;
        FUZZ_CHECK(doc.substr(e.from, e.to - e.from).find_first_of("<>") == std::string::npos);
    }
    restored.append(out, copied, std::string::npos);
    FUZZ_CHECK(restored == doc);
    return 0;
}
