// The runs of Hanja of marked-up text, read across the markup between their
// characters: the text of a document comes as characters, each with where
// it stands in the source and which piece of text (segment) holds it; a
// run is read whole, and each segment's share of it is handed back with
// its own syllables.  Shared by the HTML and XML modes and the document
// formats, so that a word cut by formatting reads as one everywhere.
#ifndef TAVRINEL_MARKUP_FLOW_HPP
#define TAVRINEL_MARKUP_FLOW_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/engine.hpp"
#include "reader/reader.hpp"
#include "table/utf8.hpp"

namespace tavrinel::detail {

// What a run's piece inside one segment becomes: source bytes [begin, end)
// read as `reading` (UTF-8).
struct FlowPiece {
    size_t begin, end, segment;
    std::string_view reading;
};

// Handed every piece, in the order of the source.
template <class Emit>
class Flow {
public:
    Flow(const Reader &reader, Emit emit) : reader_(reader), emit_(std::move(emit)) {}

    // The next character of the text, at source bytes [begin, end).
    void add(std::uint32_t c, size_t begin, size_t end, size_t segment)
    {
        if (reader_.is_hanja(c)) {
            if (run_.size() == max_run)
                read(true);
            run_.push_back(Atom{c, begin, end, segment});
            return;
        }
        if (!run_.empty())
            read(false);
        const std::uint16_t unit = c < 0x10000 ? static_cast<std::uint16_t>(c) : 0;
        after_digit_ = Encoding<std::uint16_t>::ends_with_digit(&unit, 1);
    }

    // Markup that ends a word: the run held is read.
    void cut()
    {
        if (!run_.empty())
            read(false);
        after_digit_ = false;
    }

    // The source offset of the first character held, or npos: nothing
    // before it waits for a reading.
    size_t held_from() const { return run_.empty() ? std::string_view::npos : run_.front().begin; }

private:
    struct Atom {
        std::uint32_t c;
        size_t begin, end, segment;
    };

    void read(bool more)
    {
        codes_.clear();
        for (const Atom &a : run_)
            codes_.push_back(a.c);
        reading_.clear();
        reader_.read_run(codes_.data(), codes_.size(), after_digit_, continues_, reading_);
        // One syllable a Hanja, so that each goes back to its own; a user
        // reading of another length goes whole to the run's first piece.
        const bool each = reading_.size() == run_.size();
        for (size_t i = 0; i < run_.size();) {
            size_t j = i;
            utf8_.clear();
            while (j < run_.size() && run_[j].segment == run_[i].segment) {
                if (each || j == 0)
                    append(each ? std::u32string_view(reading_).substr(j, 1) : std::u32string_view(reading_));
                j++;
            }
            emit_(FlowPiece{run_[i].begin, run_[j - 1].end, run_[i].segment, utf8_});
            i = j;
        }
        run_.clear();
        after_digit_ = false;
        continues_ = more;
    }

    void append(std::u32string_view s)
    {
        for (const char32_t c : s) {
            byte b[max_char_bytes];
            utf8_.append(reinterpret_cast<const char *>(b), utf8_encode(c, b));
        }
    }

    const Reader &reader_;
    Emit emit_;
    std::vector<Atom> run_;
    std::vector<std::uint32_t> codes_;
    std::u32string reading_;
    std::string utf8_;
    bool after_digit_ = false, continues_ = false;
};

// A piece in a style that writes into the text: the reading alone, or with
// the original in parentheses after or before it.  Ruby is each format's
// own; html_ruby is HTML's.
inline std::string inserted_piece(Render render, std::string_view original, std::string_view reading)
{
    switch (render) {
    case Render::hanja_in_parentheses: // 한자(漢字)
        return std::string(reading) + "(" + std::string(original) + ")";
    case Render::hangul_in_parentheses: // 漢字(한자)
        return std::string(original) + "(" + std::string(reading) + ")";
    default:
        return std::string(reading);
    }
}

inline std::string html_ruby(std::string_view original, std::string_view reading)
{
    return "<ruby>" + std::string(original) + "<rp>(</rp><rt>" + std::string(reading) + "</rt><rp>)</rp></ruby>";
}

} // namespace tavrinel::detail

#endif
