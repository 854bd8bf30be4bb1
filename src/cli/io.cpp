// The command's reading and writing: a read that a signal cuts short is
// tried again, a write goes out whole, an error names its file.
#include "io.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

void report_invalid_utf8(const char *name, unsigned long long line, unsigned long long offset)
{
    std::fprintf(stderr, "tavrinel: %s: line %llu: invalid UTF-8 at byte offset %llu\n", name, line, offset);
}

long read_some(int fd, void *buf, std::size_t size, const char *name)
{
    for (;;) {
        const ssize_t n = read(fd, buf, size);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
            return -1;
        }
    }
}

int write_all(void *output, const char *bytes, std::size_t length)
{
    auto *out = static_cast<Output *>(output);
    while (length) {
        const ssize_t n = write(out->fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out->error = errno;
            return -1;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace cli
