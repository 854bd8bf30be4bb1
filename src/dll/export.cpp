// TransKorKanjiToHangul and CompactSpaceRuns: the fixed-limit conversion that
// the Windows module exports and the portable library shares.
#include "dll/export.hpp"
#include "dll/module.hpp"
#include "tavrinel.h"
#include "core/utf16.hpp"

using namespace tavrinel::detail;

namespace {

// A working buffer holds 1,023 units and a terminator.
constexpr size_t working_units = 1024;
constexpr size_t working_max = working_units - 1;

TAV_ALWAYS_INLINE size_t module_reading(std::uint16_t hanja, std::uint16_t (&reading)[reading_capacity])
{
    reading[0] = 0; // an identifier without an entry leaves the piece empty
    tav_module_load_reading(g_hModule, hanja, reading, static_cast<int>(reading_capacity));
    size_t n = 0;
    while (n < reading_capacity - 1 && reading[n])
        n++;
    return n;
}

} // namespace

extern "C" int TAVRINEL_CALL TransKorKanjiToHangul(const tav_wchar *source, tav_wchar *destination,
                                                   const tav_wchar *separator) noexcept
{
    if (!source || !destination || !separator || !g_hModule)
        return 0;

    const auto *src = reinterpret_cast<const std::uint16_t *>(source);
    const auto *sep = reinterpret_cast<const std::uint16_t *>(separator);
    std::uint16_t result[working_units];
    Sink out(result, working_max * sizeof result[0]);
    Engine engine = utf16_engine(&out, Units(sep, utf16_length(sep)));
    // Beyond the working buffers the call is refused rather than cut short:
    // a run longer than a piece buffer holds, or a result longer than the
    // result buffer holds, leaves the destination untouched.
    if (utf16_feed(engine, Units(src, utf16_length(src)), working_max, module_reading) != Utf16Feed::fed)
        return 0;

    // The destination is written only now, so it may be the source.
    result[out.used / 2] = 0;
    std::memcpy(destination, result, out.used + sizeof result[0]);
    return 1;
}

void CompactSpaceRuns(tav_wchar *text, const tav_wchar *separator) noexcept
{
    auto *t = reinterpret_cast<std::uint16_t *>(text);
    const auto *sep = reinterpret_cast<const std::uint16_t *>(separator);
    if (!t || !sep || !is_space(sep[0]) || sep[1] != 0 || t[0] == 0)
        return;

    // The text alone is one run, so the engine compacts it and never adds a
    // separator; the result is never longer, so it is written in place.
    const size_t len = utf16_length(t);
    Sink out(t, len * 2);
    Engine engine = utf16_engine(&out, Units(sep, 1));
    utf16_feed_run(engine, Units(t, len));
    engine.finish();
    t[out.used / 2] = 0;
}
