// HTML converted whole by a reader, into a caller's room or handed to a
// write function.
#include <cstring>
#include <new>
#include <string>

#include "capi/interface.hpp"
#include "capi/reader_access.hpp"
#include "markup/html.hpp"
#include "tavrinel.h"

using namespace tavrinel::detail;

namespace {

// An HTML document converted whole, its result handed to done(result).
template <class Done>
tav_result read_html(const tav_reader &r, const char *document, size_t document_len, Done &&done)
{
    // A reader with a separator is refused before any conversion, whatever the document holds.
    if (!r.separator.empty())
        return make_result(TAV_ERROR_INVALID_OPTION, 0);
    try {
        std::string out;
        const HtmlResult h = convert_html(r.reader, bytes_of(document, document_len), out);
        // For both refusals the count carries the offset the converter gave, not a length.
        if (h.status == HtmlStatus::invalid_utf8)
            return make_result(TAV_ERROR_INVALID_UTF8, h.offset);
        if (h.status == HtmlStatus::other_charset)
            return make_result(TAV_ERROR_OTHER_CHARSET, h.offset);
        // Called only with a complete result, and inside the try block, so memory running out in
        // done is reported as well.
        return done(out);
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

} // namespace

extern "C" {

// A result that does not fit writes nothing and returns the size needed: 12 bytes into a capacity
// of 8 give TAV_ERROR_BUFFER_TOO_SMALL with 12. A null destination with capacity 0 thus measures.
// No terminator is added.
tav_result tav_reader_convert_html(const tav_reader *reader, const char *document, size_t document_len,
                                   char *destination, size_t destination_capacity) noexcept
{
    if (!reader || (!document && document_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    return read_html(*reader, document, document_len, [&](const std::string &out) {
        if (out.size() > destination_capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, out.size());
        // An empty result may come with a null destination, which memcpy must not be given even
        // for 0 bytes.
        if (!out.empty())
            std::memcpy(destination, out.data(), out.size());
        return make_result(TAV_OK, out.size());
    });
}

// The write function gets the whole result in one call, or no call when it is empty.
tav_result tav_reader_convert_html_to(const tav_reader *reader, const char *document, size_t document_len,
                                      tav_write_fn write, void *context) noexcept
{
    if (!reader || (!document && document_len) || !write)
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    return read_html(*reader, document, document_len, [&](const std::string &out) {
        return write_whole(write, context, out.data(), out.size());
    });
}

} // extern "C"
