/* The portable library's module: the reading table is compiled in and the
 * handle's stand-in points at it from load time, with no call needed. */
#include "module.h"
#include "readings.h"

tav_module g_hModule = tav_readings;

void tav_module_load_reading(tav_module module, unsigned id, uint16_t *buf, int capacity)
{
    if (!module || capacity <= 0 || id < TAV_READINGS_FIRST || id > TAV_READINGS_LAST)
        return;
    if (capacity > 1)
        buf[0] = module[id - TAV_READINGS_FIRST];
    buf[capacity > 1 ? 1 : 0] = 0;
}
