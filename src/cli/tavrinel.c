/* tavrinel: converts the Hanja of UTF-8 text to Hangul, line by line. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tavrinel.h"

#define READ_CHUNK 65536

static const char usage_text[] =
    "Usage: tavrinel [OPTION]... [FILE]...\n"
    "Convert the Hanja in UTF-8 text to Hangul, line by line, from each FILE\n"
    "(or standard input when there is none, or for -) to standard output.\n"
    "Line ends (LF or CRLF) and a missing final newline are kept.\n"
    "\n"
    "  -s, --separator SEP  put SEP between the pieces of a line (default: none);\n"
    "                       a single space also tidies the spaces of the text\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read, held invalid\n"
    "UTF-8 or the output could not be written, 2 on a usage error.\n";

struct output {
    int fd;
    int error; /* errno of the first failed write */
};

static int write_all(void *context, const char *bytes, size_t length)
{
    struct output *out = context;
    while (length) {
        ssize_t n = write(out->fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out->error = errno;
            return -1;
        }
        bytes += n;
        length -= (size_t)n;
    }
    return 0;
}

enum file_result { FILE_DONE, FILE_UNREADABLE, FILE_INVALID, FILE_WRITE_FAILED };

struct reader {
    tav_utf8_stream *stream;
    const char *name;
    unsigned long long line;       /* 1-based number of the current line */
    unsigned long long line_start; /* file offset where it begins */
    unsigned long long offset;     /* file offset of the next byte */
    int line_open;                 /* bytes of the current line were fed */
    int held_cr;                   /* a CR that may begin a CRLF */
};

static enum file_result report_invalid(struct reader *r, size_t offset_in_line)
{
    fprintf(stderr, "tavrinel: %s: line %llu: invalid UTF-8 at byte offset %llu\n",
            r->name, r->line, r->line_start + offset_in_line);
    return FILE_INVALID;
}

static enum file_result check(struct reader *r, tav_result res)
{
    if (res.status == TAV_ERROR_INVALID_UTF8)
        return report_invalid(r, res.count);
    if (res.status != TAV_OK)
        return FILE_WRITE_FAILED;
    return FILE_DONE;
}

static enum file_result feed(struct reader *r, const char *bytes, size_t n)
{
    if (!n)
        return FILE_DONE;
    r->line_open = 1;
    return check(r, tav_utf8_stream_feed(r->stream, bytes, n));
}

static enum file_result end_line(struct reader *r, const char *trailer, size_t n,
                                 unsigned long long next_line_start)
{
    enum file_result res = check(r, tav_utf8_stream_end(r->stream, trailer, n));
    r->line++;
    r->line_start = next_line_start;
    r->line_open = 0;
    return res;
}

/* Splits a chunk into lines.  A CR is part of the line unless an LF
 * follows it; one at the chunk's end waits for the next chunk. */
static enum file_result process_chunk(struct reader *r, const char *p, size_t n)
{
    enum file_result res;
    if (r->held_cr) {
        r->held_cr = 0;
        if (p[0] == '\n') {
            r->offset++;
            if ((res = end_line(r, "\r\n", 2, r->offset)) != FILE_DONE)
                return res;
            p++;
            n--;
        } else if ((res = feed(r, "\r", 1)) != FILE_DONE) {
            return res;
        }
    }
    while (n) {
        const char *lf = memchr(p, '\n', n);
        size_t len = lf ? (size_t)(lf - p) : n;
        if (!lf && p[len - 1] == '\r') {
            r->held_cr = 1;
            len--;
        }
        int crlf = lf && len && p[len - 1] == '\r';
        if ((res = feed(r, p, len - (size_t)crlf)) != FILE_DONE)
            return res;
        r->offset += len + (size_t)r->held_cr;
        if (!lf)
            break;
        r->offset++;
        if ((res = end_line(r, crlf ? "\r\n" : "\n", crlf ? 2u : 1u, r->offset)) != FILE_DONE)
            return res;
        p += len + 1;
        n -= len + 1;
    }
    return FILE_DONE;
}

static enum file_result convert_fd(struct reader *r, int fd)
{
    static char buf[READ_CHUNK];
    enum file_result res = FILE_DONE;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fprintf(stderr, "tavrinel: %s: %s\n", r->name, strerror(errno));
            res = FILE_UNREADABLE;
            break;
        }
        if (n == 0)
            break;
        if ((res = process_chunk(r, buf, (size_t)n)) != FILE_DONE)
            return res;
    }
    if (r->held_cr) {
        r->held_cr = 0;
        enum file_result fed = feed(r, "\r", 1);
        if (fed != FILE_DONE)
            return fed;
    }
    if (r->line_open) {
        /* A last line without a line end, or one cut short by an error. */
        enum file_result ended = end_line(r, NULL, 0, r->offset);
        if (ended != FILE_DONE)
            return ended;
    }
    return res;
}

static int usage_error(const char *message, const char *arg)
{
    fprintf(stderr, "tavrinel: %s '%s'\nTry 'tavrinel --help' for more information.\n",
            message, arg);
    return 2;
}

int main(int argc, char **argv)
{
    const char *separator = "";
    char **files = calloc((size_t)argc + 1, sizeof *files);
    int nfiles = 0, only_files = 0, status = 0;
    struct output out = {STDOUT_FILENO, 0};
    tav_utf8_stream *stream;
    tav_status created;

    if (!files) {
        fputs("tavrinel: out of memory\n", stderr);
        return 1;
    }
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (only_files || a[0] != '-' || strcmp(a, "-") == 0) {
            files[nfiles++] = argv[i];
        } else if (strcmp(a, "--") == 0) {
            only_files = 1;
        } else if (strcmp(a, "--help") == 0) {
            fputs(usage_text, stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        } else if (strcmp(a, "--version") == 0) {
            printf("tavrinel %s\n", tav_version());
            return fflush(stdout) == 0 ? 0 : 1;
        } else if (strcmp(a, "-s") == 0 || strcmp(a, "--separator") == 0) {
            if (i + 1 >= argc)
                return usage_error("option requires an argument:", a);
            separator = argv[++i];
        } else if (strncmp(a, "--separator=", 12) == 0) {
            separator = a + 12;
        } else if (strncmp(a, "-s", 2) == 0) {
            separator = a + 2;
        } else {
            return usage_error("unknown option", a);
        }
    }

    created = tav_utf8_stream_create(&stream, separator, strlen(separator), write_all, &out);
    if (created == TAV_ERROR_INVALID_SEPARATOR)
        return usage_error("the separator is not valid UTF-8:", separator);
    if (created != TAV_OK) {
        fprintf(stderr, "tavrinel: %s\n", tav_status_message(created));
        return 1;
    }
    /* A closed pipe is reported as a write error, not a silent death. */
    signal(SIGPIPE, SIG_IGN);

    if (nfiles == 0)
        files[nfiles++] = "-";
    for (int i = 0; i < nfiles && status != 3; i++) {
        struct reader r = {stream, files[i], 1, 0, 0, 0, 0};
        int fd = STDIN_FILENO;
        enum file_result res;
        if (strcmp(files[i], "-") == 0) {
            r.name = "(standard input)";
        } else if ((fd = open(files[i], O_RDONLY)) < 0) {
            fprintf(stderr, "tavrinel: %s: %s\n", files[i], strerror(errno));
            status = 1;
            continue;
        }
        res = convert_fd(&r, fd);
        if (fd != STDIN_FILENO)
            close(fd);
        if (res == FILE_UNREADABLE)
            status = 1;
        else if (res == FILE_INVALID || res == FILE_WRITE_FAILED)
            status = res == FILE_INVALID ? 2 : 3;
        if (status >= 2)
            break;
    }
    if (tav_utf8_stream_flush(stream) != TAV_OK || out.error) {
        fprintf(stderr, "tavrinel: write error: %s\n", strerror(out.error ? out.error : EIO));
        status = 1;
    }
    tav_utf8_stream_destroy(stream);
    free(files);
    return status ? 1 : 0;
}
