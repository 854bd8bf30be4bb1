// The reader behind the front ends: the engine that gathers each run of
// Hanja, has the Reader read it, and writes it in the chosen style; text
// between runs goes to the shared engine (separator rule, compaction), or
// is escaped for HTML under ruby.  A run is read with the span of text
// after it, which holds all the rules read past it, unless a space, a
// gloss's bracket or a feed's end comes first: then the look-ahead
// (reader/lookahead.hpp) takes the text until it holds nothing.
#ifndef TAVRINEL_READER_ENGINE_HPP
#define TAVRINEL_READER_ENGINE_HPP

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "reader/gloss.hpp"
#include "reader/lookahead.hpp"
#include "reader/reader.hpp"
#include "reader/render.hpp"
#include "core/utf16.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

template <class Unit>
class ReaderEngine {
public:
    using Text = std::basic_string<Unit>;

    ReaderEngine(const Reader *reader, const Engine &engine, bool separated)
        : reader_(reader), engine_(engine), separated_(separated), glosses_(reader->merges_glosses()),
          look_(*reader, LookOut{this}) {}
    // The engine made in place by make_engine(): for a short text, copying
    // one just made costs more than the conversion, as the copy's wide
    // loads wait on the narrow stores that made it.
    template <class MakeEngine>
    ReaderEngine(const Reader *reader, MakeEngine &&make_engine, bool separated)
        requires std::is_invocable_r_v<Engine, MakeEngine>
        : reader_(reader), engine_(make_engine()), separated_(separated), glosses_(reader->merges_glosses()),
          look_(*reader, LookOut{this}) {}
    // A copy has the configuration, and a state of its own: copies are made
    // of engines that have read nothing.
    ReaderEngine(const ReaderEngine &other) : ReaderEngine(other.reader_, other.engine_, other.separated_) {}
    ReaderEngine &operator=(const ReaderEngine &) = delete;

    TAV_ALWAYS_INLINE bool is_hanja(std::uint32_t c) const { return reader_->is_hanja(c); }
    // The front end's look ahead: see Reader::prefetch_pairs.
    void prefetch_pairs(const std::uint32_t *a, const std::uint32_t *b, size_t n) const
    {
        reader_->prefetch_pairs(a, b, n);
    }

    // What stops a block of plain text: the first bytes of every ideograph
    // (Extension A and U+3000 from E3, the compatibility ideographs in EF,
    // the supplementary planes from F0), spaces when they are tidied, and
    // line ends in line mode.
    simd::Stops stops(bool lines) const
    {
        return simd::Stops{ideograph_lead_first, ideograph_lead_last, compatibility_lead, supplementary_lead_last,
                           lines, compacting()};
    }
    bool compacting() const { return engine_.compacting(); }
    bool merges_glosses() const { return glosses_; }
    bool keeps_japanese() const { return reader_->keeps_japanese(); }
    Sink &out() const { return engine_.out(); }

    TAV_ALWAYS_INLINE void hanja(const void *p, size_t bytes, std::uint32_t c)
    {
        if (waiting_) [[unlikely]] {
            look_char(p, bytes, c, false);
            return;
        }
        cut_.add(c, Part{this});
    }

    TAV_ALWAYS_INLINE void text(const void *p, size_t bytes) { text_of<false>(p, bytes); }

    // Text that a line end follows, finish() next: as text(), but what a
    // run after it would ask of its end is not worked out, nor a word and
    // bracket held that finish() would let go at once.
    TAV_ALWAYS_INLINE void text_ending_line(const void *p, size_t bytes) { text_of<true>(p, bytes); }

    // Text at the end of what was fed, which the next feed may go on: where
    // a run waits for the text after it and this is less than the rules
    // read, or it ends with a word a gloss may follow, the look-ahead holds
    // it until the rest of its span comes, so that a source fed in pieces
    // reads as it does whole.
    void text_at_end(const void *p, size_t bytes)
    {
        const auto *units = static_cast<const Unit *>(p);
        const size_t n = bytes / sizeof(Unit);
        if (waiting_) {
            look_text(units, n, true);
            return;
        }
        if (!cut_.empty() && n <= tail_most) {
            look_from_here(units, n, true);
            return;
        }
        // A word a gloss may follow waits; a run held is read with the text
        // before the word, which is then more than the rules read past it.
        std::uint32_t open;
        const size_t keep = glosses_ ? gloss_word_start(units, n, &open) : n;
        if (keep == n) {
            text_span(units, n);
            return;
        }
        if (keep)
            text_span(units, keep);
        if (waiting_)
            look_text(units + keep, n - keep, true);
        else
            look_from_here(units + keep, n - keep, true);
    }

    TAV_ALWAYS_INLINE void space(const void *p, size_t bytes)
    {
        if (waiting_ || (!cut_.empty() && reader_->reads_past(cut_.held(), cut_.size()))) [[unlikely]] {
            // The rules that read past a run (a title after a surname) see
            // the space and what follows, as they do where spaces are text.
            if (!waiting_)
                enter_look();
            look_char(p, bytes, Encoding<Unit>::first(static_cast<const Unit *>(p), bytes / sizeof(Unit)), true);
            return;
        }
        cut_.end(Part{this});
        engine_.space(p, bytes);
        cut_.follows(0);
    }

    // Leaves nothing held, and the run ended (restart_finished counts on
    // it).
    void finish()
    {
        if (waiting_) [[unlikely]]
            finish_look();
        cut_.end(Part{this});
        engine_.finish();
    }

    // Whether it holds nothing and has learnt nothing: a fresh engine would
    // go on from here as this one does.
    bool settled() const { return !waiting_ && cut_.empty() && !author_learnt_; }

    // A new source: what its glosses teach starts afresh.
    void restart()
    {
        next_line();
        if (author_learnt_) {
            look_.author().clear();
            author_learnt_ = false;
        }
    }
    // A new line in line mode: a source for every rule but the author's
    // readings, which reach the whole text.
    void next_line()
    {
        cut_.restart();
        if (waiting_) {
            look_.reset();
            held_.clear();
            spaces_.clear();
            waiting_ = false;
        }
        engine_.restart();
    }
    // The same right after finish(), as each line of a text is: only what
    // the text before a run ended with remains to forget.
    void restart_finished()
    {
        cut_.follows(0);
        engine_.restart();
    }

    // What the glosses read so far taught, and what glosses learnt apart
    // taught of the text before this one's (theirs win).
    const AuthorReadings &author_readings() const { return look_.author(); }
    // By reference: before outlives the engine (AuthorReadings::inherit).
    void learn_readings(const AuthorReadings &before)
    {
        look_.author().inherit(before);
        author_learnt_ = !look_.author().empty();
    }

private:
    static constexpr After::Unit unit = sizeof(Unit) == 2 ? After::utf16 : After::utf8;

    template <bool ends_line>
    TAV_ALWAYS_INLINE void text_of(const void *p, size_t bytes)
    {
        const auto *units = static_cast<const Unit *>(p);
        const size_t n = bytes / sizeof(Unit);
        if (waiting_) [[unlikely]]
            look_text(units, n, false);
        else
            text_span<ends_line>(units, n);
    }

    // Where nothing is held (waiting_ false) a span of text after the
    // other paths: a run it ends, a gloss's bracket, then the text.
    template <bool ends_line = false>
    TAV_ALWAYS_INLINE void text_span(const Unit *units, size_t n)
    {
        if (!cut_.empty()) {
            if (may_follow_run(units[0])) [[unlikely]] {
                text_after_run(units, n);
                return;
            }
            if (one_space(units, n) && reader_->reads_next_hanja(cut_.held(), cut_.size())) {
                // 一切 禁止, 金正日 主席: the Hanja after the space tell.
                look_from_here(units, n, false);
                return;
            }
            cut_.end(Part{this}, After{units, n, unit});
        }
        if constexpr (ends_line) {
            put_text(units, n);
            return;
        }
        const unsigned ends = text_ends(units, n);
        if (glosses_ && (ends & ends_open)) [[unlikely]] {
            glossed_text(units, n);
            return;
        }
        put_text(units, n);
        cut_.follows(ends & ~ends_open);
    }

    static bool one_space(const Unit *units, size_t n)
    {
        if constexpr (sizeof(Unit) == 2)
            return n == 1 && is_space(units[0]);
        else
            return (n == 1 && units[0] == ' ') || (n == 3 && units[0] == 0xE3 && units[1] == 0x80 && units[2] == 0x80);
    }

    TAV_ALWAYS_INLINE void write_text(const Unit *units, size_t n)
    {
        put_text(units, n);
        cut_.follows(Encoding<Unit>::ends_with(units, n));
    }
    TAV_ALWAYS_INLINE void put_text(const Unit *units, size_t n)
    {
        if (reader_->render() == Render::ruby)
            escaped(units, n);
        else
            engine_.text(units, n * sizeof(Unit));
    }

    // The most text at a feed's end that a run waits on: more units than
    // this hold more characters than the rules read past a run, and a
    // gloss besides.
    static constexpr size_t tail_most = (after_most + gloss_most + 1) * Encoding<Unit>::max_units;

    // The look-ahead's side.  What was fed to it is counted in units from
    // where it took over: the units not yet written are held_ (from held_at_
    // on), then the span it is fed now (span_, from span_at_ on).
    struct LookOut {
        ReaderEngine *e;
        template <class Char>
        void run(const Char *chars, size_t m, const std::uint32_t *syllables, size_t ns)
        {
            e->look_run(chars, m, syllables, ns);
        }
        void literal(const Where &at, std::string_view utf8) { e->look_literal(at, utf8); }
    };

    // The look-ahead takes over from here: the run held, if any, and all
    // that follows until it holds nothing.
    [[gnu::noinline]] void enter_look()
    {
        waiting_ = true;
        fed_ = written_ = held_at_ = 0;
        held_.clear();
        look_.reset();
        if (cut_.empty())
            return;
        // The run's Hanja as the source had them, as a gloss may keep them.
        look_.template adopt<Unit>(cut_, 0, [this](const Unit *units, size_t n) { held_.append(units, n); });
        fed_ = held_.size();
    }
    void look_from_here(const Unit *units, size_t n, bool tail)
    {
        enter_look();
        look_text(units, n, tail);
    }
    [[gnu::noinline]] void look_text(const Unit *units, size_t n, bool tail)
    {
        look_.add_span(units, n, take_span(units, n), tail);
        settle();
    }
    // The span fed now, after what was fed before: its offset.
    size_t take_span(const Unit *units, size_t n)
    {
        span_ = units;
        span_at_ = fed_;
        span_n_ = n;
        fed_ += n;
        return span_at_;
    }
    // A Hanja, or a tidied space.
    [[gnu::noinline]] void look_char(const void *p, size_t bytes, std::uint32_t c, bool space)
    {
        const size_t n = bytes / sizeof(Unit);
        held_.append(static_cast<const Unit *>(p), n);
        if (space)
            spaces_.push_back({fed_, fed_ + n});
        const Where at{fed_, fed_ + n, 0, true};
        fed_ += n;
        look_.add(c, at);
        settle();
    }
    void finish_look()
    {
        look_.cut();
        settle();
        if (waiting_)
            leave_look();
    }
    // Writes what nothing waits on, keeps the rest, and hands back where
    // nothing is held.
    void settle()
    {
        const size_t from = look_.held_from();
        write_held(from == static_cast<size_t>(-1) ? fed_ : from);
        if (!span_ && written_ == held_at_) { // nothing written, nothing to keep
            if (look_.idle())
                leave_look();
            return;
        }
        const size_t held_end = held_at_ + held_.size();
        if (written_ >= held_end)
            held_.clear();
        else
            held_.erase(0, written_ - held_at_);
        if (span_) {
            const size_t from_span = std::max(written_, span_at_);
            if (from_span < span_at_ + span_n_)
                held_.append(span_ + (from_span - span_at_), span_at_ + span_n_ - from_span);
            span_ = nullptr;
        }
        held_at_ = written_;
        if (look_.idle())
            leave_look();
    }
    void leave_look()
    {
        write_held(fed_);
        waiting_ = false;
        held_.clear();
        spaces_.clear();
        const std::uint32_t last = look_.last();
        cut_.follows(is_digit(last) ? ends_digit : is_kana(last) ? ends_kana : 0);
        author_learnt_ = !look_.author().empty();
    }

    // The source from written_ up to to, as it is: text, and the tidied
    // spaces among it as spaces.
    void write_held(size_t to)
    {
        while (written_ < to) {
            size_t stop = to;
            if (!spaces_.empty()) {
                const auto [begin, end] = spaces_.front();
                if (begin <= written_) {
                    if (begin == written_) // else a gloss took it
                        engine_.space(held_.data() + (begin - held_at_), (end - begin) * sizeof(Unit));
                    written_ = std::max(written_, end);
                    spaces_.erase(spaces_.begin());
                    continue;
                }
                stop = std::min(stop, begin);
            }
            const size_t held_end = held_at_ + held_.size();
            if (written_ < held_end) {
                const size_t e = std::min(stop, held_end);
                put_text(held_.data() + (written_ - held_at_), e - written_);
                written_ = e;
            }
            if (written_ < stop) {
                put_text(span_ + (written_ - span_at_), stop - written_);
                written_ = stop;
            }
        }
    }
    // A part the look-ahead read, and a character of a gloss it writes.
    template <class Char>
    void look_run(const Char *chars, size_t m, const std::uint32_t *syllables, size_t ns)
    {
        write_held(chars[0].at.begin);
        const Render style = reader_->render();
        if (style == Render::hangul) {
            hangul_pieces(syllables, ns);
        } else {
            std::uint32_t hanja[max_run], selectors[max_run];
            bool selected = false;
            for (size_t k = 0; k < m; k++) {
                hanja[k] = chars[k].c;
                selectors[k] = chars[k].selector;
                selected |= selectors[k] != 0;
            }
            Buffers &b = buffers();
            b.scratch.clear();
            write_part(style, hanja, m, syllables, ns, b.scratch, selected ? selectors : nullptr);
            engine_.reading(b.scratch.data(), b.scratch.size() * sizeof(Unit));
        }
        written_ = std::max(written_, chars[m - 1].at.end);
    }
    void look_literal(const Where &at, std::string_view utf8)
    {
        write_held(at.begin);
        if (utf8.empty()) {
            // dropped: nothing is written, as a separator would go around it
        } else if constexpr (sizeof(Unit) == 1) {
            engine_.text(utf8.data(), utf8.size());
        } else {
            for (size_t i = 0; i < utf8.size();) {
                std::uint32_t c = 0;
                const int l = utf8_sequence(reinterpret_cast<const byte *>(utf8.data()) + i, utf8.size() - i, &c);
                i += l > 0 ? static_cast<size_t>(l) : 1;
                Unit units[Encoding<Unit>::max_units];
                engine_.text(units, Encoding<Unit>::encode(c, units) * sizeof(Unit));
            }
        }
        written_ = std::max(written_, at.end);
    }

    // What the n units end with, as text() asks at once: what a run after
    // them follows (Encoding's ends_with), and ends_open where
    // ends_with_open.  In UTF-8 the last byte tells for most text: ASCII
    // at once, and a character of several bytes needs a look only where
    // it may be kana, a fullwidth digit or a fullwidth bracket (E3, EF).
    static constexpr unsigned ends_open = 4, ends_more = 8, follows_run = 16; // and byte_class's own
    static_assert(((ends_digit | ends_kana) & (ends_open | ends_more | follows_run)) == 0);
    TAV_ALWAYS_INLINE static unsigned text_ends(const Unit *units, size_t n)
    {
        if constexpr (sizeof(Unit) == 2) {
            return Encoding<Unit>::ends_with(units, n) | (ends_with_open(units, n) ? ends_open : 0);
        } else {
            const unsigned e = byte_class[units[n - 1]];
            if (!(e & ends_more))
                return e & (ends_digit | ends_open);
            if (n < 3 || (units[n - 3] != 0xEF && units[n - 3] != 0xE3))
                return 0;
            return Encoding<Unit>::ends_with(units, n) | (ends_with_open(units, n) ? ends_open : 0);
        }
    }
    // Whether the n units end with a bracket that may open a gloss.
    static bool ends_with_open(const Unit *units, size_t n)
    {
        if constexpr (sizeof(Unit) == 2)
            return opens_gloss(units[n - 1]);
        else
            return units[n - 1] < 0x80 ? opens_gloss(units[n - 1])
                                       : n >= 3 && opens_gloss_fullwidth_utf8(units + n - 3);
    }

    // Whether a unit may begin a variation selector (EF B8 and F3 A0 in
    // UTF-8, FE0x and the high surrogate DB40 in UTF-16).
    static bool may_select(Unit u)
    {
        if constexpr (sizeof(Unit) == 2)
            return (u >> 4) == 0xFE0 || u == 0xDB40;
        else
            return u == 0xEF || u == 0xF3;
    }
    // Gives the selector that begins the n units to the last Hanja of the
    // run (one a Hanja: another is text); returns how many units it takes.
    size_t take_selectors(const Unit *units, size_t n)
    {
        if (reader_->reading() == Reading::table)
            return 0; // each Hanja alone, as the DLL reads them
        size_t len;
        const std::uint32_t c = Encoding<Unit>::char_at(units, 0, n, &len);
        return is_variation_selector(c) && cut_.select(c) ? len : 0;
    }

    // Whether text after a run may begin with what the engine takes with
    // the run: a variation selector (EF B8, F3 A0 in UTF-8; FE0x, DB40 in
    // UTF-16), a bracket a gloss may be in, or kana (E3, EF; U+30xx,
    // U+FFxx).
    static bool may_follow_run(Unit u)
    {
        if constexpr (sizeof(Unit) == 2)
            return opens_gloss(u) || u >= 0xFE00 || u == 0xDB40 || (u >> 8) == 0x30;
        else
            return byte_class[u] & follows_run; // a load, not five tests
    }

    // What a byte tells the tests above, as bits: one load each.  The end
    // a span's last byte tells (text_ends), and whether a span after a run
    // that begins with it may_follow_run.
    static constexpr std::array<unsigned char, 256> byte_class = [] {
        std::array<unsigned char, 256> of{};
        for (unsigned b = 0; b < 256; b++) {
            const unsigned ends = b >= 0x80 ? ends_more : is_digit(b) ? ends_digit : opens_gloss(b) ? ends_open : 0;
            const bool follows = opens_gloss(b) || b == 0xEF || b == 0xF3 || b == 0xE3;
            of[b] = static_cast<unsigned char>(ends | (follows ? follows_run : 0));
        }
        return of;
    }();

    // Text after the run held, in full: a variation selector goes with its
    // Hanja (and the run goes on after it); a space the Hanja after it may
    // tell of, or a bracket a gloss may be in, goes to the look-ahead with
    // the run; else the run is read with the text.
    [[gnu::noinline]] void text_after_run(const Unit *units, size_t n)
    {
        if (may_select(units[0])) {
            const size_t at = take_selectors(units, n);
            units += at;
            n -= at;
            if (!n)
                return;
        }
        if (Encoding<Unit>::starts_with_kana(units, n))
            cut_.precedes_kana();
        size_t len;
        if ((one_space(units, n) && reader_->reads_next_hanja(cut_.held(), cut_.size())) ||
            (glosses_ && opens_gloss(Encoding<Unit>::char_at(units, 0, n, &len)))) {
            look_from_here(units, n, false);
            return;
        }
        cut_.end(Part{this}, After{units, n, unit});
        if (glosses_)
            glossed_text(units, n);
        else
            write_text(units, n);
    }

    // Text where glosses are merged: a word and bracket it ends with go to
    // the look-ahead, as the run after them may be their gloss
    // (민주주의(民主主義)).
    [[gnu::noinline]] void glossed_text(const Unit *units, size_t n)
    {
        std::uint32_t open;
        const size_t at = gloss_word_start(units, n, &open);
        if (at == n || !open) {
            write_text(units, n);
            return;
        }
        if (at)
            put_text(units, at);
        enter_look();
        look_.add_word(units + at, n - at, take_span(units + at, n - at));
        settle();
    }

    // Hanja as the source wrote them, each with its selector.
    void put_original(const std::uint32_t *h, size_t m, const std::uint32_t *selectors)
    {
        for (size_t k = 0; k < m; k++) {
            Unit units[2 * Encoding<Unit>::max_units];
            size_t len = Encoding<Unit>::encode(h[k], units);
            if (selectors && selectors[k])
                len += Encoding<Unit>::encode(selectors[k], units + len);
            engine_.text(units, len * sizeof(Unit));
        }
    }

    // A part read with the readings the source's glosses taught, or with
    // a selector.
    [[gnu::noinline]] void write_read(const std::uint32_t *hanja, size_t m, bool after_digit, bool continues,
                                      const After &after)
    {
        Buffers &b = buffers();
        const size_t ns = read_part(*reader_, hanja, m, after_digit, continues, b.syllables, after);
        if (ns == m)
            look_.author().apply(hanja, m, b.syllables.data());
        if (reader_->render() == Render::hangul) {
            hangul_pieces(b.syllables.data(), ns);
            return;
        }
        b.scratch.clear();
        write_part(reader_->render(), hanja, m, b.syllables.data(), ns, b.scratch, cut_.selectors());
        engine_.reading(b.scratch.data(), b.scratch.size() * sizeof(Unit));
    }

    // Filled and used within one part: shared by the engines of a thread,
    // so that a conversion allocates nothing once they have grown.  Looked
    // up once a part, as a thread-local variable costs a call in a shared
    // library.
    struct Buffers {
        std::vector<std::uint32_t> syllables;
        Text scratch;
    };
    static Buffers &buffers()
    {
        static thread_local Buffers b;
        return b;
    }

    // What a part of a run becomes: read, then written as the engine's
    // pieces.
    struct Part {
        ReaderEngine *e;
        TAV_ALWAYS_INLINE void operator()(const std::uint32_t *hanja, size_t m, bool after_digit, bool continues,
                                          const After &after) const
        {
            if constexpr (sizeof(Unit) == 1) {
                if (e->in_place_) {
                    e->write_in_place(hanja, m, after_digit, continues, after);
                    return;
                }
            }
            e->write(hanja, m, after_digit, continues, after);
        }
    };

    void write(const std::uint32_t *hanja, size_t m, bool after_digit, bool continues, const After &after)
    {
        const Render style = reader_->render();
        // Tested as one, without a branch each; a word learnt matters only
        // where one may begin in the part.
        if ((unsigned{author_learnt_} | unsigned{cut_.marked()}) != 0 &&
            (cut_.marked() || look_.author().may_touch(hanja, m))) [[unlikely]] {
            if (cut_.japanese() && reader_->keeps_japanese()) {
                put_original(hanja, m, cut_.selectors());
                return;
            }
            write_read(hanja, m, after_digit, continues, after);
            return;
        }
        const bool one_each = reader_->syllables_most() == 1;
        if (style == Render::hangul && one_each) {
            if constexpr (sizeof(Unit) == 1) {
                if (!separated_) { // in_place_
                    read_in_place(hanja, m, after_digit, continues, after);
                    return;
                }
            }
            // On the stack: a syllable a Hanja at most.
            std::uint32_t syllables[max_run];
            const size_t ns = reader_->read_run(hanja, m, after_digit, continues, syllables, after);
            hangul_pieces(syllables, ns);
            return;
        }
        if constexpr (sizeof(Unit) == 1) {
            if (one_each) {
                // The other styles the same way: the part written in place,
                // its reading by the rules' pass.
                byte aside[part_most<byte>(max_run, max_run)];
                engine_.reading_written(aside, part_most<byte>(m, m), [&](byte *at) TAV_ALWAYS_INLINE_LAMBDA {
                    byte *end = write_part_with(style, hanja, m, at, [&](byte *p) TAV_ALWAYS_INLINE_LAMBDA {
                        return p + reader_->read_run_utf8(hanja, m, after_digit, continues, p, after);
                    });
                    return static_cast<size_t>(end - at);
                });
                return;
            }
        }
        Buffers &b = buffers();
        const size_t ns = read_part(*reader_, hanja, m, after_digit, continues, b.syllables, after);
        if (style == Render::hangul) {
            hangul_pieces(b.syllables.data(), ns);
            return;
        }
        b.scratch.clear();
        write_part(style, hanja, m, b.syllables.data(), ns, b.scratch);
        engine_.reading(b.scratch.data(), b.scratch.size() * sizeof(Unit));
    }

    // The commonest case: the reading written in place as UTF-8 by the
    // rules' own pass (in_place_).  Apart from write(), where nothing else
    // is asked, so that it saves no more registers than it needs.
    [[gnu::noinline]] void write_in_place(const std::uint32_t *hanja, size_t m, bool after_digit, bool continues,
                                          const After &after)
    {
        if ((unsigned{author_learnt_} | unsigned{cut_.marked()}) != 0) [[unlikely]] {
            write(hanja, m, after_digit, continues, after);
            return;
        }
        read_in_place(hanja, m, after_digit, continues, after);
    }
    TAV_ALWAYS_INLINE void read_in_place(const std::uint32_t *hanja, size_t m, bool after_digit, bool continues,
                                         const After &after)
    {
        byte aside[max_run * max_char_bytes];
        engine_.reading_written(aside, m * max_char_bytes, [&](byte *at) TAV_ALWAYS_INLINE_LAMBDA {
            return reader_->read_run_utf8(hanja, m, after_digit, continues, at, after);
        });
    }

    // The hangul style: without a separator the part's syllables join as
    // one piece; with one, each syllable is a piece, as each Hanja is in
    // the table's conversion, so that a separator goes between syllables.
    TAV_ALWAYS_INLINE void hangul_pieces(const std::uint32_t *syllables, size_t ns)
    {
        if (separated_) {
            for (size_t k = 0; k < ns; k++) {
                Unit units[Encoding<Unit>::max_units];
                const size_t len = Encoding<Unit>::encode(syllables[k], units);
                if (len > Encoding<Unit>::max_units)
                    __builtin_unreachable(); // a character; the compiler cannot see it
                engine_.reading(units, len * sizeof(Unit));
            }
            return;
        }
        if constexpr (sizeof(Unit) == 1) {
            if (ns <= max_run) {
                // Most parts: written in place.
                byte aside[max_run * max_char_bytes];
                engine_.reading_written(aside, ns * max_char_bytes, [&](byte *at) TAV_ALWAYS_INLINE_LAMBDA {
                    byte *p = at;
                    for (size_t k = 0; k < ns; k++)
                        p = utf8_put(syllables[k], p);
                    return static_cast<size_t>(p - at);
                });
                return;
            }
        }
        Unit units[max_run * Encoding<Unit>::max_units];
        for (size_t done = 0; done < ns;) {
            // A user reading may make more than a buffer's worth: then the
            // pieces of one part follow each other with nothing between.
            size_t k = 0;
            for (; done < ns && k + Encoding<Unit>::max_units <= sizeof units / sizeof(Unit); done++)
                k += Encoding<Unit>::encode(syllables[done], units + k);
            engine_.reading(units, k * sizeof(Unit));
        }
    }

    // Text as HTML text needs it: &, < and > as references.
    void escaped(const Unit *p, size_t n)
    {
        size_t start = 0;
        for (size_t i = 0; i < n; i++) {
            static constexpr char refs[3][6] = {"&amp;", "&lt;", "&gt;"};
            const int r = p[i] == '&' ? 0 : p[i] == '<' ? 1 : p[i] == '>' ? 2 : -1;
            if (r < 0)
                continue;
            if (start < i)
                engine_.text(p + start, (i - start) * sizeof(Unit));
            Unit units[5];
            const size_t k = r ? 4 : 5;
            std::copy_n(refs[r], k, units);
            engine_.text(units, k * sizeof(Unit));
            start = i + 1;
        }
        if (start < n)
            engine_.text(p + start, (n - start) * sizeof(Unit));
    }

    const Reader *reader_;
    Engine engine_;
    bool separated_; // the separator is not empty
    bool glosses_;   // the reader merges glosses
    // UTF-8 in the hangul style, no separator, a syllable a Hanja at most:
    // each part's reading is written in place.
    bool in_place_ = sizeof(Unit) == 1 && reader_->render() == Render::hangul && !separated_ &&
                     reader_->syllables_most() == 1;
    RunCut cut_;
    // Whether the look-ahead has the text (enter_look): one test on the
    // paths where it has not.
    bool waiting_ = false;
    bool author_learnt_ = false; // the look-ahead's readings hold a word
    LookAhead<LookOut> look_;
    Text held_;             // what it was fed and is not yet written, from held_at_ on
    size_t held_at_ = 0;
    size_t fed_ = 0, written_ = 0;
    const Unit *span_ = nullptr; // the span it is fed now
    size_t span_at_ = 0, span_n_ = 0;
    std::vector<std::pair<size_t, size_t>> spaces_; // the tidied spaces among held_
};

// The units a UTF-16 front end of the reader skips at once: all but the
// ideographs (user dictionaries' Hanja are ideographs too), the high
// surrogates that may begin one, and the two spaces when they are tidied.
// The ranges skipped are whole rows of 256 units, so a bit for each row
// tells, without the branches that text mixing Hangul, spaces and
// punctuation would mispredict.
class Utf16Plain {
public:
    explicit Utf16Plain(bool compacting)
        : space_(compacting ? ascii_space : 0x10000), wide_space_(compacting ? ideographic_space : 0x10000) {}

    TAV_ALWAYS_INLINE bool operator()(std::uint16_t u) const
    {
        return (rows[u >> 14] >> (u >> 8 & 63) & 1) && u != space_ && u != wide_space_;
    }

private:
    // Word k holds rows 64k..64k+63.
    static constexpr std::uint64_t all = ~std::uint64_t{0};
    static constexpr std::uint64_t rows[4] = {
        all >> 12,                                      // U+0000..U+33FF
        0,                                              //
        all << 32,                                      // U+A000..U+BFFF
        all >> 40 | (all << 28 & all >> 7) | all << 59, // U+C000..U+D7FF, U+DC00..U+F8FF, U+FB00..
    };
    std::uint32_t space_, wide_space_; // U+10000, beyond any unit, when spaces are not tidied

public:
    // Whether the rows skipped hold no ideograph and no high surrogate (the
    // spaces are the constructor's): checked below against the named
    // ranges, unit by unit.
    static constexpr bool skips_no_stop()
    {
        for (std::uint32_t u = 0; u < 0x10000; u++) {
            const bool skipped = rows[u >> 14] >> (u >> 8 & 63) & 1;
            if (skipped && (is_ideograph(u) || is_high_surrogate(u)))
                return false;
        }
        return true;
    }
};
static_assert(Utf16Plain::skips_no_stop());

// The first character from i on that stop(c) takes, the plain units
// skipped at once: its index, with the character in *c and its units in
// *len; n when there is none.
template <class Stop>
TAV_ALWAYS_INLINE size_t utf16_next_stop(const std::uint16_t *s, size_t i, size_t n, const Utf16Plain &plain,
                                         Stop &&stop, std::uint32_t *c, size_t *len)
{
    for (;;) {
        while (i < n && plain(s[i]))
            i++;
        if (i == n)
            return n;
        *c = utf16_char_at(s, i, n, len);
        if (stop(*c))
            return i;
        i += *len;
    }
}

// The UTF-16 front end of the reader: surrogate pairs are whole characters
// here (a Hanja of the supplementary planes among them); a lone surrogate
// is text.  From the unit from on, to the end, where it finishes; or,
// where hand_back, to a run where e holds nothing and has learnt nothing
// and that follows nothing the engine must see too (the joined reading
// goes on from there): its index, *c and *len its first Hanja's, *text
// where the text before it began.
[[gnu::noinline]] inline size_t utf16_read_from(ReaderEngine<std::uint16_t> &e, Units src, size_t from,
                                                bool hand_back, size_t *text, std::uint32_t *c, size_t *len)
{
    const std::uint16_t *s = src.data();
    const size_t n = src.size();
    const bool compacting = e.compacting();
    const Utf16Plain plain(compacting);
    // No space is a Hanja: a stop that is not a tidied space is one.
    const auto tidied_space = [compacting](std::uint32_t u) { return compacting && is_space(u); };
    const auto stop = [&](std::uint32_t u) TAV_ALWAYS_INLINE_LAMBDA { return tidied_space(u) || e.is_hanja(u); };
    const bool glosses = e.merges_glosses(), japanese = e.keeps_japanese();
    size_t span = from;
    for (size_t i = from; (i = utf16_next_stop(s, i, n, plain, stop, c, len)) < n; span = i += *len) {
        if (span < i) {
            e.text(s + span, (i - span) * 2);
            if (hand_back && !tidied_space(*c) && e.settled() && !(glosses && opens_gloss(s[i - 1])) &&
                !(japanese && is_kana(s[i - 1]))) [[unlikely]] {
                *text = span;
                return i;
            }
        }
        if (tidied_space(*c))
            e.space(s + i, 2);
        else
            e.hanja(s + i, *len * 2, *c);
    }
    if (span < n)
        e.text(s + span, (n - span) * 2);
    e.finish();
    *text = span;
    return n;
}

inline void utf16_read(ReaderEngine<std::uint16_t> &e, Units src)
{
    std::uint32_t c;
    size_t text, len;
    utf16_read_from(e, src, 0, false, &text, &c, &len);
}

// The units beside a run that the joined reading may leave to the engine
// (a bracket a gloss may be in, kana, a variation selector or the high
// surrogate that begins one), a bit each: one test for the units around
// most runs, where the exact one takes several.
struct TouchBits {
    std::uint64_t w[1024];
};
inline constexpr TouchBits touch_bits = [] {
    TouchBits t{};
    for (std::uint32_t u = 0; u < 0x10000; u++)
        if (opens_gloss(u) || is_kana(u) || (u & 0xFFF0) == 0xFE00 || u == 0xDB40)
            t.w[u >> 6] |= std::uint64_t{1} << (u & 63);
    return t;
}();
constexpr bool may_touch_run(std::uint16_t u) { return touch_bits.w[u >> 6] >> (u & 63) & 1; }

// The reading when its pieces simply join (no separator, and a style that
// leaves the text between runs as it is), straight into d, which holds the
// most the source can make (capacity units): text is copied, each part of
// a run is cut, read and written by write(run, m, syllables, ns, at)
// (which returns where it ended), with none of the engines' state between.
// A run that touches what the engine looks behind or past a run for (a
// bracket a gloss may be in, a variation selector after a Hanja, kana) is
// the engine's: it reads from the text before that run, and hands back at
// a run where it holds nothing and has learnt nothing, as a fresh one
// would go on.  Returns the units written, or SIZE_MAX if the engine's did
// not fit.
template <class Write>
TAV_ALWAYS_INLINE size_t utf16_read_joined_with(const Reader &reader, Units src, std::uint16_t *d, size_t capacity,
                                                Write &&write)
{
    static thread_local std::vector<std::uint32_t> buffer;
    std::vector<std::uint32_t> &syllables = buffer; // looked up once: a call in a shared library
    const std::uint16_t *s = src.data();
    const size_t n = src.size();
    const Utf16Plain plain(false);
    const auto hanja = [&reader](std::uint32_t c) TAV_ALWAYS_INLINE_LAMBDA { return reader.is_hanja(c); };
    RunCut cut;
    size_t i = 0, span = 0, len;
    size_t text = 0; // where the text before the next run begins: span, unless the engine wrote it
    std::uint16_t *p = d;
    const auto part = [&](const std::uint32_t *run, size_t m, bool after_digit, bool continues, const After &after) {
        const size_t ns = read_part(reader, run, m, after_digit, continues, syllables, after);
        p = write(run, m, syllables.data(), ns, p);
    };
    const bool glosses = reader.merges_glosses(), selectors = reader.reading() != Reading::table;
    const bool japanese = reader.keeps_japanese();
    const auto touches_before = [&](size_t at) TAV_ALWAYS_INLINE_LAMBDA {
        return at && may_touch_run(s[at - 1]) &&
               ((glosses && opens_gloss(s[at - 1])) || (japanese && is_kana(s[at - 1])));
    };
    std::uint32_t c;
    std::optional<ReaderEngine<std::uint16_t>> engine;
    Sink out;
    bool overflow = false;
    // The engine from the text at from: the index of the run it hands back
    // at (c and len its first Hanja's), or n.
    const auto by_engine = [&](size_t from) {
        out = Sink(p, (capacity - static_cast<size_t>(p - d)) * sizeof(std::uint16_t));
        if (!engine)
            engine.emplace(&reader, [&] { return utf16_engine(&out, Units{}); }, false);
        const size_t j = utf16_read_from(*engine, src, from, true, &text, &c, &len);
        overflow |= out.overflow;
        p += out.used / sizeof(std::uint16_t);
        return j;
    };
    bool at_run = false; // i is a run's first Hanja, c and len set
    for (;;) {
        if (!at_run && (i = utf16_next_stop(s, i, n, plain, hanja, &c, &len)) == n)
            break;
        at_run = false;
        if (touches_before(i)) {
            if ((i = span = by_engine(span)) == n)
                break;
        }
        // The text before, then the run.
        std::uint16_t *const before = p;
        cut.follows_digit(text < i && Encoding<std::uint16_t>::ends_with_digit(s + text, i - text));
        p = std::copy(s + span, s + i, p);
        do {
            cut.add(c, part);
            i += len;
        } while (i < n && (c = utf16_char_at(s, i, n, &len), hanja(c)));
        if (i < n && may_touch_run(s[i]) &&
            ((glosses && opens_gloss(s[i])) || (selectors && ((s[i] & 0xFFF0) == 0xFE00 || s[i] == 0xDB40)) ||
             (japanese && is_kana(s[i])))) { // U+E0100.. begin with U+DB40
            // A run longer than a part may have a part written already:
            // the engine goes from the text before the run.
            cut.restart();
            p = before;
            if ((i = span = by_engine(span)) == n)
                break;
            at_run = true;
            continue;
        }
        cut.end(part, After{s + i, n - i, After::utf16});
        span = text = i;
    }
    if (span < n)
        p = std::copy(s + span, s + n, p);
    return overflow ? SIZE_MAX : static_cast<size_t>(p - d);
}

// The hangul style's: a part is its syllables.
inline size_t utf16_read_joined(const Reader &reader, Units src, std::uint16_t *d, size_t capacity)
{
    return utf16_read_joined_with(reader, src, d, capacity,
                                  [](const std::uint32_t *, size_t, const std::uint32_t *syllables, size_t ns,
                                     std::uint16_t *p) TAV_ALWAYS_INLINE_LAMBDA {
        for (size_t y = 0; y < ns; y++)
            p += Encoding<std::uint16_t>::encode(syllables[y], p);
        return p;
    });
}

} // namespace tavrinel::detail

#endif
