/*
 * Decides whether a run of Hanja and the Hangul beside it gloss each other, and keeps the readings
 * such glosses teach. find_gloss tries the word before the run, then the brackets after it, and
 * both depend on spells to accept the syllables. Accepted readings go into AuthorReadings, keyed
 * by unified Hanja, and apply later writes them over the syllables of other runs. A bit filter on
 * the first two Hanja and the longest length learnt spare most table lookups, so both must grow
 * with each word added or inherited.
 */
#include "reader/gloss.hpp"

#include <algorithm>

namespace tavrinel::detail {

namespace {

bool is_listed(std::uint32_t c, std::uint32_t s)
{
    const std::uint32_t *begin = data::listed_ideographs, *end = begin + data::listed_count;
    // An ideograph with several readings fills neighbouring entries, so the scan starts at the
    // first and stops when the ideograph changes. The search needs the table sorted.
    for (const std::uint32_t *it = std::lower_bound(begin, end, c); it != end && *it == c; ++it) {
        const std::uint32_t r = data::listed_readings[it - begin];
        if (r == s || hangul::initial_sound_rule(r) == s)
            return true;
    }
    return false;
}

} // namespace

bool spells(const Reader &reader, const std::uint32_t *h, size_t m, const std::uint32_t *s)
{
    if (m == 0 || m > gloss_most)
        return false;
    std::uint32_t read[gloss_most * 8];
    // The buffer holds 128 syllables; a reader whose readings could overrun it skips this test and
    // goes to the Hanja one by one.
    if (m * reader.syllables_most() <= sizeof read / sizeof read[0] &&
        reader.read_run(h, m, false, false, read) == m && std::equal(s, s + m, read))
        return true;
    for (size_t i = 0; i < m; i++) {
        const std::uint32_t u = unified(h[i]);
        const std::uint32_t r = Reader::main_reading(u);
        if (!hangul::is_syllable(s[i]))
            return false;
        if (r != s[i] && hangul::initial_sound_rule(r) != s[i] && !is_listed(u, s[i]))
            return false;
    }
    return true;
}

Gloss find_gloss(const Reader &reader, const std::uint32_t *before, size_t nb, const std::uint32_t *run, size_t m,
                 const std::uint32_t *after, size_t na)
{
    Gloss g;
    if (m == 0 || m > gloss_most || na == 0)
        return g;
    // Strictly more than m, since the bracket takes one place: with nb = 6 and m = 4 the word
    // starts at before[1] and the bracket is before[5].
    if (nb > m && opens_gloss(before[nb - 1]) && (after[0] == closing_of(before[nb - 1]) || after[0] == ',')) {
        const std::uint32_t *word = before + nb - 1 - m;
        // Giving up here loses nothing: a close or comma after the run cannot open the other form.
        if (!std::all_of(word, word + m, hangul::is_syllable) || !spells(reader, run, m, word))
            return g;
        g.form = Gloss::word_before;
        g.open = before[nb - 1];
        g.comma = after[0] == ',';
        // A close or a lone comma gives 1, a comma and space 2.
        g.length = 1 + (g.comma && na > 1 && after[1] == ' ');
        std::copy(word, word + m, g.author);
        return g;
    }
    // For two Hanja, four characters must follow, with the close at after[3].
    if (na < m + 2 || !opens_gloss(after[0]) || after[m + 1] != closing_of(after[0]) ||
        !std::all_of(after + 1, after + 1 + m, hangul::is_syllable) || !spells(reader, run, m, after + 1))
        return g;
    g.form = Gloss::hanja_before;
    g.open = after[0];
    g.length = m + 2;
    std::copy(after + 1, after + 1 + m, g.author);
    return g;
}

void AuthorReadings::learn(const std::uint32_t *h, size_t m, const std::uint32_t *s)
{
    if (m < 2)
        return;
    std::u32string key;
    for (size_t i = 0; i < m; i++)
        key += static_cast<char32_t>(unified(h[i]));
    words_[key] = std::u32string(s, s + m);
    longest_ = std::max(longest_, m);
    if (pairs_.empty())
        pairs_.resize(pair_bits / 64);
    // Different pairs may share a bit, so a set bit only permits a lookup, while a clear one rules
    // the word out.
    const size_t bit = pair_bit(key[0], key[1]);
    pairs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void AuthorReadings::learn(const AuthorReadings &other)
{
    // Oldest sets first, then the other's own words, so that the latest reading of a word
    // overwrites earlier ones.
    for (const AuthorReadings *older : other.inherited_)
        learn(*older);
    if (words_.empty()) {
        words_ = other.words_; // copied as a table: no word hashed again
    } else {
        words_.reserve(words_.size() + other.words_.size());
        for (const auto &[hanja, syllables] : other.words_)
            words_[hanja] = syllables;
    }
    longest_ = std::max(longest_, other.longest_);
    take_pairs(other);
}

void AuthorReadings::take_pairs(const AuthorReadings &other)
{
    if (other.pairs_.empty())
        return;
    if (pairs_.empty())
        pairs_.resize(pair_bits / 64);
    for (size_t k = 0; k < pairs_.size(); k++)
        pairs_[k] |= other.pairs_[k];
}

void AuthorReadings::inherit(const AuthorReadings &other)
{
    if (other.empty())
        return;
    // Copying also keeps inherited sets one level deep, which find relies on.
    if (!words_.empty() || !other.inherited_.empty()) {
        learn(other); // words of this one would lose to the older set's
        return;
    }
    inherited_.push_back(&other);
    longest_ = std::max(longest_, other.longest_);
    take_pairs(other);
}

const std::u32string *AuthorReadings::find(const std::u32string &hanja) const
{
    if (const auto it = words_.find(hanja); it != words_.end())
        return &it->second;
    // Newest first, so a later gloss wins.
    for (size_t k = inherited_.size(); k-- > 0;) {
        const AuthorReadings &set = *inherited_[k];
        if (!set.may_start(hanja[0], hanja[1]))
            continue;
        if (const auto it = set.words_.find(hanja); it != set.words_.end())
            return &it->second;
    }
    return nullptr;
}

void AuthorReadings::apply(const std::uint32_t *h, size_t m, std::uint32_t *y) const
{
    if (pairs_.empty())
        return;
    std::u32string key;
    for (size_t i = 0; i < m;) {
        // The last Hanja has no pair to test; it falls through, the length loop does not run, and
        // took stays 1.
        if (i + 1 < m && !may_start(unified(h[i]), unified(h[i + 1]))) {
            i++;
            continue;
        }
        size_t took = 1;
        for (size_t n = std::min(longest_, m - i); n >= 2; n--) {
            key.clear();
            for (size_t k = 0; k < n; k++)
                key += static_cast<char32_t>(unified(h[i + k]));
            if (const std::u32string *syllables = find(key)) {
                std::copy(syllables->begin(), syllables->end(), y + i);
                took = n;
                break;
            }
        }
        // A matched word is skipped whole, so no shorter word inside it can overwrite its
        // syllables.
        i += took;
    }
}

} // namespace tavrinel::detail
