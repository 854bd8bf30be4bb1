/* The Windows module: its entry notification and the string-table lookup. */
#include "module.h"

tav_module g_hModule;

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)reason;
    (void)reserved;
    g_hModule = module;
    return TRUE;
}

void tav_module_load_reading(tav_module module, unsigned id, uint16_t *buf, int capacity)
{
    /* The table exists in Korean only, so LoadStringW finds it whatever the
     * thread's user-interface language: the resource loader falls back to
     * the one language present. */
    LoadStringW(module, id, (LPWSTR)buf, capacity);
}
