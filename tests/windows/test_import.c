/* A host that links with the import library and the header, as a C program
 * built against Tavrinel.lib would. */
#include <stdio.h>
#include <wchar.h>

#include "tavrinel.h"

int main(void)
{
    wchar_t out[1024];
    int ok = TransKorKanjiToHangul(L"\x6F22\x5B57", out, L" ") == 1 && wcscmp(out, L"\xD55C \xC790") == 0;
    printf(ok ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
    return !ok;
}
