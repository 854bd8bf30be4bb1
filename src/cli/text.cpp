// Text for the command: the encoded, parallel and one-thread conversions,
// chosen once.
#include "text.hpp"

#include <algorithm>
#include <cerrno>

#include "parallel.hpp"

namespace cli {

namespace {

// Owns the library's stream.
class Stream {
public:
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() { tav_utf8_stream_destroy(stream_); }
    tav_utf8_stream **out() { return &stream_; }
    tav_utf8_stream *get() const { return stream_; }

private:
    tav_utf8_stream *stream_ = nullptr;
};

// Converts UTF-8 text on this thread, line by line.
FileResult convert_fd(const tav_reader *reader, int fd, const char *name, Output *out)
{
    static char buf[1 << 18];
    Stream stream;
    if (tav_reader_stream_create(reader, stream.out(), TAV_STREAM_LINES, write_all, out) != TAV_OK) {
        out->error = ENOMEM;
        return FileResult::write_failed;
    }
    tav_result res = {TAV_OK, 0};
    FileResult result = FileResult::done;
    for (;;) {
        const long n = read_some(fd, buf, sizeof buf, name);
        if (n < 0) {
            result = FileResult::unreadable;
            break;
        }
        if (n == 0 || (res = tav_utf8_stream_feed(stream.get(), buf, static_cast<size_t>(n))).status != TAV_OK)
            break;
    }
    if (res.status == TAV_OK)
        res = tav_utf8_stream_end(stream.get(), nullptr, 0); // a last line without a line end
    if (res.status == TAV_ERROR_INVALID_UTF8) {
        unsigned long long line, line_start;
        tav_utf8_stream_position(stream.get(), &line, &line_start);
        report_invalid_utf8(name, line, line_start + res.count);
        result = FileResult::invalid;
    } else if (res.status != TAV_OK) {
        result = FileResult::write_failed;
    }
    // Whatever was converted before an error is written out.
    if (tav_utf8_stream_flush(stream.get()) != TAV_OK)
        return FileResult::write_failed;
    return result;
}

// Whether the text's byte order mark names another encoding than UTF-8
// (UTF-16), as the library reads marks.
bool starts_with_utf16_bom(int fd, const char *name)
{
    char head[4], encoding[16];
    const long n = peek(fd, head, sizeof head, name);
    tav_resolve_encoding(head, static_cast<size_t>(std::max(n, 0L)), nullptr, TAV_DOCUMENT_TEXT, encoding,
                         sizeof encoding, nullptr);
    return !tav_same_encoding(encoding, "UTF-8");
}

} // namespace

FileResult convert_text_file(const tav_reader *reader, int fd, const char *name, const Encodings &encodings,
                             unsigned jobs, Output *out)
{
    if (encodings.any() || starts_with_utf16_bom(fd, name))
        return convert_encoded(reader, fd, name, encodings, out);
    if (jobs > 1)
        return convert_parallel(reader, fd, name, jobs, out);
    return convert_fd(reader, fd, name, out);
}

} // namespace cli
