// The command's reading and writing, shared by its one-thread, parallel and
// HTML conversions.
#ifndef TAVRINEL_CLI_IO_HPP
#define TAVRINEL_CLI_IO_HPP

#include <cstddef>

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

// Bytes read from fd that its next read_some gives first (a look at the
// start of a pipe).
void unread(int fd, const char *bytes, std::size_t length);

} // namespace cli

#endif
