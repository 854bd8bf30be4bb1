// Documents converted in place: the kind is told from the content, only the
// parts that hold text change, and every other byte is kept.
//
//   text   lines, in any encoding iconv knows
//   html   the HTML mode, in the charset the document declares
//   xml    TEI and other XML (text nodes; xml:lang of another language,
//          comments, processing instructions and CDATA kept)
//   docx, odt, epub, hwpx   zip containers of XML parts
//   hwp     HWP 5, an OLE compound file of record streams (document/hwp.hpp)
// The formats are the rows of document/kinds.hpp.
#ifndef TAVRINEL_DOCUMENT_DOCUMENT_HPP
#define TAVRINEL_DOCUMENT_DOCUMENT_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "document/kinds.hpp"
#include "reader/reader.hpp"

namespace tavrinel::detail {

struct DocumentOptions {
    DocumentKind kind = DocumentKind::automatic;
    std::string encoding;        // of text, HTML or XML; empty: BOM, declaration, else UTF-8
    std::string output_encoding; // empty: the input's
    // Text that its language marks as another language's (xml:lang, lang,
    // the office formats' Chinese or Japanese) is converted too.
    bool every_language = false;
    size_t max_expanded = 0;     // bytes a container's parts may expand to, together; 0: no limit but a part's
};

struct DocumentError {
    enum Kind {
        none,
        not_document, // damaged zip, unknown container, not well-formed XML, too large
        unknown_encoding,
        invalid_input,      // bytes invalid in the input's encoding (invalid UTF-8 among them)
        unencodable,        // a character the output's encoding cannot hold
        unsupported_style,  // ruby in a format that has none
        write_failed,       // the output's write said no (a stream)
        too_large,          // the parts expand past max_expanded
    } kind = none;
    std::string part;        // the entry of the container, or empty
    size_t offset = 0;       // in the part (or the file)
    unsigned long line = 0;  // 1-based, 0 when unknown
    std::string message;     // says all of the above in words
};

// How the text of a plain-text part is converted: line by line, as the
// command does (the C face gives it).  False: invalid UTF-8 at *bad.
using TextConverter = std::function<bool(std::string_view utf8, std::string &out, size_t *bad)>;

// The limits on what one part of a container may expand to.
inline constexpr size_t part_limit = size_t{1} << 30;
inline constexpr size_t ratio_limit = 1000;

// Whether the reader's style is written in a kind's format; false with *e
// set to the refusal when not.  Every format's refusal is this one, made
// once the kind is sure: from the head for text, HTML and XML, once the
// container is opened for a zip (its kind told by its entries) and HWP.
bool style_allowed(const Reader &reader, DocumentKind kind, DocumentError *e);

// The encoding a document's bytes are read in: the one named, else its
// byte order mark's, else the one it declares (HTML's charset in its head,
// XML's declaration), else UTF-8; and the length of the mark, when it is
// the encoding's (skipped, and written back in the output's encoding).
// Every path that reads a document (sniffing, whole, streamed) and the
// command's text take it from here.
struct ResolvedEncoding {
    std::string encoding;
    size_t mark = 0;
};
ResolvedEncoding resolve_encoding(std::string_view head, const std::string &named, DocumentKind kind);

// Tells the kind from the first bytes (read in encoding, if not empty) and,
// for a zip, its entries.
DocumentKind sniff_document(std::string_view bytes, const std::string &encoding);

// The kind a document is taken for, from its head and the options: the
// kind named, else sniffed; automatic for a zip, whose kind its entries
// tell (sniff_document opens the archive to tell it).
DocumentKind planned_kind(std::string_view head, const DocumentOptions &options);

// Converts a whole document into out (replaced).  The kind, the encodings
// and a refusal of the style are told as for a stream, and XML and HTML go
// through the stream's pipeline, fed once.  *found receives the kind
// converted.  False with *error set, and out then means nothing.
bool convert_document(const Reader &reader, const TextConverter &text, std::string_view in,
                      const DocumentOptions &options, std::string &out, DocumentKind *found,
                      DocumentError *error);

// A document fed in pieces.  XML and HTML (told from the head, or named)
// are converted as they are read, in bounded memory: the decoder, the XML
// or HTML mode and the encoder pass each piece on as soon as no run of
// Hanja waits for what comes.  HTML's charset is the one its first
// html_charset_head bytes declare, as for a whole document.  Other kinds
// (the zip containers, HWP, text) are held whole and converted at the end.
// After an error, what was written before it stays written; error() says
// what and where.
class DocumentStream {
public:
    using Write = std::function<bool(const char *, size_t)>;
    DocumentStream(const Reader &reader, TextConverter text, DocumentOptions options, Write write);
    ~DocumentStream();
    DocumentStream(const DocumentStream &) = delete;
    DocumentStream &operator=(const DocumentStream &) = delete;

    bool feed(const char *bytes, size_t n);
    bool end();
    const DocumentError &error() const;
    // Tells the kind from what has been fed, if the head has not yet (false
    // on an error); whether it has, and the kind converted (still automatic
    // for a zip until its end).
    bool decide();
    bool decided() const;
    DocumentKind kind() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavrinel::detail

#endif
