// The table's conversions: each Hanja replaced by its table reading, in
// UTF-16 and in UTF-8.
#include <cstdint>
#include <string_view>

#include "capi/interface.hpp"
#include "core/readings.h"
#include "core/utf16.hpp"
#include "core/utf8.hpp"
#include "core/utf8_feeder.hpp"
#include "tavrinel.h"

using namespace tavrinel::detail;

namespace {

TAV_ALWAYS_INLINE size_t table_reading(std::uint16_t hanja, std::uint16_t (&reading)[reading_capacity])
{
    reading[0] = tav_readings[hanja - hanja_first];
    return 1;
}

// Runs a whole UTF-8 source through the engine; validated: it is known to
// be valid, so it is not checked again.
bool convert_utf8_into(Sink &out, std::string_view src, std::string_view sep, size_t *bad, bool validated)
{
    Engine engine;
    utf8_engine(&engine, &out, sep);
    Utf8Feeder<TableEngine> feeder(TableEngine(engine, !sep.empty()), false, validated);
    return feeder.feed(reinterpret_cast<const byte *>(src.data()), src.size(), bad) &&
           feeder.finish(bad);
}

} // namespace

void tavrinel::detail::convert_utf16_into(Sink &out, Units src, Units sep)
{
    Engine engine = utf16_engine(&out, sep);
    utf16_feed(engine, src, SIZE_MAX, table_reading);
}

extern "C" {

tav_result tav_convert_utf16(const tav_wchar *source, size_t source_len,
                             const tav_wchar *separator, size_t separator_len,
                             tav_wchar *destination, size_t destination_capacity) noexcept
{
    if ((!source && source_len) || (!separator && separator_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const Units src(reinterpret_cast<const std::uint16_t *>(source), source_len);
    const Units sep(reinterpret_cast<const std::uint16_t *>(separator), separator_len);
    if (destination_capacity > SIZE_MAX / 2)
        destination_capacity = SIZE_MAX / 2;
    if (separator_len == 0) {
        // Without a separator a Hanja's unit becomes its reading's, one for
        // one: a substitution, in blocks.
        if (destination_capacity < source_len)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, source_len);
        if (source_len)
            simd::kernels().utf16_table_substitute(src.data(), source_len,
                                                   reinterpret_cast<std::uint16_t *>(destination), tav_readings);
        return make_result(TAV_OK, source_len);
    }

    // A destination that holds the longest possible result is written in
    // one pass; any other is measured first, so that a result that does not
    // fit leaves it untouched.  Every UTF-16 source is valid.
    return convert_measured(source_len, result_bound(source_len, separator_len),
                            reinterpret_cast<std::uint16_t *>(destination), destination_capacity,
                            [&](Sink &out, size_t *, bool) {
        convert_utf16_into(out, src, sep);
        return true;
    }, [&] { return source_len; });
}

tav_result tav_convert_utf8(const char *source, size_t source_len,
                            const char *separator, size_t separator_len,
                            char *destination, size_t destination_capacity) noexcept
{
    if ((!source && source_len) || (!separator && separator_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const std::string_view src = bytes_of(source, source_len);
    const std::string_view sep = bytes_of(separator, separator_len);
    if (utf8_first_invalid(sep) != sep.size())
        return make_result(TAV_ERROR_INVALID_SEPARATOR, 0);
    return convert_measured(source_len, result_bound(source_len, separator_len), destination,
                            destination_capacity, [&](Sink &out, size_t *bad, bool validated) {
        return convert_utf8_into(out, src, sep, bad, validated);
    }, [&] { return utf8_first_invalid(src); });
}

} // extern "C"
