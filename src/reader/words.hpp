// The built-in words of the Korean reading: the dictionary's records
// (data::words, or their compact form decoded once), the index that finds
// the words a run begins with, and the pieces a run is cut into.
#ifndef TAVRINEL_READER_WORDS_HPP
#define TAVRINEL_READER_WORDS_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/data.hpp"
#include "core/engine.hpp"

namespace tavrinel::detail {

// How a run is cut: at each position, the piece that starts there.
struct Piece {
    enum Kind : std::uint8_t { single, pair, record, user };
    union {
        std::uint32_t value;           // pair: its packed reading; record: where it is in the words
        const std::u32string *reading; // user: the user's reading
    };
    std::uint16_t cost;   // pieces from here to the end
    std::uint16_t length; // Hanja in this piece
    Kind kind;
};

// The records of data::words from their compact form (data/compact_words.py),
// or none if the form is cut short.
std::vector<std::uint16_t> decode_words(const unsigned char *compact, size_t size);

// Where the words of a given start are.  The records of the words that
// begin with the same two units follow each other; a hash table (open
// addressing, at most half full) holds a slot of 8 bytes for each such
// pair.  Most pairs begin no longer word (58% of the 126,000 in the
// dictionary): their slot holds the pair's own reading, so that a lookup
// is one slot.  The others' slot says where their records start and how
// many there are.  2 MB in all, half what slots of 16 bytes holding both
// took, for the same speed: on a text that uses the whole dictionary a
// lookup misses a 512 KB cache about 1.3 times with either (the slot, and
// for a longer run the records), a table of either size being far larger.
// Built once, on first use, from the generated tables.
class WordIndex {
public:
    struct Slot {
        std::uint32_t key; // the pair: a << 16 | b; 0 for an empty slot
        // Without records_bit: the reading of the pair as a word, each
        // syllable as its offset from U+AC00 plus 1 in 14 bits (0: none, or
        // after a supplementary Hanja).  With it: the first record in
        // words() (22 bits) and how many there are (9 bits, which the
        // generator checks).
        std::uint32_t value;
    };
    static constexpr std::uint32_t records_bit = 0x80000000u;

    WordIndex();

    // The records: as data::words describes.
    const std::uint16_t *words() const { return words_; }

    // The slot of the words that begin with units a, b, or null.
    TAV_ALWAYS_INLINE const Slot *find(std::uint16_t a, std::uint16_t b) const
    {
        const std::uint32_t k = key(a, b);
        for (size_t i = home(k);; i = (i + 1) & mask_) {
            const Slot &slot = slots_[i];
            if (slot.key == k)
                return &slot;
            if (slot.key == 0)
                return nullptr;
        }
    }

    // Asks for the cache line of the slot of a, b ahead of find().
    TAV_ALWAYS_INLINE void prefetch(std::uint16_t a, std::uint16_t b) const
    {
        __builtin_prefetch(&slots_[home(key(a, b))]);
    }

    // The reading of a pair packed in its slot, into r[2].
    static TAV_ALWAYS_INLINE void unpack(std::uint32_t value, std::uint16_t *r)
    {
        const std::uint32_t a = value & 0x3FFF, b = value >> 14 & 0x3FFF;
        r[0] = static_cast<std::uint16_t>(a ? 0xAC00 + a - 1 : 0);
        r[1] = static_cast<std::uint16_t>(b ? 0xAC00 + b - 1 : 0);
    }

    // Whether a word longer than two Hanja begins with a, b (unified).
    bool begins_longer_word(std::uint32_t a, std::uint32_t b) const;

private:
    static std::uint32_t key(std::uint16_t a, std::uint16_t b) { return std::uint32_t{a} << 16 | b; }
    size_t home(std::uint32_t k) const { return (k * 0x9E3779B1u) >> 7 & mask_; }
    Slot &place(std::uint32_t k);

    const std::uint16_t *words_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

// The index, built once on first use (thread-safe).
inline const WordIndex &word_index()
{
    static const WordIndex index;
    return index;
}

// The reading of two Hanja read as pieces of their own, next to each
// other, where it is not their main readings' (data::pair_keys), into r[2];
// false for their main readings.  The keys are unified ideographs.
bool pair_reading(std::uint32_t a, std::uint32_t b, std::uint16_t *r);

// Whether a, b may be a pair of the table: false for most, which then need
// no search.  The bit of the key's hash (data/generate_reader.py's
// pair_filter_bit makes the filter by the same hash).
TAV_ALWAYS_INLINE bool pair_may_read(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t bit = (a << 16 | b) * 0x9E3779B1u >> 16;
    return data::pair_filter[bit >> 6] >> (bit & 63) & 1;
}

// Calls found(units, kind, value) for every built-in word that q[0..n)
// begins with, shortest first: a pair read from its slot (kind pair, value
// its packed reading: WordIndex::unpack), or a record (kind record, value
// where it is in the words).  Built-in words have two units or more.  The
// words of a pair are sorted by their keys, so the scan ends at the first
// key that sorts after q or runs past it: no later key can begin q.
template <class Found>
TAV_ALWAYS_INLINE void for_each_word_in(const WordIndex &index, const WordIndex::Slot *slot, const std::uint16_t *q,
                                        size_t n, Found &&found)
{
    if (!slot)
        return;
    const std::uint32_t v = slot->value;
    if (!(v & WordIndex::records_bit)) {
        found(2, Piece::pair, v);
        return;
    }
    size_t at = v & 0x3FFFFF;
    size_t count = v >> 22 & 0x1FF;
    const std::uint16_t *words = index.words();
    // The pair itself sorts first; every other word is longer, and those
    // whose third unit sorts before q's are passed over in a loop of their
    // own, a few instructions a word (most searches pass several).
    if (words[at] == 2) {
        found(2, Piece::record, static_cast<std::uint32_t>(at));
        at += 5;
        count--;
    }
    if (n == 2)
        return;
    while (count && words[at + 3] < q[2]) {
        at += 1 + 2 * size_t{words[at]};
        count--;
    }
    for (; count--; at += 1 + 2 * size_t{words[at]}) {
        const size_t length = words[at];
        const std::uint16_t *key = words + at + 1;
        const size_t common = std::min(length, n);
        size_t d = 2;
        while (d < common && key[d] == q[d])
            d++;
        if (d < common) {
            if (key[d] > q[d])
                return;
            continue;
        }
        if (length > n)
            return;
        found(length, Piece::record, static_cast<std::uint32_t>(at));
    }
}

template <class Found>
TAV_ALWAYS_INLINE void for_each_word_at(const WordIndex &index, const std::uint16_t *q, size_t n, Found &&found)
{
    if (n >= 2)
        for_each_word_in(index, index.find(q[0], q[1]), q, n, found);
}

} // namespace tavrinel::detail

#endif
