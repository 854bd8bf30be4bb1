// Documents on any bytes, as any kind: never a crash; on an error nothing is
// written; fed in pieces of any size, a document converts as it does whole;
// in the hangul style a result converts to itself (no Hanja are left in
// what is converted, and a container whose parts do not change is given
// back as it is), and a converted XML document is well-formed when its
// source is.
#include <algorithm>
#include <string>

#include "fuzz_input.h"
#include "markup/xml.hpp"
#include "tavrinel.h"
#include "tavrinel.hpp"

namespace {

int append(void *context, const char *bytes, size_t length)
{
    static_cast<std::string *>(context)->append(bytes, length);
    return 0;
}

tav_status convert(const tav_reader *reader, tav_document_kind kind, const char *encoding, const std::string &in,
                   std::string &out)
{
    const tav_document_options options{kind, encoding, nullptr, 0, 0};
    tav_document_error error;
    out.clear();
    return tav_reader_convert_document(reader, &options, in.data(), in.size(), append, &out, &error);
}

// The same through the stream, in pieces of `piece` bytes.
tav_status stream(const tav_reader *reader, tav_document_kind kind, const char *encoding, const std::string &in,
                  size_t piece, std::string &out)
{
    const tav_document_options options{kind, encoding, nullptr, 0, 0};
    tav_document_stream *s = nullptr;
    out.clear();
    tav_status status = tav_document_stream_create(reader, &options, append, &out, &s);
    for (size_t at = 0; status == TAV_OK && at < in.size(); at += piece)
        status = tav_document_stream_feed(s, in.data() + at, std::min(piece, in.size() - at), nullptr);
    if (status == TAV_OK)
        status = tav_document_stream_end(s, nullptr);
    tav_document_stream_destroy(s);
    return status;
}

tavrinel::reader make(tavrinel::style style)
{
    tavrinel::options o;
    o.style = style;
    return tavrinel::reader(o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const tavrinel::reader readers[] = {make(tavrinel::style::hangul), make(tavrinel::style::ruby),
                                               make(tavrinel::style::hanja_in_parentheses)};
    static const char *const encodings[] = {nullptr, "CP949", "UTF-16LE"};
    fuzz::Input in{data, size};
    const uint8_t how = in.byte();
    const tavrinel::reader &reader = readers[how % 3];
    const auto kind = static_cast<tav_document_kind>((how / 3) % 8);
    const char *encoding = encodings[(how / 24) % 3];
    const std::string doc(reinterpret_cast<const char *>(in.data), in.size);
    std::string out, again;
    const tav_status s = convert(reader.get(), kind, encoding, doc, out);
    std::string streamed;
    const tav_status t = stream(reader.get(), kind, encoding, doc, 1 + how % 7 * 613, streamed);
    FUZZ_CHECK((s == TAV_OK) == (t == TAV_OK));
    if (s == TAV_OK)
        FUZZ_CHECK(streamed == out);
    if (s != TAV_OK) {
        FUZZ_CHECK(out.empty());
        return 0;
    }
    if (how % 3 == 0) {
        FUZZ_CHECK(convert(reader.get(), kind, encoding, out, again) == TAV_OK);
        FUZZ_CHECK(again == out);
    }
    if (kind == TAV_DOCUMENT_XML && !encoding && tavrinel::detail::xml_well_formed(doc, nullptr))
        FUZZ_CHECK(tavrinel::detail::xml_well_formed(out, nullptr));
    return 0;
}
