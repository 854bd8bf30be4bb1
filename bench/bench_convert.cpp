// In-process figures: units per second of each entry point, beside a plain
// copy of the same buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reference_model.h"
#include "tavrinel.h"

namespace {

using u16 = std::u16string;

// The benchmark text (bench/make_text.py), in UTF-8 and UTF-16.
const std::string &text8()
{
    // The lambda runs on the first call alone, so the file is read once and later calls return the
    // same string.
    static const std::string text = [] {
        const char *path = std::getenv("TAVRINEL_BENCH_TEXT");
        std::ifstream in(path ? path : "bench-text.txt", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string s = ss.str();
        if (s.empty()) {
            std::fprintf(stderr, "set TAVRINEL_BENCH_TEXT to a text from bench/make_text.py\n");
            std::exit(1);
        }
        // The cut falls just after the last newline at or before index 8000000, so the text ends
        // with a whole line and no UTF-8 sequence is split. With no newline there, rfind gives
        // npos, npos + 1 wraps to 0 and the text is empty.
        return s.substr(0, s.rfind('\n', 8000000) + 1);
    }();
    return text;
}

const u16 &text16()
{
    static const u16 text = [] {
        size_t bad = 0;
        return *reference::decode_utf8(text8(), &bad);
    }();
    return text;
}

// A source of `units` units: all Hanja, or a slice of the mixed text with
// its line ends turned into spaces.
u16 source(size_t units, bool dense)
{
    if (dense) {
        u16 s;
        // 7919 and 20902 share no factor, so the steps visit 20902 different ideographs from
        // U+4E00 to U+9FA5 before one repeats. Unit 1 is 0x4E00 + 7919, and unit 3 wraps to 0x4E00
        // + 2855.
        for (size_t i = 0; i < units; i++)
            s += char16_t(0x4E00 + (i * 7919) % 20902);
        return s;
    }
    // The slice starts at unit 1000, so the text must hold at least that many units or substr
    // throws; near its end the slice comes out shorter than asked.
    u16 s = text16().substr(1000, units);
    for (auto &c : s)
        if (c == u'\n')
            c = u' ';
    return s;
}

void fixed(benchmark::State &state, size_t units, bool dense)
{
    const u16 src = source(units, dense);
    // Room for the longest registered source, 1023 units, and a terminator. It is allocated before
    // the loop, so its cost is not timed.
    std::vector<char16_t> dst(1024);
    for (auto _ : state) {
        int ok = TransKorKanjiToHangul(src.c_str(), dst.data(), u"");
        // Together with the clobber below, this keeps the compiler from dropping a call whose
        // output is never read.
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * src.size()));
}

void unlimited16(benchmark::State &state, size_t units, bool dense)
{
    // A size of 0 selects the whole text, and `dense` then has no effect.
    const u16 src = units ? source(units, dense) : text16();
    std::vector<char16_t> dst(src.size() + 16);
    for (auto _ : state) {
        tav_result r = tav_convert_utf16(src.data(), src.size(), u"", 0, dst.data(), dst.size());
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * src.size()));
}

void utf8_text(benchmark::State &state)
{
    const std::string &src = text8();
    std::vector<char> dst(src.size() + 16);
    for (auto _ : state) {
        tav_result r = tav_convert_utf8(src.data(), src.size(), "", 0, dst.data(), dst.size());
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    // Items are UTF-16 units here too, so the rate can be set beside those of unlimited16; the
    // bytes are reported separately.
    state.SetItemsProcessed(int64_t(state.iterations() * text16().size()));
    state.SetBytesProcessed(int64_t(state.iterations() * src.size()));
}

void copy(benchmark::State &state, size_t units)
{
    // Takes the same mixed slice or whole text as unlimited16, which makes the copy's rate
    // comparable.
    const u16 src = units ? source(units, false) : text16();
    std::vector<char16_t> dst(src.size() + 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * src.size()));
}

} // namespace

// The second argument only labels the result; those after it are passed on to the function.
BENCHMARK_CAPTURE(fixed, dense_20, 20, true);
BENCHMARK_CAPTURE(fixed, mixed_20, 20, false);
BENCHMARK_CAPTURE(fixed, dense_1023, 1023, true);
BENCHMARK_CAPTURE(fixed, mixed_1023, 1023, false);
BENCHMARK_CAPTURE(unlimited16, dense_20, 20, true);
BENCHMARK_CAPTURE(unlimited16, mixed_20, 20, false);
BENCHMARK_CAPTURE(unlimited16, dense_1023, 1023, true);
BENCHMARK_CAPTURE(unlimited16, mixed_1023, 1023, false);
BENCHMARK_CAPTURE(unlimited16, text, 0, false);
BENCHMARK(utf8_text);
BENCHMARK_CAPTURE(copy, 1023, 1023);
BENCHMARK_CAPTURE(copy, text, 0);

BENCHMARK_MAIN();
