// The command's line reader against a plain model: split at LF, a CR before
// the LF belongs to the line end, every line converted as one source; on
// invalid UTF-8 the lines before it are written and nothing of its own.
#include <string>

#include "fuzz_input.h"
#include "line_reader.h"
#include "reference_model.h"

static int append(void *ctx, const char *bytes, size_t n)
{
    static_cast<std::string *>(ctx)->append(bytes, n);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const bool spaced = in.byte() & 1;
    const size_t step = in.byte() % 16 + 1;
    const std::string input(reinterpret_cast<const char *>(in.data), in.size);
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
    FUZZ_CHECK(tav_utf8_stream_create(&s, separator.data(), separator.size(), append, &got) == TAV_OK);
    line_reader r;
    line_reader_init(&r, s);
    line_result res = LINES_OK;
    for (size_t at = 0; at < input.size() && res == LINES_OK; at += step)
        res = line_reader_chunk(&r, input.data() + at, std::min(step, input.size() - at));
    if (res == LINES_OK)
        res = line_reader_finish(&r);
    FUZZ_CHECK(tav_utf8_stream_flush(s) == TAV_OK);
    tav_utf8_stream_destroy(s);

    FUZZ_CHECK(got == expected);
    if (bad_line) {
        FUZZ_CHECK(res == LINES_INVALID_UTF8 && r.line == bad_line && r.bad_offset == bad_offset);
    } else {
        FUZZ_CHECK(res == LINES_OK);
    }
    return 0;
}
