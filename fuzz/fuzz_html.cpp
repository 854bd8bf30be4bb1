// The HTML mode on any bytes, in every style: never a crash; invalid UTF-8
// is refused; otherwise undoing every replacement gives the document back,
// and no replacement holds markup.  Fed in pieces (of sizes the input
// draws), it gives what the whole document gives, or fails at the same
// byte.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "markup/html.hpp"
#include "core/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavrinel::detail;
    static const Reader readers[] = {
        Reader(Reading::ko_kr, Render::hangul), Reader(Reading::ko_kp, Render::hanja_in_parentheses),
        Reader(Reading::table, Render::hangul_in_parentheses), Reader(Reading::ko_kr, Render::ruby)};
    fuzz::Input in{data, size};
    const uint8_t first = in.byte();
    const Reader &reader = readers[first % 4];
    const uint32_t split = first >> 2; // the corpus's documents start after the one byte
    const std::string doc(reinterpret_cast<const char *>(in.data), in.size);
    std::string out;
    std::vector<HtmlEdit> edits;
    const HtmlResult r = convert_html(reader, doc, out, &edits);
    if (r.status != HtmlStatus::other_charset) {
        std::string fed;
        HtmlConverter c(reader, [&](const char *p, size_t n) {
            fed.append(p, n);
            return true;
        });
        // Piece sizes from 1 to 64, from a small generator the input seeds.
        uint32_t state = split * 2654435761u + 1;
        bool ok = true;
        for (size_t at = 0; ok && at < doc.size();) {
            state = state * 1103515245u + 12345u;
            const size_t n = std::min(doc.size() - at, size_t{1} + (state >> 16) % (split & 1 ? 64 : 4));
            ok = c.feed(doc.data() + at, n);
            at += n;
        }
        ok = ok && c.end();
        if (r.status == HtmlStatus::ok)
            FUZZ_CHECK(ok && fed == out);
        else
            FUZZ_CHECK(!ok && c.status() == HtmlStatus::invalid_utf8 && c.offset() == r.offset);
    }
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
