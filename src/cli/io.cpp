// The command's reading and writing: a read that a signal cuts short is
// tried again, a write goes out whole, an error names its file.
#include "io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tavrinel.h"

namespace cli {

void report_invalid_utf8(const char *name, unsigned long long line, unsigned long long offset)
{
    char message[128];
    tav_error_message(TAV_ERROR_INVALID_UTF8, offset, nullptr, 0, line, message, sizeof message);
    std::fprintf(stderr, "tavrinel: %s: %s\n", name, message);
}

namespace {
int unread_fd = -1;
std::string unread_bytes;
} // namespace

void unread(int fd, const char *bytes, std::size_t length)
{
    unread_fd = fd;
    unread_bytes.assign(bytes, length);
}

long read_some(int fd, void *buf, std::size_t size, const char *name)
{
    std::size_t given = 0;
    if (fd == unread_fd && !unread_bytes.empty()) {
        given = std::min(size, unread_bytes.size());
        std::memcpy(buf, unread_bytes.data(), given);
        unread_bytes.erase(0, given);
        if (given == size || !unread_bytes.empty())
            return static_cast<long>(given);
    }
    for (;;) {
        const ssize_t n = read(fd, static_cast<char *>(buf) + given, size - given);
        if (n >= 0)
            return static_cast<long>(given + static_cast<std::size_t>(n));
        if (errno != EINTR) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
            return -1;
        }
    }
}

// A reader that went away (head, a pager quit) ends the command as it ends
// cat: killed by SIGPIPE, without a message.  The signal is back to its
// default here in case the parent left it ignored.
namespace {
[[noreturn]] void end_at_closed_pipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}
} // namespace

int write_all(void *output, const char *bytes, std::size_t length)
{
    auto *out = static_cast<Output *>(output);
    while (length) {
        const ssize_t n = write(out->fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                end_at_closed_pipe();
            out->error = errno;
            return -1;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace cli
