// tavrinel: converts the Hanja of text and documents to Hangul.
#include <fcntl.h>
#include <sys/mman.h>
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
#include "text.hpp"
#include "tavrinel.h"

namespace {

using cli::FileResult;
using cli::usage_error;

// What the command line asks for.
struct Settings {
    const char *separator = "";
    tav_reading reading = TAV_READING_KO_KR;
    tav_render render = TAV_RENDER_HANGUL;
    tav_glosses glosses = TAV_GLOSSES_MERGE;
    std::vector<const char *> dictionary_files;
    unsigned jobs = 0;
    const char *output = nullptr;
    tav_document_kind kind = TAV_DOCUMENT_AUTO; // named by --format or --html
    cli::Encodings encodings;
    std::vector<const char *> files;
};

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

// Owns the library's reader.
struct ReaderHandle {
    tav_reader *reader = nullptr;
    ReaderHandle() = default;
    ReaderHandle(const ReaderHandle &) = delete;
    ReaderHandle &operator=(const ReaderHandle &) = delete;
    ~ReaderHandle() { tav_reader_destroy(reader); }
};

// Reads the command line into *s: -1 to go on, else the exit status.
int parse(int argc, char **argv, Settings *s)
{
    bool html = false;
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
            s->separator = arg;
            break;
        case cli::opt_reading:
            if (!tav_reading_from_name(arg, &s->reading))
                return usage_error((std::string("unknown reading (") + tav_reading_names() + "):").c_str(), arg);
            break;
        case cli::opt_render:
            if (!tav_render_from_name(arg, &s->render))
                return usage_error((std::string("unknown style (") + tav_render_names() + "):").c_str(), arg);
            break;
        case cli::opt_dictionary:
            s->dictionary_files.push_back(arg);
            break;
        case cli::opt_glosses:
            if (std::strcmp(arg, "merge") && std::strcmp(arg, "keep"))
                return usage_error("unknown glosses (merge or keep):", arg);
            s->glosses = std::strcmp(arg, "keep") ? TAV_GLOSSES_MERGE : TAV_GLOSSES_KEEP;
            break;
        case cli::opt_html:
            html = true;
            break;
        case cli::opt_output:
            s->output = arg;
            break;
        case cli::opt_format: {
            const int kind = tav_document_kind_from_name(arg);
            if (kind <= TAV_DOCUMENT_AUTO)
                return usage_error(
                    (std::string("unknown document kind (") + tav_document_kind_names() + "):").c_str(), arg);
            s->kind = static_cast<tav_document_kind>(kind);
            break;
        }
        case cli::opt_encoding:
            s->encodings.input = arg;
            break;
        case cli::opt_output_encoding:
            s->encodings.output = arg;
            break;
        case cli::opt_every_language:
            s->encodings.every_language = true;
            break;
        case cli::opt_jobs: {
            char *end;
            errno = 0;
            const long jobs = std::strtol(arg, &end, 10);
            if (*arg == '\0' || *end || errno || jobs < 0 || jobs > 1024)
                return usage_error("the number of jobs is a number from 0 to 1024, not", arg);
            s->jobs = static_cast<unsigned>(jobs);
            break;
        }
        case cli::opt_help:
            std::fputs(cli::help_text().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case cli::opt_version:
            std::printf("tavrinel %s\n", tav_version());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }

    if (*s->separator && html)
        return usage_error("a separator does not go with", "--html");
    if (html && s->kind != TAV_DOCUMENT_AUTO && s->kind != TAV_DOCUMENT_HTML)
        return usage_error("--html does not go with", "--format");
    if (html)
        s->kind = TAV_DOCUMENT_HTML;
    if (s->output && argc - parser.first_operand() > 1)
        return usage_error("--output takes one document, not", argv[parser.first_operand() + 1]);
    if (*s->separator && s->render != TAV_RENDER_HANGUL)
        return usage_error("a separator goes between syllables, so it works only with --render=hangul, not",
                           tav_render_name(s->render));
    if (s->jobs == 0)
        s->jobs = static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    s->files.assign(argv + parser.first_operand(), argv + argc);
    if (s->files.empty())
        s->files.push_back("-");
    return -1;
}

// Builds the reader of the settings.  The dictionaries are read whole
// first: a malformed line stops the run with nothing written.  -1 to go
// on, else the exit status.
int make_reader(const Settings &s, ReaderHandle *reader)
{
    std::vector<std::string> texts(s.dictionary_files.size());
    std::vector<tav_dictionary> dictionaries;
    for (size_t i = 0; i < s.dictionary_files.size(); i++) {
        if (!read_file(s.dictionary_files[i], &texts[i]))
            return 1;
        dictionaries.push_back(tav_dictionary{s.dictionary_files[i], texts[i].data(), texts[i].size()});
    }
    tav_reader_options options{};
    options.reading = s.reading;
    options.render = s.render;
    options.glosses = s.glosses;
    options.every_language = s.encodings.every_language;
    options.separator = s.separator;
    options.separator_len = std::strlen(s.separator);
    options.dictionaries = dictionaries.data();
    options.dictionary_count = dictionaries.size();
    tav_reader_error why;
    const tav_status created = tav_reader_create(&options, &reader->reader, &why);
    if (created == TAV_ERROR_INVALID_SEPARATOR)
        return usage_error("the separator is not valid UTF-8:", s.separator);
    if (created == TAV_ERROR_INVALID_DICTIONARY) {
        std::fprintf(stderr, "tavrinel: %s\n", why.message);
        return 1;
    }
    if (created != TAV_OK) {
        std::fprintf(stderr, "tavrinel: %s\n", tav_status_message(created));
        return 1;
    }
    return -1;
}

// A document of a binary kind sent where text goes (tavrinel paper.docx >
// out.docx): refused, named by its kind (a zip's when the whole file can
// be looked at).
FileResult refuse_document(int fd, const char *name, tav_document_kind told)
{
    std::string kind = told == TAV_DOCUMENT_AUTO ? "zip archive" : tav_document_kind_name(told);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const size_t size = static_cast<size_t>(st.st_size);
        void *whole = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (whole != MAP_FAILED) {
            const tav_document_kind k = tav_document_kind_of(static_cast<const char *>(whole), size, nullptr);
            munmap(whole, size);
            if (k > TAV_DOCUMENT_XML)
                kind = tav_document_kind_name(k);
        }
    }
    if (kind != "zip archive") {
        for (char &c : kind)
            c = static_cast<char>(c - 'a' + 'A');
        kind += " document";
    }
    const bool vowel = std::strchr("AEFHILMNORSX", kind[0]) != nullptr; // as the letter's name is said
    std::fprintf(stderr, "tavrinel: %s: %s %s, not text: convert it into a file with -o OUT\n", name,
                 vowel ? "an" : "a", kind.c_str());
    return FileResult::invalid;
}

// Converts one input into out: text (streamed) or a document.  Without
// --output and --format the input is text; with --output its kind is told
// from its content.
FileResult convert_input(const tav_reader *reader, int fd, const char *name, const Settings &s, cli::Output *out)
{
    tav_document_kind kind = s.kind;
    if (kind == TAV_DOCUMENT_AUTO && s.output) {
        char head[4096];
        const long n = cli::peek(fd, head, sizeof head, name);
        if (n < 0)
            return FileResult::unreadable;
        kind = tav_document_kind_of(head, static_cast<size_t>(n), s.encodings.input);
    } else if (kind == TAV_DOCUMENT_AUTO) {
        // A zip, an OLE file (HWP 5) or HWP 3 is told by its first bytes
        // (HWP 3's signature is 20 of them); a pipe is not waited on for
        // them.
        char head[32];
        const long n = cli::peek(fd, head, sizeof head, name, false);
        if (n < 0)
            return FileResult::unreadable;
        const tav_document_kind told = tav_document_kind_of(head, static_cast<size_t>(n), nullptr);
        if (n >= 4 && (std::memcmp(head, "PK\3\4", 4) == 0 || std::memcmp(head, "PK\5\6", 4) == 0))
            return refuse_document(fd, name, TAV_DOCUMENT_AUTO);
        if (told == TAV_DOCUMENT_HWP)
            return refuse_document(fd, name, told);
        if (n >= 5 && std::memcmp(head, "%PDF-", 5) == 0) {
            std::fprintf(stderr, "tavrinel: %s: a PDF document, which is not converted here: convert its text\n",
                         name);
            return FileResult::invalid;
        }
        kind = TAV_DOCUMENT_TEXT;
    }
    if (kind == TAV_DOCUMENT_TEXT)
        return cli::convert_text_file(reader, fd, name, s.encodings, s.jobs, out);
    return cli::convert_document_to(reader, fd, name, kind, s.encodings, out);
}

// Converts the inputs in order.  A file that cannot be read is skipped;
// invalid text or a failed write ends the run.  The exit status.
int convert(const tav_reader *reader, const Settings &s)
{
    cli::OutputFile target;
    if (!target.open(s.output ? s.output : "-"))
        return 1;
    FileResult result = FileResult::done;
    for (const char *name : s.files) {
        int fd = STDIN_FILENO;
        if (std::strcmp(name, "-") == 0) {
            name = "(standard input)";
        } else if ((fd = open(name, O_RDONLY | O_CLOEXEC)) < 0) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
            result = FileResult::unreadable;
            continue;
        }
        FileResult r;
        if (target.is_target(fd)) {
            // Converting a file into itself would destroy it or, as cat
            // refuses to, read what it writes without end.  Python's
            // convert_file says the same as -o.
            if (s.output)
                std::fprintf(stderr, "tavrinel: %s: the output is the input file (%s)\n", s.output, name);
            else
                std::fprintf(stderr, "tavrinel: %s: input file is output file\n", name);
            r = FileResult::unreadable;
        } else {
            r = convert_input(reader, fd, name, s, &target.output());
        }
        if (fd != STDIN_FILENO)
            close(fd);
        if (result == FileResult::done)
            result = r;
        if (r == FileResult::invalid || r == FileResult::write_failed)
            break;
    }
    return target.commit(result);
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    if (const int status = parse(argc, argv, &settings); status >= 0)
        return status;
    ReaderHandle reader;
    if (const int status = make_reader(settings, &reader); status >= 0)
        return status;
    return convert(reader.reader, settings);
}
