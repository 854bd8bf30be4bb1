// What differs by platform: the module handle and the reading lookup.
#ifndef TAVRINEL_MODULE_HPP
#define TAVRINEL_MODULE_HPP

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
using tav_module = HMODULE;
#else
#include "core/readings.h"
// Outside Windows the module handle's stand-in is the compiled table.
using tav_module = const std::uint16_t *;
#endif

// Zero until the module is ready; the conversion refuses to work before.
extern tav_module g_hModule;

// Copies the reading of Hanja `id` into buf the way LoadStringW copies a
// string: at most capacity - 1 units, then a terminator; nothing is written
// for an identifier without an entry.
#ifdef _WIN32
void tav_module_load_reading(tav_module module, unsigned id, std::uint16_t *buf, int capacity);
#else
// Inline: it is the one lookup of every Hanja of the fixed-limit export.
inline void tav_module_load_reading(tav_module module, unsigned id, std::uint16_t *buf, int capacity)
{
    if (!module || capacity <= 0 || id < TAV_READINGS_FIRST || id > TAV_READINGS_LAST)
        return;
    if (capacity > 1)
        buf[0] = module[id - TAV_READINGS_FIRST];
    buf[capacity > 1 ? 1 : 0] = 0;
}
#endif

#endif
