/* tavrinel: converts the Hanja of UTF-8 text to Hangul, line by line. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tavrinel.h"

/* Turns the command line into one converted output. main parses the options by hand, creates a
   single tav_utf8_stream that writes through write_all, and runs convert_fd on each operand in
   turn. The stream is shared by the files, so convert_fd notes its position at the start of a file
   and subtracts it when it names a line or an offset. A failed write leaves its errno in the
   struct output that main shares with the callback; convert_fd then prints nothing, and main
   reports the error after the final flush. */
enum file_result { FILE_DONE, FILE_UNREADABLE, FILE_INVALID, FILE_WRITE_FAILED };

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

/* The stream's output callback, with main's struct output as its context. It returns 0 once every
   byte is written and -1 at the first real error; a length of 0 succeeds without a call to write. */
static int write_all(void *context, const char *bytes, size_t length)
{
    struct output *out = context;
    /* write may take only a part of the bytes, as on a pipe: of 100 bytes with 60 taken, the next
       turn writes the other 40. */
    while (length) {
        ssize_t n = write(out->fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            /* Saved at once, because main reads it much later, when errno may have changed. */
            out->error = errno;
            return -1;
        }
        bytes += n;
        length -= (size_t)n;
    }
    return 0;
}

/* Converts one open file, line by line; reports its errors, naming it. */
static enum file_result convert_fd(tav_utf8_stream *stream, int fd, const char *name)
{
    static char buf[READ_CHUNK];
    unsigned long long first_line, file_start;
    /* TAV_OK from the start, so an empty file, or one whose first read fails, still goes through
       the end call below. */
    tav_result res = {TAV_OK, 0};
    enum file_result result = FILE_DONE;

    tav_utf8_stream_position(stream, &first_line, &file_start);
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fprintf(stderr, "tavrinel: %s: %s\n", name, strerror(errno));
            /* res stays TAV_OK here, so the text read before the error is still ended and
               converted; the file counts as FILE_UNREADABLE unless that fails too. */
            result = FILE_UNREADABLE;
            break;
        }
        if (n == 0 || (res = tav_utf8_stream_feed(stream, buf, (size_t)n)).status != TAV_OK)
            break;
    }
    if (res.status == TAV_OK)
        res = tav_utf8_stream_end(stream, NULL, 0); /* a last line without a line end */
    if (res.status == TAV_ERROR_INVALID_UTF8) {
        unsigned long long line, line_start;
        tav_utf8_stream_position(stream, &line, &line_start);
        fprintf(stderr, "tavrinel: %s: line %llu: invalid UTF-8 at byte offset %llu\n",
                name, line - first_line + 1, line_start - file_start + res.count);
        return FILE_INVALID;
    }
    return res.status == TAV_OK ? result : FILE_WRITE_FAILED;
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
    /* The file operands are gathered at the front of argv, in order. */
    char **files = argv + 1;
    int nfiles = 0, only_files = 0, status = 0;
    struct output out = {STDOUT_FILENO, 0};
    tav_utf8_stream *stream;
    tav_status created;

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (only_files || a[0] != '-' || strcmp(a, "-") == 0) {
            /* nfiles is at most i - 1, so this writes to the slot just read or an earlier one, and
               no argument still to be read is lost. */
            files[nfiles++] = argv[i];
        } else if (strcmp(a, "--") == 0) {
            only_files = 1;
        } else if (strcmp(a, "--help") == 0) {
            fputs(usage_text, stdout);
            /* Buffered text may fail to be written only at the flush, so the flush decides the
               exit status. */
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
            /* The exact -s was tested above, so at least one character follows here: -s/ gives the
               separator /. */
            separator = a + 2;
        } else {
            return usage_error("unknown option", a);
        }
    }

    created = tav_utf8_stream_create(&stream, separator, strlen(separator), TAV_STREAM_LINES,
                                     write_all, &out);
    if (created == TAV_ERROR_INVALID_SEPARATOR)
        return usage_error("the separator is not valid UTF-8:", separator);
    if (created != TAV_OK) {
        fprintf(stderr, "tavrinel: %s\n", tav_status_message(created));
        return 1;
    }
    /* A closed pipe is reported as a write error, not a silent death. */
    signal(SIGPIPE, SIG_IGN);

    static char standard_input[] = "-";
    /* The slot exists even without arguments, since argv ends with a null pointer at argv[argc]. */
    if (nfiles == 0)
        files[nfiles++] = standard_input;
    /* A file that cannot be read is skipped; invalid text or a failed
     * write ends the run. */
    for (int i = 0; i < nfiles; i++) {
        const char *name = files[i];
        int fd = STDIN_FILENO;
        enum file_result res;
        if (strcmp(name, "-") == 0) {
            name = "(standard input)";
        } else if ((fd = open(name, O_RDONLY)) < 0) {
            fprintf(stderr, "tavrinel: %s: %s\n", name, strerror(errno));
            status = 1;
            continue;
        }
        res = convert_fd(stream, fd, name);
        if (fd != STDIN_FILENO)
            close(fd);
        if (res != FILE_DONE)
            status = 1;
        if (res == FILE_INVALID || res == FILE_WRITE_FAILED)
            break;
    }
    /* Whatever was converted before an error is written out. */
    if (tav_utf8_stream_flush(stream) != TAV_OK || out.error) {
        /* EIO is named when the flush failed but write_all recorded no errno. */
        fprintf(stderr, "tavrinel: write error: %s\n", strerror(out.error ? out.error : EIO));
        status = 1;
    }
    tav_utf8_stream_destroy(stream);
    return status;
}
