// The UTF-8 stream: any split of a source gives the one-shot result.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "random_text.h"
#include "reference_model.h"

namespace {

// Checks the streaming UTF-8 converter against the one-shot call and a reference model, feeding
// random text in random pieces. Stream ties a library stream to its own Collector: the library
// hands output to collect, which appends it to out, or returns -1 once fail_after calls have been
// accepted. A test feeds pieces, closes a source with end and then flushes, because output may
// wait in the stream's buffer and out is complete only after the flush. The random tests use fixed
// seeds, so a failure repeats.
struct Collector {
    std::string out;
    int calls = 0;
    int fail_after = -1; // fail from this call on
};

int collect(void *ctx, const char *bytes, size_t n)
{
    auto *c = static_cast<Collector *>(ctx);
    if (c->fail_after >= 0 && c->calls >= c->fail_after)
        return -1;
    c->calls++;
    c->out.append(bytes, n);
    return 0;
}

// Asks for the size first: a null destination of capacity 0 makes the call report the count it
// needs, and a second call fills a string of that size. An empty result needs no second call, as
// the first already returns TAV_OK.
std::string one_shot(const std::string &src, const std::string &sep)
{
    tav_result r = tav_convert_utf8(src.data(), src.size(), sep.data(), sep.size(), nullptr, 0);
    std::string dst(r.count, '\0');
    if (r.status == TAV_ERROR_BUFFER_TOO_SMALL)
        r = tav_convert_utf8(src.data(), src.size(), sep.data(), sep.size(), dst.data(), dst.size());
    EXPECT_EQ(r.status, TAV_OK);
    return dst;
}

struct Stream {
    Collector sink;
    tav_utf8_stream *s = nullptr;
    // The stream is given the address of sink as its callback context, so a Stream must not be
    // copied or moved; a copy would also destroy s twice.
    explicit Stream(const std::string &sep, unsigned flags = 0)
    {
        EXPECT_EQ(tav_utf8_stream_create(&s, sep.data(), sep.size(), flags, collect, &sink), TAV_OK);
    }
    ~Stream() { tav_utf8_stream_destroy(s); }
};

// Feeds text to a line-mode stream in pieces of fewer than max_piece bytes
// (empty ones among them), ends and flushes it; returns what it wrote.
std::string lines_in_pieces(const std::string &text, const std::string &sep, std::mt19937 &rng, size_t max_piece)
{
    Stream st(sep, TAV_STREAM_LINES);
    for (size_t at = 0; at < text.size();) {
        // n runs from 0 to max_piece - 1, so max_piece must be at least 2: with 1 the loop would
        // never advance.
        const size_t n = std::min<size_t>(rng() % max_piece, text.size() - at);
        const tav_status status = tav_utf8_stream_feed(st.s, text.data() + at, n).status;
        // A gtest ASSERT needs a function that returns void, so the failure is recorded here and
        // the return is made by hand.
        EXPECT_EQ(status, TAV_OK);
        if (status != TAV_OK)
            return st.sink.out;
        at += n;
    }
    EXPECT_EQ(tav_utf8_stream_end(st.s, nullptr, 0).status, TAV_OK);
    EXPECT_EQ(tav_utf8_stream_flush(st.s), TAV_OK);
    return st.sink.out;
}

} // namespace

TEST(Stream, AnySplitGivesTheOneShotResult)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; i++) {
        const std::string sep = to_utf8(random_separator(rng));
        Stream st(sep);
        std::string expected;
        // Three sources go through one stream, so state left over from one of them would spoil the
        // next.
        for (int line = 0; line < 3; line++) {
            std::string src = to_utf8(random_text(rng, 60, false));
            expected += one_shot(src, sep) + "\n";
            for (size_t at = 0; at < src.size();) {
                size_t n = std::min<size_t>(rng() % 5, src.size() - at);
                ASSERT_EQ(tav_utf8_stream_feed(st.s, src.data() + at, n).status, TAV_OK);
                at += n;
            }
            ASSERT_EQ(tav_utf8_stream_end(st.s, "\n", 1).status, TAV_OK);
        }
        ASSERT_EQ(tav_utf8_stream_flush(st.s), TAV_OK);
        ASSERT_EQ(st.sink.out, expected);
    }
}

TEST(Stream, LongSourceInConstantMemory)
{
    Stream st(" ");
    const std::string chunk = "金  大中 ABC ";
    for (int i = 0; i < 100000; i++)
        ASSERT_EQ(tav_utf8_stream_feed(st.s, chunk.data(), chunk.size()).status, TAV_OK);
    ASSERT_EQ(tav_utf8_stream_end(st.s, nullptr, 0).status, TAV_OK);
    ASSERT_EQ(tav_utf8_stream_flush(st.s), TAV_OK);
    EXPECT_GT(st.sink.calls, 10) << "output goes out as it is made";
    std::string src;
    for (int i = 0; i < 100000; i++)
        src += chunk;
    EXPECT_EQ(st.sink.out, one_shot(src, " "));
}

TEST(Stream, InvalidBytesAcrossFeedsAndTheBadSourceIsDropped)
{
    Stream st("");
    ASSERT_EQ(tav_utf8_stream_feed(st.s, "漢", 3).status, TAV_OK);
    ASSERT_EQ(tav_utf8_stream_end(st.s, "\n", 1).status, TAV_OK);
    ASSERT_EQ(tav_utf8_stream_feed(st.s, "字ab\xE5", 6).status, TAV_OK);
    // The E5 fed last waits for its continuation; AD supplies one byte and x breaks the sequence.
    // The count runs from the start of the source, not of this feed: the 3 bytes of 字, then a and
    // b, put E5 at 5.
    tav_result r = tav_utf8_stream_feed(st.s, "\xAD" "x", 2);
    EXPECT_EQ(r.status, TAV_ERROR_INVALID_UTF8);
    EXPECT_EQ(r.count, 5u) << "offset of the cut sequence in its source";
    // the stream goes on with a new source
    ASSERT_EQ(tav_utf8_stream_feed(st.s, "國", 3).status, TAV_OK);
    ASSERT_EQ(tav_utf8_stream_end(st.s, "\n", 1).status, TAV_OK);
    ASSERT_EQ(tav_utf8_stream_flush(st.s), TAV_OK);
    EXPECT_EQ(st.sink.out, "한\n국\n");

    Stream cut("");
    // E5 AD lacks a third byte that could still come, so feed accepts it and only end can refuse
    // it, at offset 2, after ab.
    ASSERT_EQ(tav_utf8_stream_feed(cut.s, "ab\xE5\xAD", 4).status, TAV_OK);
    r = tav_utf8_stream_end(cut.s, "\n", 1);
    EXPECT_EQ(r.status, TAV_ERROR_INVALID_UTF8);
    EXPECT_EQ(r.count, 2u);
}

TEST(Stream, WriteFailureIsReported)
{
    Stream st("");
    st.sink.fail_after = 0;
    // One syllable stays in the buffer, so the failure first shows at the flush; from then on the
    // stream keeps reporting it.
    ASSERT_EQ(tav_utf8_stream_feed(st.s, "漢", 3).status, TAV_OK);
    EXPECT_EQ(tav_utf8_stream_flush(st.s), TAV_ERROR_WRITE);
    EXPECT_EQ(tav_utf8_stream_feed(st.s, "漢", 3).status, TAV_ERROR_WRITE);
}

TEST(Stream, CreateChecksItsArguments)
{
    // A non-null start value, never dereferenced, shows that a failed create sets the handle to
    // null.
    tav_utf8_stream *s = reinterpret_cast<tav_utf8_stream *>(1);
    EXPECT_EQ(tav_utf8_stream_create(&s, "\xFF", 1, 0, collect, nullptr), TAV_ERROR_INVALID_SEPARATOR);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(tav_utf8_stream_create(&s, "", 0, 0, nullptr, nullptr), TAV_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(tav_utf8_stream_create(nullptr, "", 0, 0, collect, nullptr), TAV_ERROR_NULL_ARGUMENT);
}

// Line mode: every line is a source, whatever the pieces it is fed in.
TEST(Stream, LinesInAnyPieces)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; i++) {
        const std::string sep = to_utf8(random_separator(rng));
        std::string text, expected;
        // lines is 0 to 3 and the loop includes it, so a text has 1 to 4 lines; only the last may
        // go without a terminator.
        for (int line = 0, lines = int(rng() % 4); line <= lines; line++) {
            std::string src = to_utf8(random_text(rng, 20, false));
            const char *end = line == lines ? (rng() % 2 ? "" : "\n") : (rng() % 2 ? "\r\n" : "\n");
            // With a terminator to come, the x keeps the CR away from it. Without one the CR ends
            // the text, and the stream must still give it out at the end although no LF followed.
            if (rng() % 4 == 0) // a CR that is text: not right before an LF
                src += *end ? "\rx" : "\r";
            const bool crlf = std::string(end) == "\r\n";
            text += src + end;
            expected += one_shot(src, sep) + (crlf ? "\r\n" : end);
        }
        ASSERT_EQ(lines_in_pieces(text, sep, rng, 6), expected) << [&] {
            std::string hex;
            for (unsigned char c : text)
                hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15], hex += ' ';
            return hex;
        }();
    }
}

// Long lines fed in large pieces take the block paths, which keep the
// engine's state in locals and write into the sink's buffer themselves:
// every separator, lines cut at any offset of a block, output well past the
// stream's buffer, and a destination that is too small.
TEST(Stream, LinesInLargePiecesTakeTheBlockPaths)
{
    std::mt19937 rng(20261222);
    for (int i = 0; i < 60; i++) {
        const u16 sep16 = i % 3 ? u16(u" ") : random_separator(rng);
        const std::string sep = to_utf8(sep16);
        std::string text, expected;
        while (text.size() < 150000) {
            const u16 line = random_text(rng, rng() % 8 ? 60 : 400, false);
            const char *end = rng() % 2 ? "\r\n" : "\n";
            text += to_utf8(line) + end;
            // The expected text comes from the reference model, not from one_shot, so an error
            // common to the stream and the one-shot call would still show.
            expected += to_utf8(reference::convert(line, sep16)) + end;
        }
        ASSERT_EQ(lines_in_pieces(text, sep, rng, 3000), expected) << "separator '" << sep << "'";

        // The whole text as one source, into a destination that holds half.
        const std::string whole = text.substr(0, text.find('\n', text.size() / 4));
        // whole stops before the first LF at or after the quarter mark; the line ends inside it
        // are ordinary characters of one source.
        const std::string want = one_shot(whole, sep);
        std::string half(want.size() / 2, '\0');
        tav_result r = tav_convert_utf8(whole.data(), whole.size(), sep.data(), sep.size(), half.data(), half.size());
        ASSERT_EQ(r.status, TAV_ERROR_BUFFER_TOO_SMALL);
        ASSERT_EQ(r.count, want.size());
        size_t bad = 0;
        ASSERT_EQ(want, to_utf8(reference::convert(*reference::decode_utf8(whole, &bad), sep16)));
    }
}

TEST(Stream, LinePositionOfAnError)
{
    Stream st("", TAV_STREAM_LINES);
    ASSERT_EQ(tav_utf8_stream_feed(st.s, "漢\r", 4).status, TAV_OK);
    ASSERT_EQ(tav_utf8_stream_feed(st.s, "\nab\n字c\xE5", 9).status, TAV_OK);
    tav_result r = tav_utf8_stream_feed(st.s, "x\n", 2);
    EXPECT_EQ(r.status, TAV_ERROR_INVALID_UTF8);
    EXPECT_EQ(r.count, 4u) << "offset in its line";
    unsigned long long line = 0, start = 0;
    tav_utf8_stream_position(st.s, &line, &start);
    EXPECT_EQ(line, 3u);
    EXPECT_EQ(start, 8u);
    ASSERT_EQ(tav_utf8_stream_flush(st.s), TAV_OK);
    EXPECT_EQ(st.sink.out, "한\r\nab\n") << "the bad line's output is dropped";
}
