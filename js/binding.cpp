// The WebAssembly module's entry points for JavaScript: plain integers and
// pointers into the module's memory, over the C interface.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <algorithm>

#include "tavrinel.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE void tj_reader_destroy(tav_reader *reader) { tav_reader_destroy(reader); }

namespace {

// The last result that did not fit the room JavaScript gave, kept with its
// source: the call again with the room it needs copies it, so that each
// text is converted once.
struct Kept {
    const tav_reader *reader = nullptr;
    std::u16string source, result;
} kept;

int append(void *context, const tav_wchar *units, size_t n)
{
    static_cast<std::u16string *>(context)->append(units, n);
    return 0;
}

} // namespace

// Converts UTF-16 text into destination (capacity units): returns the
// units written, with in info[0] and info[1] how many units at its start
// and at its end are the source's own, so that JavaScript makes a string of
// only the rest and takes the others from the source string.  When the
// result does not fit: -1 with the units needed in info[0] (nothing
// written); -2 when memory runs out.
EMSCRIPTEN_KEEPALIVE int tj_convert_into(const tav_reader *reader, const tav_wchar *source, size_t source_len,
                                         tav_wchar *destination, size_t capacity, size_t *info)
{
    tav_result r{TAV_ERROR_BUFFER_TOO_SMALL, 0};
    if (capacity >= tav_reader_bound(reader, source_len))
        r = tav_reader_convert_utf16(reader, source, source_len, destination, capacity);
    if (r.status == TAV_ERROR_BUFFER_TOO_SMALL) {
        // Made once here, then copied: into the room given, or on the call
        // with the room it needs.
        const std::u16string_view text(source, source_len);
        if (kept.reader != reader || kept.source != text) {
            kept.reader = nullptr;
            kept.result.clear();
            r = tav_reader_convert_utf16_to(reader, source, source_len, append, &kept.result);
            if (r.status != TAV_OK)
                return -2;
            kept.reader = reader;
            kept.source.assign(text);
        }
        if (kept.result.size() > capacity) {
            info[0] = kept.result.size();
            return -1;
        }
        std::copy(kept.result.begin(), kept.result.end(), destination);
        r = tav_result{TAV_OK, kept.result.size()};
        kept.reader = nullptr;
        kept.source.clear();
        kept.result.clear();
    }
    if (r.status != TAV_OK)
        return -2;
    const size_t shared = r.count < source_len ? r.count : source_len;
    size_t head = 0, tail = 0;
    while (head < shared && destination[head] == source[head])
        head++;
    while (tail < shared - head && destination[r.count - 1 - tail] == source[source_len - 1 - tail])
        tail++;
    info[0] = head;
    info[1] = tail;
    return static_cast<int>(r.count);
}

// A reader with any number of user dictionaries (count tav_dictionary
// records at dictionaries), glosses merged or kept (tav_glosses) and every_language, or null with the reason in message and, for a
// malformed line, the dictionary's index and the line in where[0], where[1].
EMSCRIPTEN_KEEPALIVE tav_reader *tj_reader_create_with(int reading, int render, const char *separator,
                                                       size_t separator_len, const tav_dictionary *dictionaries,
                                                       size_t count, char *message, size_t message_cap,
                                                       size_t *where, int glosses, int every_language)
{
    tav_reader_options o{};
    o.glosses = static_cast<tav_glosses>(glosses);
    o.every_language = every_language;
    o.reading = static_cast<tav_reading>(reading);
    o.render = static_cast<tav_render>(render);
    o.separator = separator;
    o.separator_len = separator_len;
    o.dictionaries = dictionaries;
    o.dictionary_count = count;
    tav_reader *reader = nullptr;
    tav_reader_error why{};
    if (tav_reader_create(&o, &reader, &why) != TAV_OK) {
        std::snprintf(message, message_cap, "%s", why.message);
        where[0] = why.dictionary;
        where[1] = why.line;
    }
    return reader;
}

// Converts a UTF-8 HTML document into destination (capacity bytes):
// returns the bytes written; -1 with the bytes needed in info[0] when they
// do not fit; -2 when memory runs out; -3 when the document is refused, with
// the core's wording in message and the byte offset in info[0].
EMSCRIPTEN_KEEPALIVE int tj_convert_html(const tav_reader *reader, const char *document, size_t length,
                                         char *destination, size_t capacity, size_t *info, char *message,
                                         size_t message_cap)
{
    const tav_result r = tav_reader_convert_html(reader, document, length, destination, capacity);
    info[0] = r.count;
    switch (r.status) {
    case TAV_OK:
        return static_cast<int>(r.count);
    case TAV_ERROR_BUFFER_TOO_SMALL:
        return -1;
    case TAV_ERROR_OUT_OF_MEMORY:
        return -2;
    default:
        tav_error_message(r.status, r.count, document, length, 0, message, message_cap);
        return -3;
    }
}

} // extern "C"
