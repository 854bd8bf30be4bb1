// What the files of the C interface share: the one way a _create hands out
// its handle, the results of conversions, the bound of a result, the one
// way a conversion into a caller's room refuses without writing, and the
// hand-over of a result made whole to a write function.
#ifndef TAVRINEL_CAPI_INTERFACE_HPP
#define TAVRINEL_CAPI_INTERFACE_HPP

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

#include "core/engine.hpp"
#include "core/utf16.hpp"
#include "tavrinel.h"

namespace tavrinel::detail {

// Every _create's one write of its handle: what make(made) built, or null
// with the status of a refusal.
template <class Handle, class Make>
tav_status hand_out(Handle **handle, Make &&make) noexcept
{
    if (!handle)
        return TAV_ERROR_NULL_ARGUMENT;
    std::unique_ptr<Handle> made;
    const tav_status status = make(made);
    *handle = status == TAV_OK ? made.release() : nullptr;
    return status;
}

// The int a C caller stored in one of the interface's enums, to be
// checked: C lets an enum hold any int, C++ no value outside the
// enumeration's range (reading one is undefined), so it is read as the int
// it is.
template <class Enum>
int c_int_of(const Enum &value) noexcept
{
    static_assert(std::is_enum_v<Enum> && sizeof(Enum) == sizeof(int));
    int n;
    std::memcpy(&n, &value, sizeof n);
    return n;
}

// Every tav_result: a status and, with it, the units written or needed or
// the offset of the bad byte (0 where it has none).
constexpr tav_result make_result(tav_status status, size_t count) { return tav_result{status, count}; }

inline std::string_view bytes_of(const char *p, size_t n) { return p ? std::string_view(p, n) : std::string_view(); }

// The most a result can need: every unit a piece of one unit, each after
// the first with a separator before it.  A reading is never longer than the
// Hanja it replaces, in UTF-16 or in UTF-8.  Saturates.
inline size_t result_bound(size_t source_len, size_t separator_len)
{
    const size_t pieces = source_len ? source_len - 1 : 0;
    if (separator_len && pieces > (SIZE_MAX - source_len) / separator_len)
        return SIZE_MAX;
    return source_len + pieces * separator_len;
}

// A conversion of a source of source_len units into capacity units at dst,
// which writes nothing unless the whole result fits and the source is
// valid: measured first unless the destination holds the most the source
// can make (bound), validated first (first_invalid(): the offset of the
// first bad unit, or source_len) when it does.  run(sink, &bad, validated)
// converts into the sink; false (with bad) for an invalid source.
template <class Unit, class Run, class FirstInvalid>
tav_result convert_measured(size_t source_len, size_t bound, Unit *dst, size_t capacity, Run &&run,
                            FirstInvalid &&first_invalid)
{
    if (capacity > SIZE_MAX / sizeof(Unit))
        capacity = SIZE_MAX / sizeof(Unit);
    size_t bad = 0;
    if (capacity < bound) {
        Sink counter;
        if (!run(counter, &bad, false))
            return make_result(TAV_ERROR_INVALID_UTF8, bad);
        if (counter.total / sizeof(Unit) > capacity)
            return make_result(TAV_ERROR_BUFFER_TOO_SMALL, counter.total / sizeof(Unit));
    } else if ((bad = first_invalid()) != source_len) {
        return make_result(TAV_ERROR_INVALID_UTF8, bad); // refused before anything is written
    }
    // Valid by now, by the measure or the check.
    Sink out(dst, capacity * sizeof(Unit));
    run(out, &bad, true);
    return make_result(TAV_OK, out.used / sizeof(Unit));
}

// Hands a result made whole to a caller's write function.
template <class Write, class Unit>
tav_result write_whole(Write write, void *context, const Unit *units, size_t n)
{
    if (n && write(context, units, n) != 0)
        return make_result(TAV_ERROR_WRITE, 0);
    return make_result(TAV_OK, n);
}

// The table's UTF-16 conversion into a sink (table.cpp).
void convert_utf16_into(Sink &out, Units src, Units sep);

} // namespace tavrinel::detail

#endif
