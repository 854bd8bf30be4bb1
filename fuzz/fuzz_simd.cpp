// The instruction sets' kernels on any bytes, held to the scalar ones.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "simd/kernels.hpp"
#include "core/table_engine.hpp"

// Takes the scalar kernels' answers as the reference, has the SSE2 and AVX2 kernels repeat the
// same calls on the same input, and aborts through FUZZ_CHECK at the first difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavrinel::detail;
    const simd::Kernels &scalar = simd::scalar_kernels();
    const size_t bad = scalar.first_invalid(data, size);
    // Both flags follow the input's length, so stop_mask meets all four combinations: 66 bytes set
    // both, 64 the first, 69 the second, 65 neither.
    const simd::Stops stops{0xE3, 0xE9, 0xEF, 0xF4, size % 2 == 0, size % 3 == 0};
    std::vector<simd::byte> expected(size + 1), got(size + 1);
    // Substitution gets only the prefix before the first invalid byte.
    const size_t n = scalar.table_substitute(data, bad, expected.data(), utf8_table_readings());
    for (simd::Level l : {simd::Level::sse2, simd::Level::avx2}) {
        const simd::Kernels &k = simd::kernels_at(l);
        FUZZ_CHECK(k.first_invalid(data, size) == bad);
        if (size >= 64)
            FUZZ_CHECK(k.stop_mask(data, stops) == scalar.stop_mask(data, stops));
        FUZZ_CHECK(k.table_substitute(data, bad, got.data(), utf8_table_readings()) == n);
        for (size_t i = 0; i < n; i++)
            FUZZ_CHECK(got[i] == expected[i]);
        // The same bytes as UTF-16 units.
        const size_t units = size / 2;
        // An odd last byte is dropped: 7 bytes make 3 units.
        std::vector<std::uint16_t> in(units), want(units), have(units);
        if (units)
            std::memcpy(in.data(), data, units * 2);
        scalar.utf16_table_substitute(in.data(), units, want.data(), tav_readings);
        k.utf16_table_substitute(in.data(), units, have.data(), tav_readings);
        FUZZ_CHECK(want == have);
    }
    return 0;
}
