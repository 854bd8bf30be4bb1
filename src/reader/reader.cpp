// The Korean reading of a run of Hanja: words from the dictionaries, the
// main reading of each other character, and the sound rules.
#include "reader/reader.hpp"

#include <algorithm>
#include <vector>

#include "reader/names.hpp"
#include "reader/words.hpp"
#include "core/utf16.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

namespace {

constexpr std::uint32_t bul = U'不';

// The sound rules on a run's syllables, in order: the initial-sound rule
// at a word's start, 렬 and 률 after a vowel or ㄴ, then 不 before ㄷ and ㅈ.
// A user reading stands as written.  The syllables are given one at a
// time and written to out as soon as the next one is known, so that a run
// needs no second pass: the first two rules look back at the syllable
// before (as the first rule left it), 不 at the one after.
template <class Out>
class SoundRules {
public:
    SoundRules(bool south, Out out) : south_(south), out_(out) {}

    TAV_ALWAYS_INLINE void operator()(Syllable y)
    {
        if (!y.verbatim) {
            if (south_ && y.word_start) {
                y.s = hangul::initial_sound_rule(y.s);
            } else if (south_ && (y.s == U'렬' || y.s == U'률') && held_ &&
                       hangul::ends_in_vowel_or_nieun(last_.s)) {
                y.s = hangul::with_initial(y.s, hangul::ieung); // 羅列 나열, 比率 비율
            }
        }
        if (held_) {
            if (last_.bul && hangul::is_syllable(y.s)) {
                const unsigned next = hangul::initial(y.s);
                if (next == hangul::tikeut || next == hangul::cieuc)
                    last_.s = U'부'; // 不動 부동, 不足 부족
            }
            out_.put(last_.s);
        }
        last_ = y;
        held_ = true;
    }

    // What was written in all: syllables, or bytes.
    size_t finish()
    {
        if (held_)
            out_.put(last_.s);
        held_ = false;
        return out_.done();
    }

private:
    bool south_;
    bool held_ = false; // last_ waits for the syllable after it
    Syllable last_{};
    Out out_;
};

// Where the rules' syllables go: as they are, or as UTF-8.
struct SyllablesOut {
    std::uint32_t *p;
    size_t n = 0;
    TAV_ALWAYS_INLINE void put(std::uint32_t s) { p[n++] = s; }
    size_t done() const { return n; }
};

struct Utf8Out {
    byte *p;
    byte *start = p;
    TAV_ALWAYS_INLINE void put(std::uint32_t s) { p = utf8_put(s, p); }
    size_t done() const { return static_cast<size_t>(p - start); }
};

} // namespace

void Reader::prefetch_pairs(const std::uint32_t *a, const std::uint32_t *b, size_t n) const
{
    if (reading_ == Reading::table)
        return;
    // As the characters are: a compatibility ideograph's hint (rare) only
    // misses.
    const WordIndex &index = word_index();
    for (size_t k = 0; k < n; k++)
        index.prefetch(static_cast<std::uint16_t>(a[k]), static_cast<std::uint16_t>(b[k]));
}

std::uint16_t Reader::supplementary_reading(std::uint32_t c)
{
    const auto *begin = data::supplementary_ideographs, *end = begin + data::supplementary_count;
    const auto *it = std::lower_bound(begin, end, c);
    return it != end && *it == c ? data::supplementary_readings[it - begin] : 0;
}

const std::uint64_t *Reader::bmp_read_bits()
{
    static const std::vector<std::uint64_t> bits = [] {
        std::vector<std::uint64_t> b((data::bmp_end - data::bmp_first + 63) / 64);
        for (std::uint32_t i = 0; i < data::bmp_end - data::bmp_first; i++)
            if (data::bmp_readings[i])
                b[i >> 6] |= std::uint64_t{1} << (i & 63);
        return b;
    }();
    return bits.data();
}

std::uint16_t Reader::main_reading(std::uint32_t c)
{
    if (c - data::bmp_first < data::bmp_end - data::bmp_first)
        return data::bmp_readings[c - data::bmp_first];
    return c >= 0x10000 ? supplementary_reading(c) : 0;
}

std::uint16_t Reader::base_reading(std::uint32_t c) const
{
    if (reading_ == Reading::table)
        return is_hanja_of_table(c) ? tav_readings[c - hanja_first] : 0;
    return main_reading(c);
}

namespace {

// A Hanja read alone, as a piece of its own: its main reading, and a
// numeral as in counting wherever it stands (第六 제육).
TAV_ALWAYS_INLINE Syllable single_syllable(std::uint16_t reading, std::uint32_t unified_c, bool word_start,
                                           bool south)
{
    std::uint32_t s = reading;
    if (south && is_numeral(unified_c))
        s = hangul::initial_sound_rule(s);
    return Syllable{s ? s : U'?', word_start, false, unified_c == bul};
}

} // namespace

namespace {

// The cut's one preference, asked of every word found at a position: fewest
// pieces; of two cuts with as many, the longer first piece; of two words as
// long, the one found last (a user's, which come after the built-in ones).
// cost: the pieces of the cut that begins with the word.
TAV_ALWAYS_INLINE bool better(unsigned cost, size_t length, const Piece &best)
{
    return cost < best.cost || (cost == best.cost && length >= best.length);
}

// The piece at i before any word is found: its Hanja alone.
TAV_ALWAYS_INLINE Piece &single_piece(Piece *pieces, size_t i)
{
    Piece &best = pieces[i];
    best.cost = static_cast<std::uint16_t>(pieces[i + 1].cost + 1);
    best.length = 1;
    best.kind = Piece::single;
    return best;
}

} // namespace

void Reader::cut_words(const std::uint32_t *unified_run, const std::uint16_t *bmp_units, size_t n,
                       Piece *pieces) const
{
    const WordIndex &index = word_index();
    pieces[n].cost = 0;
    pieces[n].length = 0;

    if (bmp_units && user_.empty()) {
        const std::uint16_t *units = bmp_units;
        // The common case: a unit a Hanja, the built-in words alone.
        //
        // A run that is a word is that one piece, the fewest, whatever its
        // other positions begin: most runs of running text are a word
        // (大韓民國은), read with the one search at their start.  The
        // words found there are kept for the cut of the others.
        const WordIndex::Slot *slots[max_run];
        slots[0] = n > 1 ? index.find(units[0], units[1]) : nullptr;
        Piece starts[max_run]; // their costs unset
        size_t found = 0;
        for_each_word_in(index, slots[0], units, n,
                         [&](size_t length, Piece::Kind kind, std::uint32_t value) TAV_ALWAYS_INLINE_LAMBDA {
            Piece &word = starts[found++];
            word.value = value;
            word.length = static_cast<std::uint16_t>(length);
            word.kind = kind;
        });
        if (found && starts[found - 1].length == n) {
            pieces[0] = starts[found - 1];
            pieces[0].cost = 1;
            return;
        }
        const auto take = [](Piece &best, const Piece &after, std::uint32_t value, size_t length,
                             Piece::Kind kind) TAV_ALWAYS_INLINE_LAMBDA {
            const unsigned cost = after.cost + 1u;
            if (better(cost, length, best)) {
                best.value = value;
                best.cost = static_cast<std::uint16_t>(cost);
                best.length = static_cast<std::uint16_t>(length);
                best.kind = kind;
            }
        };
        // The others: the slots of all their pairs first, and their records
        // asked for, so that their cache misses come together, not one
        // after the other.
        for (size_t i = 1; i + 1 < n; i++)
            index.prefetch(units[i], units[i + 1]);
        for (size_t i = 1; i + 1 < n; i++) {
            slots[i] = index.find(units[i], units[i + 1]);
            if (slots[i] && (slots[i]->value & WordIndex::records_bit))
                __builtin_prefetch(index.words() + (slots[i]->value & 0x3FFFFF));
        }
        slots[n - 1] = nullptr;
        for (size_t i = n; i-- > 1;) {
            Piece &best = single_piece(pieces, i);
            for_each_word_in(index, slots[i], units + i, n - i,
                             [&](size_t length, Piece::Kind kind, std::uint32_t value) TAV_ALWAYS_INLINE_LAMBDA {
                take(best, pieces[i + length], value, length, kind);
            });
        }
        Piece &best = single_piece(pieces, 0);
        for (size_t k = 0; k < found; k++)
            take(best, pieces[starts[k].length], starts[k].value, starts[k].length, starts[k].kind);
        return;
    }

    // The keys in UTF-16 of their unified forms, for the built-in words.
    std::uint16_t units[2 * max_run];
    const auto consider = [pieces](Piece &best, size_t i, size_t length, Piece::Kind kind, std::uint32_t value,
                                   const std::u32string *r) TAV_ALWAYS_INLINE_LAMBDA {
        const unsigned cost = pieces[i + length].cost + 1u;
        if (better(cost, length, best)) {
            if (kind == Piece::user)
                best.reading = r;
            else
                best.value = value;
            best.cost = static_cast<std::uint16_t>(cost);
            best.length = static_cast<std::uint16_t>(length);
            best.kind = kind;
        }
    };
    size_t unit_at[max_run + 1];
    size_t nu = 0;
    for (size_t i = 0; i < n; i++) {
        unit_at[i] = nu;
        nu += utf16_encode(unified_run[i], units + nu);
    }
    unit_at[n] = nu;
    std::u32string key; // empty strings do not allocate
    for (size_t i = n; i-- > 0;) {
        Piece &best = single_piece(pieces, i);
        for_each_word_at(index, units + unit_at[i], nu - unit_at[i],
                         [&](size_t length_units, Piece::Kind kind, std::uint32_t value) TAV_ALWAYS_INLINE_LAMBDA {
            size_t length = 0;
            while (unit_at[i + length] - unit_at[i] < length_units)
                length++;
            if (unit_at[i + length] - unit_at[i] == length_units)
                consider(best, i, length, kind, value, nullptr);
        });
        if (!user_.empty()) {
            key.clear();
            for (size_t length = 1; length <= user_longest_ && i + length <= n; length++) {
                key += static_cast<char32_t>(unified_run[i + length - 1]);
                const auto it = user_.find(key);
                if (it != user_.end())
                    consider(best, i, length, Piece::user, 0, &it->second);
            }
        }
    }
}

namespace {

// The syllables of a cut run, each marked for the rules, to emit(syllable)
// in order.
template <class Emit>
TAV_ALWAYS_INLINE void syllables_of(const Piece *pieces, const std::uint32_t *unified_run,
                                    const std::uint32_t *run, size_t n, bool after_number, bool continues,
                                    bool south, Emit &&emit)
{
    const std::uint16_t *words = word_index().words();
    bool after_numeral = after_number;
    for (size_t i = 0; i < n; i += pieces[i].length) {
        const Piece &p = pieces[i];
        if (p.kind == Piece::single) {
            const bool first = i == 0 && !continues;
            // Two Hanja alone next to each other may read as a pair the
            // dictionary lacks (計畫 계획).  The pairs' keys are unified
            // ideographs: a compatibility ideograph, which keeps its own
            // reading, finds none.
            std::uint16_t paired[2];
            if (i + 1 < n && pair_may_read(run[i], run[i + 1]) && pieces[i + 1].kind == Piece::single &&
                pair_reading(run[i], run[i + 1], paired)) {
                emit(single_syllable(paired[0], unified_run[i], first && !after_numeral, south));
                emit(single_syllable(paired[1], unified_run[i + 1], false, south));
                after_numeral = is_numeral(unified_run[++i]);
                continue;
            }
            emit(single_syllable(Reader::main_reading(run[i]), unified_run[i], first && !after_numeral, south));
            after_numeral = is_numeral(unified_run[i]);
            continue;
        }
        if (p.kind == Piece::user) {
            // A user reading stands as written.
            for (const char32_t c : *p.reading)
                emit(Syllable{c, false, true, false});
            after_numeral = false;
            continue;
        }
        std::uint16_t pair[2];
        const std::uint16_t *word;
        size_t units;
        if (p.kind == Piece::pair) {
            WordIndex::unpack(p.value, pair);
            word = pair;
            units = 2;
        } else {
            units = words[p.value];
            word = words + p.value + 1 + units;
        }
        bool numerals = true;
        bool word_start = !after_numeral;
        for (size_t k = 0; k < p.length && numerals; k++)
            numerals = is_numeral(unified_run[i + k]);
        for (size_t u = 0; u < units; u++) {
            if (word[u]) {
                // A number reads each numeral as in counting (六十 육십).
                emit(Syllable{word[u], word_start || (numerals && south), false, false});
                word_start = false;
            }
        }
        after_numeral = numerals;
    }
}

// The run rules (names.hpp) that may change a run: those whose gates let
// it through, none if it has a user word (a user reading stands as
// written, and its syllables need not be one a Hanja).
unsigned run_rules_for(const NameTables &names, const std::uint32_t *unified_run, size_t n, const Piece *pieces,
                       bool word_start, bool seconds, const After &after)
{
    const unsigned rules = names.rules_for(unified_run, n, word_start, pieces[0].length, seconds, after);
    if (!rules)
        return 0;
    for (size_t i = 0; i < n; i += pieces[i].length)
        if (pieces[i].kind == Piece::user)
            return 0;
    return rules;
}

// Those rules on the syllables of a run, where it reads a syllable a Hanja.
void run_rules(unsigned rules, const std::uint32_t *unified_run, size_t n, const Piece *pieces, size_t ns,
               const After &after, bool south, Syllable *syllables)
{
    if (ns != n)
        return;
    bool cut[max_run + 1];
    std::fill_n(cut, n + 1, false);
    for (size_t i = 0; i < n; i += pieces[i].length)
        cut[i] = true;
    cut[n] = true;
    apply_run_rules(rules, unified_run, n, cut, after, south, syllables);
}

} // namespace

template <class Out>
size_t Reader::read_run_to(const std::uint32_t *run, size_t n, bool after_number, bool continues, Out out,
                           const After &after) const
{
    if (n == 0)
        return 0;
    if (reading_ == Reading::table) {
        // Character by character, as the module's table reads them.
        for (size_t i = 0; i < n; i++) {
            const std::uint16_t r = base_reading(run[i]);
            out.put(r ? r : U'?');
        }
        return out.done();
    }

    const bool south = reading_ == Reading::ko_kr;
    SoundRules<Out> rules(south, out);
    // A built-in word has two units or more, so one Hanja of the BMP alone
    // is a single piece: most runs are one Hanja, read without the search.
    if (n == 1 && run[0] < 0x10000 && user_.empty() && !names_->surname_alone(unified(run[0]))) {
        rules(single_syllable(base_reading(run[0]), unified(run[0]), !continues && !after_number, south));
        return rules.finish();
    }

    // The unified forms, and as UTF-16 units where each Hanja is one.
    std::uint32_t unified_run[max_run];
    std::uint16_t units[max_run];
    std::uint32_t planes = 0;
    bool seconds = false;
    for (size_t i = 0; i < n; i++) {
        const std::uint32_t u = unified(run[i]);
        unified_run[i] = u;
        units[i] = static_cast<std::uint16_t>(u);
        planes |= u;
        seconds |= names_->is_second(u);
    }
    Piece pieces[max_run + 1];
    cut_words(unified_run, planes < 0x10000 ? units : nullptr, n, pieces);

    const bool word_start = !continues && !after_number;
    const unsigned run_rules_on = run_rules_for(*names_, unified_run, n, pieces, word_start, seconds, after);
    if (!run_rules_on) {
        // Most runs: the syllables go through the sound rules as they come.
        syllables_of(pieces, unified_run, run, n, after_number, continues, south, rules);
        return rules.finish();
    }
    // The syllables, each marked for the rules: on the stack, a syllable a
    // Hanja, unless a user reading makes more.
    Syllable on_stack[max_run];
    std::vector<Syllable> longer;
    Syllable *syllables = on_stack;
    if (syllables_most_ > 1) {
        longer.resize(n * syllables_most_);
        syllables = longer.data();
    }
    size_t ns = 0;
    syllables_of(pieces, unified_run, run, n, after_number, continues, south,
                 [&](const Syllable &y) TAV_ALWAYS_INLINE_LAMBDA { syllables[ns++] = y; });
    run_rules(run_rules_on, unified_run, n, pieces, ns, after, south, syllables);
    for (size_t k = 0; k < ns; k++)
        rules(syllables[k]);
    return rules.finish();
}

size_t Reader::read_run(const std::uint32_t *run, size_t n, bool after_number, bool continues,
                        std::uint32_t *out, const After &after) const
{
    return read_run_to(run, n, after_number, continues, SyllablesOut{out}, after);
}

size_t Reader::read_run_utf8(const std::uint32_t *run, size_t n, bool after_number, bool continues, byte *out,
                             const After &after) const
{
    return read_run_to(run, n, after_number, continues, Utf8Out{out}, after);
}

namespace {

// The code points of valid UTF-8, or false.
bool decode(std::string_view text, std::u32string *out)
{
    const auto *p = reinterpret_cast<const byte *>(text.data());
    for (size_t i = 0; i < text.size();) {
        std::uint32_t c;
        const int n = utf8_sequence(p + i, text.size() - i, &c);
        if (n <= 0)
            return false;
        *out += static_cast<char32_t>(c);
        i += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool Reader::add_dictionary(std::string_view text, DictionaryError *error)
{
    std::vector<std::pair<std::u32string, std::u32string>> entries;
    unsigned long number = 0;
    const auto fail = [&](const char *message) {
        error->line = number;
        error->message = message;
        return false;
    };
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        number++;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string_view::npos || line[lead] == '#')
            continue; // blank or a comment
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return fail("expected HANJA<TAB>HANGUL");
        std::string_view reading = line.substr(tab + 1);
        const size_t comment = reading.find('#');
        if (comment != std::string_view::npos)
            reading = reading.substr(0, comment);
        while (!reading.empty() && (reading.back() == ' ' || reading.back() == '\t'))
            reading.remove_suffix(1);
        std::u32string hanja, hangul;
        if (!decode(line.substr(0, tab), &hanja) || !decode(reading, &hangul))
            return fail("not valid UTF-8");
        if (hanja.empty())
            return fail("no Hanja before the tab");
        if (hangul.empty())
            return fail("no reading after the tab");
        for (const char32_t c : hanja)
            if (!is_ideograph(c))
                return fail("the word is not Hanja alone");
        for (const char32_t c : hangul)
            if (c == '\t')
                return fail("more than one tab");
        if (hanja.size() > max_run)
            return fail("the word is too long");
        entries.emplace_back(std::move(hanja), std::move(hangul));
    }
    for (auto &[hanja, hangul] : entries) {
        for (char32_t &c : hanja) {
            user_chars_.insert(c);
            c = static_cast<char32_t>(unified(c));
        }
        user_longest_ = std::max(user_longest_, hanja.size());
        // A syllable is at most as long as a Hanja in both encodings; any
        // other character at most 4 bytes or 2 units.
        expansion_ = std::max(expansion_, (4 * hangul.size() + hanja.size() - 1) / hanja.size());
        syllables_most_ = std::max(syllables_most_, (hangul.size() + hanja.size() - 1) / hanja.size());
        user_[std::move(hanja)] = std::move(hangul);
    }
    return true;
}

} // namespace tavrinel::detail
