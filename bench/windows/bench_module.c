/* Units per second of Tavrinel.dll's export under Wine, with its one
 * LoadStringW per Hanja.  Prints "NAME UNITS_PER_SECOND" lines. */
#include <windows.h>
#include <stdio.h>

typedef int(__cdecl *convert_fn)(const wchar_t *, wchar_t *, const wchar_t *);

static double now(void)
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

static void run(convert_fn convert, const char *name, const wchar_t *src, size_t units)
{
    /* Holds 1023 units and the terminator, the longest result these sources need. */
    static wchar_t dst[1024];
    long calls = 0;
    double start = now(), elapsed;
    do {
        /* The clock is read once per hundred calls, which keeps its own cost out of the figure; at
           least one batch always runs. */
        for (int i = 0; i < 100; i++)
            convert(src, dst, L"");
        calls += 100;
        elapsed = now() - start;
    } while (elapsed < 1.0);
    printf("%s %.0f\n", name, (double)calls * (double)units / elapsed);
}

int main(void)
{
    static wchar_t dense[1024], mixed[1024];
    static const wchar_t phrase[] = L"\x5927\x97D3\x6C11\x570B\xC740 \x6C11\x4E3B\x5171\x548C\x570B\xC774\xB2E4. ";
    HMODULE module = LoadLibraryW(L"Tavrinel.dll");
    /* The detour through void (*)(void) avoids a compiler warning about casting between unlike
       function types. A missing DLL and a missing export both end as NULL. */
    convert_fn convert = module ? (convert_fn)(void (*)(void))GetProcAddress(module, "TransKorKanjiToHangul") : NULL;
    if (!convert) {
        fprintf(stderr, "cannot load Tavrinel.dll\n");
        return 1;
    }
    /* Stops at 1023, so the last element of each static array stays zero and terminates the
       string. */
    for (size_t i = 0; i < 1023; i++) {
        dense[i] = (wchar_t)(0x4E00 + (i * 7919) % 20902);
        /* The - 1 leaves out the phrase's terminator: 15 units repeat, and unit 15 is the first
           again. */
        mixed[i] = phrase[i % (sizeof phrase / sizeof phrase[0] - 1)];
    }
    run(convert, "module_dense_1023", dense, 1023);
    run(convert, "module_mixed_1023", mixed, 1023);
    return 0;
}
