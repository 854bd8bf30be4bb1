// Every instruction set's kernels against the scalar ones: Hanja at every
// offset of a block, blocks that end inside a character, invalid bytes at
// every offset.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "simd/kernels.hpp"
#include "core/table_engine.hpp"

namespace {

using namespace tavrinel::detail;
using simd::Level;

// A request for one level may return a set of another level. Comparing the set's own level field
// keeps the same kernels from being tested twice under two names.
std::vector<const simd::Kernels *> levels()
{
    std::vector<const simd::Kernels *> out;
    for (Level l : {Level::scalar, Level::sse2, Level::avx2})
        if (simd::kernels_at(l).level == l)
            out.push_back(&simd::kernels_at(l));
    return out;
}

// Text of ASCII, Hangul, Hanja (read, unread, '?'), other three- and
// four-byte characters, with an invalid byte now and then.
std::string random_utf8(std::mt19937 &rng, size_t length, bool invalid)
{
    // The Hanja edges are here on purpose: E4 B7 BF is U+4DFF, just below the table, E9 BE A5 is
    // U+9FA5, its last key, and 龦 is U+9FA6, just past it.
    static const char *const pieces[] = {"a", " ", "\n", "\r", "한", "漢", "字", "\xE4\xB8\x82" /* 丂: ? */,
                                         "\xE9\xBE\xA5", "\xE4\xB7\xBF", "\xE3\x80\x80", "\xEF\xA4\x94",
                                         "\xF0\xA0\x80\x80", "\xC2\xA0", "龦", "-"};
    // Bytes no character starts with, overlong forms, the surrogate U+D800 (ED A0 80), a value
    // past U+10FFFF (F4 90 80 80) and sequences cut short.
    static const char *const bad[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE6\xBC", "\x80", "\xF4\x90\x80\x80",
                                      "\xE0\x80\x80", "\xF0\x80\x80\x80", "\xC3"};
    std::string s;
    // The size is tested before a whole piece is added, so the text can run up to three bytes past
    // length.
    while (s.size() < length) {
        if (invalid && rng() % 97 == 0)
            s += bad[rng() % std::size(bad)];
        else
            s += pieces[rng() % std::size(pieces)];
    }
    return s;
}

TEST(Simd, FirstInvalidAgreesAtEveryOffset)
{
    std::mt19937 rng(3);
    const auto sets = levels();
    for (int i = 0; i < 4000; i++) {
        std::string s = random_utf8(rng, rng() % 300, i % 2);
        if (i % 3 == 0 && !s.empty())
            s[rng() % s.size()] = static_cast<char>(rng()); // any byte at any offset
        const auto *p = reinterpret_cast<const simd::byte *>(s.data());
        // The scalar result is the reference, computed once per text and compared with that of
        // each set.
        const size_t expected = simd::scalar_kernels().first_invalid(p, s.size());
        for (const auto *k : sets)
            ASSERT_EQ(k->first_invalid(p, s.size()), expected) << k->name << " at " << i;
    }
}

TEST(Simd, StopMaskAgrees)
{
    std::mt19937 rng(4);
    const simd::Stops stop_sets[] = {{0xE4, 0xE9, 1, 0, false, false}, {0xE3, 0xE9, 0xEF, 0xF4, true, true},
                                     {0xE3, 0xE9, 1, 0, true, false}};
    for (int i = 0; i < 3000; i++) {
        std::string s = random_utf8(rng, 64, i % 2);
        // stop_mask takes no length, so the input is made exactly 64 bytes. The generator may
        // return up to 67, and the cut can fall inside a character.
        s.resize(64);
        if (i % 3 == 0)
            s[rng() % 64] = static_cast<char>(rng());
        const auto *p = reinterpret_cast<const simd::byte *>(s.data());
        for (const simd::Stops &stops : stop_sets)
            for (const auto *k : levels())
                ASSERT_EQ(k->stop_mask(p, stops), simd::scalar_kernels().stop_mask(p, stops)) << k->name;
    }
}

TEST(Simd, TableSubstituteAgrees)
{
    std::mt19937 rng(5);
    const auto sets = levels();
    const std::uint32_t *readings = utf8_table_readings();
    for (int i = 0; i < 3100; i++) {
        // Hanja without a reading only, then a block of Hanja followed by
        // them: the results shrink most, and a block's copy overshoots most.
        std::string s;
        // The last 100 rounds use built texts. Round 3002 has two 漢 and sixty U+4E02: 186 bytes
        // in, 6 + 60 = 66 bytes out, since each U+4E02 shrinks from three bytes to one '?'.
        if (i >= 3000) {
            for (int k = 0; k < i - 3000; k++)
                s += i % 2 ? "\xE4\xB8\x82" : "漢";
            for (int k = 0; k < 60; k++)
                s += "\xE4\xB8\x82";
        } else {
            s = random_utf8(rng, rng() % 400, false);
        }
        const auto *p = reinterpret_cast<const simd::byte *>(s.data());
        // The extra byte leaves a guard position even when the result is as long as the input.
        std::vector<simd::byte> expected(s.size() + 1), got(s.size() + 1);
        const size_t n = simd::scalar_kernels().table_substitute(p, s.size(), expected.data(), readings);
        for (const auto *k : sets) {
            // Refilled for each set, or output left by the previous one could pass for this one's.
            std::fill(got.begin(), got.end(), 0x7F);
            ASSERT_EQ(k->table_substitute(p, s.size(), got.data(), readings), n) << k->name;
            ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(n), got.begin())) << k->name;
            // Bytes from n on must keep the filler although the buffer has room for them, so a
            // wide store that spills over its result fails here.
            for (size_t j = n; j < got.size(); j++)
                ASSERT_EQ(got[j], 0x7F) << k->name << " wrote past its result at " << j;
        }
    }
}

TEST(Simd, Utf16TableSubstituteAgrees)
{
    std::mt19937 rng(6);
    static const std::uint16_t units[] = {0x4DFF, 0x4E00, 0x4E01, 0x6F22, 0x9FA5, 0x9FA6, 0xD840, 0xDC00, 'a', 0xAC00, 0xFFFF, 0};
    for (int i = 0; i < 3000; i++) {
        std::vector<std::uint16_t> s(rng() % 200);
        // Two units in three come from the edge list and the rest are any 16-bit value, so
        // unpaired surrogates occur too.
        for (auto &u : s)
            u = rng() % 3 ? units[rng() % std::size(units)] : static_cast<std::uint16_t>(rng());
        // One unit in gives one unit out, so no count is returned. The extra unit of got is the
        // guard checked below.
        std::vector<std::uint16_t> expected(s.size()), got(s.size() + 1, 0x7F);
        simd::scalar_kernels().utf16_table_substitute(s.data(), s.size(), expected.data(), tav_readings);
        for (const auto *k : levels()) {
            std::fill(got.begin(), got.end(), 0x7F);
            k->utf16_table_substitute(s.data(), s.size(), got.data(), tav_readings);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << k->name;
            ASSERT_EQ(got[s.size()], 0x7F) << k->name;
        }
    }
}

} // namespace
