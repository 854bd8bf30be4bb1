// The run rules of names, context words and amounts (names.hpp).
#include "reader/names.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "reader/data.hpp"
#include "reader/words.hpp"
#include "core/unicode.hpp"
#include "core/utf16.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

namespace {

// Formal numerals, as amounts are written (參拾萬원), with the number each
// stands for, in the etymological form.
constexpr std::pair<char32_t, char32_t> formal_numerals[] = {
    {U'壹', U'일'}, {U'貳', U'이'}, {U'參', U'삼'}, {U'肆', U'사'}, {U'伍', U'오'}, {U'陸', U'륙'},
    {U'柒', U'칠'}, {U'捌', U'팔'}, {U'玖', U'구'}, {U'拾', U'십'}, {U'佰', U'백'}, {U'仟', U'천'},
};

// The number of a formal numeral; 0 for another character.
std::uint32_t formal_numeral(std::uint32_t c)
{
    for (const auto &[numeral, number] : formal_numerals)
        if (c == numeral)
            return number;
    return 0;
}

// The units of money and measure and the counters that follow a number:
// a formal numeral alone before one is that number (拾錢 십전, 參圓 삼원).
constexpr std::u32string_view units = U"錢圓元兩円斤升斗石尺寸里坪間匹個名歲次回番";

} // namespace

bool is_unit(std::uint32_t c) { return units.find(static_cast<char32_t>(c)) != std::u32string_view::npos; }

NameTables::NameTables()
{
    std::vector<std::pair<std::uint64_t, std::u32string>> surnames;
    std::vector<std::pair<std::uint64_t, char32_t>> given;
    for (size_t i = 0; i < data::name_line_count; i++) {
        // The fields, in place: a line has four at most.
        std::u32string_view f[4];
        size_t nf = 0;
        for (const char32_t *c = data::name_lines[i], *start = c;; c++) {
            if (*c == U'\t' || *c == 0) {
                if (nf < std::size(f))
                    f[nf++] = std::u32string_view(start, static_cast<size_t>(c - start));
                start = c + 1;
                if (*c == 0)
                    break;
            }
        }
        const std::u32string_view word = f[1];
        std::uint32_t w[longest_hangul_title];
        std::copy_n(word.begin(), std::min(word.size(), longest_hangul_title), w);
        if (f[0] == U"surname") {
            surnames.emplace_back(hanja_key(w, word.size()), std::u32string(f[2]));
            longest_surname_ = std::max(longest_surname_, word.size());
            add(starts_, w[0]);
            add(word.size() == 1 ? alone_ : starts2_, w[0]);
            // A surname alone may have a title in Hanja after a space (金
            // 大統領): the paths that see a run's end first wait for it.
            add(context_ends_, w[word.size() - 1]);
        } else if (f[0] == U"suffix") {
            suffixes_.push_back(hanja_key(w, word.size()));
            add(suffix_starts_, w[0]), add(seconds_, w[0]), add(title_ends_, w[word.size() - 1]);
        } else if (f[0] == U"title") {
            if (hangul::is_syllable(word[0])) {
                hangul_titles_.push_back(hangul_key(w, word.size()));
                title_starts_[(w[0] - hangul::first) >> 6] |= std::uint64_t{1} << ((w[0] - hangul::first) & 63);
            } else {
                titles_.push_back(hanja_key(w, word.size()));
                add(title_ends_, w[word.size() - 1]);
            }
        } else if (f[0] == U"given") {
            for (size_t k = 0; k < f[3].size(); k++)
                if (f[3][k] != U' ')
                    given.emplace_back(std::uint64_t{w[0]} << 16 | (f[3][k] & 0xFFFF), f[2][0]);
        } else {
            Context c{std::u32string(word), std::u32string(f[2]), {}};
            for (size_t at = 0; at < f[3].size();) {
                const size_t end = std::min(f[3].find(U' ', at), f[3].size());
                if (end > at)
                    c.next.emplace_back(f[3].substr(at, end - at));
                at = end + 1;
            }
            contexts_.push_back(std::move(c));
        }
        if (f[0] == U"context")
            add(seconds_, word[1]), add(context_ends_, word.back());
    }
    for (const auto &numeral : formal_numerals)
        add(formal_, numeral.first), add(seconds_, numeral.first);
    add(seconds_, nyang);

    std::sort(surnames.begin(), surnames.end());
    for (auto &[key, reading] : surnames) {
        surname_keys_.push_back(key);
        surname_readings_.push_back(std::move(reading));
    }
    for (auto *keys : {&suffixes_, &titles_, &hangul_titles_})
        std::sort(keys->begin(), keys->end());
    std::sort(given.begin(), given.end());
    for (const auto &[key, reading] : given) {
        given_keys_.push_back(key);
        given_readings_.push_back(reading);
    }
}


const NameTables &name_tables()
{
    static const NameTables tables; // built once, thread-safe
    return tables;
}

const std::uint64_t *context_end_bits() { return name_tables().context_end_bits_; }
const std::uint64_t *surname_start_bits() { return name_tables().start_bits_; }
size_t longest_full_name() { return name_tables().longest_name(); }

namespace {

// The first characters of the text after a run, up to max: up to the next
// ideograph, but where one space alone stands before it, the first two
// Hanja after the space too (一切 禁止), each without the variation
// selector after it.  Every path gives at least as much, whether its text
// ends at the next Hanja or runs on.
size_t decode_after(const After &after, std::uint32_t *c, size_t max)
{
    size_t k = 0, hanja = 0;
    // Takes ch; false when the text after goes no further.
    const auto take = [&](std::uint32_t ch) {
        if (k == max)
            return false;
        if (hanja && is_variation_selector(ch) && is_ideograph(c[k - 1]))
            return true; // it goes with the Hanja, as on every path

        if (is_ideograph(ch)) {
            if (hanja == 0 && !(k == 1 && is_space(c[0])))
                return false;
            c[k++] = ch;
            return ++hanja < 2;
        }
        if (hanja)
            return false;
        c[k++] = ch;
        return true;
    };
    if (after.lead && !take(after.lead))
        return k;
    if (after.unit == After::utf32) {
        const auto *p = static_cast<const std::uint32_t *>(after.p);
        for (size_t i = 0; i < after.n && take(p[i]); i++) {
        }
    } else if (after.unit == After::utf16) {
        const auto *p = static_cast<const std::uint16_t *>(after.p);
        for (size_t i = 0, len; i < after.n && take(utf16_char_at(p, i, after.n, &len)); i += len) {
        }
    } else {
        const auto *p = static_cast<const byte *>(after.p);
        std::uint32_t ch;
        for (size_t i = 0, len; i < after.n; i += len) {
            const int l = utf8_sequence(p + i, after.n - i, &ch);
            if (l <= 0 || !take(ch))
                break;
            len = static_cast<size_t>(l);
        }
    }
    return k;
}

// Spaces between a word and the next one.
size_t skip_spaces(const std::uint32_t *c, size_t n)
{
    size_t k = 0;
    while (k < n && (is_space(c[k]) || c[k] == 0xA0)) // a no-break space too
        k++;
    return k;
}

bool begins_with(const std::uint32_t *c, size_t n, const std::u32string &w)
{
    return w.size() <= n && std::equal(w.begin(), w.end(), c);
}

} // namespace

namespace {

// A run as the rules read it: its Hanja (unified), its syllables (one a
// Hanja: there is no user reading in the run), its cut (cut[k]: a piece
// begins at k, and cut[n]) and the text after it, decoded on first use.
struct RunText {
    RunText(const std::uint32_t *u_, size_t n_, const bool *cut_, bool south_, const After &after_, Syllable *y_)
        : t(name_tables()), u(u_), n(n_), cut(cut_), south(south_), after(after_), y(y_) {}

    const NameTables &t;
    const std::uint32_t *u;
    size_t n;
    const bool *cut;
    bool south;
    const After &after;
    Syllable *y;

    // The characters after the run (decode_after), in *c.
    size_t next(const std::uint32_t **c)
    {
        if (next_n_ == SIZE_MAX)
            next_n_ = decode_after(after, next_, after_most);
        *c = next_;
        return next_n_;
    }

private:
    std::uint32_t next_[after_most];
    size_t next_n_ = SIZE_MAX;
};

bool numeral(std::uint32_t c) { return is_numeral(c) || formal_numeral(c) != 0; }

// An amount written with a formal numeral reads each as its number:
// 參拾萬 삼십만, whatever word the cut found in it; so does a formal numeral
// alone, a piece of its own before a unit (拾錢 십전, 參圓 삼원).  兩 after a
// numeral, a piece of its own, is the unit 냥 in South Korean spelling
// (五兩 오냥, 參兩 삼냥).  Gate: amount_at.
void read_amounts(RunText &r)
{
    for (size_t i = 0; i < r.n;) {
        size_t j = i;
        bool formal = false;
        while (j < r.n && numeral(r.u[j]))
            formal |= formal_numeral(r.u[j++]) != 0;
        const bool alone_before_unit = j == i + 1 && j < r.n && r.cut[i] && r.cut[j] && is_unit(r.u[j]);
        if (formal && (j - i >= 2 || alone_before_unit)) {
            for (size_t k = i; k < j; k++) {
                const std::uint32_t f = formal_numeral(r.u[k]);
                r.y[k].s = f ? f : data::bmp_readings[r.u[k] - data::bmp_first];
                r.y[k].word_start = r.south; // as in counting (陸 육)
            }
        }
        if (r.south && j > i && j < r.n && r.u[j] == nyang && r.cut[j] && r.cut[j + 1])
            r.y[j].s = U'냥';
        i = j > i ? j : i + 1;
    }
}

// A word that reads otherwise before certain words (一切 禁止 일절).
// Gate: context_at.
void read_context_words(RunText &r)
{
    for (const auto &c : r.t.contexts()) {
        const size_t w = c.word.size();
        for (size_t i = 0; i + w <= r.n; i++) {
            if (!r.cut[i] || !r.cut[i + w] || !std::equal(c.word.begin(), c.word.end(), r.u + i))
                continue;
            const std::uint32_t *rest = r.u + i + w;
            size_t m = r.n - i - w;
            if (m == 0) {
                const std::uint32_t *next;
                const size_t a = r.next(&next), sp = skip_spaces(next, a);
                rest = next + sp;
                m = a - sp;
            }
            for (const auto &word : c.next) {
                if (begins_with(rest, m, word)) {
                    for (size_t k = 0; k < w; k++)
                        r.y[i + k].s = c.reading[k];
                    break;
                }
            }
        }
    }
}

// A surname read as a name, a word of its own, and the given name after
// it by the rules of names (data/names.txt).
void read_as_name(RunText &r, size_t at, size_t length, const std::u32string &reading, size_t given)
{
    for (size_t k = 0; k < length; k++) {
        r.y[at + k].s = reading[k];
        r.y[at + k].word_start = k == 0;
    }
    if (given)
        r.y[at + length].word_start = given == 2; // 金洛三 김낙삼; 申砬 신립
    // A given name's Hanja read as the table of Hanja for names allows.
    for (size_t k = at + length; k < at + length + given; k++)
        r.y[k].s = r.t.given_name_reading(r.u[k], r.y[k].s);
}

// Whether a title follows the run: in Hangul after a space at most, in
// Hanja after one space (the paths that see a run's end first wait for
// the Hanja after a space where the run may be a name:
// Reader::reads_next_hanja).
bool title_after(RunText &r)
{
    const std::uint32_t *next;
    const size_t a = r.next(&next), sp = skip_spaces(next, a);
    if (sp <= 1 && r.t.begins_with_hangul_title(next + sp, a - sp))
        return true;
    return sp == 1 && r.t.begins_with_hanja_title(next + sp, a - sp);
}

// Whether 氏 and its kin follow the run: in Hangul (씨, 군, 양, 옹) after a
// space at most, in Hanja after one space.
bool suffix_after(RunText &r)
{
    const std::uint32_t *next;
    const size_t a = r.next(&next), sp = skip_spaces(next, a);
    if (sp <= 1 && r.t.begins_with_hangul_suffix(next + sp, a - sp))
        return true;
    return sp == 1 && r.t.begins_with_hanja_suffix(next + sp, a - sp);
}

// Whether the office in Hanja after the run's Hanja [0, end) begins with
// the Hanja that ends them, as the head of a body that a word and one
// Hanja abbreviate does (金融委 委員長, 金融院院長): the title of no name.
bool heads_abbreviation(RunText &r, size_t end)
{
    if (end < r.n)
        return r.u[end] == r.u[end - 1];
    const std::uint32_t *next;
    const size_t a = r.next(&next), sp = skip_spaces(next, a);
    return sp == 1 && a > 1 && unified(next[1]) == r.u[end - 1];
}

// At the run's start, a surname that no word of the cut joins to what
// follows, then
//   - a title or 氏 and its kin in Hanja (金君, 金先生), or a title
//     after the run and a space (金 대통령, 金 大統領);
//   - a given name of one or two Hanja and a title in Hanja after it
//     (金大中大統領: the title's Hanja tell, whatever words the cut found
//     across it) or after the run, in Hangul or in Hanja after a space
//     (崔麟 선생, 崔麟 先生);
//   - a given name of two Hanja ending the run that no dictionary word
//     joins (金奎煥), or that are a word no longer word of the
//     dictionary begins with (金順禮).  Alone, a surname and one more
//     Hanja are more often a word the dictionary lacks (沈迷) than a
//     name; and a word that begins longer ones (時計: 時計塔, 時計店) is
//     one that compounds are made of (金時計), where a word that begins
//     none is as often a name as a noun: both keep the reading of the
//     cut.
// Where a word of the cut begins at the surname (金正日: 金正, 金女史:
// 金女), only what a name alone is followed by makes it one: a title or
// 氏 and its kin right after the surname (金女史), or after a given name
// of two Hanja (金正日主席, 金正恩 위원장, 金正日 主席), or 氏 and its
// kin after a given name of one (金策氏, 金策 씨, 金策 氏); an office after
// a word of one more Hanja is as often the office of a field
// (金融委員長), one after a word that is the whole name the word's
// (金一封 대표), and one that begins with the Hanja before it the head's
// of a body (金融委 委員長).
// A given name of numerals is an amount (金十萬).  Returns the end of the
// name, 0 if none.  Gate: name_may_start.
size_t read_name(RunText &r)
{
    const std::u32string *reading;
    const size_t s = r.t.surname(r.u, r.n, &reading);
    if (!s)
        return 0;
    const bool crossed = !r.cut[s];
    size_t first_piece = 1;
    while (!r.cut[first_piece])
        first_piece++;
    // The title that ends the name begins a word of its own.
    const auto name = [&](size_t given) {
        read_as_name(r, 0, s, *reading, given);
        if (crossed && s + given < r.n)
            r.y[s + given].word_start = true;
        return s + given;
    };
    if (s == r.n ? title_after(r) : r.t.is_title(r.u + s, r.n - s))
        return name(0);
    for (size_t g = std::min<size_t>(2, r.n - s); g > 0; g--) {
        if (std::all_of(r.u + s, r.u + s + g, numeral))
            continue;
        if (crossed) {
            const bool suffix = s + g < r.n ? r.t.is_suffix(r.u + s + g, r.n - s - g) : suffix_after(r);
            if (suffix || (g == 2 && first_piece != s + g &&
                           (s + g < r.n ? r.t.is_title(r.u + s + g, r.n - s - g) : title_after(r)) &&
                           !heads_abbreviation(r, s + g)))
                return name(g);
            continue;
        }
        const bool titled = s + g < r.n ? r.t.is_title(r.u + s + g, r.n - s - g) : title_after(r);
        if (titled || (s + g == r.n && g == 2 &&
                       (r.cut[s + 1] || !word_index().begins_longer_word(r.u[s], r.u[s + 1]))))
            return name(g);
    }
    return 0;
}

// After a clan seat, or after the surname's own word, a surname before
// 氏 and its kin that ends a piece of the cut (光山盧氏 광산노씨,
// 錦城羅氏大同譜 금성나씨대동보).  named: the end of the name at the run's
// start.  Gate: clan_at.
void read_clan_surnames(RunText &r, size_t named)
{
    const size_t first = std::max<size_t>(named, 1);
    for (size_t j = first + 1; j < r.n; j++) {
        if (!r.t.begins_suffix(r.u[j]))
            continue;
        size_t k = j + 1;
        while (k <= r.n && k <= j + 2 && !(r.cut[k] && r.t.is_suffix(r.u + j, k - j)))
            k++;
        if (k > r.n || k > j + 2)
            continue;
        for (size_t s = std::min<size_t>(2, j - first); s > 0; s--) {
            if (const std::u32string *reading = r.t.find_surname(r.u + j - s, s)) {
                read_as_name(r, j - s, s, *reading, 0);
                break;
            }
        }
        j = k - 1;
    }
}

} // namespace

void apply_run_rules(unsigned rules, const std::uint32_t *u, size_t n, const bool *cut, const After &after,
                     bool south, Syllable *y)
{
    RunText r(u, n, cut, south, after, y);
    if (rules & NameTables::amount_rule)
        read_amounts(r);
    if (rules & NameTables::context_rule)
        read_context_words(r);
    const size_t named = rules & NameTables::name_rule ? read_name(r) : 0;
    if (rules & NameTables::clan_rule)
        read_clan_surnames(r, named);
}

} // namespace tavrinel::detail
