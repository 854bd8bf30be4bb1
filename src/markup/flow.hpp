// The runs of Hanja of marked-up text, read across the markup between their
// characters: the text of a document comes as characters, each with where
// it stands in the source and which piece of text (segment) holds it; a
// run is read by the one renderer of runs (reader/render.hpp), a part of
// at most max_run Hanja at a time, and each segment's share of a part is
// handed back with its own syllables.  Used by the XML mode and the
// document formats, so that a word cut by formatting reads as one.
#ifndef TAVRINEL_MARKUP_FLOW_HPP
#define TAVRINEL_MARKUP_FLOW_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/reader.hpp"
#include "reader/render.hpp"

namespace tavrinel::detail {

// What a part's piece inside one segment becomes: source bytes [begin, end)
// read as `reading` (UTF-8, written as markup: &, < and > escaped).
struct FlowPiece {
    size_t begin, end, segment;
    std::string_view reading;
};

// The most segments that the text a Flow holds spans: a part's Hanja,
// the two looked at after a space, and the text after the run, each in a
// segment of its own at worst.  A piece names no older segment.
inline constexpr size_t flow_segments_most = max_run + 2 + after_most + 1;

// Handed every piece, in the order of the source.  Holds at most one part
// of a run (max_run Hanja), however long the run.
template <class Emit>
class Flow {
public:
    Flow(const Reader &reader, Emit emit) : reader_(reader), emit_(std::move(emit)) {}

    // The next character of the text, at source bytes [begin, end).
    void add(std::uint32_t c, size_t begin, size_t end, size_t segment)
    {
        if (reader_.is_hanja(c)) {
            if (!cut_.empty() && after_n_ == 1 + pending_n_ && is_space(after_[0]) && pending_n_ < 2 &&
                reader_.reads_next_hanja(cut_.last())) {
                // A run that ends a word read by the next one (一切 禁止)
                // waits for the first two Hanja after the space.
                after_[after_n_++] = c;
                pending_[pending_n_++] = Pending{c, Atom{begin, end, segment}};
                if (pending_n_ == 2)
                    end_run();
                return;
            }
            if (!cut_.empty() && after_n_)
                end_run(); // the run before, with the text between
            add_hanja(c, Atom{begin, end, segment});
            return;
        }
        if (pending_n_) {
            // After one Hanja the rules see the next ideograph too, one this
            // reading does not convert, as the other paths do.
            if (pending_n_ == 1 && is_ideograph(c))
                after_[after_n_++] = c;
            end_run();
        }
        after_digit_ = is_digit(c);
        // A run ended waits for the text after it, as far as the rules
        // that read past a run look (as many units as the HTML mode gives).
        if (!cut_.empty()) {
            after_[after_n_++] = c;
            if (after_n_ == after_most)
                end_run();
        }
    }

    // Markup that ends a word: the run held is read, with the text after
    // it seen so far.
    void cut()
    {
        end_run();
        end_run(); // the Hanja looked at after it, if any
        after_digit_ = false;
    }
    // The source offset of the first character held, or npos: nothing
    // before it waits for a reading.
    size_t held_from() const { return atoms_.empty() ? std::string_view::npos : atoms_.front().begin; }

private:
    struct Atom {
        size_t begin, end, segment;
    };

    struct Pending {
        std::uint32_t c;
        Atom atom;
    };

    void add_hanja(std::uint32_t c, const Atom &atom)
    {
        if (cut_.empty() && atoms_.empty())
            cut_.follows_digit(after_digit_);
        cut_.add(c, [this](const std::uint32_t *hanja, size_t m, bool digit, bool continues, const After &after) {
            read(hanja, m, digit, continues, after); // a full part is read first
        });
        atoms_.push_back(atom);
    }

    // The run held is read with the text after it; the Hanja looked at
    // after it begin the next run.
    void end_run()
    {
        cut_.end(
            [this](const std::uint32_t *hanja, size_t m, bool digit, bool continues, const After &after) {
                read(hanja, m, digit, continues, after);
            },
            After{after_, after_n_, After::utf32});
        after_n_ = 0;
        if (pending_n_)
            after_digit_ = false; // a space stands before them
        for (size_t k = 0; k < pending_n_; k++)
            add_hanja(pending_[k].c, pending_[k].atom);
        pending_n_ = 0;
    }

    void read(const std::uint32_t *hanja, size_t m, bool digit, bool continues, const After &after)
    {
        const size_t ns = read_part(reader_, hanja, m, digit, continues, syllables_, after);
        // One syllable a Hanja, so that each goes back to its own; a user
        // reading of another length goes whole to the part's first piece.
        const bool each = ns == m;
        for (size_t i = 0; i < m;) {
            size_t j = i;
            utf8_.clear();
            while (j < m && atoms_[j].segment == atoms_[i].segment) {
                if (each)
                    append_reading_char(utf8_, syllables_[j]);
                else if (j == 0)
                    for (size_t k = 0; k < ns; k++)
                        append_reading_char(utf8_, syllables_[k]);
                j++;
            }
            emit_(FlowPiece{atoms_[i].begin, atoms_[j - 1].end, atoms_[i].segment, utf8_});
            i = j;
        }
        atoms_.erase(atoms_.begin(), atoms_.begin() + static_cast<std::ptrdiff_t>(m));
    }

    const Reader &reader_;
    Emit emit_;
    RunCut cut_;
    std::vector<Atom> atoms_; // of the Hanja the cut holds
    std::vector<std::uint32_t> syllables_;
    std::string utf8_;
    std::uint32_t after_[after_most];
    size_t after_n_ = 0;
    Pending pending_[2]; // the Hanja after a run's space, looked at for it
    size_t pending_n_ = 0;
    bool after_digit_ = false;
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
