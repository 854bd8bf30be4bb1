// tavrinel: converts the Hanja of UTF-8 text to Hangul, line by line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "documents.hpp"
#include "io.hpp"
#include "options.hpp"
#include "parallel.hpp"
#include "tavrinel.h"

namespace {

using cli::FileResult;
using cli::Output;
using cli::usage_error;
using cli::write_all;


// Bytes asked for in one read of the line-by-line conversion.
constexpr size_t read_chunk = 1 << 18;

// Owns the library's stream.
class Stream {
public:
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() { tav_utf8_stream_destroy(stream_); }
    // The address for the create call to fill in; what it stores is destroyed with this object.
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

    // The stream runs on from file to file, so its position at the start is kept to count lines
    // and bytes within this file.
    tav_utf8_stream_position(stream, &first_line, &file_start);
    for (;;) {
        const long n = cli::read_some(fd, buf, sizeof buf, name);
        if (n < 0) {
            result = FileResult::unreadable;
            break;
        }
        // Chunks may end anywhere, even inside a character or a line; the stream carries the rest
        // over to the next feed.
        if (n == 0 || (res = tav_utf8_stream_feed(stream, buf, static_cast<size_t>(n))).status != TAV_OK)
            break;
    }
    // Also done after a failed read, so that the text read so far is finished and the next file
    // does not begin inside this one's last line.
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

// Reads the rest of fd into text; false, naming the file, if it cannot.
bool read_all(int fd, const char *name, std::string *text)
{
    char buf[65536];
    for (;;) {
        const long n = cli::read_some(fd, buf, sizeof buf, name);
        // Zero is the end of the file and a success; below zero, read_some has already printed the
        // message.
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

// Whether fd is the regular file the output goes to (by any name or link):
// converting it into itself would read what it writes, without end, as cat
// refuses to.
bool is_output(int fd)
{
    struct stat in, out;
    // Only a regular file counts: a terminal is often both input and output, and reading it does
    // not give back what was written.
    return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && fstat(fd, &in) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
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
    tav_reading reading = TAV_READING_KO_KR;
    tav_render render = TAV_RENDER_HANGUL;
    std::vector<const char *> dictionary_files;
    bool html = false;
    long jobs = 0;
    const char *output = nullptr;
    // An int, since the name lookup below may give a value that is no document kind.
    int kind = TAV_DOCUMENT_AUTO;
    bool kind_given = false;
    cli::Encodings encodings;

    cli::OptionParser parser(argc, argv);
    for (;;) {
        const char *arg;
        const int opt = parser.next(&arg);
        if (opt == -1)
            break;
        switch (opt) {
        case 0:
            return 2; // reported
        case cli::opt_separator:
            separator = arg;
            break;
        case cli::opt_reading:
            // The lookup writes the reading through its second argument; the names for the message
            // come from the library, so the two stay in step.
            if (!tav_reading_from_name(arg, &reading))
                return usage_error((std::string("unknown reading (") + tav_reading_names() + "):").c_str(), arg);
            break;
        case cli::opt_render:
            if (!tav_render_from_name(arg, &render))
                return usage_error((std::string("unknown style (") + tav_render_names() + "):").c_str(), arg);
            break;
        case cli::opt_dictionary:
            dictionary_files.push_back(arg);
            break;
        case cli::opt_html:
            html = true;
            break;
        case cli::opt_output:
            output = arg;
            break;
        case cli::opt_format:
            // Anything up to TAV_DOCUMENT_AUTO is refused, so after --format the kind is a
            // definite one.
            if ((kind = tav_document_kind_from_name(arg)) <= TAV_DOCUMENT_AUTO)
                return usage_error("unknown document kind (text, html, xml, docx, odt, epub or hwpx):", arg);
            kind_given = true;
            break;
        case cli::opt_encoding:
            encodings.input = arg;
            break;
        case cli::opt_output_encoding:
            encodings.output = arg;
            break;
        case cli::opt_jobs: {
            char *end;
            errno = 0;
            jobs = std::strtol(arg, &end, 10);
            // Each test catches a different fault: an empty argument, which strtol would turn into
            // 0; trailing text as in "4x"; and a number too large for a long, which sets errno.
            if (*arg == '\0' || *end || errno || jobs < 0 || jobs > 1024)
                return usage_error("the number of jobs is a number from 0 to 1024, not", arg);
            break;
        }
        case cli::opt_help:
            std::fputs(cli::help_text().c_str(), stdout);
            // The text may sit in stdio's buffer, so only the flush shows whether it could be
            // written.
            return std::fflush(stdout) == 0 ? 0 : 1;
        case cli::opt_version:
            std::printf("tavrinel %s\n", tav_version());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }

    if (*separator && html)
        return usage_error("a separator does not go with", "--html");
    // --html is short for --format with the HTML kind, so the two together are accepted when they
    // agree.
    if (html && kind_given && kind != TAV_DOCUMENT_HTML)
        return usage_error("--html does not go with", "--format");
    if (html)
        kind = TAV_DOCUMENT_HTML, kind_given = true;
    // The operands run from first_operand to argc; with two or more, the second is the one named.
    if (output && argc - parser.first_operand() > 1)
        return usage_error("--output takes one document, not", argv[parser.first_operand() + 1]);
    if (*separator && render != TAV_RENDER_HANGUL)
        return usage_error("a separator goes between syllables, so it works only with --render=hangul, not",
                           tav_render_name(render));

    // The dictionaries are read whole before anything is converted: a
    // malformed line stops the run with nothing written.
    std::vector<std::string> texts(dictionary_files.size());
    std::vector<tav_dictionary> dictionaries;
    // texts has its full size from the start and does not grow, because each tav_dictionary points
    // into one of its strings and a move could leave that pointer dangling.
    for (size_t i = 0; i < dictionary_files.size(); i++) {
        if (!read_file(dictionary_files[i], &texts[i]))
            return 1;
        dictionaries.push_back(tav_dictionary{dictionary_files[i], texts[i].data(), texts[i].size()});
    }
    tav_reader_options options{};
    options.reading = reading;
    options.render = render;
    options.separator = separator;
    options.separator_len = std::strlen(separator);
    options.dictionaries = dictionaries.data();
    options.dictionary_count = dictionaries.size();
    ReaderHandle reader;
    tav_reader_error why;
    tav_status created = tav_reader_create(&options, &reader.reader, &why);
    // These two have messages that name the faulty input; any other failure falls through to the
    // general message below.
    if (created == TAV_ERROR_INVALID_SEPARATOR)
        return usage_error("the separator is not valid UTF-8:", separator);
    if (created == TAV_ERROR_INVALID_DICTIONARY) {
        std::fprintf(stderr, "tavrinel: %s\n", why.message);
        return 1;
    }

    // sysconf gives -1 when it cannot tell, which becomes one job and so the plain conversion.
    if (jobs == 0)
        jobs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));

    // Declared after the reader and before the stream: locals are destroyed in reverse, so the
    // stream goes before the output it writes to and the reader it was made from.
    Output out{STDOUT_FILENO};
    Stream stream;
    if (created == TAV_OK)
        created = tav_reader_stream_create(reader.reader, stream.out(), TAV_STREAM_LINES, write_all, &out);
    if (created != TAV_OK) {
        std::fprintf(stderr, "tavrinel: %s\n", tav_status_message(created));
        return 1;
    }

    std::vector<const char *> files(argv + parser.first_operand(), argv + argc);
    // Without operands standard input is converted, also when --output is given, as files[0] is
    // used there.
    if (files.empty())
        files.push_back("-");
    // Without --format or --html the kind passed on is still TAV_DOCUMENT_AUTO.
    if (output)
        return cli::convert_document_file(reader.reader, files[0], output, static_cast<tav_document_kind>(kind),
                                          encodings);
    // A file that cannot be read is skipped; invalid text or a failed write
    // ends the run.
    int status = 0;
    for (const char *name : files) {
        int fd = STDIN_FILENO;
        if (std::strcmp(name, "-") == 0) {
            // Only the name for messages changes; fd already is standard input.
            name = "(standard input)";
        } else if ((fd = open(name, O_RDONLY)) < 0) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
            status = 1;
            continue;
        }
        if (is_output(fd)) {
            std::fprintf(stderr, "tavrinel: %s: input file is output file\n", name);
            // Standard input is left open, here and below, as it is not this loop's to close.
            if (fd != STDIN_FILENO)
                close(fd);
            status = 1;
            continue;
        }
        // The text stream's output first, so that what follows comes after it.
        if ((kind_given || encodings.any()) && tav_utf8_stream_flush(stream.get()) != TAV_OK)
            break;
        // The first case that fits wins: a document kind, with the encodings passed along; then a
        // named encoding or a UTF-16 mark; then several jobs; and last the shared stream. The file
        // is looked at for a mark only if no encoding was named.
        const FileResult res =
            kind_given ? cli::convert_document_to(reader.reader, fd, name, static_cast<tav_document_kind>(kind),
                                                  encodings, &out)
            : encodings.any() || cli::starts_with_utf16_bom(fd, name) ? cli::convert_encoded(reader.reader, fd, name, encodings, &out)
            : jobs > 1 ? cli::convert_parallel(reader.reader, fd, name, static_cast<unsigned>(jobs), &out)
                       : convert_fd(stream.get(), fd, name);
        if (fd != STDIN_FILENO)
            close(fd);
        // An unreadable file gives exit status 1 even if the files after it convert well.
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
