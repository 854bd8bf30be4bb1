// The command's reading and writing: a read that a signal cuts short is
// tried again, a write goes out whole, an error names its file.
#include "io.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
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
    if (fd != unread_fd)
        unread_bytes.clear();
    unread_fd = fd;
    unread_bytes.insert(0, bytes, length);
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

namespace cli {

long peek(int fd, char *head, std::size_t size, const char *name, bool wait)
{
    std::size_t n = 0;
    for (;;) {
        const ssize_t k = pread(fd, head + n, size - n, static_cast<off_t>(n));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno == ESPIPE)
            break;
        if (k < 0) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
            return -1;
        }
        if (k == 0 || (n += static_cast<std::size_t>(k)) == size)
            return static_cast<long>(n);
    }
    // A pipe: its first bytes are read and given back.
    for (long k; n < size && (k = read_some(fd, head + n, size - n, name)) != 0;) {
        if (k < 0)
            return -1;
        n += static_cast<std::size_t>(k);
        if (!wait)
            break;
    }
    unread(fd, head, n);
    return static_cast<long>(n);
}

namespace {

// The temporary file being written, removed by the signals that end the
// command (the handler may call unlink and nothing that allocates).
char removed_on_signal[4096];
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_and_end(int signal)
{
    if (removed_on_signal[0])
        unlink(removed_on_signal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Makes the temporary file of a template (mkstemps' XXXXXX before .part)
// and has the signals that end the command remove it; those the caller
// ignores (nohup) stay ignored.  Its descriptor, or -1 with errno.
int make_removed_on_signals(std::string &temporary)
{
    sigset_t ending, old;
    sigemptyset(&ending);
    for (const int s : ending_signals)
        sigaddset(&ending, s);
    // No signal between the file's making and its name's noting.
    pthread_sigmask(SIG_BLOCK, &ending, &old);
    for (const int s : ending_signals) {
        struct sigaction was, now {};
        sigaction(s, nullptr, &was);
        if (was.sa_handler == SIG_IGN)
            continue;
        now.sa_handler = remove_and_end;
        sigemptyset(&now.sa_mask);
        sigaction(s, &now, nullptr);
    }
    int fd = -1;
    if (temporary.size() < sizeof removed_on_signal)
        fd = mkstemps(temporary.data(), 5);
    else
        errno = ENAMETOOLONG;
    const int error = errno;
    if (fd >= 0)
        std::memcpy(removed_on_signal, temporary.c_str(), temporary.size() + 1);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return fd;
}

void keep_on_signals() { removed_on_signal[0] = '\0'; }

// The file a name ends at through its symbolic links (an absent file, for
// a link that names none yet); empty, with errno, for a loop.
std::string follow_links(std::string path)
{
    for (int hops = 0; hops < 40; hops++) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            return errno == EINVAL || errno == ENOENT ? path : std::string();
        std::string next(target, static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (!next.starts_with('/') && slash != std::string::npos)
            next = path.substr(0, slash + 1) + next;
        path = next;
    }
    errno = ELOOP;
    return std::string();
}

} // namespace

OutputFile::~OutputFile()
{
    if (!temporary_.empty()) {
        keep_on_signals();
        unlink(temporary_.c_str());
    }
    if (out_.fd > STDOUT_FILENO)
        close(out_.fd);
}

bool OutputFile::open(const char *name)
{
    name_ = name;
    if (std::strcmp(name, "-") == 0) {
        out_.fd = STDOUT_FILENO;
        return true;
    }
    // No file can be put in the place of a device or FIFO: opened by its
    // name, which the system follows (/dev/stdout too).
    struct stat st;
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        if ((out_.fd = ::open(name, O_WRONLY | O_CLOEXEC)) >= 0)
            return true;
    } else if (!(path_ = follow_links(name)).empty()) {
        // Hidden, beside the file, so that the rename stays on one file
        // system.
        const std::size_t slash = path_.rfind('/');
        const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
        std::string temporary = path_.substr(0, base) + "." + path_.substr(base) + ".XXXXXX.part";
        if ((out_.fd = make_removed_on_signals(temporary)) >= 0) {
            temporary_ = temporary;
            return true;
        }
    }
    std::fprintf(stderr, "tavrinel: %s: %s\n", name, std::strerror(errno));
    return false;
}

bool OutputFile::is_target(int fd) const
{
    struct stat in, out;
    const int found = path_.empty() ? fstat(out_.fd, &out) : stat(path_.c_str(), &out);
    return found == 0 && S_ISREG(out.st_mode) && fstat(fd, &in) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

int OutputFile::commit(FileResult result)
{
    int error = out_.error;
    if (!temporary_.empty() && result == FileResult::done) {
        // The new file keeps the permissions of the file it replaces, or
        // gets those a file made by the user would.
        const mode_t mask = umask(0);
        umask(mask);
        struct stat old;
        const mode_t mode = stat(path_.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~mask;
        if (!error && fchmod(out_.fd, mode) != 0)
            error = errno;
        if (!error && fsync(out_.fd) != 0)
            error = errno;
    }
    if (out_.fd > STDOUT_FILENO && close(out_.fd) != 0 && !error)
        error = errno;
    out_.fd = -1;
    if (error || result == FileResult::write_failed) {
        result = FileResult::write_failed;
        if (std::strcmp(name_, "-") == 0)
            std::fprintf(stderr, "tavrinel: write error: %s\n", std::strerror(error ? error : EIO));
        else
            std::fprintf(stderr, "tavrinel: %s: write error: %s\n", name_, std::strerror(error ? error : EIO));
    }
    if (!temporary_.empty()) {
        if (result == FileResult::done && rename(temporary_.c_str(), path_.c_str()) != 0) {
            std::fprintf(stderr, "tavrinel: %s: %s\n", name_, std::strerror(errno));
            result = FileResult::write_failed;
        }
        keep_on_signals();
        if (result != FileResult::done)
            unlink(temporary_.c_str());
        temporary_.clear();
    }
    return result == FileResult::done ? 0 : 1;
}

} // namespace cli
