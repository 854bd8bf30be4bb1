// The command's conversion on several threads: the input is cut at line ends
// into chunks, each converted on a thread of a pool with its own stream,
// and written in order.  Every line is converted alone but for the
// author's readings, which each chunk's stream takes from the chunks
// before it, so the output is the same as one thread's.
#ifndef TAVRINEL_CLI_PARALLEL_HPP
#define TAVRINEL_CLI_PARALLEL_HPP

#include "io.hpp"
#include "tavrinel.h"

namespace cli {

// Converts the lines of fd with `jobs` threads (at least 2), reporting its
// errors under `name` as the one-thread conversion does.  Memory stays
// within a few chunks a thread.
FileResult convert_parallel(const tav_reader *reader, int fd, const char *name, unsigned jobs, Output *out);

} // namespace cli

#endif
