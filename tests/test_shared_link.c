/* Links against the shared library through the public header alone. */
#include <stdio.h>
#include <string.h>

#include "tavrinel.h"

/* Converts the same two Hanja through the UTF-16 call and the UTF-8 one, and returns 0 only if
   both results and the version string match. */
int main(void)
{
    char16_t dst[16];
    char out[16];
    tav_result r;
    /* Eight bytes cover three UTF-16 units and the terminating zero. */
    if (TransKorKanjiToHangul(u"漢字", dst, u" ") != 1 || memcmp(dst, u"한 자", 8) != 0) {
        puts("TransKorKanjiToHangul failed");
        return 1;
    }
    r = tav_convert_utf8("漢字", 6, "", 0, out, sizeof out);
    if (r.status != TAV_OK || r.count != 6 || memcmp(out, "한자", 6) != 0) {
        puts("tav_convert_utf8 failed");
        return 1;
    }
    printf("tavrinel %s: ok\n", tav_version());
    return strcmp(tav_version(), "3.0.20.1") != 0;
}
