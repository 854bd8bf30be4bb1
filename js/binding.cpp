// The WebAssembly module's entry points for JavaScript: plain integers and
// pointers into the module's memory, over the C interface.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavrinel.h"

extern "C" {

// A reader, or null with the reason in message (message_cap bytes).
EMSCRIPTEN_KEEPALIVE tav_reader *tj_reader_create(int reading, int render, const char *separator,
                                                  size_t separator_len, const char *dictionary,
                                                  size_t dictionary_len, char *message, size_t message_cap)
{
    const tav_dictionary d{"dictionary", dictionary, dictionary_len};
    tav_reader_options o{};
    o.reading = static_cast<tav_reading>(reading);
    o.render = static_cast<tav_render>(render);
    o.separator = separator;
    o.separator_len = separator_len;
    o.dictionaries = &d;
    o.dictionary_count = dictionary ? 1 : 0;
    tav_reader *reader = nullptr;
    tav_reader_error why;
    if (tav_reader_create(&o, &reader, &why) != TAV_OK)
        std::snprintf(message, message_cap, "%s", why.message);
    return reader;
}

EMSCRIPTEN_KEEPALIVE void tj_reader_destroy(tav_reader *reader) { tav_reader_destroy(reader); }

// Converts UTF-16 text into a buffer it allocates (free it with free());
// returns the buffer and sets *length, or null when memory runs out.
EMSCRIPTEN_KEEPALIVE tav_wchar *tj_convert(const tav_reader *reader, const tav_wchar *source, size_t source_len,
                                           size_t *length)
{
    // Most text fits in its own length; the library says when it does not.
    size_t capacity = source_len ? source_len : 1;
    for (;;) {
        auto *out = static_cast<tav_wchar *>(std::malloc(capacity * sizeof(tav_wchar)));
        if (!out)
            return nullptr;
        const tav_result r = tav_reader_convert_utf16(reader, source, source_len, out, capacity);
        if (r.status == TAV_OK) {
            *length = r.count;
            return out;
        }
        std::free(out);
        if (r.status != TAV_ERROR_BUFFER_TOO_SMALL)
            return nullptr;
        capacity = r.count;
    }
}

// Converts UTF-16 text into destination (capacity units): returns the
// units written, or, when they do not fit, -1 with the units needed in
// *needed (nothing written); -2 when memory runs out.
EMSCRIPTEN_KEEPALIVE int tj_convert_into(const tav_reader *reader, const tav_wchar *source, size_t source_len,
                                         tav_wchar *destination, size_t capacity, size_t *needed)
{
    const tav_result r = tav_reader_convert_utf16(reader, source, source_len, destination, capacity);
    if (r.status == TAV_OK)
        return static_cast<int>(r.count);
    if (r.status == TAV_ERROR_BUFFER_TOO_SMALL) {
        *needed = r.count;
        return -1;
    }
    return -2;
}

} // extern "C"
