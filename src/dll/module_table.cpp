// The portable library's module: the reading table is compiled in and the
// handle's stand-in points at it from load time, with no call needed.
#include "dll/module.hpp"

tav_module g_hModule = tav_readings;
