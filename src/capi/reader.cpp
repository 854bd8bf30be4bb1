// The reader's handle and its conversions of text, into a caller's room or
// handed to a write function.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "capi/interface.hpp"
#include "capi/reader_access.hpp"
#include "reader/engine.hpp"
#include "tavrinel.h"
#include "core/utf16.hpp"
#include "core/utf8.hpp"
#include "core/utf8_feeder.hpp"

using namespace tavrinel::detail;

namespace {

// The most a reader's result can need for a source of n units.  Per unit
// of the source: a reading is no longer than its Hanja (hangul); a Hanja
// comes back with its reading and two parentheses (4 units for a 1-unit
// Hanja); ruby adds 42 characters of markup to both, and escapes text and
// the reading into at most 5 each.  A user reading may be longer still.
size_t reader_bound(const tav_reader &r, size_t n, size_t separator_len)
{
    static constexpr size_t per_style[] = {1, 4, 4, 48};
    const size_t per_unit = per_style[static_cast<int>(r.reader.render())] * r.reader.expansion();
    size_t most; // checked by a multiplication: a division costs more than a short text's conversion
    if (__builtin_mul_overflow(n, 2 * per_unit, &most))
        return SIZE_MAX;
    return result_bound(n * per_unit, separator_len);
}

// With a separator a line end ends a source, in every face as in the
// command's stream: each line is converted alone and its line end (an LF,
// with a CR right before it) copied through, so that no separator and no
// tidied space goes around it.  (The table's own functions, the module's
// rule, read their one string as one source.)
bool by_lines(const tav_reader &r) { return !r.separator.empty(); }

// The reader's conversions into a sink, whatever it does with what comes.
bool read_utf8(const tav_reader &r, std::string_view src, Sink &out, size_t *bad, bool validated)
{
    Engine engine;
    utf8_engine(&engine, &out, r.separator);
    const bool lines = by_lines(r);
    const auto run = [&](auto &&feeder) {
        if (feeder.feed(reinterpret_cast<const byte *>(src.data()), src.size(), bad) && feeder.finish(bad))
            return true;
        if (lines)
            *bad += static_cast<size_t>(feeder.line_start()); // from the start of the source, not of its line
        return false;
    };
    if (r.is_table())
        return run(Utf8Feeder<TableEngine>(TableEngine(engine, lines), lines, validated));
    return run(Utf8Feeder<ReaderEngine<byte>>(ReaderEngine<byte>(&r.reader, engine, lines), lines, validated));
}

// Calls convert(line) for each line of src and copies its line end into
// out; for the whole of src without a separator.
template <class Convert>
void each_line(const tav_reader &r, Units src, Sink &out, Convert &&convert)
{
    if (!by_lines(r)) {
        convert(src);
        return;
    }
    const std::uint16_t *s = src.data();
    size_t start = 0;
    for (size_t i = 0; i < src.size(); i++) {
        if (s[i] != '\n')
            continue;
        const size_t end = i > start && s[i - 1] == '\r' ? i - 1 : i;
        convert(Units(s + start, end - start));
        out.put(s + end, (i + 1 - end) * sizeof *s);
        start = i + 1;
    }
    convert(Units(s + start, src.size() - start));
}

// The parentheses styles without a separator, whose pieces simply join
// too: each part of a run written in its style, with none of the engines
// between (their state, the part's copy through a scratch string).
size_t utf16_read_styled(const Reader &reader, Units src, std::uint16_t *d, size_t capacity)
{
    return utf16_read_joined_with(reader, src, d, capacity,
                                  [style = reader.render()](const std::uint32_t *run, size_t m,
                                                            const std::uint32_t *syllables, size_t ns,
                                                            std::uint16_t *p) {
        return write_part_at(style, run, m, syllables, ns, p);
    });
}

// Whether a reader's pieces simply join: no separator, and a style that
// does not escape the text between runs (ruby does).
bool joins(const tav_reader &r) { return r.separator16.empty() && r.reader.render() != Render::ruby; }

// Pieces that simply join have a path of their own when the destination
// (capacity units at d) holds the most the source can make: the units
// written, or SIZE_MAX where it does not apply.
size_t read_utf16_joined(const tav_reader &r, Units src, std::uint16_t *d, size_t capacity)
{
    if (!joins(r) || !d || reader_bound(r, src.size(), 0) > capacity)
        return SIZE_MAX;
    return r.reader.render() == Render::hangul ? utf16_read_joined(r.reader, src, d, capacity)
                                               : utf16_read_styled(r.reader, src, d, capacity);
}

bool read_utf16(const tav_reader &r, Units src, Sink &out)
{
    const Units sep(reinterpret_cast<const std::uint16_t *>(r.separator16.data()), r.separator16.size());
    if (r.is_table()) {
        each_line(r, src, out, [&](Units line) { convert_utf16_into(out, line, sep); });
        return true;
    }
    if (!out.flush) {
        const size_t n = read_utf16_joined(r, src, reinterpret_cast<std::uint16_t *>(out.buf),
                                           out.cap / sizeof(std::uint16_t));
        if (n != SIZE_MAX) {
            out.used = out.total = 2 * n;
            return true;
        }
    }
    // One engine for every line: each line is a source, but what its
    // glosses teach reaches the lines after it, as in the UTF-8 stream.
    ReaderEngine<std::uint16_t> e(&r.reader, [&] { return utf16_engine(&out, sep); }, !sep.empty());
    bool first = true;
    each_line(r, src, out, [&](Units line) {
        if (!std::exchange(first, false))
            e.next_line();
        utf16_read(e, line);
    });
    return true;
}

// The most the reader's result can need for a source of n units.
size_t bound(const tav_reader &r, size_t n)
{
    const size_t separator_len = std::max(r.separator.size(), r.separator16.size());
    return r.is_table() ? result_bound(n, separator_len) : reader_bound(r, n, separator_len);
}

// A conversion into a sink that hands each bufferful to write (units of
// unit bytes), in one pass.
template <class Write, class Run>
tav_result written(Write write, void *context, size_t unit, Run &&run)
{
    struct Target {
        Write write;
        void *context;
        size_t unit;
    } target{write, context, unit};
    alignas(8) byte buffer[1 << 15];
    Sink out(buffer, sizeof buffer);
    out.flush = [](void *t, const byte *bytes, size_t n) {
        const Target &to = *static_cast<const Target *>(t);
        using Units = std::conditional_t<std::is_same_v<Write, tav_write16_fn>, const tav_wchar *, const char *>;
        return to.write(to.context, reinterpret_cast<Units>(bytes), n / to.unit);
    };
    out.flush_context = &target;
    run(out);
    out.drain();
    if (out.flush_failed)
        return make_result(TAV_ERROR_WRITE, 0);
    return make_result(TAV_OK, out.total / unit);
}

// A reader's refusal: its status, and the status's message unless one
// that says more was written.
tav_status refused(tav_reader_error &error, tav_status status)
{
    error.status = status;
    if (!error.message[0])
        std::snprintf(error.message, sizeof error.message, "%s", tav_status_message(status));
    return status;
}

// Builds a reader from its options into made.
tav_status make_reader(const tav_reader_options *options, std::unique_ptr<tav_reader> &made,
                       tav_reader_error *error)
{
    const auto failed = [error](tav_status status) { return refused(*error, status); };
    if (!options || (!options->separator && options->separator_len) ||
        (!options->dictionaries && options->dictionary_count))
        return failed(TAV_ERROR_NULL_ARGUMENT);
    const int reading = c_int_of(options->reading), render = c_int_of(options->render),
              glosses = c_int_of(options->glosses);
    if (reading < TAV_READING_TABLE || reading > TAV_READING_KO_KP || render < TAV_RENDER_HANGUL ||
        render > TAV_RENDER_RUBY || (glosses != TAV_GLOSSES_MERGE && glosses != TAV_GLOSSES_KEEP)) {
        std::snprintf(error->message, sizeof error->message, "unknown reading mode or style");
        return failed(TAV_ERROR_INVALID_OPTION);
    }
    if (options->separator_len && options->render != TAV_RENDER_HANGUL) {
        std::snprintf(error->message, sizeof error->message,
                      "a separator goes between syllables of the hangul style only");
        return failed(TAV_ERROR_INVALID_OPTION);
    }
    const std::string_view sep = bytes_of(options->separator, options->separator_len);
    if (utf8_first_invalid(sep) != sep.size())
        return failed(TAV_ERROR_INVALID_SEPARATOR);
    try {
        auto r = std::make_unique<tav_reader>(static_cast<Reading>(options->reading),
                                              static_cast<Render>(options->render));
        // The table reading reads each Hanja alone, as the DLL does.
        r->reader.merge_glosses(options->glosses == TAV_GLOSSES_MERGE && options->reading != TAV_READING_TABLE);
        r->reader.keep_japanese(!options->every_language && options->reading != TAV_READING_TABLE);
        r->separator.assign(sep);
        for (size_t i = 0; i < sep.size();) {
            std::uint32_t c = 0;
            i += static_cast<size_t>(utf8_sequence(reinterpret_cast<const byte *>(sep.data()) + i,
                                                   sep.size() - i, &c));
            std::uint16_t u[2];
            const size_t n = utf16_encode(c, u);
            r->separator16.append(u, u + n);
        }
        for (size_t i = 0; i < options->dictionary_count; i++) {
            const tav_dictionary &d = options->dictionaries[i];
            std::string_view text = bytes_of(d.text, d.text_len);
            if (text.starts_with("\xEF\xBB\xBF"))
                text.remove_prefix(3); // a byte order mark, as editors on Windows write
            DictionaryError why;
            if ((!d.text && d.text_len) || !r->reader.add_dictionary(text, &why)) {
                error->dictionary = i;
                error->line = why.line;
                std::snprintf(error->message, sizeof error->message, "%s:%lu: %s",
                              d.name ? d.name : "(dictionary)", why.line,
                              why.message.empty() ? "null text" : why.message.c_str());
                return failed(d.text || !d.text_len ? TAV_ERROR_INVALID_DICTIONARY : TAV_ERROR_NULL_ARGUMENT);
            }
        }
        made = std::move(r);
        return TAV_OK;
    } catch (const std::bad_alloc &) {
        return failed(TAV_ERROR_OUT_OF_MEMORY);
    }
}

} // namespace

extern "C" {

tav_status tav_reader_create(const tav_reader_options *options, tav_reader **reader,
                             tav_reader_error *error) noexcept
{
    tav_reader_error ignored;
    if (!error)
        error = &ignored;
    *error = tav_reader_error{};
    if (!reader)
        return refused(*error, TAV_ERROR_NULL_ARGUMENT);
    return hand_out(reader, [&](std::unique_ptr<tav_reader> &made) { return make_reader(options, made, error); });
}

void tav_reader_destroy(tav_reader *reader) noexcept { delete reader; }

tav_result tav_reader_convert_utf8(const tav_reader *reader, const char *source, size_t source_len,
                                   char *destination, size_t destination_capacity) noexcept
{
    if (!reader || (!source && source_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    if (reader->is_table() && !by_lines(*reader))
        return tav_convert_utf8(source, source_len, nullptr, 0, destination, destination_capacity);
    const std::string_view src = bytes_of(source, source_len);
    try {
        return convert_measured(source_len, bound(*reader, source_len),
                                destination, destination_capacity, [&](Sink &out, size_t *bad, bool validated) {
            return read_utf8(*reader, src, out, bad, validated);
        }, [&] { return utf8_first_invalid(src); });
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

tav_result tav_reader_convert_utf16(const tav_reader *reader, const tav_wchar *source, size_t source_len,
                                    tav_wchar *destination, size_t destination_capacity) noexcept
{
    if (!reader || (!source && source_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    if (reader->is_table() && !by_lines(*reader))
        return tav_convert_utf16(source, source_len, nullptr, 0, destination, destination_capacity);
    const Units src(reinterpret_cast<const std::uint16_t *>(source), source_len);
    try {
        // Straight to the joined paths where they apply: on a line of a few
        // Hanja the steps between took a tenth of the call (WebAssembly).
        const size_t n = read_utf16_joined(*reader, src, reinterpret_cast<std::uint16_t *>(destination),
                                           destination_capacity);
        if (n != SIZE_MAX)
            return make_result(TAV_OK, n);
        return convert_measured(source_len, bound(*reader, source_len),
                                reinterpret_cast<std::uint16_t *>(destination), destination_capacity,
                                [&](Sink &out, size_t *, bool) { return read_utf16(*reader, src, out); },
                                [&] { return source_len; });
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

size_t tav_reader_bound(const tav_reader *reader, size_t source_len) noexcept
{
    return reader ? bound(*reader, source_len) : 0;
}

tav_result tav_reader_convert_utf8_to(const tav_reader *reader, const char *source, size_t source_len,
                                      tav_write_fn write, void *context) noexcept
{
    if (!reader || (!source && source_len) || !write)
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const std::string_view src = bytes_of(source, source_len);
    try {
        if (const size_t bad = utf8_first_invalid(src); bad != source_len)
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
        if (reader->is_table() && !by_lines(*reader)) {
            // The table's result is no longer than its bound: made whole, then handed over.
            std::string out(source_len, '\0');
            const tav_result r = tav_convert_utf8(source, source_len, nullptr, 0, out.data(), out.size());
            if (r.status != TAV_OK)
                return r;
            return write_whole(write, context, out.data(), r.count);
        }
        return written(write, context, 1, [&](Sink &out) {
            size_t bad;
            return read_utf8(*reader, src, out, &bad, true);
        });
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

tav_result tav_reader_convert_utf16_to(const tav_reader *reader, const tav_wchar *source, size_t source_len,
                                       tav_write16_fn write, void *context) noexcept
{
    if (!reader || (!source && source_len) || !write)
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const Units src(reinterpret_cast<const std::uint16_t *>(source), source_len);
    try {
        // The per-character table and the joined readings write into room
        // for the most the source can make (the source's own length, or
        // four times it for the parentheses, without a separator or a
        // longer user reading), left unwritten until they write it: only
        // the pages written are touched.  The others go through the
        // engines, a bufferful at a time.
        const bool joined = joins(*reader) && reader->reader.expansion() == 1;
        if (reader->is_table() || joined) {
            const size_t room = bound(*reader, source_len);
            const std::unique_ptr<std::uint16_t[]> out(new std::uint16_t[room ? room : 1]);
            Sink sink(out.get(), room * 2);
            read_utf16(*reader, src, sink);
            return write_whole(write, context, reinterpret_cast<const tav_wchar *>(out.get()), sink.used / 2);
        }
        return written(write, context, 2, [&](Sink &out) { return read_utf16(*reader, src, out); });
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

} // extern "C"
