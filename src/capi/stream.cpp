// The UTF-8 stream: text fed in pieces of any size, converted by the table
// or a reader and handed to a write function a bufferful at a time; and the
// glosses learnt ahead of one.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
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
    virtual void take_readings(const AuthorReadings &) {}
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
    void take_readings(const AuthorReadings &taught) override
    {
        if constexpr (requires { feeder_.engine().learn_readings(taught); })
            feeder_.engine().learn_readings(taught);
    }

private:
    Utf8Feeder<E> feeder_;
};

} // namespace

// What glosses taught, and the engine that reads lines for theirs: a
// reader's engine in line mode over a sink that keeps nothing, made for the
// first line that may hold a gloss (a set merged from others, or text
// without such lines, needs none).
struct tav_author_readings {
    const tav_reader *reader;
    AuthorReadings learnt;
    Sink out;
    byte buffer[256];
    std::unique_ptr<Utf8Feeder<ReaderEngine<byte>>> feeder;

    explicit tav_author_readings(const tav_reader *r) : reader(r) {}

    // Reads the line at p (n bytes, its line end among them if it has one).
    void learn_line(const byte *p, size_t n)
    {
        if (utf8_first_invalid(std::string_view(reinterpret_cast<const char *>(p), n)) != n)
            return; // whole lines only: the line is not begun
        if (!feeder) {
            out = Sink(buffer, sizeof buffer);
            out.flush = [](void *, const byte *, size_t) { return 0; };
            Engine e;
            utf8_engine(&e, &out, reader->separator);
            feeder = std::make_unique<Utf8Feeder<ReaderEngine<byte>>>(
                ReaderEngine<byte>(&reader->reader, e, !reader->separator.empty()), true);
        }
        size_t bad = 0;
        feeder->feed(p, n, &bad);
        if (p[n - 1] != '\n')
            feeder->feed(reinterpret_cast<const byte *>("\n"), 1, &bad);
        // The engine starts each line knowing nothing, so that it reads its
        // runs as fast as where nothing is learnt: a gloss is found the same.
        const AuthorReadings &taught = feeder->engine().author_readings();
        if (!taught.empty()) {
            learnt.learn(taught);
            feeder->restart();
        }
    }
};

namespace {

// Whether the bracket of len bytes at p[at] may be a gloss's: a gloss's
// bracket has an ideograph right after it (김정일(金正日)) or an ideograph,
// or the variation selector that goes with one, right before it
// (漢字(한자)).
bool may_gloss(const byte *p, size_t n, size_t at, size_t len)
{
    std::uint32_t c = 0;
    if (at + len < n && utf8_sequence(p + at + len, n - at - len, &c) > 0 && is_ideograph(c))
        return true;
    size_t start = at;
    while (start > 0 && at - start < max_char_bytes && (p[--start] & 0xC0) == 0x80)
        continue;
    return start < at && utf8_sequence(p + start, at - start, &c) == static_cast<int>(at - start) &&
           (is_ideograph(c) || is_variation_selector(c));
}

// The bytes that begin a bracket opens_gloss() takes: each ASCII one, and
// EF for the fullwidth ones (opens_gloss_fullwidth_utf8).
constexpr size_t ascii_opens = [] {
    size_t k = 0;
    for (std::uint32_t c = 0; c < 0x80; c++)
        k += opens_gloss(c);
    return k;
}();
constexpr std::array<byte, ascii_opens> ascii_open_bytes = [] {
    std::array<byte, ascii_opens> a{};
    size_t k = 0;
    for (std::uint32_t c = 0; c < 0x80; c++)
        if (opens_gloss(c))
            a[k++] = static_cast<byte>(c);
    return a;
}();

// The next bracket that may open a gloss at or after `from`, or n: each
// kind found by memchr.
struct Brackets {
    const byte *p;
    size_t n;
    std::array<size_t, ascii_opens> ascii; // the next of each not yet passed, or n
    size_t wide;

    Brackets(const byte *text, size_t length) : p(text), n(length), wide(find_wide(0))
    {
        for (size_t k = 0; k < ascii_opens; k++)
            ascii[k] = find_ascii(k, 0);
    }

    size_t find_ascii(size_t k, size_t from) const
    {
        const void *at = from < n ? std::memchr(p + from, ascii_open_bytes[k], n - from) : nullptr;
        return at ? static_cast<size_t>(static_cast<const byte *>(at) - p) : n;
    }
    size_t find_wide(size_t from) const
    {
        for (;;) {
            const void *at = from < n ? std::memchr(p + from, 0xEF, n - from) : nullptr;
            if (!at)
                return n;
            const size_t i = static_cast<size_t>(static_cast<const byte *>(at) - p);
            if (i + 2 < n && opens_gloss_fullwidth_utf8(p + i))
                return i;
            from = i + 1;
        }
    }
    // The next gloss bracket's offset and length, from `from` on.
    size_t next(size_t from, size_t *len)
    {
        for (;;) {
            size_t at = n;
            for (size_t k = 0; k < ascii_opens; k++) {
                if (ascii[k] < from)
                    ascii[k] = find_ascii(k, from);
                at = std::min(at, ascii[k]);
            }
            if (wide < from)
                wide = find_wide(from);
            *len = wide < at ? 3 : 1;
            at = std::min(at, wide);
            if (at == n)
                return n;
            if (may_gloss(p, n, at, *len))
                return at;
            from = at + 1;
        }
    }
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

tav_status tav_author_readings_create(const tav_reader *reader, tav_author_readings **readings) noexcept
{
    return hand_out(readings, [&](std::unique_ptr<tav_author_readings> &made) {
        if (!reader)
            return TAV_ERROR_NULL_ARGUMENT;
        try {
            made = std::make_unique<tav_author_readings>(reader);
            return TAV_OK;
        } catch (const std::bad_alloc &) {
            return TAV_ERROR_OUT_OF_MEMORY;
        }
    });
}

tav_result tav_author_readings_learn(tav_author_readings *g, const char *text, size_t length) noexcept
{
    if (!g || (!text && length))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    if (!g->reader->reader.merges_glosses())
        return make_result(TAV_OK, 0); // the table reading, or glosses kept
    try {
        const byte *p = reinterpret_cast<const byte *>(text);
        Brackets brackets(p, length);
        size_t len = 0;
        for (size_t at = brackets.next(0, &len); at < length; at = brackets.next(at, &len)) {
            const void *before = memrchr(p, '\n', at);
            const size_t start = before ? static_cast<size_t>(static_cast<const byte *>(before) - p) + 1 : 0;
            const void *after = std::memchr(p + at, '\n', length - at);
            const size_t end = after ? static_cast<size_t>(static_cast<const byte *>(after) - p) + 1 : length;
            g->learn_line(p + start, end - start);
            at = end; // a line once, whatever brackets it holds
        }
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
    return make_result(TAV_OK, g->learnt.size());
}

tav_status tav_utf8_stream_take_readings(tav_utf8_stream *s, const tav_author_readings *g) noexcept
{
    if (!s || !g)
        return TAV_ERROR_NULL_ARGUMENT;
    try {
        if (!g->learnt.empty())
            s->feeder->take_readings(g->learnt);
    } catch (const std::bad_alloc &) {
        return TAV_ERROR_OUT_OF_MEMORY;
    }
    return TAV_OK;
}

tav_status tav_author_readings_take(tav_author_readings *g, const tav_author_readings *from) noexcept
{
    if (!g || !from)
        return TAV_ERROR_NULL_ARGUMENT;
    try {
        if (!from->learnt.empty())
            g->learnt.learn(from->learnt);
    } catch (const std::bad_alloc &) {
        return TAV_ERROR_OUT_OF_MEMORY;
    }
    return TAV_OK;
}

void tav_author_readings_destroy(tav_author_readings *g) noexcept { delete g; }

} // extern "C"
