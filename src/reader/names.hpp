// The rules that read a run of Hanja as a whole, past the words of its
// cut: personal names (a surname, its given name, the title or clan seat
// around it), the words whose reading depends on the next word (一切), and
// amounts in formal numerals.  Their words come from data/names.txt and
// data/context-words.txt.  Every path of the reader reaches them through
// Reader::read_run, so that each reads names alike.
#ifndef TAVRINEL_READER_NAMES_HPP
#define TAVRINEL_READER_NAMES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/reader.hpp"

namespace tavrinel::detail {

// One syllable of a run's reading, and what the rules need to know of it.
struct Syllable {
    std::uint32_t s;
    bool word_start;  // the first syllable of a word: the initial-sound rule
    bool verbatim;    // from a user dictionary: no rule touches it
    bool bul;         // 不 read alone: 부 before ㄷ and ㅈ
};

// Hanja numerals: in a number each reads as the number it is.  A bit for
// each of U+4E00..U+97FF, where they all are: one load, where the compares
// of a switch mispredicted (it is asked of every Hanja of a run).
inline constexpr std::uint32_t numerals_first = 0x4E00, numerals_end = 0x9800;
struct NumeralBits {
    std::uint64_t w[(numerals_end - numerals_first) / 64];
};
inline constexpr NumeralBits numeral_bits = [] {
    NumeralBits b{};
    for (const char32_t c : std::u32string_view(U"零一二三四五六七八九十百千萬億兆"))
        b.w[(c - numerals_first) >> 6] |= std::uint64_t{1} << ((c - numerals_first) & 63);
    return b;
}();
inline bool is_numeral(std::uint32_t c)
{
    const std::uint32_t i = c - numerals_first;
    return i < numerals_end - numerals_first && (numeral_bits.w[i >> 6] >> (i & 63) & 1);
}

// Whether c is a unit of money or measure, or a counter, that follows a
// number (錢, 圓, 兩, 個).
bool is_unit(std::uint32_t c);
// 兩 after a numeral is the unit 냥 (五兩 오냥), elsewhere 량 (兩國 양국).
inline constexpr char32_t nyang = U'兩';

// The words of names and the context words, from data::name_lines: built
// once, on first use.
class NameTables {
public:
    NameTables();

    // Which of the run rules (below) may change a run of n Hanja u
    // (unified) whose cut begins with a piece of first_piece Hanja, before
    // the text after: a bit for each rule whose gate lets the run through;
    // 0 for most runs.  seconds: whether any of u[0..n) is_second(), which
    // the caller's loop over the run tells, so that most runs need no loop
    // here.
    TAV_ALWAYS_INLINE unsigned rules_for(const std::uint32_t *u, size_t n, bool word_start, size_t first_piece,
                                         bool seconds, const After &after) const
    {
        // The first test of each gate in the caller: most runs pass
        // neither, and need no call.
        if (!seconds && !(word_start && in_bits(start_bits_, u[0])))
            return 0;
        return gated_rules(u, n, word_start, first_piece, seconds, after);
    }
    // rules_for past those first tests.
    [[gnu::noinline]] unsigned gated_rules(const std::uint32_t *u, size_t n, bool word_start, size_t first_piece,
                                           bool seconds, const After &after) const
    {
        unsigned rules = word_start && name_may_start(u, n, first_piece, after) ? unsigned{name_rule} : 0;
        if (!seconds)
            return rules;
        for (size_t i = 0; i < n; i++) {
            if (!in_bits(second_bits_, u[i]))
                continue;
            if (amount_at(u, n, i))
                rules |= amount_rule;
            if (context_at(u, i))
                rules |= context_rule;
            if (clan_at(u, i))
                rules |= clan_rule;
        }
        return rules;
    }

    // Only a few Hanja make the rules look past a run's start: 氏 and its
    // kin, a context word's second, the formal numerals.
    bool is_second(std::uint32_t c) const { return in_bits(second_bits_, c); }
    bool begins_suffix(std::uint32_t c) const { return in(suffix_starts_, c); }

    // Whether c (unified) is a surname of one Hanja: the only rule a run
    // of one Hanja may need (金 대통령).
    bool surname_alone(std::uint32_t c) const { return in(alone_, c); }

    // The surname that s[0..n) begins with, the longer first: its length,
    // its reading in *reading; 0 if none.
    size_t surname(const std::uint32_t *s, size_t n, const std::u32string **reading) const
    {
        for (size_t k = std::min(n, longest_surname_); k > 0; k--) {
            if ((*reading = find_surname(s, k)))
                return k;
        }
        return 0;
    }
    // The reading of the surname s[0..n), or null.
    const std::u32string *find_surname(const std::uint32_t *s, size_t n) const
    {
        const std::uint64_t k = hanja_key(s, n);
        const auto it = std::lower_bound(surname_keys_.begin(), surname_keys_.end(), k);
        return it != surname_keys_.end() && *it == k ? &surname_readings_[it - surname_keys_.begin()] : nullptr;
    }
    bool is_suffix(const std::uint32_t *s, size_t n) const { return has(suffixes_, hanja_key(s, n)); }
    // The syllable of c (unified) in a given name where s is its reading
    // elsewhere: the one the Supreme Court's table of Hanja for names
    // (인명용 한자표) gives it where s is none of those (十 십, not 시 of 十月).
    std::uint32_t given_name_reading(std::uint32_t c, std::uint32_t s) const
    {
        const std::uint64_t k = std::uint64_t{c} << 16 | (s & 0xFFFF);
        const auto it = std::lower_bound(given_keys_.begin(), given_keys_.end(), k);
        return it != given_keys_.end() && *it == k ? given_readings_[it - given_keys_.begin()] : s;
    }
    bool is_title(const std::uint32_t *s, size_t n) const
    {
        const std::uint64_t k = hanja_key(s, n);
        return has(titles_, k) || has(suffixes_, k);
    }
    // Whether the Hanja c[0..n) after a space begin with a title or 氏 and
    // its kin: the text after a run gives up to two Hanja, so two that
    // begin a longer title are one (金 大統領), and one stands alone.
    bool begins_with_hanja_title(const std::uint32_t *c, size_t n) const
    {
        const size_t m = hanja_after(c, n);
        if (m == 0)
            return false;
        if (is_title(c, m))
            return true;
        if (m < 2)
            return false;
        // A title of three that begins with them: the first key from theirs
        // followed by a Hanja on.
        const std::uint64_t k = hanja_key(c, 2) << 21;
        for (const auto *keys : {&titles_, &suffixes_}) {
            const auto it = std::lower_bound(keys->begin(), keys->end(), k);
            if (it != keys->end() && *it >> 21 == k >> 21)
                return true;
        }
        return false;
    }
    // Whether the Hanja c[0..n) after a space are 氏 and its kin (金策 氏,
    // not 金策 氏族).
    bool begins_with_hanja_suffix(const std::uint32_t *c, size_t n) const
    {
        const size_t m = hanja_after(c, n);
        return m && is_suffix(c, m);
    }
    // Whether the text c[0..n) begins with a Hangul title: a title of one
    // syllable stands alone or before a particle (金 씨는), a longer one
    // may begin a longer word (李 대표께서).  longest: the longest title
    // looked for, in syllables.
    bool begins_with_hangul_title(const std::uint32_t *c, size_t n, size_t longest = longest_hangul_title) const
    {
        for (size_t k = 1; k <= n && k <= longest && hangul::is_syllable(c[k - 1]); k++) {
            if (!has(hangul_titles_, hangul_key(c, k)))
                continue;
            if (k > 1 || k == n || !hangul::is_syllable(c[k]))
                return true;
            if (std::u32string_view(U"은는이가을를의에와과도께만").find(static_cast<char32_t>(c[k])) != std::u32string_view::npos)
                return true;
        }
        return false;
    }

    // Whether c[0..n) begins with 氏 and its kin in Hangul, the titles of
    // one syllable (金策 씨).
    bool begins_with_hangul_suffix(const std::uint32_t *c, size_t n) const
    {
        return begins_with_hangul_title(c, n, 1);
    }

    // The most Hanja of a full name: a surname and a given name of two.
    size_t longest_name() const { return longest_surname_ + 2; }

    // The words are keys of 64 bits, not strings, so that a look-up makes
    // no string: up to three Hanja of 21 bits, up to four Hangul
    // syllables of 16 (data/generate_reader.py holds the words to that).
    static constexpr size_t longest_hanja_word = 3, longest_hangul_title = 4;

    // The run rules, in the order they apply: a bit each in rules_for().
    enum Rule : unsigned { amount_rule = 1, context_rule = 2, name_rule = 4, clan_rule = 8 };
    static std::uint64_t hanja_key(const std::uint32_t *s, size_t n)
    {
        std::uint64_t k = 0;
        if (n > longest_hanja_word)
            return 0;
        for (size_t i = 0; i < n; i++)
            k = k << 21 | s[i];
        return k;
    }
    static std::uint64_t hangul_key(const std::uint32_t *s, size_t n)
    {
        std::uint64_t k = 0;
        for (size_t i = 0; i < n; i++)
            k = k << 16 | (s[i] & 0xFFFF);
        return k;
    }

    struct Context {
        std::u32string word, reading; // the reading before the words of next
        std::vector<std::u32string> next;
    };
    const std::vector<Context> &contexts() const { return contexts_; }

private:
    // How many of c[0..n), the text after a run and a space, are Hanja the
    // rules look at: two at most.
    static size_t hanja_after(const std::uint32_t *c, size_t n)
    {
        size_t m = 0;
        while (m < n && m < 2 && is_ideograph(c[m]))
            m++;
        return m;
    }

    // Sorted keys, searched by halves: a few hundred words at most.
    static bool has(const std::vector<std::uint64_t> &keys, std::uint64_t k)
    {
        return k && std::binary_search(keys.begin(), keys.end(), k);
    }

    std::vector<std::uint64_t> surname_keys_; // sorted, with their readings
    std::vector<std::u32string> surname_readings_;
    size_t longest_surname_ = 0;
    std::vector<std::uint64_t> suffixes_, titles_, hangul_titles_;
    // A Hanja and a reading it has that no given name takes (sorted), and
    // the name's reading.
    std::vector<std::uint64_t> given_keys_;
    std::vector<char32_t> given_readings_;
    std::vector<Context> contexts_;
    // What each Hanja of the BMP may be to the rules, a bit for each set:
    // one load tells.
    enum Set : std::uint8_t {
        starts_ = 1,        // the first Hanja of a surname
        starts2_ = 2,       // ... of a surname of two
        alone_ = 4,         // a surname of one Hanja
        suffix_starts_ = 8, // the first Hanja of 氏 and its kin
        formal_ = 16,       // a formal numeral
        seconds_ = 32,      // where rules_for() looks past the start
        context_ends_ = 64, // the last Hanja of a context word
        title_ends_ = 128,  // the last Hanja of a title or of 氏 and its kin
    };
    bool in(Set set, std::uint32_t c) const { return c < 0x10000 && (flags_[c] & set); }
    void add(Set set, std::uint32_t c)
    {
        if (c >= 0x10000)
            return;
        flags_[c] |= set;
        if (set == starts_)
            start_bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
        if (set == seconds_)
            second_bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
        if (set == context_ends_)
            context_end_bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    // The two sets asked of every run and every Hanja also as bits: 8 KB
    // each, which stay in the first-level cache where the flags take 64.
    static bool in_bits(const std::uint64_t *bits, std::uint32_t c)
    {
        return c < 0x10000 && (bits[c >> 6] >> (c & 63) & 1);
    }
    // The gates of the run rules, each beside the rule it opens to.  A gate
    // answers from the run's characters, with a load or two; its rule runs
    // only where it says yes, so it must say yes wherever the rule would
    // change the run.
    // An amount with a formal numeral (參拾萬 삼십만, 拾錢 십전): a formal
    // numeral at i beside a numeral or before a unit; or 兩 after a numeral
    // (五兩 오냥).
    bool amount_at(const std::uint32_t *u, size_t n, size_t i) const
    {
        if (u[i] == nyang)
            return i > 0 && (is_numeral(u[i - 1]) || in(formal_, u[i - 1]));
        return in(formal_, u[i]) && ((i > 0 && is_numeral(u[i - 1])) ||
                                     (i + 1 < n && (is_numeral(u[i + 1]) || in(formal_, u[i + 1]) ||
                                                    is_unit(u[i + 1]))));
    }
    // A context word (一切 禁止): its first two Hanja end at i.
    bool context_at(const std::uint32_t *u, size_t i) const
    {
        if (i == 0)
            return false;
        for (const Context &w : contexts_)
            if (w.word[0] == u[i - 1] && w.word[1] == u[i])
                return true;
        return false;
    }
    // A personal name at the run's start: a surname that is its own piece
    // of the cut, or a piece of two (南宮); or one a word of the cut begins
    // at, where the run ends with what may end a name (金女史, 金正日主席)
    // or is short enough to be a name before what may be a title (金正日
    // 주석, 金正日 主席).
    bool name_may_start(const std::uint32_t *u, size_t n, size_t first_piece, const After &after) const
    {
        if (!in_bits(start_bits_, u[0]))
            return false;
        if (first_piece == 1 || (first_piece == 2 && in(starts2_, u[0]) && find_surname(u, 2)))
            return true;
        return ends_with_title(u, n) || (n <= longest_name() && title_may_follow(after));
    }
    // Whether u[1..n) ends with a title or 氏 and its kin.
    bool ends_with_title(const std::uint32_t *u, size_t n) const
    {
        if (!in(title_ends_, u[n - 1]))
            return false;
        for (size_t k = 1; k <= longest_hanja_word && k < n; k++)
            if (is_title(u + n - k, k))
                return true;
        return false;
    }
    // Whether the text after a run begins with a Hangul title, after a
    // space at most (one that skip_spaces in names.cpp passes), or with a
    // title in Hanja after one space, as the name rule asks: a gate exact
    // enough that the many words that begin with a surname's Hanja and
    // have Hangul or Hanja after them go by.
    bool title_may_follow(const After &after) const
    {
        size_t at = 0;
        std::uint32_t c = after.lead ? after.lead : next_char(after, &at);
        const bool space = is_space(c);
        if (space || c == 0xA0)
            c = next_char(after, &at);
        if (space && is_ideograph(c)) {
            const std::uint32_t hanja[2] = {c, next_char(after, &at)};
            return begins_with_hanja_title(hanja, 2);
        }
        if (!hangul::is_syllable(c) || !(title_starts_[(c - hangul::first) >> 6] >> ((c - hangul::first) & 63) & 1))
            return false;
        std::uint32_t text[longest_hangul_title + 1] = {c};
        size_t k = 1;
        while (k <= longest_hangul_title && (text[k] = next_char(after, &at)) != 0)
            k++;
        return begins_with_hangul_title(text, k);
    }
    // The character at *at of the text after a run, which moves past it, or
    // 0 at the end; a character of four bytes or two units, which no space
    // nor syllable is, as 0.
    static std::uint32_t next_char(const After &after, size_t *at)
    {
        if (*at >= after.n)
            return 0;
        if (after.unit == After::utf32)
            return static_cast<const std::uint32_t *>(after.p)[(*at)++];
        if (after.unit == After::utf16)
            return static_cast<const std::uint16_t *>(after.p)[(*at)++];
        const auto *p = static_cast<const unsigned char *>(after.p) + *at;
        const size_t left = after.n - *at;
        if (p[0] < 0x80) {
            *at += 1;
            return p[0];
        }
        if ((p[0] & 0xE0) == 0xC0 && left >= 2) {
            *at += 2;
            return std::uint32_t{p[0] & 0x1Fu} << 6 | (p[1] & 0x3Fu);
        }
        if ((p[0] & 0xF0) == 0xE0 && left >= 3) {
            *at += 3;
            return std::uint32_t{p[0] & 0x0Fu} << 12 | std::uint32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3Fu);
        }
        return 0;
    }

    // A surname before 氏 and its kin, after a clan seat (光山盧氏): 氏's
    // first Hanja at i after a surname.
    bool clan_at(const std::uint32_t *u, size_t i) const
    {
        return i > 0 && in(suffix_starts_, u[i]) && (in(alone_, u[i - 1]) || (i >= 2 && in(starts_, u[i - 2])));
    }

    std::vector<std::uint8_t> flags_ = std::vector<std::uint8_t>(0x10000);
    std::uint64_t start_bits_[1024] = {}, second_bits_[1024] = {}, context_end_bits_[1024] = {};
    // The first syllables of the Hangul titles, a bit each from U+AC00.
    std::uint64_t title_starts_[(hangul::last - hangul::first) / 64 + 1] = {};
    friend const std::uint64_t *context_end_bits();
    friend const std::uint64_t *surname_start_bits();
};

// Built once, on first use (thread-safe).
const NameTables &name_tables();

// The run rules that rules_for() gave, on the syllables of a run of n Hanja
// u (unified), read without a user word: syllables[k] is the syllable of
// u[k]; cut[k] whether a piece of the cut starts at k (and cut[n]); after,
// the text that follows.
// Runs before the sound rules, which then apply to the result.
void apply_run_rules(unsigned rules, const std::uint32_t *u, size_t n, const bool *cut, const After &after,
                     bool south, Syllable *syllables);

} // namespace tavrinel::detail

#endif
