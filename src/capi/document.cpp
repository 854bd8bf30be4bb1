// The C face of documents and encodings.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "capi/interface.hpp"
#include "capi/reader_access.hpp"
#include "document/document.hpp"
#include "document/encoding.hpp"
#include "tavrinel.h"

using namespace tavrinel::detail;

namespace {

// Wraps the C++ document converter, document stream and transcoder in C functions that return a
// status and, for documents, fill an optional error record. A document's text goes back to the
// reader through convert_lines, given as a callback to both convert_document and DocumentStream.
// The one-shot conversion gathers its whole output before writing, while the two stream types pass
// the caller's write function down to the object they wrap. Handles come from hand_out, are fed
// and then ended, and are freed by their own destroy function.
tav_status status_of(DocumentError::Kind kind)
{
    switch (kind) {
    case DocumentError::none: return TAV_OK;
    case DocumentError::write_failed: return TAV_ERROR_WRITE;
    case DocumentError::not_document: return TAV_ERROR_INVALID_DOCUMENT;
    case DocumentError::unknown_encoding: return TAV_ERROR_UNKNOWN_ENCODING;
    case DocumentError::invalid_input: return TAV_ERROR_INVALID_INPUT;
    case DocumentError::unencodable: return TAV_ERROR_UNENCODABLE;
    case DocumentError::unsupported_style: return TAV_ERROR_UNSUPPORTED_STYLE;
    case DocumentError::too_large: return TAV_ERROR_TOO_LARGE;
    }
    // Reached when kind matches no case above; the missing default lets a compiler warn when a new
    // Kind has no case.
    return TAV_ERROR_INVALID_DOCUMENT;
}

// The text of a document, line by line through the reader's stream, as the
// command converts text.
bool convert_lines(const tav_reader *reader, std::string_view in, std::string &out, size_t *bad)
{
    // The callback below only appends, so text left from an earlier call would end up in front of
    // this result.
    out.clear();
    tav_utf8_stream *stream = nullptr;
    // The context is the output string itself; 0 is what a tav_write_fn returns for success.
    const tav_write_fn append = [](void *context, const char *bytes, size_t length) {
        static_cast<std::string *>(context)->append(bytes, length);
        return 0;
    };
    // A status other than TAV_OK leaves here as std::bad_alloc, which the C functions that convert
    // documents catch and report as TAV_ERROR_OUT_OF_MEMORY.
    if (tav_reader_stream_create(reader, &stream, TAV_STREAM_LINES, append, &out) != TAV_OK)
        throw std::bad_alloc();
    // Feed, end and flush each run only if the step before succeeded, so r keeps the first
    // failure. Without the end and the flush, text still held by the stream could be missing from
    // out.
    tav_result r = tav_utf8_stream_feed(stream, in.data(), in.size());
    if (r.status == TAV_OK)
        r = tav_utf8_stream_end(stream, nullptr, 0);
    if (r.status == TAV_OK)
        r.status = tav_utf8_stream_flush(stream);
    // The position has to be read before the stream is destroyed; the start of the current line is
    // needed to place a bad byte.
    unsigned long long line, line_start;
    tav_utf8_stream_position(stream, &line, &line_start);
    tav_utf8_stream_destroy(stream);
    // The count of an invalid byte is taken from the start of its line, so the two are added to
    // give an offset into the whole text: a line starting at 120 with a bad byte at 5 gives 125.
    if (r.status == TAV_ERROR_INVALID_UTF8) {
        *bad = static_cast<size_t>(line_start) + r.count;
        return false;
    }
    if (r.status != TAV_OK)
        throw std::bad_alloc();
    return true;
}

// Shared by the one-shot conversion and by refused(), so both refuse with the same words.
constexpr char separator_refused[] = "a separator works with text only";

// A document's result in the C form, the one shape of every status: error
// (may be null) cleared, then the status, the kind the document was taken
// for, the message, and where (why's part, offset and line).
tav_status report(tav_document_error *e, tav_status status, DocumentKind kind, const char *message,
                  const DocumentError &why = {})
{
    // The status comes back unchanged with or without a record, which lets callers return the
    // result of report directly.
    if (!e)
        return status;
    // Clears what an earlier call left, so a reused record never mixes two results.
    std::memset(e, 0, sizeof *e);
    e->status = status;
    e->kind = static_cast<tav_document_kind>(kind);
    e->offset = why.offset;
    e->line = why.line;
    // Both copies are cut to the size of their array and stay terminated. The "%s" format keeps a
    // percent sign in a part name or message from being read as a conversion.
    std::snprintf(e->part, sizeof e->part, "%s", why.part.c_str());
    std::snprintf(e->message, sizeof e->message, "%s", message);
    return status;
}

// What went wrong with the document itself.
tav_status report(tav_document_error *e, const DocumentError &why, DocumentKind kind)
{
    return report(e, status_of(why.kind), kind, why.message.c_str(), why);
}

// A result that says no more than its status.
tav_status report(tav_document_error *e, tav_status status, DocumentKind kind)
{
    // Success leaves the message empty instead of using the text "success".
    return report(e, status, kind, status == TAV_OK ? "" : tav_status_message(status));
}

// Turns the C options into the C++ ones. The kind is cast unchecked, so callers first test it with
// document_kind_name; a null encoding becomes an empty name.
DocumentOptions options_of(const tav_document_options *options)
{
    DocumentOptions o;
    o.kind = static_cast<DocumentKind>(options->kind);
    o.encoding = options->encoding ? options->encoding : "";
    o.output_encoding = options->output_encoding ? options->output_encoding : "";
    o.every_language = options->every_language != 0;
    o.max_expanded = options->max_expanded;
    return o;
}

} // namespace

// Ties a DocumentStream to the reader that converts its text, so that the separator rule can be
// checked as soon as the document's kind is known.
struct tav_document_stream {
    // Borrowed, not owned: the text callback holds the same pointer, so the reader must outlive
    // this stream.
    const tav_reader *reader;
    DocumentStream stream;
    // The C write function reports success as 0 and the C++ callback as true, hence the
    // comparison. Both write and context are captured for later calls, so the context must stay
    // valid while the stream is in use.
    tav_document_stream(const tav_reader *r, const tav_document_options *options, tav_write_fn write, void *context)
        : reader(r),
          stream(
              reader_of(r),
              [r](std::string_view utf8, std::string &out, size_t *bad) { return convert_lines(r, utf8, out, bad); },
              options_of(options), [write, context](const char *p, size_t n) { return write(context, p, n) == 0; })
    {
    }

    // A separator works with text only.
    tav_status refused(tav_document_error *e) const
    {
        // An undecided kind passes as TAV_OK, which means "not refused yet"; feed and end
        // therefore ask again after each step that may settle the kind.
        if (!reader_has_separator(reader) || !stream.decided() || stream.kind() == DocumentKind::text)
            return TAV_OK;
        return report(e, TAV_ERROR_INVALID_OPTION, stream.kind(), separator_refused);
    }
};

struct tav_transcoder {
    Transcoder transcoder;
    // Inverts the write result as the document stream does. An unknown encoding shows up in
    // transcoder.error(), which tav_transcoder_create inspects afterwards.
    tav_transcoder(const char *from, const char *to, tav_write_fn write, void *context)
        : transcoder(from, to, [write, context](const char *p, size_t n) { return write(context, p, n) == 0; }) {}
};

extern "C" {

// Returns an int so that -1 can stand for a name that is null or unknown. The automatic kind is
// compared first, apart from the list of formats.
int tav_document_kind_from_name(const char *name) noexcept
{
    if (name && std::strcmp(name, document_kind_name(TAV_DOCUMENT_AUTO)) == 0)
        return TAV_DOCUMENT_AUTO;
    for (const DocumentFormat &f : document_formats())
        if (name && f.name == name)
            return static_cast<int>(f.kind);
    return -1;
}

const char *tav_document_kind_name(tav_document_kind kind) noexcept
{
    const char *name = document_kind_name(c_int_of(kind));
    return name ? name : "unknown";
}

// TAV_DOCUMENT_AUTO is also the answer for a null head with a length and for exhausted memory, so
// a caller cannot tell these from each other. A null head of length 0 counts as empty input.
tav_document_kind tav_document_kind_of(const char *head, size_t head_len, const char *encoding) noexcept
{
    if (!head && head_len)
        return TAV_DOCUMENT_AUTO;
    try {
        return static_cast<tav_document_kind>(
            sniff_document(std::string_view(head ? head : "", head_len), encoding ? encoding : ""));
    } catch (const std::bad_alloc &) {
        return TAV_DOCUMENT_AUTO;
    }
}

const char *tav_document_kind_names(void) noexcept { return document_kind_names(); }

// Checks the arguments, then the kind, then the separator, and only then converts. The caller's
// write function is called at most once, with the complete result, so a failed conversion writes
// nothing.
tav_status tav_reader_convert_document(const tav_reader *reader, const tav_document_options *options,
                                       const char *document, size_t document_len, tav_write_fn write,
                                       void *context, tav_document_error *error) noexcept
{
    // Declared outside the try block so that the out-of-memory report can still give the best kind
    // known so far.
    DocumentKind found = DocumentKind::automatic;
    if (!reader || !options || (!document && document_len) || !write)
        return report(error, TAV_ERROR_NULL_ARGUMENT, found);
    if (!document_kind_name(c_int_of(options->kind)))
        return report(error, TAV_ERROR_INVALID_OPTION, found, "unknown document kind");
    try {
        const DocumentOptions o = options_of(options);
        const std::string_view in(document ? document : "", document_len);
        // The kind is planned before converting so that a separator is refused without doing the
        // work.
        found = planned_kind(in, o);
        if (reader_has_separator(reader) && found != DocumentKind::text) {
            if (found == DocumentKind::automatic) // a zip: its kind, for the report
                found = sniff_document(in, o.encoding);
            return report(error, TAV_ERROR_INVALID_OPTION, found, separator_refused);
        }
        const TextConverter text = [reader](std::string_view utf8, std::string &out, size_t *bad) {
            return convert_lines(reader, utf8, out, bad);
        };
        std::string out;
        DocumentError why;
        // May refine found, and fills why on failure; both go into the report.
        if (!convert_document(reader_of(reader), text, in, o, out, &found, &why))
            return report(error, why, found);
        // An empty result counts as success without a call to write.
        if (!out.empty() && write(context, out.data(), out.size()) != 0)
            return report(error, TAV_ERROR_WRITE, found);
        return report(error, TAV_OK, found);
    } catch (const std::bad_alloc &) {
        return report(error, TAV_ERROR_OUT_OF_MEMORY, found);
    }
}

tav_status tav_document_stream_create(const tav_reader *reader, const tav_document_options *options,
                                      tav_write_fn write, void *context, tav_document_stream **stream) noexcept
{
    return hand_out(stream, [&](std::unique_ptr<tav_document_stream> &made) {
        if (!reader || !options || !write)
            return TAV_ERROR_NULL_ARGUMENT;
        // Has to come before the constructor, which casts the kind without checking it.
        if (!document_kind_name(c_int_of(options->kind)))
            return TAV_ERROR_INVALID_OPTION;
        // hand_out is noexcept, so an exception leaving this lambda would end the program.
        try {
            made = std::make_unique<tav_document_stream>(reader, options, write, context);
            return TAV_OK;
        } catch (const std::bad_alloc &) {
            return TAV_ERROR_OUT_OF_MEMORY;
        }
    });
}

// Success leaves the error record untouched, unlike tav_document_stream_end, which fills it either
// way.
tav_status tav_document_stream_feed(tav_document_stream *stream, const char *bytes, size_t length,
                                    tav_document_error *error) noexcept
{
    if (!stream || (!bytes && length))
        return report(error, TAV_ERROR_NULL_ARGUMENT, DocumentKind::automatic);
    try {
        // The outcome is held back until the separator has been checked, so a refusal takes
        // precedence over an error from the feed itself.
        const bool ok = stream->stream.feed(bytes ? bytes : "", length);
        if (const tav_status s = stream->refused(error))
            return s;
        return ok ? TAV_OK : report(error, stream->stream.error(), stream->stream.kind());
    } catch (const std::bad_alloc &) {
        return report(error, TAV_ERROR_OUT_OF_MEMORY, stream->stream.kind());
    }
}

tav_status tav_document_stream_end(tav_document_stream *stream, tav_document_error *error) noexcept
{
    if (!stream)
        return report(error, TAV_ERROR_NULL_ARGUMENT, DocumentKind::automatic);
    try {
        // A zip's kind is known at its end only: a separator is refused
        // for it before anything is written.
        const bool told = stream->stream.decide();
        if (const tav_status s = stream->refused(error))
            return s;
        // A failed decision is reported only after the refusal check, and end() is not called
        // after either.
        if (!told)
            return report(error, stream->stream.error(), stream->stream.kind());
        const bool ok = stream->stream.end();
        // Success is reported too, which clears the record and tells the caller the kind that was
        // found.
        return ok ? report(error, TAV_OK, stream->stream.kind())
                  : report(error, stream->stream.error(), stream->stream.kind());
    } catch (const std::bad_alloc &) {
        return report(error, TAV_ERROR_OUT_OF_MEMORY, stream->stream.kind());
    }
}

// Null is accepted, as delete ignores it. The borrowed reader is left alone.
void tav_document_stream_destroy(tav_document_stream *stream) noexcept { delete stream; }

// Returns the full length of the name without its terminator, even when the copy is cut: "UTF-8"
// with a cap of 4 stores "UTF" and returns 5. A result of cap or more means the name did not fit.
size_t tav_resolve_encoding(const char *head, size_t head_len, const char *named, tav_document_kind kind,
                            char *encoding, size_t cap, size_t *mark) noexcept
{
    try {
        const ResolvedEncoding r =
            resolve_encoding(std::string_view(head ? head : "", head ? head_len : 0), named ? named : "",
                             static_cast<DocumentKind>(kind));
        if (mark)
            *mark = r.mark;
        if (encoding && cap)
            std::snprintf(encoding, cap, "%s", r.encoding.c_str());
        return r.encoding.size();
    } catch (...) {
        // Any exception falls back to UTF-8 without a mark, and 5 is the length of that name.
        if (mark)
            *mark = 0;
        if (encoding && cap)
            std::snprintf(encoding, cap, "%s", "UTF-8");
        return 5;
    }
}

const char *tav_encoding_mark(const char *encoding, size_t *length) noexcept
{
    const std::string_view m = bom_of(encoding ? encoding : "");
    if (length)
        *length = m.size();
    // An empty view may hold a null pointer, so an empty string is returned in its place.
    return m.empty() ? "" : m.data();
}

// A null name equals nothing, not even another null, and an exception also counts as a difference.
int tav_same_encoding(const char *a, const char *b) noexcept
{
    try {
        return a && b && same_encoding_name(a, b);
    } catch (...) {
        return 0;
    }
}

tav_status tav_transcoder_create(tav_transcoder **transcoder, const char *from, const char *to,
                                 tav_write_fn write, void *context) noexcept
{
    return hand_out(transcoder, [&](std::unique_ptr<tav_transcoder> &made) {
        if (!from || !to || !write)
            return TAV_ERROR_NULL_ARGUMENT;
        made.reset(new (std::nothrow) tav_transcoder(from, to, write, context));
        if (!made)
            return TAV_ERROR_OUT_OF_MEMORY;
        // The object exists but cannot be used; returning a failure makes hand_out free it and
        // store null in the caller's handle.
        if (made->transcoder.error().kind == EncodingError::unknown_encoding)
            return TAV_ERROR_UNKNOWN_ENCODING;
        return TAV_OK;
    });
}

// The error is read only when ok is false; kinds without a case of their own are reported as
// invalid input.
static tav_status transcoder_status(const tav_transcoder *t, bool ok)
{
    if (ok)
        return TAV_OK;
    switch (t->transcoder.error().kind) {
    case EncodingError::unencodable: return TAV_ERROR_UNENCODABLE;
    case EncodingError::write: return TAV_ERROR_WRITE;
    case EncodingError::unknown_encoding: return TAV_ERROR_UNKNOWN_ENCODING;
    default: return TAV_ERROR_INVALID_INPUT;
    }
}

tav_status tav_transcoder_feed(tav_transcoder *t, const char *bytes, size_t length) noexcept
{
    if (!t || (!bytes && length))
        return TAV_ERROR_NULL_ARGUMENT;
    try {
        return transcoder_status(t, t->transcoder.feed(bytes, length));
    } catch (const std::bad_alloc &) {
        return TAV_ERROR_OUT_OF_MEMORY;
    }
}

tav_status tav_transcoder_end(tav_transcoder *t) noexcept
{
    if (!t)
        return TAV_ERROR_NULL_ARGUMENT;
    try {
        return transcoder_status(t, t->transcoder.end());
    } catch (const std::bad_alloc &) {
        return TAV_ERROR_OUT_OF_MEMORY;
    }
}

// Meant for after a failed feed or end. t must not be null, while each of the three outputs may
// be.
void tav_transcoder_error(const tav_transcoder *t, unsigned long long *offset, unsigned long *line,
                          unsigned long *character) noexcept
{
    const EncodingError &e = t->transcoder.error();
    if (offset)
        *offset = e.offset;
    if (line)
        *line = e.line;
    if (character)
        *character = e.character;
}

void tav_transcoder_destroy(tav_transcoder *t) noexcept { delete t; }

} // extern "C"
