// The built-in words: their records, decoded from the compact form where
// a build ships that, and the index over them (words.hpp).
#include "reader/words.hpp"

#include "reader/reader.hpp"
#include "core/utf16.hpp"

namespace tavrinel::detail {

// Walks two streams in step: front-coded keys, then a sorted list of readings that differ from the
// main one. Each word comes out as its length n, n key units and n readings, so 1 + 2n units.
// Malformed input gives an empty vector, never a partial one.
std::vector<std::uint16_t> decode_words(const unsigned char *compact, size_t size)
{
    if (size < 4)
        return {};
    const auto two = [&](size_t at) { return static_cast<std::uint16_t>(compact[at] << 8 | compact[at + 1]); };
    // The length is little-endian, while two() reads units high byte first. Adding 4 makes it an
    // offset from the start of the buffer.
    const size_t records_end = 4 + (size_t{compact[0]} | size_t{compact[1]} << 8 | size_t{compact[2]} << 16 |
                                    size_t{compact[3]} << 24);
    if (records_end > size)
        return {};
    // The next reading that is not the main one: its record and where it is.
    size_t exception_at = records_end, exception_record = 0;
    // The delta comes in groups of 7 bits, lowest first, and a set top bit means more follow: 0x85
    // 0x01 is 5 + (1 << 7) = 133.
    const auto next_exception = [&](size_t after) {
        size_t delta = 0;
        for (int shift = 0; exception_at < size && shift < 63; shift += 7) {
            const unsigned char b = compact[exception_at++];
            delta |= size_t{b & 0x7Fu} << shift;
            if (!(b & 0x80))
                break;
        }
        exception_record = after + delta;
    };
    if (exception_at < size)
        next_exception(0);
    // About two units a byte (a shared prefix costs nothing); grown when
    // that is not enough.
    std::vector<std::uint16_t> words(2 * records_end);
    std::uint16_t key[256];
    size_t n = 0, out = 0;
    for (size_t at = 4, record = 0; at < records_end; record++) {
        // The high nibble counts units kept from the previous key, the low one new units: 0x21
        // keeps 2 and reads 1, for a word of 3. From 0xF0 up, the two counts take a byte each
        // instead.
        size_t p = compact[at] >> 4, s = compact[at] & 15;
        if (compact[at] >= 0xF0) {
            if (at + 3 > records_end)
                return {};
            p = compact[at + 1];
            s = compact[at + 2];
            at += 2;
        }
        at++;
        // The first record can keep nothing, as n is still 0. The cap of 255 keeps the key within
        // its array.
        if (p > n || p + s == 0 || p + s > 255 || at + 2 * s > records_end)
            return {};
        n = p;
        for (size_t k = 0; k < s; k++, at += 2)
            key[n++] = two(at);
        if (out + 1 + 2 * n > words.size())
            words.resize(std::max(2 * words.size(), out + 1 + 2 * n));
        // Taken only after the resize, which may move the buffer.
        std::uint16_t *record_out = words.data() + out;
        record_out[0] = static_cast<std::uint16_t>(n);
        std::copy(key, key + n, record_out + 1);
        std::uint16_t *reading = record_out + 1 + n;
        for (size_t j = 0; j < n; j++) {
            size_t len;
            reading[j] = Reader::main_reading(utf16_char_at(key, j, n, &len));
            if (len == 2)
                reading[++j] = 0;
        }
        out += 1 + 2 * n;
        // Deltas are unsigned, so exceptions never go back to an earlier record; a delta of 0
        // gives the same word another one.
        while (exception_at < size && exception_record == record) {
            if (exception_at + 3 > size || compact[exception_at] >= n)
                return {};
            reading[compact[exception_at]] = two(exception_at + 1);
            exception_at += 3;
            next_exception(record);
        }
    }
    words.resize(out);
    return words;
}

namespace {

// The built-in words: in the tables, or decoded from their compact form
// once.
const std::uint16_t *built_in_words()
{
#ifdef TAVRINEL_COMPACT_WORDS
    static const std::vector<std::uint16_t> words = decode_words(data::words_compact, data::words_compact_size);
    return words.data();
#else
    return data::words;
#endif
}

bool pack(std::uint16_t r0, std::uint16_t r1, std::uint32_t *value)
{
    // U+AC00 becomes 1 and U+D7A3 becomes 11172, which fits 14 bits and leaves 0 for no syllable.
    // Two of them fill 28 bits, so records_bit stays clear.
    const auto one = [](std::uint16_t s) { return s >= 0xAC00 && s <= 0xD7A3 ? s - 0xAC00u + 1 : 0u; };
    if (!one(r0) || (r1 && !one(r1)))
        return false;
    *value = one(r0) | one(r1) << 14;
    return true;
}

} // namespace

WordIndex::WordIndex() : words_(built_in_words())
{
    // The records of a pair follow each other: count the pairs, then
    // place each as its records go by.
    const std::uint16_t *w = words_;
    size_t pairs = 0;
    std::uint32_t last = 0;
    for (size_t at = 0; at < data::words_size; at += 1 + 2 * size_t{w[at]}) {
        const std::uint32_t k = key(w[at + 1], w[at + 2]);
        pairs += k != last;
        last = k;
    }
    // A power of two, so that mask_ can wrap a probe; 10 pairs get 32 slots. The empty slots are
    // what ends a search for an absent key.
    size_t slots = 16;
    while (slots < 2 * pairs)
        slots *= 2;
    slots_.assign(slots, Slot{});
    mask_ = slots - 1;
    for (size_t at = 0; at < data::words_size;) {
        const std::uint32_t k = key(w[at + 1], w[at + 2]);
        const size_t first = at;
        std::uint32_t count = 0;
        for (; at < data::words_size && key(w[at + 1], w[at + 2]) == k; at += 1 + 2 * size_t{w[at]})
            count++;
        Slot &slot = place(k);
        slot.key = k;
        std::uint32_t packed;
        // A lone two-unit word has its readings at offsets 3 and 4, after the length and the key.
        // If they don't pack, the slot points to the record instead.
        if (count == 1 && w[first] == 2 && pack(w[first + 3], w[first + 4], &packed))
            slot.value = packed;
        else
            slot.value = records_bit | count << 22 | static_cast<std::uint32_t>(first);
    }
}

// Follows the same probe order as find(), and returns the slot that holds k or the empty one where
// it belongs. The caller fills in the key.
WordIndex::Slot &WordIndex::place(std::uint32_t k)
{
    size_t i = home(k);
    while (slots_[i].key != 0 && slots_[i].key != k)
        i = (i + 1) & mask_;
    return slots_[i];
}

bool WordIndex::begins_longer_word(std::uint32_t a, std::uint32_t b) const
{
    // One test covers both: a bit above the 16th in either survives the OR.
    if ((a | b) >= 0x10000)
        return false;
    const Slot *slot = find(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
    if (!slot || !(slot->value & records_bit))
        return false; // none, or the pair alone
    const std::uint32_t count = slot->value >> 22 & 0x1FF;
    // A single record may still be just the pair, when its reading did not pack, so its length
    // decides.
    return count > 1 || words_[slot->value & 0x3FFFFF] > 2;
}

bool pair_reading(std::uint32_t a, std::uint32_t b, std::uint16_t *r)
{
    if ((a | b) >= 0x10000)
        return false;
    const std::uint32_t key = a << 16 | b;
    const std::uint32_t *begin = data::pair_keys, *end = begin + data::pair_count;
    // Needs pair_keys in ascending order. Readings lie two to a key: the key at index 3 has them
    // at 6 and 7. When the key is absent, r is left untouched.
    const std::uint32_t *it = std::lower_bound(begin, end, key);
    if (it == end || *it != key)
        return false;
    r[0] = data::pair_readings[2 * (it - begin)];
    r[1] = data::pair_readings[2 * (it - begin) + 1];
    return true;
}

} // namespace tavrinel::detail
