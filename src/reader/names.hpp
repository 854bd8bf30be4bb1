// The rules that read a run of Hanja as a whole, past the words of its
// cut: personal names (a surname, its given name, the title or clan seat
// around it), the words whose reading depends on the next word (一切), and
// amounts in formal numerals.  Their words come from data/names.txt and
// data/context-words.txt.  Every path of the reader reaches them through
// Reader::read_run, so that each reads names alike.
#ifndef TAVRINEL_READER_NAMES_HPP
#define TAVRINEL_READER_NAMES_HPP

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reader/reader.hpp"

namespace tavrinel::detail {

// Hanja numerals: in a number each reads as the number it is.
inline bool is_numeral(std::uint32_t c)
{
    switch (c) {
    case U'零': case U'一': case U'二': case U'三': case U'四': case U'五': case U'六':
    case U'七': case U'八': case U'九': case U'十': case U'百': case U'千': case U'萬':
    case U'億': case U'兆':
        return true;
    }
    return false;
}

// The words of names and the context words, from data::name_lines: built
// once, on first use.
class NameTables {
public:
    NameTables();

    // Whether a rule of names, context or amounts may concern c (unified):
    // a run without such a character is left as the cut reads it.
    bool marked(std::uint32_t c) const { return c < marks_.size() && marks_.test(c); }

    // The surname that s[0..n) begins with, the longer first: its length,
    // its reading in *reading; 0 if none.
    size_t surname(const std::uint32_t *s, size_t n, const std::u32string **reading) const
    {
        for (size_t k = std::min(n, longest_surname_); k > 0; k--) {
            const auto it = surnames_.find(std::u32string(s, s + k));
            if (it != surnames_.end()) {
                *reading = &it->second;
                return k;
            }
        }
        return 0;
    }
    bool is_suffix(const std::uint32_t *s, size_t n) const { return suffixes_.count(std::u32string(s, s + n)) > 0; }
    bool is_title(const std::uint32_t *s, size_t n) const
    {
        const std::u32string w(s, s + n);
        return titles_.count(w) || suffixes_.count(w);
    }
    // Whether the text c[0..n) begins with a Hangul title: a title of one
    // syllable stands alone or before a particle (金 씨는), a longer one
    // may begin a longer word (李 대표께서).
    bool begins_with_hangul_title(const std::uint32_t *c, size_t n) const
    {
        for (size_t k = 1; k <= n; k++) {
            if (!hangul_titles_.count(std::u32string(c, c + k)))
                continue;
            if (k > 1 || k == n || !hangul::is_syllable(c[k]))
                return true;
            if (std::u32string_view(U"은는이가을를의에와과도께만").find(static_cast<char32_t>(c[k])) != std::u32string_view::npos)
                return true;
        }
        return false;
    }

    struct Context {
        std::u32string word, reading; // the reading before the words of next
        std::vector<std::u32string> next;
    };
    const std::vector<Context> &contexts() const { return contexts_; }

private:
    std::unordered_map<std::u32string, std::u32string> surnames_;
    size_t longest_surname_ = 0;
    std::unordered_set<std::u32string> suffixes_, titles_, hangul_titles_;
    std::vector<Context> contexts_;
    std::bitset<0x10000> marks_;
};

// Built once, on first use (thread-safe).
const NameTables &name_tables();

// The run rules on the syllables of a run of n Hanja u (unified), read
// without a user word: s[k] is the syllable of u[k], starts[k] whether a
// word starts there; cut[k] whether a piece of the cut starts at k (and
// cut[n]); word_start, whether the run starts a word; after, the text that
// follows.  Runs before the sound rules, which then apply to the result.
void apply_run_rules(const std::uint32_t *u, size_t n, const bool *cut, bool word_start, const After &after,
                     bool south, std::uint32_t *s, bool *starts);

} // namespace tavrinel::detail

#endif
