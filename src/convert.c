/* TransKorKanjiToHangul and CompactSpaceRuns: the fixed-limit conversion that
 * the Windows module exports and the portable library shares. */
#include "tavrinel.h"
#include "convert.h"
#include "module.h"
#include "utf16.h"

/* A working buffer holds 1,023 units and a terminator. */
#define WORKING_UNITS 1024
#define WORKING_MAX (WORKING_UNITS - 1)

static size_t module_reading(uint16_t hanja, uint16_t reading[TAV_READING_CAPACITY])
{
    size_t n = 0;
    reading[0] = 0; /* an identifier without an entry leaves the piece empty */
    tav_module_load_reading(g_hModule, hanja, reading, TAV_READING_CAPACITY);
    while (n < TAV_READING_CAPACITY - 1 && reading[n])
        n++;
    return n;
}

int TAVRINEL_CALL TransKorKanjiToHangul(const tav_wchar *source, tav_wchar *destination,
                                        const tav_wchar *separator)
{
    const uint16_t *src = (const uint16_t *)source;
    const uint16_t *sep = (const uint16_t *)separator;
    uint16_t result[WORKING_UNITS];
    tav_sink out;
    tav_engine engine;

    if (!source || !destination || !separator || !g_hModule)
        return 0;

    sink_init(&out, result, WORKING_MAX * sizeof result[0]);
    utf16_engine_init(&engine, &out, sep, utf16_length(sep));
    /* Beyond the working buffers the call is refused rather than cut short:
     * a run longer than a piece buffer holds, or a result longer than the
     * result buffer holds, leaves the destination untouched. */
    if (utf16_feed(&engine, src, utf16_length(src), WORKING_MAX, module_reading) != UTF16_FED)
        return 0;

    /* The destination is written only now, so it may be the source. */
    result[out.used / 2] = 0;
    memcpy(destination, result, out.used + sizeof result[0]);
    return 1;
}

void CompactSpaceRuns(tav_wchar *text, const tav_wchar *separator)
{
    uint16_t *t = (uint16_t *)text;
    const uint16_t *sep = (const uint16_t *)separator;
    tav_sink out;
    tav_engine engine;
    size_t len;

    if (!t || !sep || !tav_is_space(sep[0]) || sep[1] != 0 || t[0] == 0)
        return;

    /* The text alone is one run, so the engine compacts it and never adds a
     * separator; the result is never longer, so it is written in place. */
    len = utf16_length(t);
    sink_init(&out, t, len * 2);
    utf16_engine_init(&engine, &out, sep, 1);
    utf16_feed_run(&engine, t, len);
    engine_finish(&engine);
    t[out.used / 2] = 0;
}
