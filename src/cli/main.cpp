// tavrinel: converts the Hanja of UTF-8 text to Hangul, line by line.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "documents.hpp"
#include "io.hpp"
#include "tavrinel.h"

namespace {

using cli::FileResult;
using cli::Output;
using cli::write_all;


constexpr size_t read_chunk = 1 << 18;

constexpr char usage_text[] =
    "Usage: tavrinel [OPTION]... [FILE]...\n"
    "Convert the Hanja in UTF-8 text to Hangul, line by line, from each FILE\n"
    "(or standard input when there is none, or for -) to standard output.\n"
    "Line ends (LF or CRLF) and a missing final newline are kept.\n"
    "\n"
    "  -r, --reading=MODE   ko-kr (default: modern South Korean usage, words\n"
    "                       from the dictionary, the initial-sound rule),\n"
    "                       ko-kp (North Korean usage: no initial-sound rule),\n"
    "                       or table (each Hanja alone, as Tavrinel.dll reads it)\n"
    "      --render=STYLE   hangul (default), hanja-in-parentheses (한자(漢字)),\n"
    "                       hangul-in-parentheses (漢字(한자)) or ruby (HTML)\n"
    "  -d, --dictionary=FILE  read words from FILE first: lines HANJA<TAB>HANGUL,\n"
    "                       # for comments; repeatable, later files win\n"
    "  -j, --jobs=N         convert on N threads (default and 0: one a core);\n"
    "                       the output is the same whatever N\n"
    "      --html           each FILE is an HTML document (UTF-8): convert only\n"
    "                       the text a reader sees, copy all markup as it is\n"
    "  -s, --separator=SEP  put SEP between the pieces of a line (default: none):\n"
    "                       each syllable of a reading and each run of other\n"
    "                       text; a single space also tidies the spaces of the\n"
    "                       text.  With --render=hangul only\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read, held invalid\n"
    "UTF-8 or the output could not be written, 2 on a usage error.\n";

// Owns the library's stream.
class Stream {
public:
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() { tav_utf8_stream_destroy(stream_); }
    tav_utf8_stream **out() { return &stream_; }
    tav_utf8_stream *get() const { return stream_; }

private:
    tav_utf8_stream *stream_ = nullptr;
};

// Converts one open file, line by line; reports its errors, naming it.
FileResult convert_fd(tav_utf8_stream *stream, int fd, const char *name)
{
    static char buf[read_chunk];
    unsigned long long first_line, file_start;
    tav_result res = {TAV_OK, 0};
    FileResult result = FileResult::done;

    tav_utf8_stream_position(stream, &first_line, &file_start);
    for (;;) {
        const long n = cli::read_some(fd, buf, sizeof buf, name);
        if (n < 0) {
            result = FileResult::unreadable;
            break;
        }
        if (n == 0 || (res = tav_utf8_stream_feed(stream, buf, static_cast<size_t>(n))).status != TAV_OK)
            break;
    }
    if (res.status == TAV_OK)
        res = tav_utf8_stream_end(stream, nullptr, 0); // a last line without a line end
    if (res.status == TAV_ERROR_INVALID_UTF8) {
        unsigned long long line, line_start;
        tav_utf8_stream_position(stream, &line, &line_start);
        cli::report_invalid_utf8(name, line - first_line + 1, line_start - file_start + res.count);
        return FileResult::invalid;
    }
    return res.status == TAV_OK ? result : FileResult::write_failed;
}

int usage_error(const char *message, std::string_view arg)
{
    std::fprintf(stderr, "tavrinel: %s '%.*s'\nTry 'tavrinel --help' for more information.\n",
                 message, static_cast<int>(arg.size()), arg.data());
    return 2;
}

enum LongOnly { opt_help = 256, opt_version, opt_render, opt_html, opt_format, opt_output_encoding };

const option long_options[] = {
    {"reading", required_argument, nullptr, 'r'},
    {"render", required_argument, nullptr, opt_render},
    {"dictionary", required_argument, nullptr, 'd'},
    {"html", no_argument, nullptr, opt_html},
    {"jobs", required_argument, nullptr, 'j'},
    {"separator", required_argument, nullptr, 's'},
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, opt_format},
    {"encoding", required_argument, nullptr, 'e'},
    {"output-encoding", required_argument, nullptr, opt_output_encoding},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// The value of a name among names, or -1.
template <size_t N>
int lookup(const char *name, const char *const (&names)[N])
{
    for (size_t i = 0; i < N; i++)
        if (std::strcmp(name, names[i]) == 0)
            return static_cast<int>(i);
    return -1;
}

constexpr const char *reading_names[] = {"table", "ko-kr", "ko-kp"};
constexpr const char *render_names[] = {"hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby"};

// Reads the rest of fd into text; false, naming the file, if it cannot.
bool read_all(int fd, const char *name, std::string *text)
{
    char buf[65536];
    for (;;) {
        const long n = cli::read_some(fd, buf, sizeof buf, name);
        if (n <= 0)
            return n == 0;
        text->append(buf, static_cast<size_t>(n));
    }
}

// Reads a whole dictionary file, naming it in a message if it cannot.
bool read_file(const char *name, std::string *text)
{
    const int fd = open(name, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
        return false;
    }
    const bool ok = read_all(fd, name, text);
    close(fd);
    return ok;
}

// Owns the library's reader.
struct ReaderHandle {
    tav_reader *reader = nullptr;
    ReaderHandle() = default;
    ReaderHandle(const ReaderHandle &) = delete;
    ReaderHandle &operator=(const ReaderHandle &) = delete;
    ~ReaderHandle() { tav_reader_destroy(reader); }
};

} // namespace

int main(int argc, char **argv)
{
    const char *separator = "";
    int reading = TAV_READING_KO_KR, render = TAV_RENDER_HANGUL;
    std::vector<const char *> dictionary_files;
    bool html = false;
    long jobs = 0;
    const char *output = nullptr;
    int kind = TAV_DOCUMENT_AUTO;
    bool kind_given = false;
    cli::Encodings encodings;

    opterr = 0; // the messages below are the command's own
    for (;;) {
        const int prev = optind;
        const int opt = getopt_long(argc, argv, ":s:r:d:j:o:e:", long_options, nullptr);
        if (opt == -1)
            break;
        switch (opt) {
        case 's':
            separator = optarg;
            break;
        case 'r':
            if ((reading = lookup(optarg, reading_names)) < 0)
                return usage_error("unknown reading (table, ko-kr or ko-kp):", optarg);
            break;
        case opt_render:
            if ((render = lookup(optarg, render_names)) < 0)
                return usage_error("unknown style (hangul, hanja-in-parentheses, "
                                   "hangul-in-parentheses or ruby):", optarg);
            break;
        case 'd':
            dictionary_files.push_back(optarg);
            break;
        case opt_html:
            html = true;
            break;
        case 'o':
            output = optarg;
            break;
        case opt_format:
            if ((kind = tav_document_kind_from_name(optarg)) < 0 || kind == TAV_DOCUMENT_AUTO)
                return usage_error("unknown document kind (text, html, xml, docx, odt, epub or hwpx):", optarg);
            kind_given = true;
            break;
        case 'e':
            encodings.input = optarg;
            break;
        case opt_output_encoding:
            encodings.output = optarg;
            break;
        case 'j': {
            char *end;
            errno = 0;
            jobs = std::strtol(optarg, &end, 10);
            if (*optarg == '\0' || *end || errno || jobs < 0 || jobs > 1024)
                return usage_error("the number of jobs is a number from 0 to 1024, not", optarg);
            break;
        }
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

    if (*separator && html)
        return usage_error("a separator does not go with", "--html");
    if (html && kind_given && kind != TAV_DOCUMENT_HTML)
        return usage_error("--html does not go with", "--format");
    if (html)
        kind = TAV_DOCUMENT_HTML, kind_given = true;
    if (output && argc - optind > 1)
        return usage_error("--output takes one document, not", argv[optind + 1]);
    if (*separator && render != TAV_RENDER_HANGUL)
        return usage_error("a separator goes between syllables, so it works only with --render=hangul, not",
                           render_names[render]);

    // The dictionaries are read whole before anything is converted: a
    // malformed line stops the run with nothing written.
    std::vector<std::string> texts(dictionary_files.size());
    std::vector<tav_dictionary> dictionaries;
    for (size_t i = 0; i < dictionary_files.size(); i++) {
        if (!read_file(dictionary_files[i], &texts[i]))
            return 1;
        dictionaries.push_back(tav_dictionary{dictionary_files[i], texts[i].data(), texts[i].size()});
    }
    tav_reader_options options{};
    options.reading = static_cast<tav_reading>(reading);
    options.render = static_cast<tav_render>(render);
    options.separator = separator;
    options.separator_len = std::strlen(separator);
    options.dictionaries = dictionaries.data();
    options.dictionary_count = dictionaries.size();
    ReaderHandle reader;
    tav_reader_error why;
    tav_status created = tav_reader_create(&options, &reader.reader, &why);
    if (created == TAV_ERROR_INVALID_SEPARATOR)
        return usage_error("the separator is not valid UTF-8:", separator);
    if (created == TAV_ERROR_INVALID_DICTIONARY) {
        std::fprintf(stderr, "tavrinel: %s\n", why.message);
        return 1;
    }

    if (jobs == 0)
        jobs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));

    Output out{STDOUT_FILENO};
    Stream stream;
    if (created == TAV_OK)
        created = tav_reader_stream_create(reader.reader, stream.out(), TAV_STREAM_LINES, write_all, &out);
    if (created != TAV_OK) {
        std::fprintf(stderr, "tavrinel: %s\n", tav_status_message(created));
        return 1;
    }
    // A closed pipe is reported as a write error, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<const char *> files(argv + optind, argv + argc);
    if (files.empty())
        files.push_back("-");
    if (output)
        return cli::convert_document_file(reader.reader, files[0], output, static_cast<tav_document_kind>(kind),
                                          encodings);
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
        // The text stream's output first, so that what follows comes after it.
        if ((kind_given || encodings.any()) && tav_utf8_stream_flush(stream.get()) != TAV_OK)
            break;
        const FileResult res =
            kind_given ? cli::convert_document_to(reader.reader, fd, name, static_cast<tav_document_kind>(kind),
                                                  encodings, &out)
            : encodings.any() || cli::starts_with_utf16_bom(fd) ? cli::convert_encoded(reader.reader, fd, name, encodings, &out)
            : jobs > 1 ? cli::convert_parallel(reader.reader, fd, name, static_cast<unsigned>(jobs), &out)
                       : convert_fd(stream.get(), fd, name);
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
