// The command's conversion on several threads: the input is cut at line ends
// into chunks, each converted on a thread of a pool with its own stream,
// and written in order.  Every line is converted alone, so the output is
// the same as one thread's.
#ifndef TAVRINEL_CLI_PARALLEL_HPP
#define TAVRINEL_CLI_PARALLEL_HPP

#include <cstddef>

#include "tavrinel.h"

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

// Converts the lines of fd with `jobs` threads (at least 2), reporting its
// errors under `name` as the one-thread conversion does.  Memory stays
// within a few chunks a thread.
FileResult convert_parallel(const tav_reader *reader, int fd, const char *name, unsigned jobs, Output *out);

} // namespace cli

#endif
