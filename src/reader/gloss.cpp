#include "reader/gloss.hpp"

#include <algorithm>

namespace tavrinel::detail {

namespace {

bool is_listed(std::uint32_t c, std::uint32_t s)
{
    const std::uint32_t *begin = data::listed_ideographs, *end = begin + data::listed_count;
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

void AuthorReadings::learn(const std::uint32_t *h, size_t m, const std::uint32_t *s)
{
    if (m < 2)
        return;
    std::u32string key;
    for (size_t i = 0; i < m; i++)
        key += static_cast<char32_t>(unified(h[i]));
    words_[key] = std::u32string(s, s + m);
    longest_ = std::max(longest_, m);
}

void AuthorReadings::apply(const std::uint32_t *h, size_t m, std::uint32_t *y) const
{
    std::u32string key;
    for (size_t i = 0; i < m;) {
        size_t took = 1;
        for (size_t n = std::min(longest_, m - i); n >= 2; n--) {
            key.clear();
            for (size_t k = 0; k < n; k++)
                key += static_cast<char32_t>(unified(h[i + k]));
            const auto it = words_.find(key);
            if (it != words_.end()) {
                std::copy(it->second.begin(), it->second.end(), y + i);
                took = n;
                break;
            }
        }
        i += took;
    }
}

} // namespace tavrinel::detail
