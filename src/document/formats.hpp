// The XML of each document format: which elements hold text, which end a
// word, and the format's own ruby.
#ifndef TAVRINEL_DOCUMENT_FORMATS_HPP
#define TAVRINEL_DOCUMENT_FORMATS_HPP

#include <memory>
#include <string>
#include <string_view>

#include "markup/xml.hpp"

namespace tavrinel::detail {

// What a container's other parts say of its text parts' languages.
struct FormatContext {
    std::string styles;   // DOCX's word/styles.xml, ODT's styles.xml
    std::string language; // an EPUB's dc:language
    bool every_language = false;
    // The part has Hangul: a language the document only defaults to (DOCX's
    // docDefaults and default paragraph style, ODT's default style, the
    // book's dc:language) is then an editor's setting, not its text's.
    bool hangul = false;
};

// The profiles of the formats' parts (EPUB's for its NCX navigation), made
// fresh for each part: a profile holds what it has seen of the markup.
// The table of formats (kinds.hpp) names each format's.
std::unique_ptr<XmlProfile> docx_profile(const FormatContext &context);
std::unique_ptr<XmlProfile> odt_profile(const FormatContext &context);
std::unique_ptr<XmlProfile> hwpx_profile(const FormatContext &context);
std::unique_ptr<XmlProfile> ncx_profile(const FormatContext &context);

} // namespace tavrinel::detail

#endif
