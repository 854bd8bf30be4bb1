// The portable library's interface without fixed limits.
#include <cstdint>
#include <memory>
#include <new>

#include "readings.h"
#include "tavrinel.h"
#include "utf16.hpp"
#include "utf8.hpp"

using namespace tavrinel::detail;

namespace {

// Turns Hanja into table readings behind a C interface, for whole UTF-16 or UTF-8 sources or for a
// UTF-8 stream. A whole source runs through a new Engine into a Sink, first into one without a
// buffer when the result might not fit, then into the destination. A stream joins a Sink, a
// Utf8Feeder and a copied separator, wired together by create; each source is then fed and ended,
// and a flush is needed before destroy. Failures come back as statuses, which is why allocation
// uses the non-throwing new inside noexcept functions.
constexpr tav_result make_result(tav_status status, size_t count) { return tav_result{status, count}; }

TAV_ALWAYS_INLINE size_t table_reading(std::uint16_t hanja, std::uint16_t (&reading)[reading_capacity])
{
    // The index has no range check, so only a Hanja covered by the table may come here. The result
    // 1 is the number of units stored in reading.
    reading[0] = tav_readings[hanja - TAV_READINGS_FIRST];
    return 1;
}

// The most a result can need: every unit a piece of one unit, each after
// the first with a separator before it.  A reading is never longer than the
// Hanja it replaces, in UTF-16 or in UTF-8.  Saturates.
size_t result_bound(size_t source_len, size_t separator_len)
{
    // The first piece has no separator before it. For 5 units and a separator of 3, pieces is 4
    // and the bound is 5 + 4 * 3 = 17; for an empty source it is 0.
    const size_t pieces = source_len ? source_len - 1 : 0;
    // The product is compared by division so that it cannot overflow before it is tested; a zero
    // separator_len skips the division.
    if (separator_len && pieces > (SIZE_MAX - source_len) / separator_len)
        return SIZE_MAX;
    return source_len + pieces * separator_len;
}

void convert_utf16_into(Sink &out, Units src, Units sep)
{
    // A new engine for each call lets the measuring and the writing pass produce the same output.
    Engine engine = utf16_engine(&out, sep);
    utf16_feed(engine, src, SIZE_MAX, table_reading);
}

// Runs a whole UTF-8 source through the engine.
bool convert_utf8_into(Sink &out, std::string_view src, std::string_view sep, size_t *bad)
{
    Engine engine;
    utf8_engine(&engine, &out, sep);
    Utf8Feeder feeder(engine, false);
    // finish runs only if feed succeeded, so bad keeps the offset that feed reported.
    return feeder.feed(reinterpret_cast<const byte *>(src.data()), src.size(), bad) &&
           feeder.finish(bad);
}

// A null pointer gives an empty view whatever n is. Callers must therefore refuse null with a
// length beforehand, or the error would go unnoticed.
std::string_view bytes_of(const char *p, size_t n) { return p ? std::string_view(p, n) : std::string_view(); }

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
    }
    // Reached for a value outside the enumeration, so callers can print the result without a null
    // check.
    return "unknown status";
}

tav_result tav_convert_utf16(const tav_wchar *source, size_t source_len,
                             const tav_wchar *separator, size_t separator_len,
                             tav_wchar *destination, size_t destination_capacity) noexcept
{
    if ((!source && source_len) || (!separator && separator_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const Units src(reinterpret_cast<const std::uint16_t *>(source), source_len);
    const Units sep(reinterpret_cast<const std::uint16_t *>(separator), separator_len);
    // The sink takes its size in bytes; this limit keeps destination_capacity * 2 from wrapping.
    if (destination_capacity > SIZE_MAX / 2)
        destination_capacity = SIZE_MAX / 2;

    // A destination that holds the longest possible result is written in
    // one pass; any other is measured first, so that a result that does not
    // fit leaves it untouched.
    if (destination_capacity < result_bound(source_len, separator_len)) {
        // A Sink made without a buffer stores nothing, and its total still gives the bytes the
        // result needs.
        Sink counter;
        convert_utf16_into(counter, src, sep);
        if (counter.total / 2 > destination_capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, counter.total / 2);
    }
    Sink out(destination, destination_capacity * 2);
    convert_utf16_into(out, src, sep);
    return make_result(TAV_OK, out.used / 2);
}

tav_result tav_convert_utf8(const char *source, size_t source_len,
                            const char *separator, size_t separator_len,
                            char *destination, size_t destination_capacity) noexcept
{
    if ((!source && source_len) || (!separator && separator_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const std::string_view src = bytes_of(source, source_len);
    const std::string_view sep = bytes_of(separator, separator_len);
    // The separator is checked before the source, so when both are invalid the separator is the
    // one reported.
    if (utf8_first_invalid(sep) != sep.size())
        return make_result(TAV_ERROR_INVALID_SEPARATOR, 0);

    size_t bad = 0;
    // The measuring pass finds invalid UTF-8 too, so either branch settles both validity and room
    // before the destination is touched.
    if (destination_capacity < result_bound(source_len, separator_len)) {
        Sink counter;
        if (!convert_utf8_into(counter, src, sep, &bad))
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
        if (counter.total > destination_capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, counter.total);
    } else {
        // Validate first: a refused source writes nothing.
        bad = utf8_first_invalid(src);
        if (bad != src.size())
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
    }
    Sink out(destination, destination_capacity);
    // The source is known to be valid by now, so the returned flag carries no news.
    convert_utf8_into(out, src, sep, &bad);
    return make_result(TAV_OK, out.used);
}

} // extern "C"

// ---- the stream ----

struct tav_utf8_stream {
    static constexpr size_t buffer_size = 65536;

    std::unique_ptr<char[]> separator;
    size_t separator_len = 0;
    tav_write_fn write = nullptr;
    void *context = nullptr;
    // Points into buffer once create has set it up, and the engine points back at it, so the
    // stream must not be moved.
    Sink out;
    Utf8Feeder feeder;
    byte buffer[buffer_size];

    // Static so that it can serve as the sink's flush function; the stream itself comes back
    // through flush_context.
    static int flush_to(void *self, const byte *bytes, size_t n)
    {
        auto *s = static_cast<tav_utf8_stream *>(self);
        return s->write(s->context, reinterpret_cast<const char *>(bytes), n);
    }

    // Starts a new source: its output begins at the buffer's mark.
    void begin_source()
    {
        feeder.restart();
        out.mark = out.used;
    }

    tav_result failed(size_t bad)
    {
        // Drop what the bad source produced and is still held here.
        out.used = out.mark;
        // Bytes from finished sources lie before the mark and stay. This leaves the feeder ready
        // for another source.
        begin_source();
        return make_result(TAV_ERROR_INVALID_UTF8, bad);
    }

    tav_status write_status() const { return out.flush_failed ? TAV_ERROR_WRITE : TAV_OK; }
};

extern "C" {

tav_status tav_utf8_stream_create(tav_utf8_stream **stream, const char *separator,
                                  size_t separator_len, unsigned flags, tav_write_fn write,
                                  void *context) noexcept
{
    if (!stream)
        return TAV_ERROR_NULL_ARGUMENT;
    *stream = nullptr;
    // The output pointer is already null here, so each refusal from now on leaves the caller
    // without a stream.
    if ((!separator && separator_len) || !write)
        return TAV_ERROR_NULL_ARGUMENT;
    const std::string_view sep = bytes_of(separator, separator_len);
    if (utf8_first_invalid(sep) != sep.size())
        return TAV_ERROR_INVALID_SEPARATOR;

    // An exception leaving a noexcept function would end the program; this form gives null
    // instead. The unique_ptr frees a half-made stream on the early returns.
    std::unique_ptr<tav_utf8_stream> s(new (std::nothrow) tav_utf8_stream);
    if (!s)
        return TAV_ERROR_OUT_OF_MEMORY;
    s->separator.reset(new (std::nothrow) char[separator_len ? separator_len : 1]);
    if (!s->separator)
        return TAV_ERROR_OUT_OF_MEMORY;
    // memcpy must not be given a null pointer even for zero bytes, and an empty separator may be
    // null.
    if (separator_len)
        std::memcpy(s->separator.get(), separator, separator_len);
    s->separator_len = separator_len;
    s->write = write;
    s->context = context;
    // Must precede the engine's setup, which takes the address of this sink and expects its buffer
    // and flush function to stay.
    s->out = Sink(s->buffer, sizeof s->buffer);
    s->out.flush = tav_utf8_stream::flush_to;
    s->out.flush_context = s.get();
    Engine fresh;
    utf8_engine(&fresh, &s->out, std::string_view(s->separator.get(), separator_len));
    s->feeder = Utf8Feeder(fresh, (flags & TAV_STREAM_LINES) != 0);
    s->begin_source();
    *stream = s.release();
    return TAV_OK;
}

tav_result tav_utf8_stream_feed(tav_utf8_stream *s, const char *bytes, size_t length) noexcept
{
    if (!s || (!bytes && length))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    size_t bad = 0;
    if (!s->feeder.feed(reinterpret_cast<const byte *>(bytes), length, &bad))
        return s->failed(bad);
    return make_result(s->write_status(), 0);
}

tav_result tav_utf8_stream_end(tav_utf8_stream *s, const char *trailer, size_t trailer_len) noexcept
{
    if (!s || (!trailer && trailer_len))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    size_t bad = 0;
    // Ending first lets the feeder's held bytes reach the output ahead of the trailer, or refuses
    // the source without one.
    if (!s->feeder.finish(&bad))
        return s->failed(bad);
    if (trailer_len)
        s->out.put(trailer, trailer_len);
    // The mark moves past the trailer, so a later bad source cannot take it back.
    s->begin_source();
    s->feeder.next_source();
    return make_result(s->write_status(), 0);
}

tav_status tav_utf8_stream_flush(tav_utf8_stream *s) noexcept
{
    if (!s)
        return TAV_ERROR_NULL_ARGUMENT;
    // Ending a source does not drain the sink itself, so this is the call that pushes out the
    // rest.
    s->out.drain();
    return s->write_status();
}

void tav_utf8_stream_position(const tav_utf8_stream *s, unsigned long long *source,
                              unsigned long long *source_start) noexcept
{
    if (!s)
        return;
    if (source)
        *source = s->feeder.line();
    if (source_start)
        *source_start = s->feeder.line_start();
}

// Deleting null does nothing. Members free themselves, but buffered output is not written.
void tav_utf8_stream_destroy(tav_utf8_stream *s) noexcept { delete s; }

} // extern "C"
