// The one look-ahead of the paths that read: a run of Hanja is held until
// the text after it is known as far as the rules read past a run and a
// gloss may go (reader/gloss.hpp), with the Hangul word and bracket before
// it; then it is read, a part at a time (render.hpp's RunCut), and handed
// back to the front end:
//
//   out.run(chars, m, syllables, ns)          a part of a run, its m Hanja
//                                             at chars (a selector with its
//                                             Hanja), read as syllables; the
//                                             front end writes it in the
//                                             style (each_piece);
//   out.literal(where, utf8)                  a character of a gloss written
//                                             as this text instead.
//
// Every other character stays as the source has it; held_from() says where
// the first one that may still change begins.  The paths that see text a
// character at a time (HTML, the XML mode, the document formats) feed it
// characters, each with where it stands.  The text engine (engine.hpp)
// reads most runs with the span of text after them, which holds all the
// rules read, and hands a run here only where that is not so (a space
// after it, a gloss's bracket, a feed's end): then it feeds spans, of
// which only what a run waits for is looked at a character at a time.
#ifndef TAVRINEL_READER_LOOKAHEAD_HPP
#define TAVRINEL_READER_LOOKAHEAD_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/gloss.hpp"
#include "reader/reader.hpp"
#include "reader/render.hpp"

namespace tavrinel::detail {

// Where a character stands: source bytes [begin, end), the piece of text
// (segment, token) that holds it, and whether that piece holds no markup.
struct Where {
    size_t begin, end;
    size_t group;
    bool plain;
};

// Where the syllables (at most gloss_most) that end the n units begin, with
// a bracket after them that may open a gloss; n if there are none.  *open:
// the bracket, or 0.
template <class Unit>
size_t gloss_word_start(const Unit *units, size_t n, std::uint32_t *open)
{
    size_t end = n, len;
    *open = 0;
    if (n && opens_gloss(Encoding<Unit>::char_before(units, n, &len))) {
        *open = Encoding<Unit>::char_before(units, n, &len);
        end -= len;
    }
    size_t at = end, k = 0;
    while (at && k < gloss_most && hangul::is_syllable(Encoding<Unit>::char_before(units, at, &len))) {
        at -= len;
        k++;
    }
    return k ? at : n;
}

template <class Out>
class LookAhead {
public:
    struct Char {
        std::uint32_t c;
        Where at;             // of the character, and of its selector
        std::uint32_t selector; // a variation selector after a Hanja, or 0
    };

    LookAhead(const Reader &reader, Out out) : reader_(reader), out_(std::move(out)) {}

    // The next character of the text.
    void add(std::uint32_t c, const Where &at)
    {
        const size_t i = base_ + held_.size();
        if (is_variation_selector(c) && reader_.reading() != Reading::table && i > std::max(cut_at_, base_)) {
            // Goes with the Hanja just before it, one a Hanja, as one piece.
            Char &last = held_.back();
            if (!last.selector && reader_.is_hanja(last.c) && last.at.group == at.group && last.at.end == at.begin) {
                last.selector = c;
                last.at.end = at.end;
                if (run_open() && run_end_ == npos)
                    cut_.select(c);
                return;
            }
        }
        if (run_open() && run_end_ == npos) {
            if (reader_.is_hanja(c)) {
                held_.push_back(Char{c, at, 0});
                add_hanja(i);
                return;
            }
            run_end_ = i;
        }
        if (!run_open()) {
            if (reader_.is_hanja(c)) {
                held_.push_back(Char{c, at, 0});
                begin_run(i);
                return;
            }
            // Nothing waits: only a word and bracket a gloss may follow
            // are kept, no more of them than a gloss looks at.
            before_ = c;
            if (!(merging() && (hangul::is_syllable(c) || opens_gloss(c)))) {
                held_.clear();
                base_ = i + 1;
                return;
            }
            if (held_.size() > gloss_most) {
                held_.erase(held_.begin());
                base_++;
            }
            held_.push_back(Char{c, at, 0});
            return;
        }
        held_.push_back(Char{c, at, 0});
        if (run_open() && i + 1 - run_end_ >= window())
            end_run();
        else if (run_open() && merging() && i + 1 - run_end_ == gloss_need())
            end_run(true); // a gloss is known this soon
        else if (held_.size() > 4 * max_run)
            trim(); // a long run, read a part at a time
    }

    // Markup that ends a word: what is held is read with the text seen, and
    // nothing before it is looked at again.
    void cut()
    {
        while (run_open()) {
            if (run_end_ == npos)
                run_end_ = base_ + held_.size();
            end_run();
        }
        cut_at_ = settled_ = base_ + held_.size();
        trim();
    }

    // The source offset of the first character that may still change, or
    // npos.
    size_t held_from() const
    {
        const size_t from = std::max(first_kept(), base_);
        return from < base_ + held_.size() ? at(from).at.begin : npos;
    }

    // A run that a front end of spans began on its own, taken over as it
    // stands (its Hanja not yet read, with their selectors), each written
    // in Units by write(units, n) from source offset at on.  Nothing is
    // held before it.
    template <class Unit, class Write>
    void adopt(RunCut &run, size_t at, Write &&write)
    {
        const size_t i = base_ + held_.size();
        cut_at_ = settled_ = i;
        cut_.take(run);
        const std::uint32_t *h = cut_.held(), *s = cut_.selected() ? cut_.selectors() : nullptr;
        for (size_t k = 0; k < cut_.size(); k++) {
            const std::uint32_t selector = s ? s[k] : 0;
            Unit units[2 * Encoding<Unit>::max_units];
            size_t n = Encoding<Unit>::encode(h[k], units);
            if (selector)
                n += Encoding<Unit>::encode(selector, units + n);
            write(static_cast<const Unit *>(units), n);
            held_.push_back(Char{h[k], Where{at, at + n, 0, true}, selector});
            at += n;
        }
        run_from_ = next_part_ = i;
        run_end_ = npos;
    }

    // A span of text with no Hanja in it, its units at source offsets at,
    // at + 1, ...: what a run held waits for is taken a character at a
    // time, or at once where the span holds all the rules read after it;
    // the rest is let go but for the word and bracket it ends with, which a
    // gloss may begin with (and the word alone where more may follow it,
    // tail).
    template <class Unit>
    void add_span(const Unit *units, size_t n, size_t at, bool tail)
    {
        if (n == 0)
            return;
        size_t i = 0, len = 1;
        const bool read = run_open() && !tail && run_ends_in(units, n);
        const auto take = [&] { i += add_at(units, i, n, at); };
        while (!read && i < n && run_open())
            take();
        if (!read && i == n && run_open()) {
            // A span that runs to the next Hanja holds all that a run held
            // reads after it, and all its gloss may take, unless it is the
            // one space that the Hanja after it may tell of, or goes on
            // from such Hanja.
            if (tail || run_end_ == npos || waits_for_hanja() || hanja_after_run())
                return;
            end_run();
            if (run_open())
                return;
        }
        // Nothing waits: of the span only the word and bracket it ends with
        // may still matter.
        const std::uint32_t last = Encoding<Unit>::char_before(units, n, &len);
        std::uint32_t open = 0;
        size_t keep = n;
        if (merging() && (tail || opens_gloss(last))) {
            const size_t last_len = len;
            keep = gloss_word_start(units, n, &open);
            if (keep == n && open)
                keep = n - last_len; // the bracket at least: what is held before it may matter
            if (!tail && !open)
                keep = n;
        }
        if (keep == n) {
            let_go(last);
            return;
        }
        if (keep > i) {
            let_go(Encoding<Unit>::char_before(units, keep, &len));
            i = keep;
        }
        while (i < n)
            take();
    }

    // A word and the bracket after it that a front end of spans found at
    // a span's end (gloss_word_start), with nothing held: every character
    // is held, as the run after them may be their gloss.
    template <class Unit>
    void add_word(const Unit *units, size_t n, size_t at)
    {
        for (size_t i = 0; i < n;)
            i += add_at(units, i, n, at);
    }

    // Whether nothing is held: a front end of spans may go on on its own.
    bool idle() const { return !run_open() && held_.empty(); }
    // The last character seen, where idle(): what a run after it follows.
    std::uint32_t last() const { return held_.empty() ? before_ : held_.back().c; }
    // A new source: nothing before is looked at.
    void reset()
    {
        let_go(0);
        cut_at_ = settled_ = base_;
        run_from_ = run_end_ = npos;
        cut_.restart();
    }
    // What the glosses read so far taught.
    AuthorReadings &author() { return author_; }
    const AuthorReadings &author() const { return author_; }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    const Char &at(size_t i) const { return held_[i - base_]; }
    bool run_open() const { return run_from_ != npos; }
    bool merging() const { return reader_.merges_glosses(); }
    // How many characters after a run are looked at before it is read.
    size_t window() const { return merging() ? std::max(after_most, gloss_most + 2) : after_most; }

    // The character at units[i] of a span whose units stand at source
    // offsets at, at + 1, ...: added; returns its length.
    template <class Unit>
    size_t add_at(const Unit *units, size_t i, size_t n, size_t at)
    {
        size_t len;
        const std::uint32_t c = Encoding<Unit>::char_at(units, i, n, &len);
        add(c, Where{at + i, at + i + len, 0, true});
        return len;
    }

    // Nothing will look at what is held again: it goes, and the front end
    // writes it as the source has it; last is its last character.
    void let_go(std::uint32_t last)
    {
        base_ += held_.size() + 1;
        held_.clear();
        before_ = last;
    }

    // The run held, read at once where the complete span after it (and a
    // character held after it, a space) holds all its rules read: no gloss
    // may follow or come before it, no selector goes on with it, and no
    // Hanja after a space may read it otherwise.  As the text engine reads
    // a run that a span follows.
    template <class Unit>
    bool run_ends_in(const Unit *units, size_t n)
    {
        const size_t last = base_ + held_.size();
        const size_t between = run_end_ == npos ? 0 : last - run_end_;
        if (between > 1)
            return false;
        size_t len;
        const std::uint32_t first = Encoding<Unit>::char_at(units, 0, n, &len);
        if (is_variation_selector(first))
            return false;
        const std::uint32_t lead = between ? at(run_end_).c : 0;
        if (merging() && !cut_.continues() && (opens_gloss(lead ? lead : first) || opens_gloss(before_run())))
            return false;
        if (!between && len == n && is_space(first) && reader_.reads_next_hanja(cut_.held(), cut_.size()))
            return false;
        if (is_kana(lead ? lead : first))
            cut_.precedes_kana();
        cut_.end(Part{this}, After{units, n, sizeof(Unit) == 2 ? After::utf16 : After::utf8, lead});
        settled_ = std::max(settled_, run_end_ == npos ? last : run_end_); // what follows may begin a word
        run_from_ = run_end_ = npos;
        return true;
    }
    // Whether the run held ends before one space alone that the Hanja
    // after it may read otherwise (一切 禁止, 金正日 主席).
    bool waits_for_hanja() const
    {
        const size_t last = base_ + held_.size();
        return run_end_ != npos && last - run_end_ == 1 && is_space(at(run_end_).c) &&
               reader_.reads_next_hanja(cut_.held(), cut_.size());
    }

    // Whether an ideograph is held after the run's end: the Hanja after a
    // space, which the rules read with what follows them.
    bool hanja_after_run() const
    {
        for (size_t i = run_end_; i < base_ + held_.size(); i++)
            if (is_ideograph(at(i).c))
                return true;
        return false;
    }

    // The character right before the run held, as a gloss asks (0 past a
    // cut).
    std::uint32_t before_run() const
    {
        const size_t i = run_from_;
        return i > std::max(cut_at_, base_) ? at(i - 1).c : 0;
    }

    void begin_run(size_t i)
    {
        run_from_ = next_part_ = i;
        run_end_ = npos;
        const std::uint32_t before = i > std::max(cut_at_, base_) ? at(i - 1).c : i > cut_at_ ? before_ : 0;
        // A run in a bracket right after Hanja left as Japanese is Japanese
        // too: else 陸(陸) beside kana would give 陸(육), a gloss that a
        // second reading would merge.
        const bool japanese = is_kana(before) || (merging() && opens_gloss(before) && kept_end_ == i - 1);
        cut_.follows(is_digit(before) ? ends_digit : japanese ? ends_kana : 0);
        add_hanja(i);
    }

    void add_hanja(size_t i)
    {
        const Char ch = at(i); // a full part read first may let go of what is held
        cut_.add(ch.c, Part{this});
        if (ch.selector)
            cut_.select(ch.selector);
    }

    // The run held is read: as a gloss if it is one, else with the text
    // after it; the characters after it are looked at again, as they may
    // begin the next run.
    // Early: only where it is a gloss, else nothing changes.
    void end_run(bool early = false)
    {
        const size_t from = run_from_, end = run_end_;
        const size_t last = base_ + held_.size();
        if (!(merging() && gloss(from, end, last))) {
            if (early)
                return;
            std::uint32_t next[after_most];
            size_t nn = 0;
            for (size_t i = end; i < last && nn < after_most; i++)
                next[nn++] = at(i).c;
            if (nn && is_kana(next[0]))
                cut_.precedes_kana();
            cut_.end(Part{this}, After{next, nn, After::utf32});
            settled_ = std::max(settled_, end);
        }
        run_from_ = run_end_ = npos;
        // Again from the run's end: the Hanja after it begin the next.
        for (size_t i = std::max(end, settled_); i < last; i++) {
            if (!run_open()) {
                if (reader_.is_hanja(at(i).c))
                    begin_run(i);
                continue;
            }
            if (run_end_ != npos)
                break;
            if (reader_.is_hanja(at(i).c))
                add_hanja(i);
            else
                run_end_ = i;
        }
        if (run_open() && run_end_ != npos && last - run_end_ >= window())
            end_run();
        trim();
    }

    // How many characters after the run held tell whether it is a gloss,
    // where it may be one: the bracket's close (and the space after a
    // comma), or the bracket and the run's syllables; 0 where it may not.
    size_t gloss_need() const
    {
        const size_t m = run_end_ - run_from_;
        if (cut_.continues() || m > gloss_most)
            return 0;
        const std::uint32_t open = before_run(), first = at(run_end_).c;
        if (opens_gloss(open) && (first == closing_of(open) || first == ','))
            return 2;
        return opens_gloss(first) ? m + 2 : 0;
    }

    // The gloss the run [from, end) makes with the text around it, written
    // if there is one; where there is none, nothing changes.
    bool gloss(size_t from, size_t end, size_t last)
    {
        const size_t m = end - from;
        if (cut_.continues() || m > gloss_most)
            return false;
        std::uint32_t before[gloss_most + 1], after[gloss_most + 2];
        size_t nb = 0, na = 0;
        const size_t floor = std::max({cut_at_, settled_, base_});
        for (size_t i = from; i > floor && nb < gloss_most + 1; i--)
            before[nb++] = at(i - 1).c;
        std::reverse(before, before + nb);
        for (size_t i = end; i < last && na < gloss_most + 2; i++)
            after[na++] = at(i).c;
        const Gloss g = find_gloss(reader_, before, nb, cut_.held(), m, after, na);
        if (!g.form)
            return false;
        author_.learn(cut_.held(), m, g.author);
        std::u32string original;
        for (size_t k = 0; k < m; k++) {
            original += static_cast<char32_t>(at(from + k).c);
            if (at(from + k).selector)
                original += static_cast<char32_t>(at(from + k).selector);
        }
        // The characters of the gloss, where they stand.
        const size_t word = from - 1 - m; // its first syllable (word_before)
        const size_t close_at = g.form == Gloss::word_before ? 0 : m + 1;
        plan_gloss(reader_.render(), g, m, original, [&](GlossRole role, size_t k, const GlossAct &act) {
            size_t i = 0;
            switch (role) {
            case GlossRole::word: i = word + k; break;
            case GlossRole::open: i = g.form == Gloss::word_before ? from - 1 : end; break;
            case GlossRole::hanja: i = from + k; break;
            case GlossRole::inside: i = end + 1 + k; break;
            case GlossRole::close: i = end + close_at + k; break;
            }
            if (act.kind == GlossAct::keep)
                return;
            if (act.kind == GlossAct::run) {
                author_syllables_ = g.author;
                cut_.end(Part{this});
                author_syllables_ = nullptr;
                return;
            }
            std::string text;
            for (const char32_t c : act.text)
                append_char(text, c);
            out_.literal(at(i).at, text);
        });
        if (!cut_.empty()) // the run's Hanja were written as the gloss's
            cut_.restart();
        settled_ = end + g.length;
        return true;
    }

    // A part of the run, read: the next m Hanja held.
    struct Part {
        LookAhead *a;
        void operator()(const std::uint32_t *hanja, size_t m, bool digit, bool continues, const After &after) const
        {
            a->read(hanja, m, digit, continues, after);
        }
    };

    void read(const std::uint32_t *hanja, size_t m, bool digit, bool continues, const After &after)
    {
        const size_t first = next_part_ - base_;
        next_part_ += m;
        settled_ = std::max(settled_, next_part_);
        if (cut_.japanese() && reader_.keeps_japanese() && !author_syllables_) [[unlikely]] { // a gloss wins
            // Each Hanja (and its selector) as the source has it.
            std::string text;
            for (size_t k = 0; k < m; k++) {
                const Char &ch = held_[first + k];
                text.clear();
                append_char(text, ch.c);
                if (ch.selector)
                    append_char(text, ch.selector);
                out_.literal(ch.at, text);
            }
            kept_end_ = next_part_;
            return;
        }
        size_t ns = m;
        if (author_syllables_) {
            syllables_.assign(author_syllables_, author_syllables_ + m);
        } else {
            ns = read_part(reader_, hanja, m, digit, continues, syllables_, after);
            if (ns == m && !author_.empty())
                author_.apply(hanja, m, syllables_.data());
        }
        chars_.assign(held_.begin() + static_cast<std::ptrdiff_t>(first),
                      held_.begin() + static_cast<std::ptrdiff_t>(first + m));
        out_.run(chars_.data(), m, syllables_.data(), ns);
    }

    // The first character that may still change: a run's look behind, or
    // the word and bracket that may come before the next run.
    size_t first_kept() const
    {
        const size_t look = merging() ? gloss_most + 1 : 0;
        size_t from = run_open() ? next_part_ : base_ + held_.size();
        if (run_open() && next_part_ == run_from_)
            from = run_from_ > look ? run_from_ - look : 0;
        else if (!run_open())
            from = from > look ? from - look : 0;
        return std::max({from, cut_at_, settled_});
    }

    // Lets go of what nothing looks at again.
    void trim()
    {
        size_t keep = first_kept();
        if (keep > 0)
            keep--; // the character before, for a digit
        keep = std::max(keep, base_);
        if (keep - base_ > 64 && keep - base_ > held_.size() / 2) {
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(keep - base_));
            base_ = keep;
        }
    }

    const Reader &reader_;
    Out out_;
    RunCut cut_;
    std::vector<Char> held_; // from base_ on
    size_t base_ = 0;
    size_t run_from_ = npos, run_end_ = npos; // the run held, and the first character after it
    size_t next_part_ = 0;                    // its first Hanja not yet read
    size_t cut_at_ = 0;                       // nothing before it is looked at
    size_t settled_ = 0;                      // nor before this: written already
    size_t kept_end_ = npos;                  // right after the last Hanja left as Japanese
    std::uint32_t before_ = 0;                // the last character let go
    std::vector<std::uint32_t> syllables_;
    std::vector<Char> chars_;
    const std::uint32_t *author_syllables_ = nullptr;
    AuthorReadings author_;
};

// The pieces of a part that each piece of text (group) holds, with their
// reading as markup (&, < and > escaped): piece(first, last, utf8) for
// chars[first..last).  One syllable
// a Hanja, so that each goes back to its own; a user reading of another
// length goes whole to the part's first piece.
template <class Char, class Piece>
void each_piece(const Char *chars, size_t m, const std::uint32_t *syllables, size_t ns, std::string &utf8,
                Piece &&piece)
{
    const bool each = ns == m;
    for (size_t i = 0; i < m;) {
        size_t j = i;
        utf8.clear();
        while (j < m && chars[j].at.group == chars[i].at.group) {
            if (each)
                append_reading_char(utf8, syllables[j]);
            else if (j == 0)
                for (size_t k = 0; k < ns; k++)
                    append_reading_char(utf8, syllables[k]);
            j++;
        }
        piece(i, j, std::string_view(utf8));
        i = j;
    }
}

} // namespace tavrinel::detail

#endif
