// The XML of each document format: which elements hold text, which end a
// word, and the format's own ruby.
#ifndef TAVRINEL_DOCUMENT_FORMATS_HPP
#define TAVRINEL_DOCUMENT_FORMATS_HPP

#include <memory>
#include <string_view>

#include "document/document.hpp"
#include "markup/xml.hpp"

namespace tavrinel::detail {

// The profile of a part of a document of the given kind (docx, odt, hwpx;
// epub for its NCX navigation), made fresh for each part: a profile holds
// what it has seen of the markup.
std::unique_ptr<XmlProfile> format_profile(DocumentKind kind);

} // namespace tavrinel::detail

#endif
