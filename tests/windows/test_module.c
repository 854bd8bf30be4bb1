/* Tavrinel.dll, loaded for real: its export, conversions, lookups under
 * several user-interface languages, threads, a module whose entry
 * notification has not run, and its resources read back through the API. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "conversion_cases.h"
#include "core/readings.h"

/* The calling convention is part of the type. On 32-bit x86 the caller clears the stack under
   __cdecl, so a mismatch with the export would unbalance it. */
typedef int(__cdecl *convert_fn)(const wchar_t *, wchar_t *, const wchar_t *);

/* Plain counters without locking, so CHECK belongs on the main thread; worker threads count in
   thread_mismatches instead. */
static int passed, failed;

/* The do/while makes the macro one statement, so it can stand unbraced in an if/else, as in
   test_version. The message arguments are evaluated only when the condition fails. */
#define CHECK(cond, ...)                        \
    do {                                        \
        if (cond) {                             \
            passed++;                           \
        } else {                                \
            failed++;                           \
            printf("FAIL %s:%d: ", __FILE__, __LINE__); \
            printf(__VA_ARGS__);                \
            printf("\n");                       \
        }                                       \
    } while (0)

static HMODULE module;
/* Set by test_exports and used by the later tests, which must therefore run after it. */
static convert_fn convert;

static void fill(wchar_t *buf, size_t n, wchar_t v)
{
    for (size_t i = 0; i < n; i++)
        buf[i] = v;
}

/* The counterpart of fill: returns 1 if all n units still hold v, and also when n is 0. */
static int untouched(const wchar_t *buf, size_t n, wchar_t v)
{
    for (size_t i = 0; i < n; i++)
        if (buf[i] != v)
            return 0;
    return 1;
}

/* Besides its checks, stores the export in convert for the rest of the run; main stops if it is
   null. */
static void test_exports(void)
{
    FARPROC by_name = GetProcAddress(module, "TransKorKanjiToHangul");
    FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    CHECK(by_name != NULL, "no export by name");
    CHECK(by_name == by_ordinal, "name and ordinal 1 differ");
    CHECK(GetProcAddress(module, MAKEINTRESOURCEA(2)) == NULL, "a second export");
    /* The step through void (*)(void) avoids compiler warnings about casting between unlike
       function types. */
    convert = (convert_fn)(void (*)(void))by_name;
}

/* Takes the function as a parameter so that main can run the same cases through the name and
   through the ordinal. */
static void test_cases(convert_fn fn, const char *how)
{
    wchar_t dst[1100];
    for (size_t i = 0; i < CONVERSION_CASE_COUNT; i++) {
        const struct conversion_case *c = &conversion_cases[i];
        size_t n = wcslen(c->expected);
        fill(dst, 1100, L'X');
        int r = fn(c->source, dst, c->separator);
        /* The terminator sits at index n, so the filler check starts at n + 1. For an expected
           text of 5 units, the 1,094 units from dst[6] on must still be 'X'. */
        CHECK(r == 1 && wcscmp(dst, c->expected) == 0 && untouched(dst + n + 1, 1100 - n - 1, L'X'),
              "%s: case '%s'", how, c->name);
    }
}

static void test_refusals_and_buffers(void)
{
    static wchar_t src[1100], dst[1100];
    fill(dst, 8, L'X');
    CHECK(convert(NULL, dst, L" ") == 0 && untouched(dst, 8, L'X'), "null source");
    CHECK(convert(L"\x6F22", NULL, L" ") == 0, "null destination");
    CHECK(convert(L"\x6F22", dst, NULL) == 0 && untouched(dst, 8, L'X'), "null separator");

    wcscpy(src, L"\x91D1 \x5927\x4E2D ABC");
    /* The result is longer than the source, 9 units against 8, so a conversion writing straight
       into the shared buffer could overwrite source text it has not yet read. */
    CHECK(convert(src, src, L" ") == 1 && wcscmp(src, L"\xAE40 \xB300 \xC911 ABC") == 0,
          "source and destination one buffer");

    /* The limit is 1,024 units with the terminator: 1,023 Hanja just fit, and one more would need
       1,025. */
    fill(src, 1023, 0x6F22);
    src[1023] = 0;
    CHECK(convert(src, dst, L"") == 1 && wcslen(dst) == 1023 && dst[1022] == 0xD55C, "1,023 Hanja");
    src[1023] = 0x6F22;
    src[1024] = 0;
    /* Clears the previous result, so that untouched can show the refused call wrote nothing at
       all. */
    fill(dst, 1100, L'X');
    CHECK(convert(src, dst, L"") == 0 && untouched(dst, 1100, L'X'), "1,024 Hanja refused");
}

/* Each key's reading from the string table, through the export, under the
 * given user-interface language. */
static void test_full_table(LANGID lang)
{
    wchar_t src[2] = {0, 0}, dst[8];
    int wrong = 0;
    /* Applies to the calling thread, which also makes the conversions below. It is not set back,
       so the tests after the last language run under that one. */
    LANGID set = SetThreadUILanguage(lang);
    for (unsigned cp = TAV_READINGS_FIRST; cp <= TAV_READINGS_LAST; cp++) {
        src[0] = (wchar_t)cp;
        if (convert(src, dst, L"") != 1 || dst[0] != tav_readings[cp - TAV_READINGS_FIRST] || dst[1] != 0) {
            /* Prints the first three mismatches only, while wrong goes on counting all of them. */
            if (wrong++ < 3)
                printf("  U+%04X under %04x: %04x\n", cp, lang, dst[0]);
        }
    }
    CHECK(wrong == 0, "%d readings differ under language %04x (set %04x)", wrong, lang, set);
}

static void test_lookup_contract(void)
{
    wchar_t buf[1024];
    /* String n is in block n / 16 + 1. U+4F0F and U+4F10 fall in neighbouring blocks, 1265 and
       1266. U+9FA6 and U+9FAF are empty entries of the last block, 2555, while U+4DFF and U+9FB0
       would be in blocks 1248 and 2556, which do not exist. Both kinds must give length 0. */
    struct { unsigned id; int length; wchar_t value; } rows[] = {
        {0x4E00, 1, 0xC77C}, {0x9FA5, 1, 0xC720}, {0x4F0F, 1, 0xBCF5}, {0x4F10, 1, 0xBC8C},
        {0x4E02, 1, L'?'}, {0x9FA6, 0, 0}, {0x9FAF, 0, 0}, {0x4DFF, 0, 0}, {0x9FB0, 0, 0},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        /* The first 64 units, the size passed to LoadStringW, start as zero, so a lookup that
           writes nothing still shows buf[0] as 0. The rest hold a pattern that reveals a write
           beyond the size given. */
        fill(buf, 1024, 0);
        fill(buf + 64, 1024 - 64, 0xAAAA);
        int n = LoadStringW(module, rows[i].id, buf, 64);
        CHECK(n == rows[i].length && buf[0] == rows[i].value && untouched(buf + 1, 63, 0) &&
              untouched(buf + 64, 1024 - 64, 0xAAAA),
              "LoadStringW U+%04X: %d units, %04x", rows[i].id, n, buf[0]);
    }
}

#define THREADS 8
#define ROUNDS 2000
/* Shared by all the threads, hence the interlocked increment. */
static LONG thread_mismatches;

static DWORD WINAPI convert_many(LPVOID arg)
{
    /* Each thread starts at a different offset, so that different texts are converted at the same
       time and a buffer shared between calls would show up as a mismatch. dst is on the thread's
       own stack. */
    size_t offset = (size_t)arg;
    wchar_t dst[1024];
    for (int round = 0; round < ROUNDS; round++) {
        const struct conversion_case *c = &conversion_cases[(offset + (size_t)round) % CONVERSION_CASE_COUNT];
        if (convert(c->source, dst, c->separator) != 1 || wcscmp(dst, c->expected) != 0)
            InterlockedIncrement(&thread_mismatches);
    }
    return 0;
}

static void test_threads(void)
{
    HANDLE threads[THREADS];
    for (size_t i = 0; i < THREADS; i++)
        threads[i] = CreateThread(NULL, 0, convert_many, (LPVOID)(i * 7), 0, NULL);
    /* The count may be read only once all the threads have ended. One wait takes at most 64
       handles, which limits THREADS. */
    WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
    for (size_t i = 0; i < THREADS; i++)
        CloseHandle(threads[i]);
    CHECK(thread_mismatches == 0, "%ld of %d calls on %d threads went wrong",
          thread_mismatches, THREADS * ROUNDS, THREADS);
}

/* A copy mapped without its entry notification has no module handle yet. */
static void test_before_entry_notification(const wchar_t *copy)
{
    /* This flag maps the file without calling its entry point and without loading its imports. */
    HMODULE raw = LoadLibraryExW(copy, NULL, DONT_RESOLVE_DLL_REFERENCES);
    wchar_t dst[8];
    CHECK(raw != NULL && raw != module, "could not map the copy (%lu)", GetLastError());
    if (!raw)
        return;
    convert_fn fn = (convert_fn)(void (*)(void))GetProcAddress(raw, "TransKorKanjiToHangul");
    CHECK(fn != NULL, "no export in the copy");
    if (fn) {
        fill(dst, 8, L'X');
        CHECK(fn(L"\x6F22", dst, L" ") == 0 && untouched(dst, 8, L'X'),
              "a call before the entry notification was not refused");
    }
    /* Must come before the next load: while this mapping stands, loading the same file would only
       add a reference to it and still not run the entry point. The old fn is invalid from here on. */
    FreeLibrary(raw);
    /* The same file, loaded as usual, converts: the refusal came from the
     * missing notification. */
    HMODULE attached = LoadLibraryW(copy);
    fn = attached ? (convert_fn)(void (*)(void))GetProcAddress(attached, "TransKorKanjiToHangul") : NULL;
    CHECK(fn && fn(L"\x6F22", dst, L" ") == 1 && dst[0] == 0xD55C, "the attached copy does not convert");
    if (attached)
        FreeLibrary(attached);
}

static ULONG_PTR types[8];
static int type_count;
static BOOL CALLBACK on_type(HMODULE m, LPWSTR type, LONG_PTR p)
{
    (void)m; (void)p;
    /* Storing stops at eight but counting goes on, so the array can't overflow and the check still
       sees the true total. A type named by a string is recorded as 0xFFFF. */
    if (type_count < 8)
        types[type_count] = IS_INTRESOURCE(type) ? (ULONG_PTR)type : 0xFFFF;
    type_count++;
    /* Returning TRUE keeps the enumeration going; the name and language callbacks do the same. */
    return TRUE;
}

static int name_count, name_min = 0xFFFF, name_max, named_by_string;
static BOOL CALLBACK on_name(HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR p)
{
    (void)m; (void)type; (void)p;
    /* Here name is a pointer to text, not a number, so it must stay out of the minimum and
       maximum. */
    if (!IS_INTRESOURCE(name)) {
        named_by_string++;
        return TRUE;
    }
    int id = (int)(ULONG_PTR)name;
    name_count++;
    name_min = id < name_min ? id : name_min;
    name_max = id > name_max ? id : name_max;
    return TRUE;
}

static int lang_count, lang_other;
static WORD lang_expected;
static BOOL CALLBACK on_lang(HMODULE m, LPCWSTR type, LPCWSTR name, WORD lang, LONG_PTR p)
{
    (void)m; (void)type; (void)name; (void)p;
    lang_count++;
    lang_other += lang != lang_expected;
    return TRUE;
}

/* Resets the callbacks' counters, then enumerates. Names are distinct, so a count equal to last -
   first + 1 with the right ends means there is no gap: 2555 - 1249 + 1 = 1307. */
static void expect_names(LPCWSTR type, int count, int first, int last, WORD lang)
{
    name_count = named_by_string = name_max = 0;
    name_min = 0xFFFF;
    EnumResourceNamesW(module, type, on_name, 0);
    CHECK(name_count == count && name_min == first && name_max == last && !named_by_string,
          "type %u: %d names %d..%d", (unsigned)(ULONG_PTR)type, name_count, name_min, name_max);
    lang_count = lang_other = 0;
    lang_expected = lang;
    /* A missing language lowers the total and an extra one raises it, so together with the names
       checked above, a matching count means one language for each resource. */
    for (int id = first; id <= last; id++)
        EnumResourceLanguagesW(module, type, MAKEINTRESOURCEW(id), on_lang, 0);
    CHECK(lang_count == count && lang_other == 0, "type %u: %d languages, %d not %04x",
          (unsigned)(ULONG_PTR)type, lang_count, lang_other, lang);
}

/* Returns 0 if nothing is found and then leaves *data alone, so callers should set it to NULL
   first. The data belongs to the module: it isn't freed and is valid only while the module is
   loaded. */
static DWORD resource_size(LPCWSTR type, int id, WORD lang, const void **data)
{
    HRSRC r = FindResourceExW(module, type, MAKEINTRESOURCEW(id), lang);
    if (!r)
        return 0;
    if (data)
        *data = LockResource(LoadResource(module, r));
    return SizeofResource(module, r);
}

static void test_resources(void)
{
    type_count = 0;
    EnumResourceTypesW(module, on_type, 0);
    /* Types 6, 16 and 24 are string table, version and manifest. The check relies on their being
       listed in ascending order. */
    CHECK(type_count == 3 && types[0] == 6 && types[1] == 16 && types[2] == 24,
          "resource types: %d (%u %u %u)", type_count, (unsigned)types[0], (unsigned)types[1], (unsigned)types[2]);
    expect_names(MAKEINTRESOURCEW(6), 1307, 1249, 2555, 0x0412);
    expect_names(MAKEINTRESOURCEW(16), 1, 1, 1, 0x0412);
    expect_names(MAKEINTRESOURCEW(24), 1, 2, 2, 0x0409);

    DWORD total = 0, wrong_sizes = 0;
    for (int block = 1249; block <= 2555; block++) {
        DWORD size = resource_size(MAKEINTRESOURCEW(6), block, 0x0412, NULL);
        /* A block holds 16 strings, each a 16-bit length followed by its text. With 16 one-unit
           readings that is 32 + 32 = 64 bytes. The last block covers U+9FA0 to U+9FAF but has only
           six readings, so 32 + 12 = 44. In total 1306 * 64 + 44 = 83,628. */
        wrong_sizes += size != (block == 2555 ? 44u : 64u);
        total += size;
    }
    CHECK(total == 83628 && wrong_sizes == 0, "string table: %lu bytes, %lu blocks of the wrong size",
          total, wrong_sizes);
    CHECK(resource_size(MAKEINTRESOURCEW(6), 1249, 0x0409, NULL) == 0, "an English string table");

    const void *manifest = NULL;
    static const char expected_manifest[] =
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n</assembly>";
    DWORD msize = resource_size(MAKEINTRESOURCEW(24), 2, 0x0409, &manifest);
    /* The resource has no terminator, so 86 bytes are compared, leaving out the literal's own. The
       size is checked first, which keeps memcmp inside the resource. */
    CHECK(msize == 86 && manifest && memcmp(manifest, expected_manifest, 86) == 0, "manifest: %lu bytes", msize);
}

static void test_version(void)
{
    wchar_t path[MAX_PATH];
    static BYTE info[4096];
    GetModuleFileNameW(module, path, MAX_PATH);
    DWORD size = GetFileVersionInfoSizeW(path, NULL);
    CHECK(size > 0 && size <= sizeof info && GetFileVersionInfoW(path, 0, sizeof info, info), "no version info");
    /* VerQueryValueW returns pointers into info, so neither this one nor those below are freed. */
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT len = 0;
    CHECK(VerQueryValueW(info, L"\\", (void **)&fixed, &len) && len == sizeof *fixed, "no fixed info");
    if (fixed) {
        /* Each version is two 32-bit halves of two 16-bit numbers: 0x00030000 is 3 and 0,
           0x00140001 is 20 and 1. They must agree with the "3, 0, 20, 1" strings below. */
        CHECK(fixed->dwSignature == 0xFEEF04BD && fixed->dwFileVersionMS == 0x00030000 &&
              fixed->dwFileVersionLS == 0x00140001 && fixed->dwProductVersionMS == 0x00030000 &&
              fixed->dwProductVersionLS == 0x00140001 && fixed->dwFileFlagsMask == 0x3F &&
              fixed->dwFileFlags == 0 && fixed->dwFileOS == 0x00040004 && fixed->dwFileType == 2 &&
              fixed->dwFileSubtype == 0 && fixed->dwFileDateMS == 0 && fixed->dwFileDateLS == 0,
              "fixed version fields");
    }
    WORD *translation = NULL;
    /* Language 0x0412 and code page 0x04B0 (1200, UTF-16) together form the 041204b0 key in the
       string queries below. */
    CHECK(VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void **)&translation, &len) && len == 4 &&
          translation[0] == 0x0412 && translation[1] == 0x04B0, "translation");
    static const struct { const wchar_t *key, *value; } strings[] = {
        {L"FileDescription", L"Tavrinel"}, {L"FileVersion", L"3, 0, 20, 1"},
        {L"InternalName", L"Tavrinel"}, {L"OriginalFilename", L"Tavrinel.dll"},
        {L"ProductName", L"Tavrinel Dynamic Link Library"}, {L"ProductVersion", L"3, 0, 20, 1"},
        {L"Comments", L""}, {L"LegalTrademarks", L""}, {L"PrivateBuild", L""}, {L"SpecialBuild", L""},
    };
    for (size_t i = 0; i < sizeof strings / sizeof strings[0]; i++) {
        wchar_t query[80];
        wchar_t *value = NULL;
        len = 0;
        swprintf(query, 80, L"\\StringFileInfo\\041204b0\\%ls", strings[i].key);
        BOOL found = VerQueryValueW(info, query, (void **)&value, &len);
        /* An entry with no expected text only has to exist with length 0; value is not read in
           that case. */
        if (strings[i].value[0])
            CHECK(found && value && wcscmp(value, strings[i].value) == 0, "version string %ls", strings[i].key);
        else
            CHECK(found && len == 0, "version string %ls: found %d, length %u", strings[i].key, found, len);
    }
}

int main(int argc, char **argv)
{
    (void)argc; (void)argv;
    /* The unattached copy goes first, while no module of that name is loaded. */
    test_before_entry_notification(L"TavrinelUnattached.dll");

    module = LoadLibraryW(L"Tavrinel.dll");
    CHECK(module != NULL, "LoadLibraryW failed: %lu", GetLastError());
    if (!module)
        return 1;
    test_exports();
    /* The tests below call through this pointer, so there is no point in going on without it. */
    if (!convert)
        return 1;
    test_cases(convert, "by name");
    test_cases((convert_fn)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(1)), "by ordinal");
    test_refusals_and_buffers();
    test_lookup_contract();
    /* Korean, English, Japanese, German and Chinese. The string table exists in Korean only, so
       these runs show that a lookup does not depend on the user's language. */
    static const LANGID languages[] = {0x0412, 0x0409, 0x0411, 0x0407, 0x0804};
    for (size_t i = 0; i < sizeof languages / sizeof languages[0]; i++)
        test_full_table(languages[i]);
    test_threads();
    test_resources();
    test_version();

    printf("%d passed, %d failed\n", passed, failed);
    /* A nonzero exit status tells the caller that at least one check failed. */
    return failed != 0;
}
