// The scalar set.
#include "scalar.hpp"

namespace tavrinel::detail::simd {

// Gathers the scalar loops into one table, built on first call.
const Kernels &scalar_kernels()
{
    // Initialised by position, so keep Kernels' field order.
    static const Kernels k{Level::scalar, "scalar", scalar_first_invalid, scalar_stop_mask, scalar_table_substitute, scalar_count_byte, scalar_utf16_table_substitute};
    return k;
}

} // namespace tavrinel::detail::simd
