// The document formats, one row each: every face (the C enum's checks and
// names, the command's -f and its help, Python's kind, the service's media
// types) and the conversion itself read them from here.
#ifndef TAVRINEL_DOCUMENT_KINDS_HPP
#define TAVRINEL_DOCUMENT_KINDS_HPP

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tavrinel.h"

namespace tavrinel::detail {

class XmlProfile;
struct FormatContext;

// The kinds, by the C API's values (a new kind is a value there and a row
// below; the rows are checked against the values where they are defined).
enum class DocumentKind {
    automatic = TAV_DOCUMENT_AUTO,
    text = TAV_DOCUMENT_TEXT,
    html = TAV_DOCUMENT_HTML,
    xml = TAV_DOCUMENT_XML,
    docx = TAV_DOCUMENT_DOCX,
    odt = TAV_DOCUMENT_ODT,
    epub = TAV_DOCUMENT_EPUB,
    hwpx = TAV_DOCUMENT_HWPX,
    hwp = TAV_DOCUMENT_HWP,
};

// What holds a document's parts.
enum class Container {
    none, // the document is its one part (text, HTML, XML): told from its head
    zip,  // a zip archive: told from its mimetype entry, or entries it has
    ole,  // an OLE compound file (CFB): told from its signature and streams
};

struct DocumentFormat {
    DocumentKind kind;
    std::string_view name;  // -f NAME, Python's kind, the C API's name
    std::string_view title; // in messages: "DOCX"
    Container container;
    // How a container is told: the value of its mimetype entry, or the
    // entries (streams) it has, separated by spaces.
    std::string_view mimetype, entries;
    // The parts that hold text (an ECMAScript regular expression matched
    // against whole entry or stream names; EPUB's come from its package).
    std::string_view parts;
    // The profile of its XML parts, or null.
    std::unique_ptr<XmlProfile> (*profile)(const FormatContext &);
    // Whether the ruby style is written (in the format's own ruby); if
    // not, why, after "the ruby style is not written in TITLE documents".
    bool ruby;
    std::string_view no_ruby_why;
    // The media types it is sent as, separated by spaces (the first is its
    // own); empty for a kind the service takes by another path.
    std::string_view media_types;
    // The part without which a container is no document of its kind.
    std::string_view main_part = {};
};

// Every format, in the order of their kinds (automatic has none).
std::span<const DocumentFormat> document_formats();

// The row of a kind, or null (automatic, or a value out of range).
const DocumentFormat *document_format(int kind);
inline const DocumentFormat *document_format(DocumentKind kind) { return document_format(static_cast<int>(kind)); }

// The kind's name; "auto" for automatic, null out of range.
const char *document_kind_name(int kind);

// "text, html, xml, docx, odt, epub, hwpx or hwp", for messages and help.
const char *document_kind_names();

// The titles of the formats in a container: "DOCX, ODT, EPUB or HWPX".
std::string container_titles(Container container);

// The message refusing the ruby style for a format that has none.
std::string ruby_refusal(const DocumentFormat &format);

} // namespace tavrinel::detail

#endif
