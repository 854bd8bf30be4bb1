// The scalar set.
#include "scalar.hpp"

namespace tavrinel::detail::simd {

namespace {

// Without vectors a block scan gains nothing over the callers' own loops.
std::size_t no_plain_prefix(const byte *, std::size_t, const Stops &) { return 0; }

} // namespace

const Kernels &scalar_kernels()
{
    static const Kernels k{Level::scalar, "scalar", scalar_first_invalid, no_plain_prefix, scalar_table_substitute, scalar_count_byte};
    return k;
}

} // namespace tavrinel::detail::simd
