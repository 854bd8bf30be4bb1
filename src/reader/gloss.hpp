// Text that glosses itself: a Hangul word with its Hanja in brackets after
// it (민주주의(民主主義)), or Hanja with their Hangul after them (漢字(한자)).
// Such a word is shown once in each style, and the author's reading is the
// reading of its Hanja there and, forward only, later in the same source.
//
// What is told here: which brackets gloss, whether syllables spell Hanja,
// and the readings learnt.  The front ends find the pattern in the text
// they look ahead and behind at (reader/engine.hpp, markup/flow.hpp).
#ifndef TAVRINEL_READER_GLOSS_HPP
#define TAVRINEL_READER_GLOSS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/reader.hpp"

namespace tavrinel::detail {

// The most Hanja a gloss holds, and so the most syllables of the word before
// a bracket that are looked at.
inline constexpr size_t gloss_most = 16;

// The brackets Korean text glosses with: ( ), and [ ], which the rules of
// Korean punctuation give for Hanja beside a word (나이[年歲]) and writers
// use for glosses as well, and their fullwidth forms.  A bracket whose
// Hanja the word cannot spell is no gloss (나이[年歲] gives 나이[연세]).
constexpr bool opens_gloss(std::uint32_t c) { return c == '(' || c == '[' || c == 0xFF08 || c == 0xFF3B; }
constexpr std::uint32_t closing_of(std::uint32_t bracket)
{
    return bracket == '(' ? ')' : bracket == '[' ? ']' : bracket == 0xFF08 ? 0xFF09 : 0xFF3D;
}
// Whether the three bytes at p are a fullwidth bracket opens_gloss takes:
// every one is EF BC xx (U+FF00..U+FF3F), which the assertion holds to.
constexpr bool opens_gloss_fullwidth_utf8(const byte *p)
{
    return p[0] == 0xEF && p[1] == 0xBC && opens_gloss(0xFF00 + (p[2] & 0x3Fu));
}
static_assert([] {
    for (std::uint32_t c = 0x80; c < 0x10000; c++)
        if (opens_gloss(c) && (c < 0xFF00 || c > 0xFF3F))
            return false;
    return true;
}());

// Whether the syllables s[0..m) spell the Hanja h[0..m) as an author may
// write them: as the reader reads the word alone, or each Hanja by one of
// its listed readings, with or without the initial-sound rule.
bool spells(const Reader &reader, const std::uint32_t *h, size_t m, const std::uint32_t *s);

// A gloss found around a run of m Hanja.
struct Gloss {
    enum Form : std::uint8_t { none, word_before, hanja_before };
    Form form = none;
    std::uint32_t open = 0;        // its bracket
    bool comma = false;            // word_before: the bracket goes on after a comma
    size_t length = 0;             // the characters after the run it takes
    std::uint32_t author[gloss_most] = {}; // the author's reading of the run
};

// The gloss a run makes with the characters before it (nb, in order, the
// nearest last: at most gloss_most + 1 are looked at) and after it (na: at
// most gloss_most + 2), if any:
//   word_before  a Hangul word, a bracket, the run, then the bracket's
//                close, or a comma (and a space) and more (민주주의(民主主義));
//   hanja_before the run, then its syllables in brackets (漢字(한자)).
Gloss find_gloss(const Reader &reader, const std::uint32_t *before, size_t nb, const std::uint32_t *run, size_t m,
                 const std::uint32_t *after, size_t na);

// The characters of a gloss, in the order of the source:
//   word_before  word[0..m) open hanja[0..m) close (close[1]: the space
//                after a comma);
//   hanja_before hanja[0..m) open inside[0..m) close.
enum class GlossRole : std::uint8_t { word, open, hanja, inside, close };

// What a character of a gloss becomes: as written, dropped, the text given,
// or (the run's first Hanja) the run read with the author's reading and
// written in the style, its other Hanja with it.
struct GlossAct {
    enum Kind : std::uint8_t { keep, drop, replace, run } kind;
    std::u32string_view text = {};
};

// The one place a gloss is written in each style: act(role, k, what) for
// each of its characters in the order of the source.  original: the run as
// the source wrote it (with its variation selectors).
template <class Act>
void plan_gloss(Render style, const Gloss &g, size_t m, std::u32string_view original, Act &&act)
{
    const std::u32string_view author(reinterpret_cast<const char32_t *>(g.author), m);
    const GlossAct keep{GlossAct::keep}, drop{GlossAct::drop}, run{GlossAct::run};
    const auto each = [&](GlossRole role, size_t n, const GlossAct &what) {
        for (size_t k = 0; k < n; k++)
            act(role, k, what);
    };
    const size_t after_comma = g.length - 1; // a space after the comma
    if (g.form == Gloss::hanja_before) {
        const GlossAct &rest = style == Render::hangul_in_parentheses ? keep : drop; // 漢字(한자) as written
        if (style == Render::hangul_in_parentheses)
            each(GlossRole::hanja, m, keep);
        else
            act(GlossRole::hanja, 0, run);
        act(GlossRole::open, 0, rest);
        each(GlossRole::inside, m, rest);
        act(GlossRole::close, 0, rest);
        return;
    }
    const std::u32string_view bracket(reinterpret_cast<const char32_t *>(&g.open), 1);
    switch (style) {
    case Render::hangul: // 민주주의, 민주주의(democracy)
        each(GlossRole::word, m, keep);
        act(GlossRole::open, 0, g.comma ? keep : drop);
        each(GlossRole::hanja, m, drop);
        each(GlossRole::close, 1 + after_comma, drop);
        break;
    case Render::hanja_in_parentheses: // as written
        each(GlossRole::word, m, keep);
        act(GlossRole::open, 0, keep);
        each(GlossRole::hanja, m, keep);
        each(GlossRole::close, 1 + after_comma, keep);
        break;
    case Render::hangul_in_parentheses: // 民主主義(민주주의)
        act(GlossRole::word, 0, GlossAct{GlossAct::replace, original});
        for (size_t k = 1; k < m; k++)
            act(GlossRole::word, k, drop);
        act(GlossRole::open, 0, keep);
        act(GlossRole::hanja, 0, GlossAct{GlossAct::replace, author});
        for (size_t k = 1; k < m; k++)
            act(GlossRole::hanja, k, drop);
        each(GlossRole::close, 1 + after_comma, keep);
        break;
    case Render::ruby: // the Hanja, the author's Hangul as their ruby
        each(GlossRole::word, m, drop);
        act(GlossRole::open, 0, drop);
        act(GlossRole::hanja, 0, run);
        act(GlossRole::close, 0, g.comma ? GlossAct{GlossAct::replace, bracket} : drop);
        if (after_comma)
            act(GlossRole::close, 1, drop);
        break;
    }
}

// The readings a source's glosses gave, for the same Hanja later in it.
// A gloss of one Hanja teaches nothing beyond itself: 金(김) says nothing
// of the next 金.
class AuthorReadings {
public:
    bool empty() const { return words_.empty() && inherited_.empty(); }
    // The words learnt here, not those inherited.
    size_t size() const { return words_.size(); }
    void learn(const std::uint32_t *h, size_t m, const std::uint32_t *s);
    // What other taught, as if its glosses came after these: copied.
    void learn(const AuthorReadings &other);
    // The same, by reference: other must outlive this and not change, and
    // only words learnt after it win over its own.  A part of a text takes
    // what all the parts before it taught so, however many words that is.
    void inherit(const AuthorReadings &other);
    // Puts the readings learnt over the syllables y[0..m) of the Hanja
    // h[0..m) (a syllable a Hanja), the longest word first.
    void apply(const std::uint32_t *h, size_t m, std::uint32_t *y) const;
    // Whether a word learnt may begin among the Hanja h[0..m): where none
    // may, apply() changes nothing, and a part reads as if none were learnt.
    bool may_touch(const std::uint32_t *h, size_t m) const
    {
        if (pairs_.empty())
            return false;
        for (size_t i = 0; i + 1 < m; i++)
            if (may_start(unified(h[i]), unified(h[i + 1])))
                return true;
        return false;
    }
    void clear()
    {
        words_.clear();
        inherited_.clear();
        pairs_.clear();
        longest_ = 0;
    }

private:
    // A bit for the first two unified Hanja of each word, so that a
    // reading learnt costs the runs it cannot touch (all of the text after
    // a gloss) one test a Hanja, not a lookup for each length.
    static constexpr size_t pair_bits = 1 << 14;
    static size_t pair_bit(std::uint32_t a, std::uint32_t b) { return ((a * 0x9E3779B1u) ^ b) * 0x85EBCA6Bu >> 18; }
    bool may_start(std::uint32_t a, std::uint32_t b) const
    {
        const size_t bit = pair_bit(a, b);
        return pairs_[bit / 64] >> (bit % 64) & 1;
    }

    // The syllables learnt for unified Hanja: here, else in the latest
    // inherited set that has them.
    const std::u32string *find(const std::u32string &hanja) const;
    // Adds the pairs other's words begin with to the filter.
    void take_pairs(const AuthorReadings &other);

    std::unordered_map<std::u32string, std::u32string> words_; // unified Hanja, syllables
    std::vector<const AuthorReadings *> inherited_;             // oldest first; none of them inherits
    size_t longest_ = 0;
    std::vector<std::uint64_t> pairs_; // pair_bits bits once a word is learnt
};

} // namespace tavrinel::detail

#endif
