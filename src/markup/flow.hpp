// The runs of Hanja of marked-up text, read across the markup between their
// characters: the text of a document comes as characters, each with where
// it stands in the source and which piece of text (segment) holds it; a
// run is read by the one renderer of runs (reader/render.hpp), a part of
// at most max_run Hanja at a time, and each segment's share of a part is
// handed back with its own syllables.  Used by the XML mode and the
// document formats, so that a word cut by formatting reads as one.
#ifndef TAVRINEL_MARKUP_FLOW_HPP
#define TAVRINEL_MARKUP_FLOW_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/lookahead.hpp"
#include "reader/reader.hpp"
#include "reader/render.hpp"

namespace tavrinel::detail {

// What a part's piece inside one segment becomes: source bytes [begin, end)
// read as `reading` (UTF-8, written as markup: &, < and > escaped), or, for
// a character of a gloss, written as it (literal).
struct FlowPiece {
    size_t begin, end, segment;
    std::string_view reading;
    bool literal;
};

// The most segments that the text a Flow holds spans: a part's Hanja, the
// word and bracket before a run and the text after it, each in a segment
// of its own at worst.  A piece names no older segment.
inline constexpr size_t flow_segments_most = max_run + gloss_most + 1 + std::max(after_most, gloss_most + 2) + 1;

// Handed every piece, in the order of the source: the one look-ahead
// (reader/lookahead.hpp), each character where it stands in a segment.
template <class Emit>
class Flow {
public:
    Flow(const Reader &reader, Emit emit) : look_(reader, Out{std::move(emit), {}}) {}

    // The next character of the text, at source bytes [begin, end).
    void add(std::uint32_t c, size_t begin, size_t end, size_t segment)
    {
        look_.add(c, Where{begin, end, segment, false});
    }
    // Markup that ends a word: what is held is read, with the text after
    // it seen so far.
    void cut() { look_.cut(); }
    // The source offset of the first character that may still change, or
    // npos: nothing before it waits.
    size_t held_from() const { return look_.held_from(); }

private:
    struct Out {
        Emit emit;
        std::string utf8;
        template <class Char>
        void run(const Char *chars, size_t m, const std::uint32_t *syllables, size_t ns)
        {
            each_piece(chars, m, syllables, ns, utf8, [&](size_t i, size_t j, std::string_view reading) {
                emit(FlowPiece{chars[i].at.begin, chars[j - 1].at.end, chars[i].at.group, reading, false});
            });
        }
        void literal(const Where &at, std::string_view text)
        {
            emit(FlowPiece{at.begin, at.end, at.group, text, true});
        }
    };
    LookAhead<Out> look_;
};

// A piece in a style that writes into the text (every style but ruby, which
// is each format's own), through the renderer's one switch of styles.
inline std::string styled_piece(Render render, std::string_view original, std::string_view reading)
{
    std::string out;
    write_styled(
        render, [&](const char *ascii) { out += ascii; }, [&] { out += reading; }, [&] { out += original; });
    return out;
}

} // namespace tavrinel::detail

#endif
