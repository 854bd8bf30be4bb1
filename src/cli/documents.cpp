// Documents and encodings for the command, over the library's document
// entry and transcoder.
#include "documents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cli {

namespace {

// Owns a transcoder.
struct Transcoder {
    // Stays null until tav_transcoder_create stores a handle; convert_encoded reads it after a
    // failed set-up to tell which creation failed.
    tav_transcoder *t = nullptr;
    Transcoder() = default;
    Transcoder(const Transcoder &) = delete;
    Transcoder &operator=(const Transcoder &) = delete;
    ~Transcoder() { tav_transcoder_destroy(t); }
};

// The stream's output callback: t is the encoder, and a non-zero return reports the failure back
// up to the stream.
int feed_transcoder(void *t, const char *bytes, size_t n)
{
    return tav_transcoder_feed(static_cast<tav_transcoder *>(t), bytes, n) == TAV_OK ? 0 : -1;
}

// The decoder's output callback: s is the reader's stream. Only the status is passed on, so the
// cause of a failure has to be asked of the transcoders afterwards.
int feed_stream(void *s, const char *bytes, size_t n)
{
    const tav_result r = tav_utf8_stream_feed(static_cast<tav_utf8_stream *>(s), bytes, n);
    return r.status == TAV_OK ? 0 : -1;
}

// A character as UTF-8, to name it in a message.
std::string utf8_of(unsigned long c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example U+6F22 gives E6 (top 4 bits), BC (middle 6) and A2 (low 6).
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// base: the bytes of the file before the first one fed (a byte order mark).
void report_transcoder(const char *name, const tav_transcoder *t, tav_status status, const char *from, const char *to,
                       unsigned long long base = 0)
{
    unsigned long long offset;
    unsigned long line, character;
    tav_transcoder_error(t, &offset, &line, &character);
    if (status == TAV_ERROR_UNENCODABLE)
        std::fprintf(stderr, "tavrinel: %s: line %lu: the character U+%04lX (%s) cannot be written in %s\n", name,
                     line, character, utf8_of(character).c_str(), to);
    else
        std::fprintf(stderr, "tavrinel: %s: line %lu: invalid %s at byte offset %llu\n", name, line, from, base + offset);
}

} // namespace

// Output may already have gone to out when a failure is found, so the caller must pass the result
// to OutputFile::commit, which drops the temporary file.
FileResult convert_encoded(const tav_reader *reader, int fd, const char *name, const Encodings &encodings,
                           Output *out)
{
    // Static, so 256 KiB stay off the stack, but two calls must not run at the same time.
    static char buf[1 << 18];
    long n = read_some(fd, buf, sizeof buf, name);
    if (n < 0)
        return FileResult::unreadable;
    // The library's one reading of a mark and a name.
    size_t bom = 0;
    // The first call only measures the name; the second fills the string, its terminator included,
    // and sets bom.
    std::string resolved(tav_resolve_encoding(buf, static_cast<size_t>(n), encodings.input, TAV_DOCUMENT_TEXT,
                                              nullptr, 0, nullptr), '\0');
    tav_resolve_encoding(buf, static_cast<size_t>(n), encodings.input, TAV_DOCUMENT_TEXT, resolved.data(),
                         resolved.size() + 1, &bom);
    // Points into resolved, as to does when no output encoding is given, so resolved must not
    // change from here on.
    const char *from = resolved.c_str();
    const char *to = encodings.output ? encodings.output : from;
    // Text goes: decoder (to UTF-8), the reader's stream, encoder.
    Transcoder decoder, encoder;
    tav_utf8_stream *stream = nullptr;
    // Built from the far end back, because each stage is handed the next one as its callback's
    // argument.
    tav_status s = tav_transcoder_create(&encoder.t, "UTF-8", to, write_all, out);
    if (s == TAV_OK)
        s = tav_reader_stream_create(reader, &stream, TAV_STREAM_LINES, feed_transcoder, encoder.t);
    if (s == TAV_OK)
        s = tav_transcoder_create(&decoder.t, from, "UTF-8", feed_stream, stream);
    if (s != TAV_OK) {
        tav_utf8_stream_destroy(stream);
        // A null encoder means that to was the unknown name; an encoder without a decoder means
        // that it was from.
        std::fprintf(stderr, "tavrinel: %s: %s: %s\n", name, tav_status_message(s),
                     s == TAV_ERROR_UNKNOWN_ENCODING ? (decoder.t || !encoder.t ? to : from) : "");
        return FileResult::invalid;
    }
    FileResult result = FileResult::done;
    size_t mark_length = 0;
    const char *mark = tav_encoding_mark(to, &mark_length);
    // The mark goes straight to out, ahead of anything the encoder writes, and only when the input
    // had one and the target encoding has one.
    if (bom && mark_length && write_all(out, mark, mark_length) != 0)
        result = FileResult::write_failed;
    // The first round feeds what is left of the block already read: with a 3-byte mark in 10
    // bytes, 7 bytes from buf + 3.
    const char *p = buf + bom;
    size_t len = static_cast<size_t>(n) - bom;
    while (result == FileResult::done && n > 0) {
        s = tav_transcoder_feed(decoder.t, p, len);
        if (s != TAV_OK)
            break;
        n = read_some(fd, buf, sizeof buf, name);
        if (n < 0)
            result = FileResult::unreadable;
        p = buf;
        // A failed read gives -1, which would turn into a huge size_t without the clamp.
        len = static_cast<size_t>(std::max(n, 0L));
    }
    // The stages end in the order the text flows, so that what one still holds reaches the next
    // before that one is ended.
    if (result == FileResult::done && s == TAV_OK)
        s = tav_transcoder_end(decoder.t);
    if (result == FileResult::done && s == TAV_OK) {
        const tav_result r = tav_utf8_stream_end(stream, nullptr, 0);
        s = r.status == TAV_OK ? tav_utf8_stream_flush(stream) : r.status;
    }
    if (result == FileResult::done && s == TAV_OK)
        s = tav_transcoder_end(encoder.t);
    // The stream has no owning struct, so each way out after its creation must destroy it; the
    // transcoders live on for the error queries below.
    tav_utf8_stream_destroy(stream);
    if (result != FileResult::done)
        return result;
    if (s == TAV_OK)
        return FileResult::done;
    // A failure passes up the chain as a failed write: the encoder's
    // character that cannot be written, or the decoder's invalid byte.
    if (out->error)
        return FileResult::write_failed;
    // Stays 0 unless the encoder met a character it could not write, in which case the fault is
    // put down to the decoder's input.
    unsigned long character = 0;
    tav_transcoder_error(encoder.t, nullptr, nullptr, &character);
    if (character)
        report_transcoder(name, encoder.t, TAV_ERROR_UNENCODABLE, "UTF-8", to);
    else
        report_transcoder(name, decoder.t, TAV_ERROR_INVALID_INPUT, from, to, bom);
    return FileResult::invalid;
}

// A byte order mark is not stripped here: the library gets the bytes from the very first one,
// along with the encoding names.
FileResult convert_document_to(const tav_reader *reader, int fd, const char *name, tav_document_kind kind,
                               const Encodings &encodings, Output *out)
{
    // Fed as it is read: XML and HTML stream, the other kinds are held by
    // the library until the end.
    const tav_document_options options{kind, encodings.input, encodings.output, encodings.every_language, 0};
    tav_document_stream *stream = nullptr;
    // Zeroed because creation does not fill it: its message is then empty, and the status text is
    // printed instead.
    tav_document_error error{};
    tav_status s = tav_document_stream_create(reader, &options, write_all, out, &stream);
    static char buf[1 << 16];
    FileResult result = FileResult::done;
    while (s == TAV_OK) {
        const long n = read_some(fd, buf, sizeof buf, name);
        if (n < 0)
            result = FileResult::unreadable;
        if (n <= 0)
            break;
        s = tav_document_stream_feed(stream, buf, static_cast<size_t>(n), &error);
    }
    // A read error leaves s at TAV_OK, so result is checked too; otherwise a document cut short
    // would be ended as if whole.
    if (s == TAV_OK && result == FileResult::done)
        s = tav_document_stream_end(stream, &error);
    tav_document_stream_destroy(stream);
    if (result != FileResult::done)
        return result;
    // No message here: OutputFile::commit prints it from the errno kept in out.
    if (s == TAV_ERROR_WRITE)
        return FileResult::write_failed;
    if (s != TAV_OK) {
        std::fprintf(stderr, "tavrinel: %s: %s\n", name, *error.message ? error.message : tav_status_message(s));
        return FileResult::invalid;
    }
    return FileResult::done;
}

} // namespace cli
