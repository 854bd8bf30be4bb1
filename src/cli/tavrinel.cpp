// tavrinel: converts the Hanja of UTF-8 text to Hangul, line by line.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "tavrinel.h"

namespace {

// Runs the command: main reads the options with getopt_long, has Stream own the one library
// stream, and passes each file operand to convert_fd. Converted bytes come back through write_all,
// which puts them on standard output and keeps the errno of a failure in the Output that main also
// holds. The stream carries on from file to file, so convert_fd works out a file's own line
// numbers from the position at its start. Write errors are reported once, by main after the last
// flush, whereas read errors and invalid text are reported where they are found.
enum class FileResult { done, unreadable, invalid, write_failed };

constexpr size_t read_chunk = 65536;

constexpr char usage_text[] =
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

struct Output {
    int fd = STDOUT_FILENO;
    int error = 0; // errno of the first failed write
};

// Called by the stream with main's Output as the context. A partial write moves bytes forward and
// the loop goes on with the rest; -1 tells the stream that the output has failed.
int write_all(void *context, const char *bytes, size_t length)
{
    auto *out = static_cast<Output *>(context);
    while (length) {
        const ssize_t n = write(out->fd, bytes, length);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR)
                continue;
            out->error = errno;
            return -1;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// Owns the library's stream.
class Stream {
public:
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    // Covers main's early returns as well as its end, so no path has to release the stream by
    // hand.
    ~Stream() { tav_utf8_stream_destroy(stream_); }
    // Gives tav_utf8_stream_create the place to store its result. It suits one creation only: a
    // second would overwrite the pointer without destroying the first stream.
    tav_utf8_stream **out() { return &stream_; }
    tav_utf8_stream *get() const { return stream_; }

private:
    tav_utf8_stream *stream_ = nullptr;
};

// Converts one open file, line by line; reports its errors, naming it.
FileResult convert_fd(tav_utf8_stream *stream, int fd, const char *name)
{
    // Static, so the 65,536 bytes are not on the stack; two calls at the same time would share
    // them.
    static char buf[read_chunk];
    unsigned long long first_line, file_start;
    tav_result res = {TAV_OK, 0};
    FileResult result = FileResult::done;

    tav_utf8_stream_position(stream, &first_line, &file_start);
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
            result = FileResult::unreadable;
            break;
        }
        // End of file leaves res as the last successful feed set it, so only a failed feed skips
        // the end call below.
        if (n == 0 || (res = tav_utf8_stream_feed(stream, buf, static_cast<size_t>(n))).status != TAV_OK)
            break;
    }
    if (res.status == TAV_OK)
        res = tav_utf8_stream_end(stream, nullptr, 0); // a last line without a line end
    if (res.status == TAV_ERROR_INVALID_UTF8) {
        unsigned long long line, line_start;
        tav_utf8_stream_position(stream, &line, &line_start);
        std::fprintf(stderr, "tavrinel: %s: line %llu: invalid UTF-8 at byte offset %llu\n", name,
                     line - first_line + 1, line_start - file_start + res.count);
        return FileResult::invalid;
    }
    return res.status == TAV_OK ? result : FileResult::write_failed;
}

int usage_error(const char *message, std::string_view arg)
{
    // The precision bounds the print, because a string_view need not end in a zero byte.
    std::fprintf(stderr, "tavrinel: %s '%.*s'\nTry 'tavrinel --help' for more information.\n",
                 message, static_cast<int>(arg.size()), arg.data());
    return 2;
}

// Values from 256 up lie outside the range of a character, so they cannot clash with 's', ':' or
// '?' in the switch.
enum LongOnly { opt_help = 256, opt_version };

const option long_options[] = {
    {"separator", required_argument, nullptr, 's'},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

} // namespace

int main(int argc, char **argv)
{
    const char *separator = "";

    opterr = 0; // the messages below are the command's own
    for (;;) {
        const int prev = optind;
        // The leading colon makes a missing argument come back as ':' instead of '?', which gives
        // it a message of its own.
        const int opt = getopt_long(argc, argv, ":s:", long_options, nullptr);
        if (opt == -1)
            break;
        switch (opt) {
        case 's':
            separator = optarg;
            break;
        case opt_help:
            std::fputs(usage_text, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case opt_version:
            std::printf("tavrinel %s\n", tav_version());
            return std::fflush(stdout) == 0 ? 0 : 1;
        case ':':
            return usage_error("option requires an argument:", argv[optind - 1]);
        default: {
            // A bad short option inside a cluster is named alone.
            if (optopt && prev == optind - 1 && argv[prev][1] != '-') {
                const char name[3] = {'-', static_cast<char>(optopt), 0};
                return usage_error("unknown option", name);
            }
            return usage_error("unknown option", argv[optind - 1]);
        }
        }
    }

    // Declared before stream so that it is destroyed after it; the stream is given its address as
    // the callback's context.
    Output out;
    Stream stream;
    const tav_status created = tav_utf8_stream_create(stream.out(), separator, std::strlen(separator),
                                                      TAV_STREAM_LINES, write_all, &out);
    if (created == TAV_ERROR_INVALID_SEPARATOR)
        return usage_error("the separator is not valid UTF-8:", separator);
    if (created != TAV_OK) {
        std::fprintf(stderr, "tavrinel: %s\n", tav_status_message(created));
        return 1;
    }
    // A closed pipe is reported as a write error, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    // GNU getopt_long moves the operands behind the options, so what starts at optind is the files
    // alone, in the order given.
    std::vector<const char *> files(argv + optind, argv + argc);
    if (files.empty())
        files.push_back("-");
    // A file that cannot be read is skipped; invalid text or a failed write
    // ends the run.
    int status = 0;
    for (const char *name : files) {
        int fd = STDIN_FILENO;
        if (std::strcmp(name, "-") == 0) {
            name = "(standard input)";
        } else if ((fd = open(name, O_RDONLY)) < 0) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
            status = 1;
            continue;
        }
        const FileResult res = convert_fd(stream.get(), fd, name);
        // Standard input was not opened here, so it is left open.
        if (fd != STDIN_FILENO)
            close(fd);
        if (res != FileResult::done)
            status = 1;
        if (res == FileResult::invalid || res == FileResult::write_failed)
            break;
    }
    // Whatever was converted before an error is written out.
    if (tav_utf8_stream_flush(stream.get()) != TAV_OK || out.error) {
        std::fprintf(stderr, "tavrinel: write error: %s\n", std::strerror(out.error ? out.error : EIO));
        status = 1;
    }
    return status;
}
