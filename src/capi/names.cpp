// What the library calls things: its version, the messages of its statuses
// and errors, and the names of the reading modes and styles.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "capi/interface.hpp"
#include "tavrinel.h"

using namespace tavrinel::detail;

namespace {

// Holds the fixed texts of the interface and turns reading and render values into names and back.
// Each name's index in its array is its enum value, so the order here must match tav_reading and
// tav_render. Lookup by value, lookup by name and the joined lists all draw on these arrays, so a
// name is changed in one place. Error messages start from the status text and gain a line, an
// offset or a quoted declaration where the status calls for it.
constexpr const char *reading_names[] = {"table", "ko-kr", "ko-kp"};
constexpr const char *render_names[] = {"hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby"};

// The names joined for a message ("a, b or c"), made by the compiler from
// the one list.
template <size_t N>
constexpr std::array<char, 96> joined(const char *const (&names)[N])
{
    // Starts as zeros, and those left after the text terminate it, so names and separators
    // together may take at most 95 characters.
    std::array<char, 96> out{};
    size_t k = 0;
    for (size_t i = 0; i < N; i++) {
        // Nothing goes before the first name, " or " before the last and ", " before the others:
        // the readings become "table, ko-kr or ko-kp".
        for (const char *sep = i == 0 ? "" : i + 1 < N ? ", " : " or "; *sep; sep++)
            out[k++] = *sep;
        for (const char *c = names[i]; *c; c++)
            out[k++] = *c;
    }
    return out;
}
constexpr auto reading_list = joined(reading_names);
constexpr auto render_list = joined(render_names);

// Returns 1 and stores the index as the value, or returns 0 for a null or unknown name and leaves
// *value as it was. A null value pointer just tests the name.
template <class Value, size_t N>
int value_of(const char *name, const char *const (&names)[N], Value *value)
{
    for (size_t i = 0; name && i < N; i++) {
        if (std::strcmp(name, names[i]) == 0) {
            if (value)
                *value = static_cast<Value>(i);
            return 1;
        }
    }
    return 0;
}

} // namespace

extern "C" {

const char *tav_version(void) noexcept { return TAVRINEL_VERSION; }

const char *tav_status_message(tav_status status) noexcept
{
    switch (status) {
    case TAV_OK: return "success";
    case TAV_ERROR_NULL_ARGUMENT: return "null argument";
    case TAV_ERROR_BUFFER_TOO_SMALL: return "destination too small";
    case TAV_ERROR_INVALID_UTF8: return "invalid UTF-8";
    case TAV_ERROR_INVALID_SEPARATOR: return "separator is not valid UTF-8";
    case TAV_ERROR_WRITE: return "write failed";
    case TAV_ERROR_OUT_OF_MEMORY: return "out of memory";
    case TAV_ERROR_INVALID_OPTION: return "invalid reader options";
    case TAV_ERROR_INVALID_DICTIONARY: return "malformed dictionary line";
    case TAV_ERROR_OTHER_CHARSET: return "the document declares a charset other than UTF-8";
    case TAV_ERROR_INVALID_DOCUMENT: return "damaged or unreadable document";
    case TAV_ERROR_UNKNOWN_ENCODING: return "unknown encoding";
    case TAV_ERROR_INVALID_INPUT: return "bytes invalid in the input's encoding";
    case TAV_ERROR_UNENCODABLE: return "a character the output's encoding cannot hold";
    case TAV_ERROR_UNSUPPORTED_STYLE: return "the style is not written in this format";
    case TAV_ERROR_TOO_LARGE: return "the document expands past the limit";
    }
    // Reached for a number that is none of the statuses above.
    return "unknown status";
}

// Returns the length of the full message without its terminator, as snprintf does, so a result of
// cap or more means it was cut.
size_t tav_error_message(tav_status status, size_t offset, const char *text, size_t text_len,
                         unsigned long long line, char *message, size_t cap) noexcept
{
    const std::string_view doc = bytes_of(text, text_len);
    if (text && offset <= doc.size())
        line = 1 + static_cast<unsigned long long>(std::count(doc.begin(), doc.begin() + static_cast<long>(offset), '\n'));
    char where[32] = "";
    if (line)
        std::snprintf(where, sizeof where, "line %llu: ", line);
    int n;
    if (status == TAV_ERROR_INVALID_UTF8) {
        n = std::snprintf(message, cap, "%sinvalid UTF-8 at byte offset %zu", where, offset);
    } else if (status == TAV_ERROR_OTHER_CHARSET) {
        // The declaration as written, up to its '>' (a few words of it when
        // it never closes).
        std::string_view declaration;
        if (text && offset < doc.size()) {
            declaration = doc.substr(offset, 80);
            declaration = declaration.substr(0, std::min(declaration.size(), declaration.find('>') + 1));
        }
        // The declaration is a view into the document without a terminator, so it is printed with
        // an explicit length.
        n = declaration.empty()
                ? std::snprintf(message, cap, "%sthe document declares a charset other than UTF-8 at byte offset %zu; "
                                "convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8", where, offset)
                : std::snprintf(message, cap, "%sthe document declares a charset other than UTF-8 (%.*s); "
                                "convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8", where,
                                static_cast<int>(declaration.size()), declaration.data());
    } else {
        n = std::snprintf(message, cap, "%s", tav_status_message(status));
    }
    // snprintf returns a negative number on failure, which would become a huge size if cast.
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// A value outside the array gives null, not a placeholder text; callers must check before printing
// it.
const char *tav_reading_name(tav_reading reading) noexcept
{
    const int n = c_int_of(reading);
    return n >= 0 && static_cast<size_t>(n) < std::size(reading_names) ? reading_names[n] : nullptr;
}

const char *tav_render_name(tav_render render) noexcept
{
    const int n = c_int_of(render);
    return n >= 0 && static_cast<size_t>(n) < std::size(render_names) ? render_names[n] : nullptr;
}

int tav_reading_from_name(const char *name, tav_reading *value) noexcept { return value_of(name, reading_names, value); }

int tav_render_from_name(const char *name, tav_render *value) noexcept { return value_of(name, render_names, value); }

// The list is static data made at compile time, so the pointer stays valid and must not be freed.
const char *tav_reading_names(void) noexcept { return reading_list.data(); }

const char *tav_render_names(void) noexcept { return render_list.data(); }

} // extern "C"
