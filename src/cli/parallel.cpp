// The command on several threads: chunks cut at line ends, the glosses of
// each learnt as it is read, a pool of workers, output written in input
// order.  The chunks come from one of two
// sources, a mapped file or reads, and one loop hands them out, writes them
// back in order and takes the rest of the input through one stream when a
// line is too long to hold.
#include "parallel.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cli {

namespace {

// A chunk is cut at the last line end after this many bytes.
constexpr std::size_t chunk_size = 1 << 19;

// A line longer than this many chunks is not waited for: the rest of the
// file goes through one stream, in constant memory.
constexpr std::size_t longest_held_line = 8;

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

// What a chunk's glosses taught, learnt by a worker before the chunks
// after it are converted; never changed once learnt.
struct Lesson {
    std::shared_ptr<const tav_author_readings> readings; // null where it taught nothing
    std::size_t words = 0;
    bool failed = false;
    bool done = false;
    std::mutex mutex;
    std::condition_variable finished;

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done; });
    }
};

std::shared_ptr<tav_author_readings> new_readings(const tav_reader *reader)
{
    tav_author_readings *r = nullptr;
    tav_author_readings_create(reader, &r);
    return r ? std::shared_ptr<tav_author_readings>(r, tav_author_readings_destroy) : nullptr;
}

void learn_chunk(const tav_reader *reader, const Chunk &c, Lesson &lesson)
{
    const std::shared_ptr<tav_author_readings> r = new_readings(reader);
    const tav_result learnt = r ? tav_author_readings_learn(r.get(), c.data(), c.size()) : tav_result{TAV_ERROR_OUT_OF_MEMORY, 0};
    std::lock_guard<std::mutex> lock(lesson.mutex);
    lesson.failed = learnt.status != TAV_OK;
    if (learnt.status == TAV_OK && learnt.count) {
        lesson.readings = r;
        lesson.words = learnt.count;
    }
    lesson.done = true;
    lesson.finished.notify_all();
}

// What the chunks before the next one taught, so that a gloss reaches the
// whole file and a chunk's output still depends only on what came before
// it: each chunk is learnt by a worker (a job before its conversion, so
// the pool, first come first served, never waits on a job behind it), and
// a chunk's stream takes every lesson before it, by reference.  The
// lessons of the chunks written are folded into sets, oldest first, shared
// by the workers: a chunk's set is added, and merged into the set before it
// while the two hold few words, so that a text with a gloss here and there
// has a set or two to look a word up in and no set is copied once it is
// large (a file that glosses thousands of words a chunk has a set a chunk,
// each tried only for a word its filter may hold); a chunk takes those
// sets and the lessons not yet folded, no more than the chunks in flight.
struct Taught {
    std::vector<std::shared_ptr<const tav_author_readings>> sets;
    std::vector<std::shared_ptr<Lesson>> lessons;
};

class Teacher {
public:
    explicit Teacher(const tav_reader *reader) : reader_(reader) {}
    const Taught &taught() const { return taught_; }
    void add(std::shared_ptr<Lesson> lesson) { taught_.lessons.push_back(std::move(lesson)); }
    // Folds the oldest lesson not yet folded into the sets, once learnt.
    bool fold()
    {
        const std::shared_ptr<Lesson> lesson = std::move(taught_.lessons.front());
        taught_.lessons.erase(taught_.lessons.begin());
        lesson->wait();
        if (lesson->failed)
            return false;
        if (!lesson->readings)
            return true;
        std::vector<std::shared_ptr<const tav_author_readings>> &sets = taught_.sets;
        sets.push_back(lesson->readings);
        sizes_.push_back(lesson->words);
        while (sets.size() >= 2 && sizes_.back() + sizes_[sizes_.size() - 2] <= merged_most) {
            const std::shared_ptr<tav_author_readings> both = new_readings(reader_);
            if (!both || tav_author_readings_take(both.get(), sets[sets.size() - 2].get()) != TAV_OK ||
                tav_author_readings_take(both.get(), sets.back().get()) != TAV_OK)
                return false;
            sets.pop_back();
            sets.back() = both;
            const std::size_t newer = sizes_.back();
            sizes_.pop_back();
            sizes_.back() += newer; // words taught, not held: a file that teaches its words again merges no more
        }
        return true;
    }

private:
    static constexpr std::size_t merged_most = 4096; // words a merge copies, at most

    const tav_reader *reader_;
    Taught taught_;
    std::vector<std::size_t> sizes_; // the words the lessons in each set taught
};

// A line-mode stream that has taken what the chunks before it taught.
tav_status make_stream(const tav_reader *reader, const Taught &taught, tav_write_fn write, void *context,
                       tav_utf8_stream **stream)
{
    tav_status status = tav_reader_stream_create(reader, stream, TAV_STREAM_LINES, write, context);
    for (std::size_t k = 0; k < taught.sets.size() && status == TAV_OK; k++)
        status = tav_utf8_stream_take_readings(*stream, taught.sets[k].get());
    for (std::size_t k = 0; k < taught.lessons.size() && status == TAV_OK; k++) {
        Lesson &lesson = *taught.lessons[k];
        lesson.wait();
        if (lesson.failed)
            status = TAV_ERROR_OUT_OF_MEMORY;
        else if (lesson.readings)
            status = tav_utf8_stream_take_readings(*stream, lesson.readings.get());
    }
    return status;
}

void convert_chunk(const tav_reader *reader, const Taught &taught, Chunk &c)
{
    c.out.reserve(c.size() + c.size() / 8);
    for (const char *p = c.data(), *end = p + c.size(); (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); p++)
        c.lines++;
    tav_utf8_stream *stream = nullptr;
    tav_status status = make_stream(reader, taught, append, &c.out, &stream);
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

// Converts the rest of a file, from the chunk `held` on, on this thread;
// line says where `held` starts in the file.  `held` is fed a megabyte at a
// time, and passed(bytes fed so far) is called after each (a mapping lets
// its pages go); then, unless held is the end of the file, what fd has left.
FileResult convert_rest(const tav_reader *reader, const Taught &taught, int fd, const char *name, const Chunk &held,
                        unsigned long long line, Output *out, const std::function<void(std::size_t)> &passed)
{
    tav_utf8_stream *stream = nullptr;
    if (make_stream(reader, taught, write_all, out, &stream) != TAV_OK) {
        tav_utf8_stream_destroy(stream);
        return FileResult::write_failed;
    }
    FileResult result = FileResult::done;
    tav_result r = {TAV_OK, 0};
    for (std::size_t at = 0; at < held.size() && r.status == TAV_OK;) {
        const std::size_t piece = std::min<std::size_t>(held.size() - at, 1 << 20);
        r = tav_utf8_stream_feed(stream, held.data() + at, piece);
        at += piece;
        passed(at);
    }
    std::vector<char> buf(1 << 16);
    while (r.status == TAV_OK && !held.last) {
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
        report_invalid_utf8(name, line + bad_line - 1, held.offset + bad_start + r.count);
        result = FileResult::invalid;
    }
    if (tav_utf8_stream_flush(stream) != TAV_OK || (r.status != TAV_OK && r.status != TAV_ERROR_INVALID_UTF8))
        result = FileResult::write_failed;
    tav_utf8_stream_destroy(stream);
    return result;
}

// What a source gives for the next chunk.
enum class Cut {
    chunk,    // a chunk of whole lines (the last may lack its line end)
    too_long, // the input from here on, whose first line is too long to hold
    end,      // nothing more
};

// Where the chunks come from.  Each begins where the one before ended and
// holds whole lines but at the end of the input.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // Fills c (its bytes, offset and last) and says what it is.  A failed
    // read sets *unreadable and ends the input: what was read is still a
    // chunk.
    virtual Cut next(Chunk &c, bool *unreadable) = 0;
    // The input is written up to this offset: its memory may go.
    virtual void written(unsigned long long) {}
};

// A regular file is mapped rather than read: its chunks are views, and the
// pages of each are let go once it is written, so that memory stays flat
// whatever the file's size.
class MappedFile : public ChunkSource {
public:
    // Maps fd if it is a regular file of more than one chunk.
    bool map(int fd)
    {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) <= chunk_size)
            return false;
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED)
            return false;
        madvise(mapped, size, MADV_SEQUENTIAL);
        base_ = static_cast<const char *>(mapped);
        size_ = size;
        return true;
    }
    ~MappedFile() override
    {
        if (base_)
            munmap(const_cast<char *>(base_), size_);
    }

    Cut next(Chunk &c, bool *) override
    {
        if (at_ == size_)
            return Cut::end;
        std::size_t end = std::min(size_, at_ + chunk_size);
        bool too_long = false;
        if (end < size_) {
            // To the end of the line that the chunk's size falls in, looked
            // for no further than a line may be held.
            const std::size_t search = std::min(size_ - end, longest_held_line * chunk_size);
            const void *nl = std::memchr(base_ + end, '\n', search);
            if (nl)
                end = static_cast<std::size_t>(static_cast<const char *>(nl) - base_) + 1;
            else if (end + search == size_)
                end = size_;
            else
                too_long = true;
        }
        if (too_long)
            end = size_; // the rest of the file, all mapped already
        c.view = base_ + at_;
        c.view_size = end - at_;
        c.last = end == size_;
        c.offset = at_;
        at_ = end;
        return too_long ? Cut::too_long : Cut::chunk;
    }

    void written(unsigned long long upto) override
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t pages_end = static_cast<std::size_t>(upto) / page * page;
        if (pages_end > released_) {
            madvise(const_cast<char *>(base_) + released_, pages_end - released_, MADV_DONTNEED);
            released_ = pages_end;
        }
    }

private:
    const char *base_ = nullptr;
    std::size_t size_ = 0, at_ = 0, released_ = 0;
};

// Any other input: each chunk is read into its own buffer, after what
// followed the last line end of the one before.
class ReadInput : public ChunkSource {
public:
    ReadInput(int fd, const char *name) : fd_(fd), name_(name) {}

    Cut next(Chunk &c, bool *unreadable) override
    {
        if (eof_)
            return Cut::end;
        Bytes &in = c.in;
        std::memcpy(in.grow(chunk_size + carry_.size()), carry_.data(), carry_.size());
        in.added(carry_.size());
        bool has_line_end = std::memchr(carry_.data(), '\n', carry_.size()) != nullptr;
        while (!eof_ && (in.size() < chunk_size || !has_line_end)) {
            const std::size_t at = in.size();
            const std::size_t want = std::max<std::size_t>(chunk_size - std::min(at, chunk_size), 1 << 16);
            const long n = read_some(fd_, in.grow(want), want, name_);
            if (n > 0)
                in.added(static_cast<std::size_t>(n));
            if (n < 0)
                *unreadable = true; // what was read is still converted
            if (n <= 0) {
                eof_ = true;
                break;
            }
            has_line_end = has_line_end || std::memchr(in.data() + at, '\n', static_cast<std::size_t>(n));
            if (!has_line_end && in.size() > longest_held_line * chunk_size) {
                c.offset = offset_; // the rest is read by the one stream
                return Cut::too_long;
            }
        }
        if (!eof_) {
            const std::size_t take =
                static_cast<std::size_t>(static_cast<const char *>(memrchr(in.data(), '\n', in.size())) - in.data()) + 1;
            carry_.assign(in.data() + take, in.size() - take);
            in.truncate(take);
        }
        c.last = eof_;
        c.offset = offset_;
        offset_ += in.size();
        return Cut::chunk;
    }

private:
    int fd_;
    const char *name_;
    std::string carry_;
    unsigned long long offset_ = 0;
    bool eof_ = false;
};

} // namespace

FileResult convert_parallel(const tav_reader *reader, int fd, const char *name, unsigned jobs, Output *out)
{
    MappedFile mapped;
    ReadInput read(fd, name);
    ChunkSource &source = mapped.map(fd) ? static_cast<ChunkSource &>(mapped) : read;

    Pool pool(jobs);
    Teacher teacher(reader);
    // Shared with the job, which may still be unlocking its chunk when the
    // writer has finished with it.
    std::deque<std::shared_ptr<Chunk>> in_flight;
    unsigned long long line = 1; // where the next chunk to write starts
    FileResult result = FileResult::done;
    bool stopped = false;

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
        if (!teacher.fold()) {
            stopped = true;
            result = FileResult::write_failed; // out of memory, as for a stream
        }
        source.written(c->offset + c->size());
    };

    while (!stopped) {
        auto chunk = std::make_shared<Chunk>();
        bool unreadable = false;
        const Cut cut = source.next(*chunk, &unreadable);
        if (unreadable)
            result = FileResult::unreadable;
        if (cut == Cut::end)
            break;
        if (cut == Cut::too_long) {
            // A line too long to hold: the rest of the input goes through
            // one stream, in constant memory, once all before it is written.
            while (!in_flight.empty())
                write_oldest();
            if (stopped)
                return result;
            const FileResult rest = convert_rest(reader, teacher.taught(), fd, name, *chunk, line, out,
                                                 [&](std::size_t fed) { source.written(chunk->offset + fed); });
            return rest == FileResult::done ? result : rest;
        }
        in_flight.push_back(chunk);
        auto lesson = std::make_shared<Lesson>();
        pool.submit([reader, chunk, lesson] { learn_chunk(reader, *chunk, *lesson); });
        pool.submit([reader, taught = teacher.taught(), chunk] { convert_chunk(reader, taught, *chunk); });
        teacher.add(std::move(lesson));
        // A chunk a thread, and a few more waiting to be written.
        if (in_flight.size() >= static_cast<std::size_t>(jobs) + 2)
            write_oldest();
    }
    while (!in_flight.empty())
        write_oldest();
    return result;
}

} // namespace cli
