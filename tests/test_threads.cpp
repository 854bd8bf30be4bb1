// Many threads converting at once get the results that one thread gets.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "random_text.h"
#include "reference_model.h"

// Runs the UTF-16 and UTF-8 conversions on 16 threads at once and compares the results with the
// reference model. Each thread has its own buffers and its own generator, seeded 1000 + t, so the
// threads share only the two atomic counters of the test. The workers just count; the assertions
// run on the main thread after the joins, when done must be 16 * 3000 = 48,000.
TEST(Threads, ConcurrentCallsAgree)
{
    constexpr int threads = 16, calls = 3000;
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([t, &wrong, &done] {
            std::mt19937 rng(1000 + t);
            for (int i = 0; i < calls; i++) {
                const u16 src = random_text(rng, 60, false);
                const u16 &sep = random_separator(rng);
                const u16 expected = reference::convert(src, sep);
                char16_t fixed[1024];
                std::vector<char16_t> unlimited(expected.size() + 1);
                // A UTF-16 unit needs at most 3 bytes of UTF-8 (a surrogate pair takes 4 for its
                // two units), so the result fits; the extra byte keeps the buffer non-empty when
                // the result is empty.
                std::string out8(expected.size() * 3 + 1, '\0');
                const std::string src8 = reference::encode_utf8(src), sep8 = reference::encode_utf8(sep);
                bool ok = TransKorKanjiToHangul(src.c_str(), fixed, sep.c_str()) == 1 && expected == fixed;
                tav_result r = tav_convert_utf16(src.data(), src.size(), sep.data(), sep.size(),
                                                 unlimited.data(), unlimited.size());
                ok = ok && r.status == TAV_OK && u16(unlimited.data(), r.count) == expected;
                r = tav_convert_utf8(src8.data(), src8.size(), sep8.data(), sep8.size(), out8.data(), out8.size());
                ok = ok && r.status == TAV_OK && out8.substr(0, r.count) == reference::encode_utf8(expected);
                wrong += !ok;
                done++;
            }
        });
    }
    for (auto &th : pool)
        th.join();
    EXPECT_EQ(done.load(), threads * calls);
    EXPECT_EQ(wrong.load(), 0);
}
