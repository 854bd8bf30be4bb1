// The portable library's interface without fixed limits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "capi/reader_access.hpp"
#include "markup/html.hpp"
#include "reader/engine.hpp"
#include "table/readings.h"
#include "tavrinel.h"
#include "table/utf16.hpp"
#include "table/utf8.hpp"
#include "table/utf8_feeder.hpp"

using namespace tavrinel::detail;

namespace {

// Converts Hanja to readings behind a C interface, with a plain per-character table or with a
// tav_reader that adds reading modes, styles and user dictionaries. Whole sources go to a
// destination or a write function; UTF-8 can also be streamed and HTML documents converted whole.
// Conversions run an engine into a Sink, measuring first when the destination might be too small,
// while UTF-16 that needs no separator or escaping has direct paths. A reader for the table in
// hangul style is handed to the table functions. Exceptions for lack of memory are turned into
// statuses at the interface.
constexpr tav_result make_result(tav_status status, size_t count) { return tav_result{status, count}; }

TAV_ALWAYS_INLINE size_t table_reading(std::uint16_t hanja, std::uint16_t (&reading)[reading_capacity])
{
    // Unchecked index: a unit outside the table's range must not reach this function.
    reading[0] = tav_readings[hanja - hanja_first];
    return 1;
}

// The most a result can need: every unit a piece of one unit, each after
// the first with a separator before it.  A reading is never longer than the
// Hanja it replaces, in UTF-16 or in UTF-8.  Saturates.
size_t result_bound(size_t source_len, size_t separator_len)
{
    // One piece fewer needs a separator than there are units. For 4 units and a separator of 1 the
    // bound is 4 + 3 * 1 = 7; an empty source gives 0 instead of wrapping.
    const size_t pieces = source_len ? source_len - 1 : 0;
    // Written as a division so that the test cannot overflow, with the zero divisor excluded
    // first.
    if (separator_len && pieces > (SIZE_MAX - source_len) / separator_len)
        return SIZE_MAX;
    return source_len + pieces * separator_len;
}

void convert_utf16_into(Sink &out, Units src, Units sep)
{
    Engine engine = utf16_engine(&out, sep);
    utf16_feed(engine, src, SIZE_MAX, table_reading);
}

// Runs a whole UTF-8 source through the engine; validated: it is known to
// be valid, so it is not checked again.
bool convert_utf8_into(Sink &out, std::string_view src, std::string_view sep, size_t *bad, bool validated)
{
    Engine engine;
    utf8_engine(&engine, &out, sep);
    // TableEngine is told whether there is a separator at all. The false turns line mode off, as a
    // whole source is one unit of work.
    Utf8Feeder<TableEngine> feeder(TableEngine(engine, !sep.empty()), false, validated);
    return feeder.feed(reinterpret_cast<const byte *>(src.data()), src.size(), bad) &&
           feeder.finish(bad);
}

// Null turns into an empty view and n is dropped, so null with a length has to be refused before
// this is called.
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
    case TAV_ERROR_INVALID_OPTION: return "invalid reader options";
    case TAV_ERROR_INVALID_DICTIONARY: return "malformed dictionary line";
    case TAV_ERROR_OTHER_CHARSET: return "the document declares a charset other than UTF-8";
    case TAV_ERROR_INVALID_DOCUMENT: return "damaged or unreadable document";
    case TAV_ERROR_UNKNOWN_ENCODING: return "unknown encoding";
    case TAV_ERROR_INVALID_INPUT: return "bytes invalid in the input's encoding";
    case TAV_ERROR_UNENCODABLE: return "a character the output's encoding cannot hold";
    case TAV_ERROR_UNSUPPORTED_STYLE: return "the style is not written in this format";
    }
    // A status from outside the enumeration ends here, so the message is never null.
    return "unknown status";
}

size_t tav_error_message(tav_status status, size_t offset, const char *text, size_t text_len,
                         unsigned long long line, char *message, size_t cap) noexcept
{
    const std::string_view doc = bytes_of(text, text_len);
    if (text && offset <= doc.size())
        line = 1 + static_cast<unsigned long long>(std::count(doc.begin(), doc.begin() + static_cast<long>(offset), '\n'));
    // Stays empty when the line is 0, so the prefix disappears from the message. The longest
    // prefix is 5 + 20 + 2 characters and the terminator, 28 in all, and fits.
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
        // A view has no terminator, so its length goes in as the precision; it is at most 80 and
        // fits an int. Without the text the byte offset is given instead.
        n = declaration.empty()
                ? std::snprintf(message, cap, "%sthe document declares a charset other than UTF-8 at byte offset %zu; "
                                "convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8", where, offset)
                : std::snprintf(message, cap, "%sthe document declares a charset other than UTF-8 (%.*s); "
                                "convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8", where,
                                static_cast<int>(declaration.size()), declaration.data());
    } else {
        n = std::snprintf(message, cap, "%s", tav_status_message(status));
    }
    // snprintf returns the full length without the terminator even when it cuts the message short.
    // A caller can pass cap 0 to learn the length, then supply one byte more.
    return n < 0 ? 0 : static_cast<size_t>(n);
}

tav_result tav_convert_utf16(const tav_wchar *source, size_t source_len,
                             const tav_wchar *separator, size_t separator_len,
                             tav_wchar *destination, size_t destination_capacity) noexcept
{
    if ((!source && source_len) || (!separator && separator_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const Units src(reinterpret_cast<const std::uint16_t *>(source), source_len);
    const Units sep(reinterpret_cast<const std::uint16_t *>(separator), separator_len);
    // The doubling to bytes for the sink further down must not wrap.
    if (destination_capacity > SIZE_MAX / 2)
        destination_capacity = SIZE_MAX / 2;
    if (separator_len == 0) {
        // Without a separator a Hanja's unit becomes its reading's, one for
        // one: a substitution, in blocks.
        if (destination_capacity < source_len)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, source_len);
        // The length is exactly source_len, so no measuring is needed. An empty source skips the
        // call, as its pointers may be null.
        if (source_len)
            simd::kernels().utf16_table_substitute(src.data(), source_len,
                                                   reinterpret_cast<std::uint16_t *>(destination), tav_readings);
        return make_result(TAV_OK, source_len);
    }

    // A destination that holds the longest possible result is written in
    // one pass; any other is measured first, so that a result that does not
    // fit leaves it untouched.
    if (destination_capacity < result_bound(source_len, separator_len)) {
        // With no buffer this sink only counts; total is in bytes and is halved to units.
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
    if (utf8_first_invalid(sep) != sep.size())
        return make_result(TAV_ERROR_INVALID_SEPARATOR, 0);

    size_t bad = 0;
    // The false passed below makes the measuring pass check the UTF-8, so after either branch the
    // source is known to be valid.
    if (destination_capacity < result_bound(source_len, separator_len)) {
        Sink counter;
        if (!convert_utf8_into(counter, src, sep, &bad, false))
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
    // Valid and certain to fit, so the check is switched off for this pass and its result is not
    // needed.
    convert_utf8_into(out, src, sep, &bad, true);
    return make_result(TAV_OK, out.used);
}

} // extern "C"

// ---- the reader ----

struct tav_reader {
    Reader reader;
    // Kept in both encodings so that neither kind of conversion has to translate it on each call.
    std::string separator;      // UTF-8
    std::u16string separator16; // the same in UTF-16
    tav_reader(Reading r, Render style) : reader(r, style) {}
    // Table and hangul: exactly the per-character conversion.
    bool is_table() const { return reader.reading() == Reading::table && reader.render() == Render::hangul; }
};

// These two let code that sees tav_reader only as an opaque type use its Reader and ask about the
// separator.
const Reader &reader_of(const tav_reader *reader) { return reader->reader; }
bool reader_has_separator(const tav_reader *reader) { return !reader->separator.empty(); }

namespace {

// The most a reader's result can need for a source of n units.  Per unit
// of the source: a reading is no longer than its Hanja (hangul); a Hanja
// comes back with its reading and two parentheses (4 units for a 1-unit
// Hanja); ruby adds 42 characters of markup to both, and escapes text into
// at most 5.  A user reading may be longer still.
size_t reader_bound(const tav_reader &r, size_t n, size_t separator_len)
{
    // Indexed by the Render value, so the order must follow the enumeration: hangul, the two
    // parentheses styles, ruby. Ruby's 44 is the Hanja, its reading and 42 of markup, which also
    // covers text escaped into 5.
    static constexpr size_t per_style[] = {1, 4, 4, 44};
    // The expansion factor makes room for user readings longer than the Hanja they replace.
    const size_t per_unit = per_style[static_cast<int>(r.reader.render())] * r.reader.expansion();
    size_t most; // checked by a multiplication: a division costs more than a short text's conversion
    // For 10 units of ruby without longer user readings, per_unit is 44 and the bound is 440.
    // Saturating early, at half the range, does no harm: a bound of SIZE_MAX sends the conversion
    // to the measuring pass.
    if (__builtin_mul_overflow(n, 2 * per_unit, &most))
        return SIZE_MAX;
    return result_bound(n * per_unit, separator_len);
}

// Shared by both encodings. run(sink, &bad, validated) converts the source and returns false if it
// is invalid; first_invalid() returns the offset of the first bad sequence, or source_len.
// separator_bytes is counted in Units, so the UTF-16 caller passes 16-bit units.
template <class Unit, class Run, class FirstInvalid>
tav_result reader_convert(const tav_reader &r, size_t source_len, size_t separator_bytes, Unit *dst,
                          size_t capacity, Run &&run, FirstInvalid &&first_invalid)
{
    // As for the table: measure unless the destination holds the most the
    // source can make, so that a refusal writes nothing.
    if (capacity > SIZE_MAX / sizeof(Unit))
        capacity = SIZE_MAX / sizeof(Unit);
    size_t bad = 0;
    // The comparison is in Units while the sink counts bytes, hence the divisions by sizeof(Unit).
    if (capacity < reader_bound(r, source_len, separator_bytes)) {
        Sink counter;
        if (!run(counter, &bad, false))
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
        if (counter.total / sizeof(Unit) > capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, counter.total / sizeof(Unit));
    } else if ((bad = first_invalid()) != source_len) {
        // first_invalid is called on this branch only, since the measuring pass does its own
        // check.
        return make_result(TAV_ERROR_INVALID_UTF8, bad); // refused before anything is written
    }
    // Valid by now, by the measure or the check.
    Sink out(dst, capacity * sizeof(Unit));
    run(out, &bad, true);
    return make_result(TAV_OK, out.used / sizeof(Unit));
}

} // namespace

namespace {

// The reader's conversions into a sink, whatever it does with what comes.
bool read_utf8(const tav_reader &r, std::string_view src, Sink &out, size_t *bad, bool validated)
{
    Engine engine;
    utf8_engine(&engine, &out, r.separator);
    // The engine refers to the reader by pointer, so the reader must stay alive while the feeder
    // is used.
    Utf8Feeder<ReaderEngine<byte>> feeder(ReaderEngine<byte>(&r.reader, engine, !r.separator.empty()), false,
                                          validated);
    // finish is skipped after a failed feed, which leaves the offset in bad as feed set it.
    return feeder.feed(reinterpret_cast<const byte *>(src.data()), src.size(), bad) && feeder.finish(bad);
}

// The parentheses styles without a separator, whose pieces simply join
// too: each part of a run written in its style, with none of the engines
// between (their state, the part's copy through a scratch string).
size_t utf16_read_styled(const Reader &reader, Units src, std::uint16_t *d)
{
    // The style is captured by value once, so the function called for each run does not have to
    // ask the reader again.
    return utf16_read_joined_with(reader, src, d,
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
    // The joined writers take no capacity, so the full bound must fit before they may run. The
    // test of d sends counting sinks, which have no buffer, to the engines. The separator length
    // is 0 because joins has ruled one out.
    if (!joins(r) || !d || reader_bound(r, src.size(), 0) > capacity)
        return SIZE_MAX;
    return r.reader.render() == Render::hangul ? utf16_read_joined(r.reader, src, d)
                                               : utf16_read_styled(r.reader, src, d);
}

bool read_utf16(const tav_reader &r, Units src, Sink &out)
{
    const Units sep(reinterpret_cast<const std::uint16_t *>(r.separator16.data()), r.separator16.size());
    // A sink with a flush function holds just a part of the result at a time, while the joined
    // path needs room for all of it.
    if (!out.flush) {
        const size_t n = read_utf16_joined(r, src, reinterpret_cast<std::uint16_t *>(out.buf),
                                           out.cap / sizeof(std::uint16_t));
        if (n != SIZE_MAX) {
            // The joined path wrote from the start of the buffer without the sink's knowledge, so
            // both counts are set here in bytes. This overwrites them, so the sink must be a new
            // one.
            out.used = out.total = 2 * n;
            return true;
        }
    }
    ReaderEngine<std::uint16_t> e(&r.reader, [&] { return utf16_engine(&out, sep); }, !sep.empty());
    utf16_read(e, src);
    // UTF-16 is not refused as invalid here: both ways out return true, and the validity branches
    // of reader_convert stay idle for it.
    return true;
}

// An HTML document converted whole, its result handed to done(result).
template <class Done>
tav_result read_html(const tav_reader &r, const char *document, size_t document_len, Done &&done)
{
    // HTML conversion takes no separator, even from a hangul reader that was created with one.
    if (!r.separator.empty())
        return make_result(TAV_ERROR_INVALID_OPTION, 0);
    try {
        std::string out;
        // The document is converted into a string of its own, so done runs only for a complete
        // result and an error leaves the caller's destination untouched.
        const HtmlResult h = convert_html(r.reader, bytes_of(document, document_len), out);
        if (h.status == HtmlStatus::invalid_utf8)
            return make_result(TAV_ERROR_INVALID_UTF8, h.offset);
        if (h.status == HtmlStatus::other_charset)
            return make_result(TAV_ERROR_OTHER_CHARSET, h.offset);
        // Called inside the try, so running out of memory in done becomes a status as well.
        return done(out);
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

// Hands a result made whole to a caller's write function.
template <class Write, class Unit>
tav_result write_whole(Write write, void *context, const Unit *units, size_t n)
{
    // An empty result does not call write at all. A nonzero return from write means failure.
    if (n && write(context, units, n) != 0)
        return make_result(TAV_ERROR_WRITE, 0);
    return make_result(TAV_OK, n);
}

// A conversion into a sink that hands each bufferful to write (units of
// unit bytes), in one pass.
template <class Write, class Run>
tav_result written(Write write, void *context, size_t unit, Run &&run)
{
    // The flush function below is a lambda without captures, as a plain function pointer requires,
    // so what it needs travels in this struct through flush_context.
    struct Target {
        Write write;
        void *context;
        size_t unit;
    } target{write, context, unit};
    // 32768 bytes on the stack. The alignment allows the same bytes to be handed over as 16-bit
    // units.
    alignas(8) byte buffer[1 << 15];
    Sink out(buffer, sizeof buffer);
    out.flush = [](void *t, const byte *bytes, size_t n) {
        const Target &to = *static_cast<const Target *>(t);
        using Units = std::conditional_t<std::is_same_v<Write, tav_write16_fn>, const tav_wchar *, const char *>;
        // The sink counts bytes and the caller's function expects units, so n is divided by the
        // unit's size.
        return to.write(to.context, reinterpret_cast<Units>(bytes), n / to.unit);
    };
    out.flush_context = &target;
    run(out);
    // Hands over the last, partly filled buffer. It must come before flush_failed is read, or a
    // failure of that last write would be missed.
    out.drain();
    if (out.flush_failed)
        return make_result(TAV_ERROR_WRITE, 0);
    // total covers the whole output, including what has left the buffer.
    return make_result(TAV_OK, out.total / unit);
}

} // namespace

namespace {

// The position of a name is its enumeration value, both when looking up and when printing, so a
// new entry must keep the enumeration's order.
constexpr const char *reading_names[] = {"table", "ko-kr", "ko-kp"};
constexpr const char *render_names[] = {"hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby"};

// The names joined for a message ("a, b or c"), made by the compiler from
// the one list.
template <size_t N>
constexpr std::array<char, 96> joined(const char *const (&names)[N])
{
    // Starts out all zero, so the bytes after the text end the string. The render names take 59 of
    // the 96; a list too long for the array would fail to compile.
    std::array<char, 96> out{};
    size_t k = 0;
    for (size_t i = 0; i < N; i++) {
        // Nothing goes before the first name, " or " before the last and ", " before the others,
        // which makes "table, ko-kr or ko-kp".
        for (const char *sep = i == 0 ? "" : i + 1 < N ? ", " : " or "; *sep; sep++)
            out[k++] = *sep;
        for (const char *c = names[i]; *c; c++)
            out[k++] = *c;
    }
    return out;
}
// Constants with static storage, so the pointers handed out by tav_reading_names and
// tav_render_names stay valid and must not be freed.
constexpr auto reading_list = joined(reading_names);
constexpr auto render_list = joined(render_names);

// Returns 1 if the name is known and 0 if not. A null name matches nothing, a null value makes
// this a mere test, and value is left alone when nothing matches.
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

const char *tav_reading_name(tav_reading reading) noexcept
{
    // A value outside the list gives null, so callers have to test before printing.
    return reading >= 0 && static_cast<size_t>(reading) < std::size(reading_names) ? reading_names[reading] : nullptr;
}

const char *tav_render_name(tav_render render) noexcept
{
    return render >= 0 && static_cast<size_t>(render) < std::size(render_names) ? render_names[render] : nullptr;
}

int tav_reading_from_name(const char *name, tav_reading *value) noexcept { return value_of(name, reading_names, value); }

int tav_render_from_name(const char *name, tav_render *value) noexcept { return value_of(name, render_names, value); }

const char *tav_reading_names(void) noexcept { return reading_list.data(); }

const char *tav_render_names(void) noexcept { return render_list.data(); }

tav_status tav_reader_create(const tav_reader_options *options, tav_reader **reader,
                             tav_reader_error *error) noexcept
{
    // Stands in when the caller passes no error struct, so the code below can write to error
    // without testing it.
    tav_reader_error ignored;
    if (!error)
        error = &ignored;
    *error = tav_reader_error{};
    // Records the status and adds the general message unless a more precise one is already there.
    // Precise messages must therefore be written before this is called.
    const auto failed = [&](tav_status status) {
        error->status = status;
        if (!error->message[0])
            std::snprintf(error->message, sizeof error->message, "%s", tav_status_message(status));
        return status;
    };
    // Without a place for the reader nothing can be returned; once it is known to exist it is
    // cleared, so later failures leave null there.
    if (!reader)
        return failed(TAV_ERROR_NULL_ARGUMENT);
    *reader = nullptr;
    if (!options || (!options->separator && options->separator_len) ||
        (!options->dictionaries && options->dictionary_count))
        return failed(TAV_ERROR_NULL_ARGUMENT);
    // The values are cast to the internal enumerations and the style later indexes per_style, so
    // anything out of range has to stop here.
    if (options->reading < TAV_READING_TABLE || options->reading > TAV_READING_KO_KP ||
        options->render < TAV_RENDER_HANGUL || options->render > TAV_RENDER_RUBY) {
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
    // Strings, the reader and its dictionaries may all throw for lack of memory. The unique_ptr
    // then frees the partly built reader.
    try {
        auto r = std::make_unique<tav_reader>(static_cast<Reading>(options->reading),
                                              static_cast<Render>(options->render));
        r->separator.assign(sep);
        // The separator was validated above, so each step moves forward by at least one byte. A
        // middle dot, 2 bytes in UTF-8, becomes 1 unit; a character of 4 bytes becomes 2 units.
        for (size_t i = 0; i < sep.size();) {
            std::uint32_t c = 0;
            i += static_cast<size_t>(utf8_sequence(reinterpret_cast<const byte *>(sep.data()) + i,
                                                   sep.size() - i, &c));
            std::uint16_t u[2];
            const size_t n = utf16_encode(c, u);
            r->separator16.append(u, u + n);
        }
        // Dictionaries are added in the caller's order, and the first one refused ends the
        // creation; its index goes into the error.
        for (size_t i = 0; i < options->dictionary_count; i++) {
            const tav_dictionary &d = options->dictionaries[i];
            std::string_view text = bytes_of(d.text, d.text_len);
            if (text.starts_with("\xEF\xBB\xBF"))
                text.remove_prefix(3); // a byte order mark, as editors on Windows write
            DictionaryError why;
            // Null text with a length is caught before add_dictionary is called, so why stays
            // without a message and "null text" is printed.
            if ((!d.text && d.text_len) || !r->reader.add_dictionary(text, &why)) {
                error->dictionary = i;
                error->line = why.line;
                std::snprintf(error->message, sizeof error->message, "%s:%lu: %s",
                              d.name ? d.name : "(dictionary)", why.line,
                              why.message.empty() ? "null text" : why.message.c_str());
                // Tells the two causes apart: null text with a length is a null argument, anything
                // else a malformed dictionary.
                return failed(d.text || !d.text_len ? TAV_ERROR_INVALID_DICTIONARY : TAV_ERROR_NULL_ARGUMENT);
            }
        }
        *reader = r.release();
        return TAV_OK;
    } catch (const std::bad_alloc &) {
        return failed(TAV_ERROR_OUT_OF_MEMORY);
    }
}

// Streams made from a reader hold a pointer into it, so they must be done with before it is
// destroyed.
void tav_reader_destroy(tav_reader *reader) noexcept { delete reader; }

tav_result tav_reader_convert_utf8(const tav_reader *reader, const char *source, size_t source_len,
                                   char *destination, size_t destination_capacity) noexcept
{
    if (!reader || (!source && source_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    // The table case needs no reader engine, and passing it on keeps its results identical to
    // tav_convert_utf8 with the same separator.
    if (reader->is_table())
        return tav_convert_utf8(source, source_len, reader->separator.data(), reader->separator.size(),
                                destination, destination_capacity);
    const std::string_view src = bytes_of(source, source_len);
    try {
        // The first function runs the conversion for measuring or writing; the second is used when
        // the destination is surely large enough and the source has still to be checked.
        return reader_convert(*reader, source_len, reader->separator.size(), destination,
                              destination_capacity, [&](Sink &out, size_t *bad, bool validated) {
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
    if (reader->is_table())
        return tav_convert_utf16(source, source_len, reader->separator16.data(), reader->separator16.size(),
                                 destination, destination_capacity);
    const Units src(reinterpret_cast<const std::uint16_t *>(source), source_len);
    try {
        // Straight to the joined paths where they apply: on a line of a few
        // Hanja the steps between took a tenth of the call (WebAssembly).
        const size_t n = read_utf16_joined(*reader, src, reinterpret_cast<std::uint16_t *>(destination),
                                           destination_capacity);
        // SIZE_MAX is the sign that the joined path does not apply; any other value is the
        // finished length.
        if (n != SIZE_MAX)
            return make_result(TAV_OK, n);
        // The last function returns source_len, which reader_convert takes as a valid source,
        // because UTF-16 is not checked.
        return reader_convert(*reader, source_len, reader->separator16.size(),
                              reinterpret_cast<std::uint16_t *>(destination), destination_capacity,
                              [&](Sink &out, size_t *, bool) { return read_utf16(*reader, src, out); },
                              [&] { return source_len; });
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

tav_result tav_reader_convert_html(const tav_reader *reader, const char *document, size_t document_len,
                                   char *destination, size_t destination_capacity) noexcept
{
    if (!reader || (!document && document_len) || (!destination && destination_capacity))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    return read_html(*reader, document, document_len, [&](const std::string &out) {
        // The whole result exists already, so its exact size can be compared and reported without
        // a measuring pass.
        if (out.size() > destination_capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, out.size());
        // An empty result may come with a null destination, which memcpy must not be given.
        if (!out.empty())
            std::memcpy(destination, out.data(), out.size());
        return make_result(TAV_OK, out.size());
    });
}

size_t tav_reader_bound(const tav_reader *reader, size_t source_len) noexcept
{
    if (!reader)
        return 0;
    // One bound serves both encodings, so the longer form of the separator counts. A middle dot is
    // 2 bytes but 1 unit, so 10 source units give 10 + 9 * 2 = 28.
    if (reader->is_table())
        return result_bound(source_len, std::max(reader->separator.size(), reader->separator16.size()));
    return reader_bound(*reader, source_len, std::max(reader->separator.size(), reader->separator16.size()));
}

tav_result tav_reader_convert_utf8_to(const tav_reader *reader, const char *source, size_t source_len,
                                      tav_write_fn write, void *context) noexcept
{
    if (!reader || (!source && source_len) || !write)
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    const std::string_view src = bytes_of(source, source_len);
    try {
        // The whole source is checked before any output, so write is never called for an invalid
        // one.
        if (const size_t bad = utf8_first_invalid(src); bad != source_len)
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
        if (reader->is_table()) {
            // The table's result is no longer than its bound: made whole, then handed over.
            std::string out(result_bound(source_len, reader->separator.size()), '\0');
            // The string is as long as the bound, so the conversion takes its one-pass branch.
            const tav_result r = tav_convert_utf8(source, source_len, reader->separator.data(),
                                                  reader->separator.size(), out.data(), out.size());
            if (r.status != TAV_OK)
                return r;
            // The string keeps its full length, so r.count tells how much of it is the result.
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
            // The separator counts for the table alone; joined readings have none, hence the 0.
            const size_t room = reader->is_table() ? result_bound(source_len, reader->separator16.size())
                                                   : reader_bound(*reader, source_len, 0);
            const std::unique_ptr<std::uint16_t[]> out(new std::uint16_t[room ? room : 1]);
            // This sink has no flush function and holds the full bound, which are the conditions
            // under which read_utf16 takes its joined path.
            Sink sink(out.get(), room * 2);
            if (reader->is_table())
                convert_utf16_into(sink, src, Units(reinterpret_cast<const std::uint16_t *>(reader->separator16.data()),
                                                    reader->separator16.size()));
            else
                read_utf16(*reader, src, sink);
            // The used count is in bytes and is halved to units. The caller's function gets
            // everything in a single call.
            return write_whole(write, context, reinterpret_cast<const tav_wchar *>(out.get()), sink.used / 2);
        }
        // Readings that may need more room, such as ruby or those with a separator, are handed
        // over one buffer at a time.
        return written(write, context, 2, [&](Sink &out) { return read_utf16(*reader, src, out); });
    } catch (const std::bad_alloc &) {
        return make_result(TAV_ERROR_OUT_OF_MEMORY, 0);
    }
}

tav_result tav_reader_convert_html_to(const tav_reader *reader, const char *document, size_t document_len,
                                      tav_write_fn write, void *context) noexcept
{
    if (!reader || (!document && document_len) || !write)
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    // The document is complete before anything is written, so a refused document never reaches
    // write.
    return read_html(*reader, document, document_len, [&](const std::string &out) {
        return write_whole(write, context, out.data(), out.size());
    });
}

} // extern "C"

// ---- the stream ----

namespace {

// The stream's feeder, whichever engine it drives.
class StreamFeeder {
public:
    // The stream owns its feeder through a pointer to this base class, so deleting it needs a
    // virtual destructor.
    virtual ~StreamFeeder() = default;
    // Returns false for invalid UTF-8 and puts the offset in bad. The virtual call is made once
    // per chunk.
    virtual bool feed(const byte *p, size_t n, size_t *bad) = 0;
    virtual bool finish(size_t *bad) = 0;
    virtual void restart() = 0;
    virtual void next_source() = 0;
    virtual unsigned long long line() const = 0;
    virtual unsigned long long line_start() const = 0;
};

// Utf8Feeder is a template over its engine, while a stream learns its engine at run time; this
// wrapper hides the type behind StreamFeeder.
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
    // Points into buffer and is itself known to the engine by address, so a stream must stay where
    // it was allocated.
    Sink out;
    // Null until create_stream sets it, so begin_source must not be called before then.
    std::unique_ptr<StreamFeeder> feeder;
    byte buffer[buffer_size];

    // The sink's flush function has to be a plain one, so the stream is recovered from
    // flush_context. The caller's return value is passed back unchanged.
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
        // Finished sources lie before the mark and are kept, and the feeder is made ready to take
        // the next source.
        begin_source();
        return make_result(TAV_ERROR_INVALID_UTF8, bad);
    }

    // Asked after the UTF-8 checks, so a source that is invalid is reported as such even when a
    // write has failed too.
    tav_status write_status() const { return out.flush_failed ? TAV_ERROR_WRITE : TAV_OK; }
};

namespace {

// Makes a stream with the engine that make_feeder(stream, fresh engine)
// returns, behind its feeder.
template <class MakeFeeder>
tav_status create_stream(tav_utf8_stream **stream, std::string_view sep, tav_write_fn write, void *context,
                         MakeFeeder &&make_feeder) noexcept
{
    // Tested before anything else because the pointer is then set to null, which is what the
    // caller finds after any later failure.
    if (!stream)
        return TAV_ERROR_NULL_ARGUMENT;
    *stream = nullptr;
    if (!write)
        return TAV_ERROR_NULL_ARGUMENT;
    if (utf8_first_invalid(sep) != sep.size())
        return TAV_ERROR_INVALID_SEPARATOR;
    try {
        auto s = std::make_unique<tav_utf8_stream>();
        s->separator = std::make_unique<char[]>(sep.size() ? sep.size() : 1);
        // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
        if (!sep.empty())
            std::memcpy(s->separator.get(), sep.data(), sep.size());
        s->write = write;
        s->context = context;
        s->out = Sink(s->buffer, sizeof s->buffer);
        s->out.flush = tav_utf8_stream::flush_to;
        s->out.flush_context = s.get();
        Engine fresh;
        // Takes the address of the stream's own sink and a view of the copied separator, so both
        // have to be in place and neither depends on the caller's memory.
        utf8_engine(&fresh, &s->out, std::string_view(s->separator.get(), sep.size()));
        // The feeder must exist before begin_source, which restarts it.
        s->feeder = make_feeder(fresh);
        s->begin_source();
        *stream = s.release();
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
    // Checked here because bytes_of would turn the null pointer into an empty separator and hide
    // the error. The comma expression still clears the output pointer when there is one.
    if (!separator && separator_len)
        return stream ? (*stream = nullptr, TAV_ERROR_NULL_ARGUMENT) : TAV_ERROR_NULL_ARGUMENT;
    const bool lines = (flags & TAV_STREAM_LINES) != 0;
    return create_stream(stream, bytes_of(separator, separator_len), write, context, [&](const Engine &e) {
        // Allocation can throw here; the call happens inside create_stream's try, where it becomes
        // a status.
        return std::make_unique<FeederOf<TableEngine>>(TableEngine(e, separator_len != 0), lines);
    });
}

tav_status tav_reader_stream_create(const tav_reader *reader, tav_utf8_stream **stream, unsigned flags,
                                    tav_write_fn write, void *context) noexcept
{
    // The reader is used below to get the separator, so null is refused first, with the output
    // pointer cleared as create_stream would do.
    if (!reader)
        return stream ? (*stream = nullptr, TAV_ERROR_NULL_ARGUMENT) : TAV_ERROR_NULL_ARGUMENT;
    const bool lines = (flags & TAV_STREAM_LINES) != 0;
    return create_stream(stream, reader->separator, write, context,
                         [&](const Engine &e) -> std::unique_ptr<StreamFeeder> {
        // The choice of engine is made once, at creation; from then on the stream works the same
        // for both.
        if (reader->is_table())
            return std::make_unique<FeederOf<TableEngine>>(TableEngine(e, !reader->separator.empty()), lines);
        // The engine keeps a pointer into the reader, so the reader must outlive the stream. The
        // separator, in contrast, was copied.
        return std::make_unique<FeederOf<ReaderEngine<byte>>>(ReaderEngine<byte>(&reader->reader, e, !reader->separator.empty()), lines);
    });
}

tav_result tav_utf8_stream_feed(tav_utf8_stream *s, const char *bytes, size_t length) noexcept
{
    if (!s || (!bytes && length))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    size_t bad = 0;
    // On invalid UTF-8 the unfinished source is dropped from the buffer and the stream stays
    // usable for the next one.
    if (!s->feeder->feed(reinterpret_cast<const byte *>(bytes), length, &bad))
        return s->failed(bad);
    return make_result(s->write_status(), 0);
}

tav_result tav_utf8_stream_end(tav_utf8_stream *s, const char *trailer, size_t trailer_len) noexcept
{
    if (!s || (!trailer && trailer_len))
        return make_result(TAV_ERROR_NULL_ARGUMENT, 0);
    size_t bad = 0;
    // Closes the source before the trailer, so held bytes come out first and a source that turns
    // out invalid gets no trailer.
    if (!s->feeder->finish(&bad))
        return s->failed(bad);
    // Written as it stands, without conversion or a UTF-8 check.
    if (trailer_len)
        s->out.put(trailer, trailer_len);
    // The order matters: with the trailer already in the buffer, the new mark protects it from a
    // failure in the next source.
    s->begin_source();
    s->feeder->next_source();
    return make_result(s->write_status(), 0);
}

tav_status tav_utf8_stream_flush(tav_utf8_stream *s) noexcept
{
    if (!s)
        return TAV_ERROR_NULL_ARGUMENT;
    // Ending a source leaves its output in the buffer, so a caller has to come here before
    // destroying the stream or waiting for the output.
    s->out.drain();
    return s->write_status();
}

void tav_utf8_stream_position(const tav_utf8_stream *s, unsigned long long *source,
                              unsigned long long *source_start) noexcept
{
    // Either output may be null; without a stream both are left as they were.
    if (!s)
        return;
    if (source)
        *source = s->feeder->line();
    if (source_start)
        *source_start = s->feeder->line_start();
}

// Frees the feeder and the separator with the stream. Nothing is drained, so output not yet
// flushed is lost.
void tav_utf8_stream_destroy(tav_utf8_stream *s) noexcept { delete s; }

} // extern "C"
