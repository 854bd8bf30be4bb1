// The Korean reading: which characters are Hanja, how a run of them is cut
// into words and read, and the rules that turn the readings into the Hangul
// a Korean reader expects.  Built once, then shared by any number of
// threads: a Reader is never changed after it is made.
#ifndef TAVRINEL_READER_HPP
#define TAVRINEL_READER_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/engine.hpp"
#include "reader/data.hpp"
#include "core/readings.h"

namespace tavrinel::detail {

enum class Reading { table, ko_kr, ko_kp };
enum class Render { hangul, hanja_in_parentheses, hangul_in_parentheses, ruby };

// The most Hanja a run is read at once; a longer run is read in parts, each
// after the first as the continuation of a word.
inline constexpr size_t max_run = 256;

// The text that follows a run, for the rules that read past it (a title
// after a surname, the word after 一切): its units up to the next Hanja,
// in the encoding of the source; empty where the run ends a part of the
// text.  Only looked at when a rule asks.  lead: a space that comes
// first, held apart from the units (0 if none).
struct After {
    enum Unit : std::uint8_t { utf8, utf16, utf32 };
    const void *p = nullptr;
    size_t n = 0; // units
    Unit unit = utf8;
    std::uint32_t lead = 0;
};
// The most characters after a run that the rules read.
inline constexpr size_t after_most = 16;

// The words of the rules of names and context (names.hpp), and a bit for
// each Hanja of the BMP (unified) that ends a context word, a bit for each
// that begins a surname, and the most Hanja of a full name.
class NameTables;
const NameTables &name_tables();
const std::uint64_t *context_end_bits();
const std::uint64_t *surname_start_bits();
size_t longest_full_name();

// How a run is cut into words (words.hpp).
struct Piece;

// A user dictionary line that could not be read.
struct DictionaryError {
    unsigned long line = 0;
    std::string message;
};

class Reader {
public:
    Reader(Reading reading, Render render)
        : reading_(reading), render_(render), names_(&name_tables()), context_ends_(context_end_bits()),
          surname_starts_(surname_start_bits()), longest_name_(longest_full_name()), read_bits_(bmp_read_bits()) {}

    Reading reading() const { return reading_; }
    Render render() const { return render_; }
    // Whether a gloss the text gives (민주주의(民主主義), 漢字(한자)) is shown
    // once, as reader/gloss.hpp tells; else every bracket stays as it is.
    bool merges_glosses() const { return merge_glosses_; }
    void merge_glosses(bool merge) { merge_glosses_ = merge; }
    // Whether a run of Hanja right next to kana (東京は, 日本の) is left as
    // written: Japanese, not Korean (render.hpp's RunCut::japanese).
    bool keeps_japanese() const { return keep_japanese_; }
    void keep_japanese(bool keep) { keep_japanese_ = keep; }

    // Adds the entries of a dictionary text (HANJA<TAB>HANGUL lines, # for
    // comments); later entries win.  False with *error set for a malformed
    // line, and then nothing of this text is added.
    bool add_dictionary(std::string_view text, DictionaryError *error);

    // Whether c is a Hanja that this reading converts.
    TAV_ALWAYS_INLINE bool is_hanja(std::uint32_t c) const
    {
        if (reading_ == Reading::table)
            return is_hanja_of_table(c);
        if (c - data::bmp_first < data::bmp_end - data::bmp_first &&
            (read_bits_[(c - data::bmp_first) >> 6] >> ((c - data::bmp_first) & 63) & 1))
            return true;
        return c >= 0x10000 ? supplementary_reading(c) != 0 || user_chars_.count(c)
                            : !user_chars_.empty() && user_chars_.count(c);
    }

    // Reads a run of n Hanja (code points, at most max_run: render.hpp
    // cuts longer runs) into its syllables at out, which has room for
    // n * syllables_most(); returns how many.  after_number: the run
    // follows a digit, so its first word is no word start; continues: the
    // run goes on from the part before; after: the text that follows it.
    // One pass: the run is cut into words, the words give their syllables,
    // the rules go over those.
    size_t read_run(const std::uint32_t *run, size_t n, bool after_number, bool continues,
                    std::uint32_t *out, const After &after = {}) const;
    // The same written as UTF-8 at out, which has room for
    // n * syllables_most() * 4 bytes; returns how many bytes: the UTF-8
    // paths' reading, with no pass over the syllables after the rules'.
    size_t read_run_utf8(const std::uint32_t *run, size_t n, bool after_number, bool continues, byte *out,
                         const After &after = {}) const;

    // A hint from a front end that sees the text ahead of the runs it
    // reads: asks for the cache lines of the word index that runs with the
    // n pairs of Hanja a[k], b[k] (of the BMP) side by side will look at
    // first.  What is read does not change.
    void prefetch_pairs(const std::uint32_t *a, const std::uint32_t *b, size_t n) const;

    // Whether the run of n Hanja (and a space after it) may read otherwise
    // by the first Hanja after the space: one that ends a context word or a
    // surname (一切 禁止, 金 大統領), or one short enough to be a full name
    // that begins with a surname (金正日 主席).  The paths that see a run's
    // end before what follows hold it that long.
    bool reads_next_hanja(const std::uint32_t *run, size_t n) const;
    // Whether anything after the run of n Hanja may change how it reads: a
    // name may begin it (a title after it) or a context word end it.  Most
    // runs read the same whatever follows them.
    bool reads_past(const std::uint32_t *run, size_t n) const;

    // How many times longer than its Hanja a reading can be, in UTF-8 bytes
    // or UTF-16 units (at least 1): what the user dictionaries allow.
    size_t expansion() const { return expansion_; }
    // The most characters a Hanja's reading can have (at least 1).
    size_t syllables_most() const { return syllables_most_; }

    // The main reading of an ideograph in the tables of the Korean
    // reading (unified or compatibility, any plane), or 0.
    static std::uint16_t main_reading(std::uint32_t c);

private:
    static bool is_hanja_of_table(std::uint32_t c) { return detail::is_hanja(c); }
    static std::uint16_t supplementary_reading(std::uint32_t c);
    std::uint16_t base_reading(std::uint32_t c) const;
    // The cut of a run into words: the fewest pieces, from the dictionaries.
    // units: the run as UTF-16 units where each Hanja is one, or null.
    void cut_words(const std::uint32_t *unified_run, const std::uint16_t *units, size_t n, Piece *pieces) const;
    template <class Out>
    size_t read_run_to(const std::uint32_t *run, size_t n, bool after_number, bool continues, Out out,
                       const After &after) const;

    Reading reading_;
    Render render_;
    bool merge_glosses_ = true;
    bool keep_japanese_ = true;
    const NameTables *names_;
    const std::uint64_t *context_ends_;
    const std::uint64_t *surname_starts_;
    size_t longest_name_;
    // What makes the rules read past a run: a Hanja that ends a context
    // word, or one that begins a surname (the BMP's; none else does).
    bool ends_context(std::uint32_t c) const;
    bool begins_surname(std::uint32_t c) const;
    // A bit for each ideograph of the BMP with a reading: what the front
    // ends ask of every ideograph, in 6 KB that stay in the first-level
    // cache, where the readings take 100 KB.
    static const std::uint64_t *bmp_read_bits();
    const std::uint64_t *read_bits_;
    // User words, keys in their unified form; every character of every key.
    std::unordered_map<std::u32string, std::u32string> user_;
    std::unordered_set<std::uint32_t> user_chars_;
    size_t user_longest_ = 0;
    size_t expansion_ = 1;
    size_t syllables_most_ = 1;
};

// A digit, ASCII or fullwidth: a run of Hanja right after one does not
// begin a word (1996年 1996년).
constexpr bool is_digit(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }

// The unified form of a compatibility ideograph; other characters as they are.
inline std::uint32_t unified(std::uint32_t c)
{
    if (c - data::compat_first < data::bmp_end - data::compat_first) {
        const std::uint16_t u = data::compat_unified[c - data::compat_first];
        return u ? u : c;
    }
    return c;
}

inline bool Reader::ends_context(std::uint32_t c) const
{
    const std::uint32_t u = unified(c);
    return u < 0x10000 && (context_ends_[u >> 6] >> (u & 63) & 1);
}

inline bool Reader::begins_surname(std::uint32_t c) const
{
    const std::uint32_t u = unified(c);
    return u < 0x10000 && (surname_starts_[u >> 6] >> (u & 63) & 1);
}

inline bool Reader::reads_past(const std::uint32_t *run, size_t n) const
{
    return reading_ != Reading::table && (ends_context(run[n - 1]) || begins_surname(run[0]));
}

inline bool Reader::reads_next_hanja(const std::uint32_t *run, size_t n) const
{
    return reading_ != Reading::table &&
           (ends_context(run[n - 1]) || (n >= 2 && n <= longest_name_ && begins_surname(run[0])));
}

// Hangul syllables and the sound rules on them.
namespace hangul {

constexpr std::uint32_t first = 0xAC00, last = 0xD7A3;
constexpr bool is_syllable(std::uint32_t s) { return s >= first && s <= last; }
constexpr unsigned initial(std::uint32_t s) { return (s - first) / 588; }
constexpr unsigned vowel(std::uint32_t s) { return (s - first) / 28 % 21; }
constexpr unsigned final(std::uint32_t s) { return (s - first) % 28; }
constexpr std::uint32_t with_initial(std::uint32_t s, unsigned l) { return first + l * 588 + (s - first) % 588; }

enum : unsigned { kiyeok = 0, nieun = 2, tikeut = 3, rieul = 5, ieung = 11, cieuc = 12 };

// The initial-sound rule on the first syllable of a word: 녀 뇨 뉴 니 to 여 요
// 유 이; 랴 려 례 료 류 리 to 야 여 예 요 유 이; 라 래 로 뢰 루 르 to 나 내 노 뇌 누
// 느; whatever the final consonant.
constexpr std::uint32_t initial_sound_rule(std::uint32_t s)
{
    if (!is_syllable(s))
        return s;
    const unsigned l = initial(s);
    if (l != nieun && l != rieul)
        return s; // most syllables: the vowel need not be found
    const unsigned v = vowel(s);
    const bool yotized_n = v == 6 || v == 12 || v == 17 || v == 20;
    const bool yotized_r = yotized_n || v == 2 || v == 7;
    const bool plain_r = v == 0 || v == 1 || v == 8 || v == 11 || v == 13 || v == 18;
    if ((l == nieun && yotized_n) || (l == rieul && yotized_r))
        return with_initial(s, ieung);
    if (l == rieul && plain_r)
        return with_initial(s, nieun);
    return s;
}

// Whether s ends in a vowel or in ㄴ: after it, 렬 and 률 read 열 and 율.
constexpr bool ends_in_vowel_or_nieun(std::uint32_t s)
{
    return is_syllable(s) && (final(s) == 0 || final(s) == 4);
}

} // namespace hangul

} // namespace tavrinel::detail

#endif
