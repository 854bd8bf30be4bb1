// The XML of each document format: which elements hold text, which end a
// word, and the format's own ruby.
#ifndef TAVRINEL_DOCUMENT_FORMATS_HPP
#define TAVRINEL_DOCUMENT_FORMATS_HPP

#include <memory>
#include <string_view>

#include "markup/xml.hpp"

namespace tavrinel::detail {

// The profiles of the formats' parts (EPUB's for its NCX navigation), made
// fresh for each part: a profile holds what it has seen of the markup.
// The table of formats (kinds.hpp) names each format's.
std::unique_ptr<XmlProfile> docx_profile();
std::unique_ptr<XmlProfile> odt_profile();
std::unique_ptr<XmlProfile> hwpx_profile();
std::unique_ptr<XmlProfile> ncx_profile();

} // namespace tavrinel::detail

#endif
