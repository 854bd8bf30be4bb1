// Tavrinel for C++: the portable library's conversion over standard strings.
//
//   #include <tavrinel.hpp>
//   std::string hangul = tavrinel::convert("大韓民國 女子");          // "대한민국 여자"
//   tavrinel::reader korean;                                           // ko-kr, made once
//   std::string text = korean.convert("李舜臣 將軍");                  // "이순신 장군"
//   std::string table = tavrinel::convert_table("女子");               // "녀자"
//   std::u16string spaced = tavrinel::convert_table(u"金 大中", u" ");  // u"김 대 중"
//
// tavrinel::convert and tavrinel::reader read as a Korean reader expects
// (ko-kr unless told otherwise), as convert does in Python and JavaScript;
// tavrinel::convert_table is the per-character table, as Tavrinel.dll reads.
//
// Header-only, over the C interface of tavrinel.h (link Tavrinel::tavrinel
// or Tavrinel::tavrinel_static, or `pkg-config --libs tavrinel`).
//
// Errors are exceptions: invalid input is a caller's mistake or bad data
// that the caller cannot go on with, and a result that exists is always
// whole.  Every function that can fail throws tavrinel::error, a
// std::runtime_error that carries the library's status and, for invalid
// UTF-8, the byte offset of the bad sequence; std::bad_alloc when memory
// runs out.  Nothing is thrown through the library itself.
#ifndef TAVRINEL_HPP
#define TAVRINEL_HPP

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <vector>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "tavrinel.h"

#ifndef _WIN32

namespace tavrinel {

enum class status {
    ok = TAV_OK,
    null_argument = TAV_ERROR_NULL_ARGUMENT,
    buffer_too_small = TAV_ERROR_BUFFER_TOO_SMALL,
    invalid_utf8 = TAV_ERROR_INVALID_UTF8,
    invalid_separator = TAV_ERROR_INVALID_SEPARATOR,
    write_failed = TAV_ERROR_WRITE,
    out_of_memory = TAV_ERROR_OUT_OF_MEMORY,
    invalid_option = TAV_ERROR_INVALID_OPTION,
    invalid_dictionary = TAV_ERROR_INVALID_DICTIONARY,
    other_charset = TAV_ERROR_OTHER_CHARSET,
    invalid_document = TAV_ERROR_INVALID_DOCUMENT,
    unknown_encoding = TAV_ERROR_UNKNOWN_ENCODING,
    invalid_input = TAV_ERROR_INVALID_INPUT,
    unencodable = TAV_ERROR_UNENCODABLE,
    unsupported_style = TAV_ERROR_UNSUPPORTED_STYLE,
    too_large = TAV_ERROR_TOO_LARGE,
};

// A refused conversion.  offset() is the byte offset of the first invalid
// sequence for status::invalid_utf8 (in a stream: from the start of the
// current source, or line), else 0.
class error : public std::runtime_error {
public:
    // text: the whole source the conversion was given, if it is at hand, so
    // that the message names the line (and a declared charset).
    error(tav_status s, std::size_t offset, std::string_view text = {}, bool have_text = false)
        : std::runtime_error(message(s, offset, text, have_text)), status_(static_cast<tavrinel::status>(s)),
          offset_(offset) {}
    // A reader that could not be made: the library's message ("NAME:LINE:
    // what is wrong" for a dictionary line).
    explicit error(const tav_reader_error &e)
        : std::runtime_error(std::string("tavrinel: ") + e.message), status_(static_cast<tavrinel::status>(e.status)),
          offset_(0), line_(e.line) {}
    // The 1-based line of a malformed dictionary line, else 0.
    unsigned long line() const noexcept { return line_; }
    tavrinel::status code() const noexcept { return status_; }
    std::size_t offset() const noexcept { return offset_; }

private:
    // The library's wording, the same as every face's.
    static std::string message(tav_status s, std::size_t offset, std::string_view text, bool have_text)
    {
        const char *t = have_text ? (text.data() ? text.data() : "") : nullptr;
        std::string m(tav_error_message(s, offset, t, text.size(), 0, nullptr, 0), '\0');
        tav_error_message(s, offset, t, text.size(), 0, m.data(), m.size() + 1);
        return "tavrinel: " + m;
    }
    tavrinel::status status_;
    std::size_t offset_;
    unsigned long line_ = 0;
};

namespace detail {

// Throws the error of a refused call; text, when given, is the whole
// source it was given.
[[noreturn]] inline void fail(tav_result r, const std::string_view *text = nullptr)
{
    if (r.status == TAV_ERROR_OUT_OF_MEMORY)
        throw std::bad_alloc();
    const bool placed = r.status == TAV_ERROR_INVALID_UTF8 || r.status == TAV_ERROR_OTHER_CHARSET;
    throw error(r.status, placed ? r.count : 0, text ? *text : std::string_view(), text != nullptr);
}

// Converts into a string of `guess` units, which is enough for most text
// (a reading is no longer than its Hanja), in one pass; when it is not,
// the library says how much is, and the second pass fits.
template <class String, class Convert>
String convert_sized(Convert &&convert, std::size_t guess, const std::string_view *text = nullptr)
{
    String out(guess, typename String::value_type());
    tav_result r = convert(out.data(), out.size());
    if (r.status == TAV_ERROR_BUFFER_TOO_SMALL) {
        out.assign(r.count, typename String::value_type());
        r = convert(out.data(), out.size());
    }
    if (r.status != TAV_OK)
        fail(r, text);
    out.resize(r.count);
    return out;
}

// Converts in one pass, the result appended to a string as the library
// hands it over: room for `expected` units is made first (a reading is no
// longer than its Hanja, so most text needs its own length).
template <class String, class Convert>
String convert_grown(Convert &&convert, std::size_t expected, const std::string_view *text = nullptr)
{
    using Unit = typename String::value_type;
    struct Target {
        String out;
        bool out_of_memory = false;
    } target;
    target.out.reserve(expected);
    const auto append = [](void *context, const Unit *units, std::size_t n) noexcept -> int {
        Target &t = *static_cast<Target *>(context);
        try {
            t.out.append(units, n);
            return 0;
        } catch (const std::bad_alloc &) {
            t.out_of_memory = true;
            return 1;
        }
    };
    const tav_result r = convert(+append, &target);
    if (target.out_of_memory)
        throw std::bad_alloc();
    if (r.status != TAV_OK)
        fail(r, text);
    return std::move(target.out);
}

} // namespace detail

// The library's version, "3.0.20.1".
inline std::string_view version() noexcept { return tav_version(); }

// The per-character table (Tavrinel.dll's reading: 女子 녀자, 比率 비솔),
// UTF-8 in, UTF-8 out; the separator goes between pieces as in tavrinel.h.
// Throws tavrinel::error for invalid UTF-8 in the text or the separator.
inline std::string convert_table(std::string_view utf8, std::string_view separator = {})
{
    return detail::convert_sized<std::string>([&](char *dst, std::size_t cap) {
        return tav_convert_utf8(utf8.data(), utf8.size(), separator.data(), separator.size(), dst, cap);
    }, separator.empty() ? utf8.size() : 0, &utf8);
}

// The same in UTF-16, unit by unit as tav_convert_utf16; never fails but
// for memory.
inline std::u16string convert_table(std::u16string_view utf16, std::u16string_view separator = {})
{
    return detail::convert_sized<std::u16string>([&](char16_t *dst, std::size_t cap) {
        return tav_convert_utf16(utf16.data(), utf16.size(), separator.data(), separator.size(), dst, cap);
    }, separator.empty() ? utf16.size() : 0);
}

// The Korean reading (tavrinel.h explains the modes and styles).
enum class mode { table = TAV_READING_TABLE, ko_kr = TAV_READING_KO_KR, ko_kp = TAV_READING_KO_KP };
enum class style {
    hangul = TAV_RENDER_HANGUL,
    hanja_in_parentheses = TAV_RENDER_HANJA_IN_PARENTHESES,
    hangul_in_parentheses = TAV_RENDER_HANGUL_IN_PARENTHESES,
    ruby = TAV_RENDER_RUBY,
};

// A user dictionary: lines HANJA<TAB>HANGUL; the name is for messages.
struct dictionary {
    std::string name;
    std::string text;
};

// What a gloss the text gives itself becomes (tav_glosses).
enum class glosses {
    merge = TAV_GLOSSES_MERGE,
    keep = TAV_GLOSSES_KEEP,
};

struct options {
    tavrinel::mode mode = mode::ko_kr;
    tavrinel::style style = style::hangul;
    std::string separator;                 // with style::hangul only
    std::vector<dictionary> dictionaries;  // later ones win
    tavrinel::glosses glosses = glosses::merge;
    bool every_language = false;           // Hanja next to kana read too (tav_reader_options)
};

// A reader, built once from its options and then shared freely: copies
// share one immutable reader, and any number of threads may convert with
// it at once.  Throws tavrinel::error for options that do not go together
// or a malformed dictionary line.
//
//   tavrinel::reader r({.mode = tavrinel::mode::ko_kr});
//   r.convert("李舜臣 將軍");   // "이순신 장군"
class reader {
public:
    explicit reader(const options &o = options())
    {
        std::vector<tav_dictionary> ds;
        for (const auto &d : o.dictionaries)
            ds.push_back(tav_dictionary{d.name.c_str(), d.text.data(), d.text.size()});
        tav_reader_options c{};
        c.reading = static_cast<tav_reading>(o.mode);
        c.render = static_cast<tav_render>(o.style);
        c.separator = o.separator.data();
        c.separator_len = o.separator.size();
        c.dictionaries = ds.data();
        c.dictionary_count = ds.size();
        c.glosses = static_cast<tav_glosses>(o.glosses);
        c.every_language = o.every_language;
        tav_reader *r = nullptr;
        tav_reader_error why;
        const tav_status s = tav_reader_create(&c, &r, &why);
        if (s == TAV_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (s != TAV_OK)
            throw error(why);
        reader_.reset(r, tav_reader_destroy);
    }

    std::string convert(std::string_view utf8) const
    {
        return detail::convert_grown<std::string>([&](tav_write_fn write, void *context) {
            return tav_reader_convert_utf8_to(reader_.get(), utf8.data(), utf8.size(), write, context);
        }, utf8.size(), &utf8);
    }

    std::u16string convert(std::u16string_view utf16) const
    {
        return detail::convert_grown<std::u16string>([&](tav_write16_fn write, void *context) {
            return tav_reader_convert_utf16_to(reader_.get(), utf16.data(), utf16.size(), write, context);
        }, utf16.size());
    }

    // A whole HTML document: only the text a reader sees is converted
    // (tav_reader_convert_html says what is kept).  Throws tavrinel::error
    // for invalid UTF-8 and for a document that declares another charset
    // (status::other_charset, offset() of the declaration).
    std::string convert_html(std::string_view document) const
    {
        return detail::convert_grown<std::string>([&](tav_write_fn write, void *context) {
            return tav_reader_convert_html_to(reader_.get(), document.data(), document.size(), write, context);
        }, document.size(), &document);
    }

    const tav_reader *get() const noexcept { return reader_.get(); }

private:
    std::shared_ptr<tav_reader> reader_;
};

namespace detail {
inline bool is_default(const options &o)
{
    return o.mode == mode::ko_kr && o.style == style::hangul && o.separator.empty() && o.dictionaries.empty();
}
} // namespace detail

// The reader of the default options (ko-kr, hangul), made at its first use
// and kept.
inline const reader &default_reader()
{
    static const reader r;
    return r;
}

// Reads text as a Korean reader does, with a reader made for the options
// (the default one, kept, for the default options), as convert does in
// Python and JavaScript.  For many calls with other options, make a reader
// once.  Throws as reader's constructor and reader::convert do.
inline std::string convert(std::string_view utf8, const options &o = options())
{
    return detail::is_default(o) ? default_reader().convert(utf8) : reader(o).convert(utf8);
}

inline std::u16string convert(std::u16string_view utf16, const options &o = options())
{
    return detail::is_default(o) ? default_reader().convert(utf16) : reader(o).convert(utf16);
}

// What the glosses of a text's first parts taught, for the streams of the
// parts after them: a text cut at line ends into parts, each converted by a
// stream of its own (on threads of your own, say), reads as it does whole
// when each part's stream first takes what the parts before it taught.
//
//   tavrinel::author_readings first(r);
//   first.learn(part1);                  // whole lines
//   tavrinel::stream s(r, write, true);
//   s.take(first);                       // then s converts part2
class author_readings {
public:
    explicit author_readings(const tavrinel::reader &r) : reader_(r)
    {
        const tav_status s = tav_author_readings_create(r.get(), &readings_);
        if (s != TAV_OK)
            detail::fail(tav_result{s, 0});
    }
    author_readings(const author_readings &) = delete;
    author_readings &operator=(const author_readings &) = delete;
    ~author_readings() { tav_author_readings_destroy(readings_); }

    // Learns the glosses of the next part (whole lines of UTF-8); returns
    // the words it holds.
    std::size_t learn(std::string_view utf8)
    {
        const tav_result r = tav_author_readings_learn(readings_, utf8.data(), utf8.size());
        if (r.status != TAV_OK)
            detail::fail(r);
        return r.count;
    }
    // Takes what another learnt, as if it had learnt it just now.
    void take(const author_readings &from)
    {
        const tav_status s = tav_author_readings_take(readings_, from.readings_);
        if (s != TAV_OK)
            detail::fail(tav_result{s, 0});
    }
    const tav_author_readings *get() const noexcept { return readings_; }

private:
    tavrinel::reader reader_; // kept alive as long as these
    tav_author_readings *readings_ = nullptr;
};

// Converts text of any length in constant memory, handing the output to
// `write(std::string_view)` as it is made.  With lines = true every line
// is a source and its line end is kept (the command's mode); a gloss's
// reading alone reaches on, to end().
//
//   tavrinel::stream s([&](std::string_view b) { out.write(b.data(), b.size()); });
//   s.feed(chunk); ...; s.end(); s.flush();
//
// feed() and end() throw tavrinel::error for invalid UTF-8 (the stream then
// starts a new source) and rethrow what `write` throws.  A stream is not
// shared between threads.
template <class Write>
class stream {
public:
    explicit stream(Write write, std::string_view separator = {}, bool lines = false)
        : write_(std::move(write))
    {
        const tav_status s = tav_utf8_stream_create(&stream_, separator.data(), separator.size(),
                                                    lines ? TAV_STREAM_LINES : 0u, &stream::call, this);
        if (s != TAV_OK)
            detail::fail(tav_result{s, 0});
    }
    // A stream that converts with a reader (which it keeps alive).
    stream(const tavrinel::reader &r, Write write, bool lines = false) : write_(std::move(write)), reader_(r)
    {
        const tav_status s = tav_reader_stream_create(r.get(), &stream_, lines ? TAV_STREAM_LINES : 0u,
                                                      &stream::call, this);
        if (s != TAV_OK)
            detail::fail(tav_result{s, 0});
    }
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;
    ~stream() { tav_utf8_stream_destroy(stream_); }

    void feed(std::string_view bytes) { check(tav_utf8_stream_feed(stream_, bytes.data(), bytes.size())); }
    // Ends the current source (outside line mode) or a last line without a
    // line end, and writes `trailer` after it.
    void end(std::string_view trailer = {}) { check(tav_utf8_stream_end(stream_, trailer.data(), trailer.size())); }
    void flush() { check(tav_result{tav_utf8_stream_flush(stream_), 0}); }
    // Takes what readings learnt, as if it had read that text just before
    // what it is fed next; readings must outlive the stream.
    void take(const author_readings &readings)
    {
        check(tav_result{tav_utf8_stream_take_readings(stream_, readings.get()), 0});
    }

    // The 1-based number of the current source (line) and the offset of its
    // first byte among all bytes fed.
    std::pair<unsigned long long, unsigned long long> position() const noexcept
    {
        unsigned long long source = 0, start = 0;
        tav_utf8_stream_position(stream_, &source, &start);
        return {source, start};
    }

private:
    // The library calls back through C: an exception from `write` is held
    // here and rethrown once the library has returned.
    static int call(void *self, const char *bytes, std::size_t n) noexcept
    {
        auto *s = static_cast<stream *>(self);
        try {
            s->write_(std::string_view(bytes, n));
            return 0;
        } catch (...) {
            s->pending_ = std::current_exception();
            return -1;
        }
    }
    void check(tav_result r)
    {
        if (pending_)
            std::rethrow_exception(std::exchange(pending_, nullptr));
        if (r.status != TAV_OK)
            detail::fail(r);
    }

    Write write_;
    std::optional<tavrinel::reader> reader_;
    std::exception_ptr pending_;
    tav_utf8_stream *stream_ = nullptr;
};

} // namespace tavrinel

#endif // !_WIN32

#endif
