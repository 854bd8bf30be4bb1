// The command on several threads: chunks cut at line ends, a pool of
// workers, output written in input order.
#include "io.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// A chunk is cut at the last line end after this many bytes.
constexpr std::size_t chunk_size = 1 << 19;

// A simple pool: workers take jobs in the order they come.
class Pool {
public:
    explicit Pool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; i++)
            workers_.emplace_back([this] { work(); });
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : workers_)
            t.join();
    }
    void submit(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::vector<std::thread> workers_;
    std::deque<std::function<void()>> jobs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// Bytes read from the input: a buffer that grows without clearing what it
// adds (read() fills it).
class Bytes {
public:
    const char *data() const { return data_.get(); }
    char *data() { return data_.get(); }
    std::size_t size() const { return size_; }
    // Room for n more bytes at data() + size().
    char *grow(std::size_t n)
    {
        if (size_ + n > capacity_) {
            capacity_ = std::max(size_ + n, 2 * capacity_);
            std::unique_ptr<char[]> bigger(new char[capacity_]);
            if (size_)
                std::memcpy(bigger.get(), data_.get(), size_);
            data_ = std::move(bigger);
        }
        return data_.get() + size_;
    }
    void added(std::size_t n) { size_ += n; }
    void truncate(std::size_t n) { size_ = n; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

struct Chunk {
    Bytes in;
    // Or, for a mapped file, where the chunk lies in the mapping.
    const char *view = nullptr;
    std::size_t view_size = 0;
    const char *data() const { return view ? view : in.data(); }
    std::size_t size() const { return view ? view_size : in.size(); }
    std::string out;
    bool last = false;                // the end of the file: a last line may lack its line end
    unsigned long long offset = 0;     // of its first byte in the file
    // Filled by the worker:
    unsigned long long lines = 0;     // line ends in it
    tav_status status = TAV_OK;
    unsigned long long bad_line = 0;  // 1-based, within the chunk
    unsigned long long bad_start = 0; // offset of that line within the chunk
    std::size_t bad_offset = 0;       // within that line
    bool done = false;
    std::mutex mutex;
    std::condition_variable finished;
};

int append(void *chunk_out, const char *bytes, std::size_t n)
{
    static_cast<std::string *>(chunk_out)->append(bytes, n);
    return 0;
}

void convert_chunk(const tav_reader *reader, Chunk &c)
{
    c.out.reserve(c.size() + c.size() / 8);
    for (const char *p = c.data(), *end = p + c.size(); (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); p++)
        c.lines++;
    tav_utf8_stream *stream = nullptr;
    tav_status status = tav_reader_stream_create(reader, &stream, TAV_STREAM_LINES, append, &c.out);
    if (status == TAV_OK) {
        tav_result r = tav_utf8_stream_feed(stream, c.data(), c.size());
        if (r.status == TAV_OK && c.last)
            r = tav_utf8_stream_end(stream, nullptr, 0);
        if (r.status == TAV_ERROR_INVALID_UTF8) {
            tav_utf8_stream_position(stream, &c.bad_line, &c.bad_start);
            c.bad_offset = r.count;
        }
        tav_utf8_stream_flush(stream); // the lines before a bad one are written
        status = r.status;
    }
    tav_utf8_stream_destroy(stream);
    std::lock_guard<std::mutex> lock(c.mutex);
    c.status = status;
    c.done = true;
    c.finished.notify_all();
}

} // namespace

// A line longer than this many chunks is not waited for: the rest of the
// file goes through one stream, in constant memory.
constexpr std::size_t longest_held_line = 8;

// Converts the rest of a file, from `held` on, on this thread; line and
// offset say where `held` starts in the file.
// `held` is fed a megabyte at a time, and passed(bytes fed so far) is
// called after each (a mapping lets its pages go).
FileResult convert_rest(const tav_reader *reader, int fd, const char *name, const char *held, std::size_t held_size,
                        unsigned long long line, unsigned long long offset, Output *out, bool eof,
                        const std::function<void(std::size_t)> &passed = nullptr)
{
    tav_utf8_stream *stream = nullptr;
    if (tav_reader_stream_create(reader, &stream, TAV_STREAM_LINES, write_all, out) != TAV_OK)
        return FileResult::write_failed;
    FileResult result = FileResult::done;
    tav_result r = {TAV_OK, 0};
    for (std::size_t at = 0; at < held_size && r.status == TAV_OK;) {
        const std::size_t piece = std::min<std::size_t>(held_size - at, 1 << 20);
        r = tav_utf8_stream_feed(stream, held + at, piece);
        at += piece;
        if (passed)
            passed(at);
    }
    std::vector<char> buf(1 << 16);
    while (r.status == TAV_OK && !eof) {
        const long n = read_some(fd, buf.data(), buf.size(), name);
        if (n < 0)
            result = FileResult::unreadable;
        if (n <= 0)
            break;
        r = tav_utf8_stream_feed(stream, buf.data(), static_cast<std::size_t>(n));
    }
    if (r.status == TAV_OK)
        r = tav_utf8_stream_end(stream, nullptr, 0);
    if (r.status == TAV_ERROR_INVALID_UTF8) {
        unsigned long long bad_line, bad_start;
        tav_utf8_stream_position(stream, &bad_line, &bad_start);
        report_invalid_utf8(name, line + bad_line - 1, offset + bad_start + r.count);
        result = FileResult::invalid;
    }
    if (tav_utf8_stream_flush(stream) != TAV_OK || (r.status != TAV_OK && r.status != TAV_ERROR_INVALID_UTF8))
        result = FileResult::write_failed;
    tav_utf8_stream_destroy(stream);
    return result;
}

FileResult convert_parallel(const tav_reader *reader, int fd, const char *name, unsigned jobs, Output *out)
{
    Pool pool(jobs);
    // Shared with the job, which may still be unlocking its chunk when the
    // writer has finished with it.
    std::deque<std::shared_ptr<Chunk>> in_flight;
    unsigned long long line = 1; // where the next chunk to write starts
    FileResult result = FileResult::done;
    bool eof = false, stopped = false;

    // Waits for the oldest chunk and writes it.
    const auto write_oldest = [&]() {
        std::shared_ptr<Chunk> c = std::move(in_flight.front());
        in_flight.pop_front();
        {
            std::unique_lock<std::mutex> lock(c->mutex);
            c->finished.wait(lock, [&] { return c->done; });
        }
        if (stopped)
            return;
        if (write_all(out, c->out.data(), c->out.size()) != 0 || c->status != TAV_OK) {
            stopped = true;
            const bool invalid = c->status == TAV_ERROR_INVALID_UTF8 && !out->error;
            if (invalid)
                report_invalid_utf8(name, line + c->bad_line - 1, c->offset + c->bad_start + c->bad_offset);
            result = invalid ? FileResult::invalid : FileResult::write_failed;
        }
        line += c->lines;
    };

    // A regular file is mapped rather than read: its chunks are views, and
    // the pages of each are let go once it is written, so that memory stays
    // flat whatever the file's size.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > chunk_size) {
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            madvise(mapped, size, MADV_SEQUENTIAL);
            const char *base = static_cast<const char *>(mapped);
            const long page = sysconf(_SC_PAGESIZE);
            std::size_t at = 0, released = 0;
            const auto release_to = [&](std::size_t end) {
                const std::size_t upto = end / static_cast<std::size_t>(page) * static_cast<std::size_t>(page);
                if (upto > released) {
                    madvise(const_cast<char *>(base) + released, upto - released, MADV_DONTNEED);
                    released = upto;
                }
            };
            while (at < size && !stopped) {
                std::size_t end = std::min(size, at + chunk_size);
                bool too_long = false;
                if (end < size) {
                    // To the end of the line that the chunk's size falls in,
                    // looked for no further than a line may be held.
                    const std::size_t search = std::min(size - end, longest_held_line * chunk_size);
                    const void *nl = std::memchr(base + end, '\n', search);
                    if (nl)
                        end = static_cast<std::size_t>(static_cast<const char *>(nl) - base) + 1;
                    else if (end + search == size)
                        end = size;
                    else
                        too_long = true;
                }
                if (too_long) {
                    // A line too long to hold: the rest of the file goes
                    // through one stream, in constant memory.
                    while (!in_flight.empty())
                        write_oldest();
                    const std::size_t from = at;
                    FileResult rest = stopped ? result
                                              : convert_rest(reader, fd, name, base + at, size - at, line, at, out, true,
                                                             [&](std::size_t fed) { release_to(from + fed); });
                    munmap(mapped, size);
                    return rest == FileResult::done ? result : rest;
                }
                auto chunk = std::make_shared<Chunk>();
                chunk->view = base + at;
                chunk->view_size = end - at;
                chunk->last = end == size;
                chunk->offset = at;
                in_flight.push_back(chunk);
                pool.submit([reader, chunk] { convert_chunk(reader, *chunk); });
                at = end;
                if (in_flight.size() >= static_cast<std::size_t>(jobs) + 2) {
                    const std::size_t written_to = in_flight.front()->offset + in_flight.front()->view_size;
                    write_oldest();
                    release_to(written_to);
                }
            }
            while (!in_flight.empty())
                write_oldest();
            munmap(mapped, size);
            return result;
        }
    }

    // Each chunk is read into its own buffer, after what followed the last
    // line end of the one before.
    std::string carry;
    unsigned long long read_offset = 0;
    while (!eof && !stopped) {
        auto chunk = std::make_shared<Chunk>();
        Bytes &in = chunk->in;
        std::memcpy(in.grow(chunk_size + carry.size()), carry.data(), carry.size());
        in.added(carry.size());
        bool has_line_end = std::memchr(carry.data(), '\n', carry.size()) != nullptr;
        while (!eof && (in.size() < chunk_size || !has_line_end)) {
            const std::size_t at = in.size();
            const std::size_t want = std::max<std::size_t>(chunk_size - std::min(at, chunk_size), 1 << 16);
            const long n = read_some(fd, in.grow(want), want, name);
            if (n > 0)
                in.added(static_cast<std::size_t>(n));
            if (n < 0)
                result = FileResult::unreadable; // what was read is still converted
            if (n <= 0) {
                eof = true;
                break;
            }
            has_line_end = has_line_end || std::memchr(in.data() + at, '\n', static_cast<std::size_t>(n));
            if (!has_line_end && in.size() > longest_held_line * chunk_size) {
                while (!in_flight.empty())
                    write_oldest();
                if (stopped)
                    return result;
                const FileResult rest = convert_rest(reader, fd, name, in.data(), in.size(), line, read_offset, out, false);
                return rest == FileResult::done ? result : rest;
            }
        }
        if (!eof) {
            const std::size_t take =
                static_cast<std::size_t>(static_cast<const char *>(memrchr(in.data(), '\n', in.size())) - in.data()) + 1;
            carry.assign(in.data() + take, in.size() - take);
            in.truncate(take);
        }
        chunk->last = eof;
        chunk->offset = read_offset;
        read_offset += in.size();
        in_flight.push_back(chunk);
        pool.submit([reader, chunk] { convert_chunk(reader, *chunk); });
        // A chunk a thread, and a few more waiting to be written.
        if (in_flight.size() >= static_cast<std::size_t>(jobs) + 2)
            write_oldest();
    }
    while (!in_flight.empty())
        write_oldest();
    return result;
}

} // namespace cli
