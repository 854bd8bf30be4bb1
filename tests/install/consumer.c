/* A C user of the installed library. */
#include <stdio.h>
#include <string.h>

#include <tavrinel.h>

/* Converts four Hanja, twelve bytes in and twelve out, and exits with 1 unless status, length and
   bytes match. */
int main(void)
{
    char out[64];
    tav_result r = tav_convert_utf8("大韓民國", 12, "", 0, out, sizeof out);
    if (r.status != TAV_OK || r.count != 12 || memcmp(out, "대한민국", 12) != 0) {
        puts("consumer.c: wrong result");
        return 1;
    }
    puts("consumer.c: ok");
    return 0;
}
