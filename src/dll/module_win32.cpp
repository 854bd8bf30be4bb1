// The Windows module: its entry notification and the string-table lookup.
#include "dll/module.hpp"

tav_module g_hModule;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID)
{
    g_hModule = module;
    return TRUE;
}

void tav_module_load_reading(tav_module module, unsigned id, std::uint16_t *buf, int capacity)
{
    // The table exists in Korean only, so LoadStringW finds it whatever the
    // thread's user-interface language: the resource loader falls back to
    // the one language present.
    LoadStringW(module, id, reinterpret_cast<LPWSTR>(buf), capacity);
}
