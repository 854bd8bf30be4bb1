// The stream's line mode, which the command uses, against a plain model:
// split at LF, a CR before the LF belongs to the line end, every line
// converted as one source; on invalid UTF-8 the lines before it are written
// and nothing of its own.
#include <string>

#include "fuzz_input.h"
#include "tavrinel.h"
#include "reference_model.h"

static int append(void *ctx, const char *bytes, size_t n)
{
    static_cast<std::string *>(ctx)->append(bytes, n);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const uint8_t mode = in.byte();
    const bool spaced = mode & 1, empty_feeds = mode & 2, whole = mode & 4;
    size_t step = in.byte() % 16 + 1;
    const std::string input(reinterpret_cast<const char *>(in.data), in.size);
    if (whole) // one feed: the block paths, which small feeds never reach
        step = input.size() + 1;
    const std::string separator = spaced ? " " : "";

    // the model
    std::string expected;
    unsigned long long bad_line = 0, bad_offset = 0;
    for (size_t start = 0, line = 1; start < input.size(); line++) {
        size_t lf = input.find('\n', start);
        size_t end = lf == std::string::npos ? input.size() : lf;
        bool crlf = lf != std::string::npos && end > start && input[end - 1] == '\r';
        size_t bad = 0;
        auto text = reference::decode_utf8(input.substr(start, end - start - crlf), &bad);
        if (!text) {
            bad_line = line;
            bad_offset = start + bad;
            break;
        }
        expected += reference::encode_utf8(reference::convert(*text, spaced ? u" " : u""));
        expected += lf == std::string::npos ? "" : crlf ? "\r\n" : "\n";
        start = lf == std::string::npos ? input.size() : lf + 1;
    }

    std::string got;
    tav_utf8_stream *s = nullptr;
    FUZZ_CHECK(tav_utf8_stream_create(&s, separator.data(), separator.size(), TAV_STREAM_LINES, append,
                                      &got) == TAV_OK);
    tav_result res{TAV_OK, 0};
    for (size_t at = 0; at < input.size() && res.status == TAV_OK; at += step) {
        res = tav_utf8_stream_feed(s, input.data() + at, std::min(step, input.size() - at));
        if (empty_feeds && res.status == TAV_OK)
            res = tav_utf8_stream_feed(s, input.data(), 0);
    }
    if (res.status == TAV_OK)
        res = tav_utf8_stream_end(s, nullptr, 0);
    unsigned long long line = 0, line_start = 0;
    tav_utf8_stream_position(s, &line, &line_start);
    FUZZ_CHECK(tav_utf8_stream_flush(s) == TAV_OK);
    tav_utf8_stream_destroy(s);

    FUZZ_CHECK(got == expected);
    if (bad_line) {
        FUZZ_CHECK(res.status == TAV_ERROR_INVALID_UTF8 && line == bad_line &&
                   line_start + res.count == bad_offset);
    } else {
        FUZZ_CHECK(res.status == TAV_OK);
    }
    return 0;
}
