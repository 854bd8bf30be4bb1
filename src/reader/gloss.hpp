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
#include <unordered_map>

#include "reader/reader.hpp"

namespace tavrinel::detail {

// The most Hanja a gloss holds, and so the most syllables of the word before
// a bracket that are looked at.
inline constexpr size_t gloss_most = 16;

// The brackets Korean text glosses with: ( ) and the fullwidth （ ）.
constexpr bool opens_gloss(std::uint32_t c) { return c == '(' || c == 0xFF08; }
constexpr std::uint32_t closing_of(std::uint32_t open) { return open == '(' ? ')' : 0xFF09; }

// Whether the syllables s[0..m) spell the Hanja h[0..m) as an author may
// write them: as the reader reads the word alone, or each Hanja by one of
// its listed readings, with or without the initial-sound rule.
bool spells(const Reader &reader, const std::uint32_t *h, size_t m, const std::uint32_t *s);

// The readings a source's glosses gave, for the same Hanja later in it.
// A gloss of one Hanja teaches nothing beyond itself: 金(김) says nothing
// of the next 金.
class AuthorReadings {
public:
    bool empty() const { return words_.empty(); }
    void learn(const std::uint32_t *h, size_t m, const std::uint32_t *s);
    // Puts the readings learnt over the syllables y[0..m) of the Hanja
    // h[0..m) (a syllable a Hanja), the longest word first.
    void apply(const std::uint32_t *h, size_t m, std::uint32_t *y) const;
    void clear() { words_.clear(); }

private:
    std::unordered_map<std::u32string, std::u32string> words_; // unified Hanja, syllables
    size_t longest_ = 0;
};

} // namespace tavrinel::detail

#endif
