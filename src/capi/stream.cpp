// The UTF-8 stream: text fed in pieces of any size, converted by the table
// or a reader and handed to a write function a bufferful at a time.
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "capi/interface.hpp"
#include "capi/reader_access.hpp"
#include "reader/engine.hpp"
#include "tavrinel.h"
#include "core/utf8.hpp"
#include "core/utf8_feeder.hpp"

using namespace tavrinel::detail;

namespace {

// The stream's feeder, whichever engine it drives.
class StreamFeeder {
public:
    virtual ~StreamFeeder() = default;
    virtual bool feed(const byte *p, size_t n, size_t *bad) = 0;
    virtual bool finish(size_t *bad) = 0;
    virtual void restart() = 0;
    virtual void next_source() = 0;
    virtual unsigned long long line() const = 0;
    virtual unsigned long long line_start() const = 0;
};

template <class E>
class FeederOf final : public StreamFeeder {
public:
    FeederOf(const E &engine, bool lines) : feeder_(engine, lines) {}
    bool feed(const byte *p, size_t n, size_t *bad) override { return feeder_.feed(p, n, bad); }
    bool finish(size_t *bad) override { return feeder_.finish(bad); }
    void restart() override { feeder_.restart(); }
    void next_source() override { feeder_.next_source(); }
    unsigned long long line() const override { return feeder_.line(); }
    unsigned long long line_start() const override { return feeder_.line_start(); }

private:
    Utf8Feeder<E> feeder_;
};

} // namespace

struct tav_utf8_stream {
    static constexpr size_t buffer_size = 65536;

    std::unique_ptr<char[]> separator; // the engine's, kept as long as the stream
    tav_write_fn write = nullptr;
    void *context = nullptr;
    Sink out;
    std::unique_ptr<StreamFeeder> feeder;
    byte buffer[buffer_size];

    static int flush_to(void *self, const byte *bytes, size_t n)
    {
        auto *s = static_cast<tav_utf8_stream *>(self);
        return s->write(s->context, reinterpret_cast<const char *>(bytes), n);
    }

    // Starts a new source: its output begins at the buffer's mark.
    void begin_source()
    {
        feeder->restart();
        out.mark = out.used;
    }

    tav_result failed(size_t bad)
    {
        // Drop what the bad source produced and is still held here.
        out.used = out.mark;
        begin_source();
        return make_result(TAV_ERROR_INVALID_UTF8, bad);
    }

    tav_status write_status() const { return out.flush_failed ? TAV_ERROR_WRITE : TAV_OK; }
};

namespace {

// Makes a stream into made, with the engine that make_feeder(fresh engine)
// returns behind its feeder.
template <class MakeFeeder>
tav_status make_stream(std::unique_ptr<tav_utf8_stream> &made, std::string_view sep, tav_write_fn write,
                       void *context, MakeFeeder &&make_feeder) noexcept
{
    if (!write)
        return TAV_ERROR_NULL_ARGUMENT;
    if (utf8_first_invalid(sep) != sep.size())
        return TAV_ERROR_INVALID_SEPARATOR;
    try {
        auto s = std::make_unique<tav_utf8_stream>();
        s->separator = std::make_unique<char[]>(sep.size() ? sep.size() : 1);
        if (!sep.empty())
            std::memcpy(s->separator.get(), sep.data(), sep.size());
        s->write = write;
        s->context = context;
        s->out = Sink(s->buffer, sizeof s->buffer);
        s->out.flush = tav_utf8_stream::flush_to;
        s->out.flush_context = s.get();
        Engine fresh;
        utf8_engine(&fresh, &s->out, std::string_view(s->separator.get(), sep.size()));
        s->feeder = make_feeder(fresh);
        s->begin_source();
        made = std::move(s);
        return TAV_OK;
    } catch (const std::bad_alloc &) {
        return TAV_ERROR_OUT_OF_MEMORY;
    }
}

} // namespace

extern "C" {

tav_status tav_utf8_stream_create(tav_utf8_stream **stream, const char *separator,
                                  size_t separator_len, unsigned flags, tav_write_fn write,
                                  void *context) noexcept
{
    const bool lines = (flags & TAV_STREAM_LINES) != 0;
    return hand_out(stream, [&](std::unique_ptr<tav_utf8_stream> &made) {
        if (!separator && separator_len)
            return TAV_ERROR_NULL_ARGUMENT;
        return make_stream(made, bytes_of(separator, separator_len), write, context, [&](const Engine &e) {
            return std::make_unique<FeederOf<TableEngine>>(TableEngine(e, separator_len != 0), lines);
        });
    });
}

tav_status tav_reader_stream_create(const tav_reader *reader, tav_utf8_stream **stream, unsigned flags,
                                    tav_write_fn write, void *context) noexcept
{
    const bool lines = (flags & TAV_STREAM_LINES) != 0;
    return hand_out(stream, [&](std::unique_ptr<tav_utf8_stream> &made) {
        if (!reader)
            return TAV_ERROR_NULL_ARGUMENT;
        return make_stream(made, reader->separator, write, context,
                           [&](const Engine &e) -> std::unique_ptr<StreamFeeder> {
            if (reader->is_table())
                return std::make_unique<FeederOf<TableEngine>>(TableEngine(e, !reader->separator.empty()), lines);
            return std::make_unique<FeederOf<ReaderEngine<byte>>>(ReaderEngine<byte>(&reader->reader, e, !reader->separator.empty()), lines);
        });
    });
}

tav_result tav_utf8_stream_feed(tav_utf8_stream *s, const char *bytes, size_t length) noexcept
{
    if (!s || (!bytes && length))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    size_t bad = 0;
    if (!s->feeder->feed(reinterpret_cast<const byte *>(bytes), length, &bad))
        return s->failed(bad);
    return make_result(s->write_status(), 0);
}

tav_result tav_utf8_stream_end(tav_utf8_stream *s, const char *trailer, size_t trailer_len) noexcept
{
    if (!s || (!trailer && trailer_len))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    size_t bad = 0;
    if (!s->feeder->finish(&bad))
        return s->failed(bad);
    if (trailer_len)
        s->out.put(trailer, trailer_len);
    s->begin_source();
    s->feeder->next_source();
    return make_result(s->write_status(), 0);
}

tav_status tav_utf8_stream_flush(tav_utf8_stream *s) noexcept
{
    if (!s)
        return TAV_ERROR_NULL_ARGUMENT;
    s->out.drain();
    return s->write_status();
}

void tav_utf8_stream_position(const tav_utf8_stream *s, unsigned long long *source,
                              unsigned long long *source_start) noexcept
{
    if (!s)
        return;
    if (source)
        *source = s->feeder->line();
    if (source_start)
        *source_start = s->feeder->line_start();
}

void tav_utf8_stream_destroy(tav_utf8_stream *s) noexcept { delete s; }

} // extern "C"
