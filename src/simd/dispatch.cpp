// Picks the kernels once: the best set the processor has, or the one that
// TAVRINEL_SIMD names.
#include <cstdlib>
#include <cstring>

#include "kernels.hpp"

namespace tavrinel::detail::simd {

namespace {

bool has(Level level)
{
#ifdef TAVRINEL_SIMD_X86
    if (level == Level::avx2)
        return __builtin_cpu_supports("avx2");
    return true; // SSE2 is part of x86-64
#else
    return level == Level::scalar;
#endif
}

const Kernels &set_of(Level level)
{
#ifdef TAVRINEL_SIMD_X86
    if (level == Level::avx2)
        return avx2_kernels();
    if (level == Level::sse2)
        return sse2_kernels();
#endif
    (void)level;
    return scalar_kernels();
}

} // namespace

const Kernels &kernels_at(Level level)
{
    while (!has(level))
        level = static_cast<Level>(static_cast<int>(level) - 1);
    return set_of(level);
}

const Kernels &kernels()
{
    static const Kernels &chosen = [] () -> const Kernels & {
        const char *forced = std::getenv("TAVRINEL_SIMD");
        if (forced && std::strcmp(forced, "scalar") == 0)
            return kernels_at(Level::scalar);
        if (forced && std::strcmp(forced, "sse2") == 0)
            return kernels_at(Level::sse2);
        return kernels_at(Level::avx2);
    }();
    return chosen;
}

} // namespace tavrinel::detail::simd
