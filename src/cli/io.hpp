// The command's reading and writing, shared by its one-thread, parallel and
// HTML conversions.
#ifndef TAVRINEL_CLI_IO_HPP
#define TAVRINEL_CLI_IO_HPP

#include <cstddef>
#include <string>

namespace cli {

enum class FileResult { done, unreadable, invalid, write_failed };

// Where the output goes: a file descriptor and the errno of the first
// failed write.
struct Output {
    int fd;
    int error = 0;
};

// Writes all of bytes to the output; 0, or -1 with out->error set.
int write_all(void *output, const char *bytes, std::size_t length);

// Reports invalid UTF-8 at a line of a file and a byte offset in that line.
void report_invalid_utf8(const char *name, unsigned long long line, unsigned long long offset);

// Reads what fd has, up to size bytes, again when a signal cuts it short:
// the count, 0 at the end, or -1 after a message that names the file.
long read_some(int fd, void *buf, std::size_t size, const char *name);

// Bytes read from fd that its next read_some gives first, before any given
// back earlier (a look at the start of a pipe).
void unread(int fd, const char *bytes, std::size_t length);

// Up to size bytes from the start of fd, which its next reads give again
// (read at an offset from a file, given back by unread from a pipe): the
// count, or -1 after a message that names the file.  A pipe is waited on
// for all of them, or, unless wait, read once (so that a look at text
// that comes a line at a time waits for nothing more).
long peek(int fd, char *head, std::size_t size, const char *name, bool wait = true);

// The file --output names.  A regular file (or none yet) is written as a
// temporary file beside it, renamed over it by commit(): a failure, or
// SIGINT, SIGTERM or SIGHUP on the way, leaves no file and the old one as
// it was.  A symbolic link is followed and its file replaced, the link
// kept (as sed --follow-symlinks does); a device or FIFO (/dev/null) is
// written into as it stands; "-" is standard output.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // False after a message naming the file.
    bool open(const char *name);
    Output &output() { return out_; }
    // Whether fd is the file open() named: a conversion would destroy its
    // input.
    bool is_target(int fd) const;
    // Ends the conversion that gave result: puts the file in place, or
    // removes the temporary file.  The exit status, after a message for a
    // failed write.
    int commit(FileResult result);

private:
    const char *name_ = nullptr; // as given, for messages
    std::string path_;           // the file, links followed
    std::string temporary_;      // empty unless written beside path_
    Output out_{-1};
};

} // namespace cli

#endif
