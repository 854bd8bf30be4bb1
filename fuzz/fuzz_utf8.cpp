// tav_convert_utf8 and the UTF-8 stream against the reference model, on raw
// bytes: valid text converts as its UTF-16 form does, invalid text is
// refused at the first bad byte and writes nothing.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "reference_model.h"
#include "tavrinel.h"

// Takes a separator, a split byte and a source from the fuzz input, and has the reference model
// work out either the expected bytes or the offset of the first bad one. The library must then
// agree four ways: with ample room, one byte short, with a null destination, and as a stream. The
// stream's output is gathered by append, whose context is the string to extend.
static int append(void *ctx, const char *bytes, size_t n)
{
    static_cast<std::string *>(ctx)->append(bytes, n);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const fuzz::u16 sep16 = in.separator();
    for (char16_t c : sep16)
        if (c >= 0xD800 && c <= 0xDFFF)
            return 0; // a separator with a surrogate unit has no UTF-8 form here
    const std::string separator = reference::encode_utf8(sep16);
    const uint8_t split = in.byte();
    const std::string source(reinterpret_cast<const char *>(in.data), in.size);

    size_t bad = 0;
    const auto decoded = reference::decode_utf8(source, &bad);

    // Each source byte adds at most itself and one separator: 6 bytes with a 1-byte separator give
    // 12, plus 8 guard bytes that the capacity passed below leaves out.
    std::vector<char> out(source.size() * (1 + separator.size()) + 8, '\x7F');
    tav_result r = tav_convert_utf8(source.data(), source.size(), separator.data(), separator.size(),
                                    out.data(), out.size() - 8);
    std::string expected;
    if (decoded) {
        expected = reference::encode_utf8(reference::convert(*decoded, sep16));
        FUZZ_CHECK(r.status == TAV_OK && std::string(out.data(), r.count) == expected);
        for (size_t i = r.count; i < out.size(); i++)
            FUZZ_CHECK(out[i] == '\x7F');
    } else {
        FUZZ_CHECK(r.status == TAV_ERROR_INVALID_UTF8 && r.count == bad);
        for (char c : out)
            FUZZ_CHECK(c == '\x7F');
    }
    // An empty result has no smaller capacity to try; size() - 1 would wrap.
    if (decoded && !expected.empty()) {
        std::vector<char> small(expected.size() - 1 + 8, '\x7F');
        r = tav_convert_utf8(source.data(), source.size(), separator.data(), separator.size(),
                             small.data(), expected.size() - 1);
        FUZZ_CHECK(r.status == TAV_ERROR_BUFFER_TOO_SMALL && r.count == expected.size());
        for (char c : small)
            FUZZ_CHECK(c == '\x7F');
    }
    // measuring first gives the same answer
    tav_result measured = tav_convert_utf8(source.data(), source.size(), separator.data(),
                                           separator.size(), nullptr, 0);
    // An empty result fits a capacity of 0, hence TAV_OK there.
    FUZZ_CHECK(measured.status == (decoded ? (expected.empty() ? TAV_OK : TAV_ERROR_BUFFER_TOO_SMALL)
                                           : TAV_ERROR_INVALID_UTF8));
    FUZZ_CHECK(measured.count == (decoded ? expected.size() : bad));

    // the stream, fed in pieces of up to `split` bytes
    std::string streamed;
    tav_utf8_stream *s = nullptr;
    FUZZ_CHECK(tav_utf8_stream_create(&s, separator.data(), separator.size(), 0, append, &streamed) == TAV_OK);
    // The step is 1 to 8, never 0, so the loop advances; a split of 10 gives 3.
    const size_t step = split % 8 + 1;
    tav_result fed{TAV_OK, 0};
    for (size_t at = 0; at < source.size() && fed.status == TAV_OK; at += step)
        fed = tav_utf8_stream_feed(s, source.data() + at, std::min(step, source.size() - at));
    // Only the end can reveal a source cut off inside a character. After a failed feed it is
    // skipped, since it would overwrite the status and offset checked below.
    if (fed.status == TAV_OK)
        fed = tav_utf8_stream_end(s, nullptr, 0);
    // Output is buffered, so streamed is complete only after this.
    FUZZ_CHECK(tav_utf8_stream_flush(s) == TAV_OK);
    tav_utf8_stream_destroy(s);
    if (decoded) {
        FUZZ_CHECK(fed.status == TAV_OK && streamed == expected);
    } else {
        FUZZ_CHECK(fed.status == TAV_ERROR_INVALID_UTF8 && fed.count == bad && streamed.empty());
    }
    return 0;
}
