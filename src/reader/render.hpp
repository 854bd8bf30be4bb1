// A run of Hanja from the source to the result, written once for every
// path that reads: the text front ends (through ReaderEngine), the UTF-16
// joined path, HTML and the document formats.
//
//   RunCut            gathers a run's Hanja and hands it on a part at a
//                     time: at most max_run Hanja, each part after the
//                     first the continuation of a word, the first after a
//                     digit no word start (is_digit, ends_with_digit);
//   Reader::read_run  reads a part into its syllables;
//   write_styled      writes a part in a style, from its reading and its
//                     original as the source wrote it;
//   render_run        all three for a whole run, into a string: the result
//                     of a run alone, which the tests and fuzz_run hold
//                     the other paths to;
//   read_each         the syllables of each Hanja of a run that markup
//                     cuts (HTML's inline elements, a document's runs), so
//                     that each side of a tag gets its own.
#ifndef TAVRINEL_READER_RENDER_HPP
#define TAVRINEL_READER_RENDER_HPP

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "reader/reader.hpp"
#include "core/utf16.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

// Kana: Hiragana, Katakana (with the prolonged sound mark and the
// iteration marks, which only Japanese writes) and the half-width
// Katakana.  The Katakana middle dot (U+30FB) is not: Korean text uses it
// between words (南・北).
constexpr bool is_kana(std::uint32_t c) { return (c - 0x3040 < 0xC0 && c != 0x30FB) || c - 0xFF66 < 0x3A; }

// What the text before a run ends with, as the run asks (Encoding's
// ends_with, RunCut::follows).
inline constexpr unsigned ends_digit = 1, ends_kana = 2;

// The code units of the output: UTF-8 bytes (byte or char) or UTF-16 units.
template <class Unit>
struct Encoding;

template <>
struct Encoding<byte> {
    static constexpr size_t max_units = max_char_bytes;
    static size_t encode(std::uint32_t c, byte *out) { return utf8_encode(c, out); }
    // The first character of the n units at p, or 0 if they begin none.
    static std::uint32_t first(const byte *p, size_t n)
    {
        std::uint32_t c;
        return n && utf8_sequence(p, n, &c) > 0 ? c : 0;
    }
    // Whether a span of whole characters ends with a digit.  A digit is one
    // byte, or three (the fullwidth ones, EF BC 90..99).
    static bool ends_with_digit(const byte *p, size_t n) { return ends_with(p, n) & ends_digit; }
    // What a run after such a span asks of its last character: ends_digit,
    // ends_kana (three bytes: E3 81..83, EF BD..BE) or 0.
    static unsigned ends_with(const byte *p, size_t n)
    {
        if (p[n - 1] < 0x80)
            return is_digit(p[n - 1]) ? ends_digit : 0;
        if (n < 3 || (p[n - 3] != 0xEF && p[n - 3] != 0xE3))
            return 0;
        std::uint32_t c;
        if (utf8_sequence(p + n - 3, 3, &c) != 3)
            return 0;
        return is_digit(c) ? ends_digit : is_kana(c) ? ends_kana : 0;
    }
    // Whether the n units begin with kana.
    static bool starts_with_kana(const byte *p, size_t n)
    {
        std::uint32_t c;
        return (p[0] == 0xE3 || p[0] == 0xEF) && utf8_sequence(p, n, &c) == 3 && is_kana(c);
    }
    // The character at p[i] and its length (1, and 0 for the character,
    // where a byte begins none).
    static std::uint32_t char_at(const byte *p, size_t i, size_t n, size_t *len)
    {
        std::uint32_t c = 0;
        const int l = utf8_sequence(p + i, n - i, &c);
        *len = l > 0 ? static_cast<size_t>(l) : 1;
        return l > 0 ? c : 0;
    }
    // The character that ends at p[end] as far as a gloss or a digit asks
    // (one byte or three), and its length; 0 for any other.
    static std::uint32_t char_before(const byte *p, size_t end, size_t *len)
    {
        *len = 1;
        if (p[end - 1] < 0x80)
            return p[end - 1];
        std::uint32_t c = 0;
        if (end >= 3 && utf8_sequence(p + end - 3, 3, &c) == 3) {
            *len = 3;
            return c;
        }
        return 0;
    }
};

template <>
struct Encoding<char> {
    static constexpr size_t max_units = max_char_bytes;
    static size_t encode(std::uint32_t c, char *out) { return utf8_encode(c, reinterpret_cast<byte *>(out)); }
    static bool ends_with_digit(const char *p, size_t n)
    {
        return Encoding<byte>::ends_with_digit(reinterpret_cast<const byte *>(p), n);
    }
};

template <>
struct Encoding<std::uint16_t> {
    static constexpr size_t max_units = 2;
    static size_t encode(std::uint32_t c, std::uint16_t *out) { return utf16_encode(c, out); }
    static std::uint32_t first(const std::uint16_t *p, size_t n)
    {
        size_t len;
        return n ? utf16_char_at(p, 0, n, &len) : 0;
    }
    // A digit is one unit; a low surrogate is none.
    static bool ends_with_digit(const std::uint16_t *p, size_t n) { return is_digit(p[n - 1]); }
    static unsigned ends_with(const std::uint16_t *p, size_t n)
    {
        return is_digit(p[n - 1]) ? ends_digit : is_kana(p[n - 1]) ? ends_kana : 0;
    }
    static bool starts_with_kana(const std::uint16_t *p, size_t) { return is_kana(p[0]); }
    static std::uint32_t char_at(const std::uint16_t *p, size_t i, size_t n, size_t *len)
    {
        return utf16_char_at(p, i, n, len);
    }
    static std::uint32_t char_before(const std::uint16_t *p, size_t end, size_t *len)
    {
        *len = 1;
        return p[end - 1];
    }
};


// A run as it gathers, cut into the parts the Reader reads.  part(hanja, m,
// after_digit, continues, after) is called for each part; after, the text
// that follows, is given to the last part by end().
class RunCut {
public:
    // Whether the next run follows a digit; said before its first Hanja.
    void follows_digit(bool after_digit) { ends_ = after_digit ? ends_digit : 0; }
    // What the text right before the next run ends with (ends_digit,
    // ends_kana); said before its first Hanja.
    void follows(unsigned ends)
    {
        ends_ = static_cast<unsigned char>(ends);
    }
    // The run held ends right before kana; said before end().
    void precedes_kana() { ends_ |= ends_kana; }
    // Whether the run whose part is handed on stands right next to kana,
    // before it or after it: Japanese text, whose Hanja are left as written
    // where the reader keeps Japanese (Reader::keeps_japanese).  The one
    // place every path asks, in its part(); for every part of the run (a
    // part cut before the run ends knows only what comes before it).
    bool japanese() const { return ends_ & ends_kana; }

    template <class Part>
    TAV_ALWAYS_INLINE void add(std::uint32_t c, Part &&part)
    {
        if (length_ == max_run)
            cut(true, part);
        run_[length_++] = c;
    }

    bool empty() const { return length_ == 0; }
    // A variation selector after the last Hanja held (not empty()).
    // False where it has one already.
    bool select(std::uint32_t selector)
    {
        if (!selected())
            filled_ = 0;
        else if (filled_ == length_ && selectors_[length_ - 1])
            return false;
        if (filled_ + 1 < length_)
            std::fill(selectors_ + filled_, selectors_ + length_ - 1, 0);
        selectors_[length_ - 1] = selector;
        filled_ = length_;
        ends_ |= selected_mark;
        return true;
    }
    // The selector after each Hanja of the part handed on (0 for none), or
    // null where none has one.
    const std::uint32_t *selectors()
    {
        if (!selected())
            return nullptr;
        std::fill(selectors_ + filled_, selectors_ + length_, 0);
        filled_ = length_;
        return selectors_;
    }
    bool selected() const { return ends_ & selected_mark; }
    // Whether the part handed on stands by kana or has a selector: one
    // test where a path asks both.
    bool marked() const { return ends_ & (ends_kana | selected_mark); }

    // The Hanja held, and whether they go on from a part before.
    const std::uint32_t *held() const { return run_; }
    size_t size() const { return length_; }
    bool continues() const { return continues_; }
    // The last Hanja held (not empty()).
    std::uint32_t last() const { return run_[length_ - 1]; }

    // The run ends: its last part goes.
    template <class Part>
    TAV_ALWAYS_INLINE void end(Part &&part, const After &after = {})
    {
        if (length_)
            cut(false, part, after);
    }

    void restart()
    {
        length_ = 0;
        ends_ = 0;
        continues_ = false;
    }

    // A copy has a state of its own: the Hanja held are copied with it.
    RunCut() = default;
    RunCut(const RunCut &other)
        : filled_(other.filled_), length_(other.length_),
          ends_(other.ends_), continues_(other.continues_)
    {
        std::copy(other.run_, other.run_ + length_, run_);
        if (selected())
            std::copy(other.selectors_, other.selectors_ + filled_, selectors_);
    }
    RunCut &operator=(const RunCut &) = delete;
    // Takes the run other holds, with what was said of the text around it;
    // other is left empty.
    void take(RunCut &other)
    {
        filled_ = other.filled_;
        length_ = other.length_;
        ends_ = other.ends_;
        continues_ = other.continues_;
        std::copy(other.run_, other.run_ + length_, run_);
        if (selected())
            std::copy(other.selectors_, other.selectors_ + filled_, selectors_);
        other.restart();
    }

private:
    template <class Part>
    void cut(bool more, Part &part, const After &after = {})
    {
        part(static_cast<const std::uint32_t *>(run_), length_, static_cast<bool>(ends_ & ends_digit), continues_, after);
        length_ = 0;
        ends_ = more ? ends_ & ends_kana : 0; // no part after the first follows a digit
        continues_ = more;
    }

    std::uint32_t run_[max_run]; // the first length_ hold the part
    // Where selected(), the first filled_ hold the selectors of the Hanja
    // (0 for none), the others whatever was there before; filled_ is set
    // with the first.
    std::uint32_t selectors_[max_run];
    size_t filled_ = 0;
    size_t length_ = 0;
    // What the text before the run ends with (ends_digit), or kana after it
    // (ends_kana), and selected_mark where a Hanja of the part has a
    // selector.  The text before is said only between runs, so saying it
    // clears no mark.
    static constexpr unsigned char selected_mark = 0x80;
    static_assert(((ends_digit | ends_kana) & selected_mark) == 0);
    unsigned char ends_ = 0;
    bool continues_ = false;
};

// The one switch over the styles: literal(ascii) writes markup, reading()
// the Hangul, original() the Hanja as the source wrote them.
template <class Literal, class Reading, class Original>
TAV_ALWAYS_INLINE void write_styled(Render style, Literal &&literal, Reading &&reading, Original &&original)
{
    switch (style) {
    case Render::hangul: // 한자
        reading();
        break;
    case Render::hanja_in_parentheses: // 한자(漢字)
        reading();
        literal("(");
        original();
        literal(")");
        break;
    case Render::hangul_in_parentheses: // 漢字(한자)
        original();
        literal("(");
        reading();
        literal(")");
        break;
    case Render::ruby:
        literal("<ruby>");
        original();
        literal("<rp>(</rp><rt>");
        reading();
        literal("</rt><rp>)</rp></ruby>");
        break;
    }
}

// Appends a character in the string's encoding.
template <class Unit>
TAV_ALWAYS_INLINE void append_char(std::basic_string<Unit> &out, std::uint32_t c)
{
    Unit units[Encoding<Unit>::max_units];
    out.append(units, Encoding<Unit>::encode(c, units));
}

// Where the output is markup (HTML, XML, the ruby style) a reading is text
// like the text around it: its &, < and > are written as references, so
// that a user's reading (漢字<TAB><img ...>) never becomes markup.  The
// reference of a character, or null.
constexpr const char *markup_reference(std::uint32_t c)
{
    return c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
}
// The units of the longest reference.
inline constexpr size_t reference_most = 5;

// Appends a character of a reading to markup.
template <class Unit>
TAV_ALWAYS_INLINE void append_reading_char(std::basic_string<Unit> &out, std::uint32_t c)
{
    if (const char *r = markup_reference(c))
        out.append(r, r + std::char_traits<char>::length(r));
    else
        append_char(out, c);
}

// A reading written at [begin, end) made markup in place, in room for
// reference_most units for each of its units: the new end.  A unit of a
// longer character is never one of the three.
template <class Unit>
Unit *escape_reading(Unit *begin, Unit *end)
{
    size_t extra = 0;
    for (const Unit *p = begin; p < end; p++)
        if (const char *r = markup_reference(static_cast<std::make_unsigned_t<Unit>>(*p)))
            extra += std::char_traits<char>::length(r) - 1;
    if (!extra)
        return end;
    Unit *const new_end = end + extra;
    for (Unit *p = end, *to = new_end; p-- > begin;) {
        if (const char *r = markup_reference(static_cast<std::make_unsigned_t<Unit>>(*p))) {
            for (size_t n = std::char_traits<char>::length(r); n--;)
                *--to = static_cast<Unit>(r[n]);
        } else {
            *--to = *p;
        }
    }
    return new_end;
}

// The most a part in a style writes: every character at its longest (a
// reading's escaped, in ruby), and the ruby's markup (42 units).
template <class Unit>
constexpr size_t part_most(size_t m, size_t ns)
{
    return m * Encoding<Unit>::max_units + ns * std::max(Encoding<Unit>::max_units, reference_most) + 64;
}

// A part in a style: its Hanja (m), written from p, and its reading,
// which reading(at) writes from at, returning the end of what it wrote; p
// holds part_most(m, ns) units for a reading of ns syllables.  Returns the
// end of what was written.
template <class Unit, class Reading>
TAV_ALWAYS_INLINE Unit *write_part_with(Render style, const std::uint32_t *hanja, size_t m, Unit *p,
                                        Reading &&reading, const std::uint32_t *selectors = nullptr)
{
    // Inlined, so that a style's tests and a null selectors fold away.
    write_styled(
        style,
        [&](const char *ascii) TAV_ALWAYS_INLINE_LAMBDA {
            while (*ascii)
                *p++ = static_cast<Unit>(*ascii++);
        },
        [&]() TAV_ALWAYS_INLINE_LAMBDA {
            Unit *const begin = p;
            p = reading(p);
            if (style == Render::ruby)
                p = escape_reading(begin, p);
        },
        [&]() TAV_ALWAYS_INLINE_LAMBDA {
            for (size_t k = 0; k < m; k++) {
                p += Encoding<Unit>::encode(hanja[k], p);
                if (selectors && selectors[k])
                    p += Encoding<Unit>::encode(selectors[k], p);
            }
        });
    return p;
}

// The same with the reading's syllables (ns) given.
template <class Unit>
TAV_ALWAYS_INLINE Unit *write_part_at(Render style, const std::uint32_t *hanja, size_t m,
                                      const std::uint32_t *syllables, size_t ns, Unit *p,
                                      const std::uint32_t *selectors = nullptr)
{
    return write_part_with(
        style, hanja, m, p,
        [&](Unit *at) TAV_ALWAYS_INLINE_LAMBDA {
            for (size_t k = 0; k < ns; k++)
                at += Encoding<Unit>::encode(syllables[k], at);
            return at;
        },
        selectors);
}

// The same appended to out.  The string is sized once for the most the
// part can make and cut to what was written: appending unit by unit, each
// append checking the room, took a fifth of the conversion's instructions
// in the styles other than hangul.
template <class Unit>
void write_part(Render style, const std::uint32_t *hanja, size_t m, const std::uint32_t *syllables, size_t ns,
                std::basic_string<Unit> &out, const std::uint32_t *selectors = nullptr)
{
    const size_t at = out.size();
    out.resize(at + part_most<Unit>(2 * m, ns)); // a selector after each Hanja at most
    Unit *const begin = out.data() + at;
    const Unit *end = write_part_at(style, hanja, m, syllables, ns, begin, selectors);
    out.resize(at + static_cast<size_t>(end - begin));
}

// Reads a part into syllables, kept in a buffer of the caller's that grows
// only for a user reading longer than its Hanja: returns how many.
inline size_t read_part(const Reader &reader, const std::uint32_t *hanja, size_t m, bool after_digit, bool continues,
                        std::vector<std::uint32_t> &syllables, const After &after = {})
{
    if (syllables.size() < m * reader.syllables_most())
        syllables.resize(m * reader.syllables_most());
    return reader.read_run(hanja, m, after_digit, continues, syllables.data(), after);
}

// A whole run of Hanja (any length) cut into its parts, each part read:
// done(hanja, m, syllables, ns) for each.  after_digit: the text before
// the run ends with a digit; after: the text after it.
template <class Done>
void read_parts(const Reader &reader, const std::uint32_t *run, size_t n, bool after_digit, const After &after,
                Done &&done)
{
    std::vector<std::uint32_t> syllables;
    RunCut cut;
    cut.follows_digit(after_digit);
    const auto part = [&](const std::uint32_t *hanja, size_t m, bool digit, bool continues, const After &next) {
        const size_t ns = read_part(reader, hanja, m, digit, continues, syllables, next);
        done(hanja, m, static_cast<const std::uint32_t *>(syllables.data()), ns);
    };
    for (size_t i = 0; i < n; i++)
        cut.add(run[i], part);
    cut.end(part, after);
}

// A whole run of Hanja (any length), read and written in the reader's
// style, appended to out (UTF-8 in a std::string, or UTF-16 units).
// after_digit: the text before it ends with a digit.  The hangul style
// writes the reading alone, as without a separator.
template <class Unit>
void render_run(const Reader &reader, const std::uint32_t *run, size_t n, bool after_digit,
                std::basic_string<Unit> &out)
{
    read_parts(reader, run, n, after_digit, After{},
               [&](const std::uint32_t *hanja, size_t m, const std::uint32_t *syllables, size_t ns) {
        write_part(reader.render(), hanja, m, syllables, ns, out);
    });
}

// The reading of a run that markup may cut, Hanja by Hanja: of[i] the
// syllable of run[i].  Where a part's reading is not one syllable a Hanja
// (a user reading of another length), the part's whole reading goes to its
// first Hanja and the others get none.  after: the text after the run.
inline void read_each(const Reader &reader, const std::uint32_t *run, size_t n, bool after_digit,
                      std::vector<std::u32string> &of, const After &after = {})
{
    of.assign(n, std::u32string());
    size_t at = 0;
    read_parts(reader, run, n, after_digit, after,
               [&](const std::uint32_t *, size_t m, const std::uint32_t *syllables, size_t ns) {
        if (ns == m) {
            for (size_t i = 0; i < m; i++)
                of[at + i] = std::u32string(1, static_cast<char32_t>(syllables[i]));
        } else {
            for (size_t k = 0; k < ns; k++)
                of[at] += static_cast<char32_t>(syllables[k]);
        }
        at += m;
    });
}

} // namespace tavrinel::detail

#endif
