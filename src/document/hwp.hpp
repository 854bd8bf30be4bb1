// HWP 5, Hancom's binary document: an OLE compound file whose
// BodyText/Section* streams hold the paragraphs as records, converted in
// place; every other stream keeps its bytes.
#ifndef TAVRINEL_DOCUMENT_HWP_HPP
#define TAVRINEL_DOCUMENT_HWP_HPP

#include <string>
#include <string_view>

#include "document/document.hpp"

namespace tavrinel::detail {

// Whether bytes begin as an HWP file: an OLE compound file (HWP 5, or
// another kind, refused by name), or HWP 3's signature.
bool is_hwp(std::string_view bytes);

// Converts an HWP 5 document into out.  The preview (PrvText) and the
// summary information's title and subject go through text, as the text of
// a document does.  False with *e set: a protected or distribution
// document, HWP 3, a damaged file, the ruby style, or sections that expand
// past max_expanded together (0: no such limit).
bool convert_hwp(const Reader &reader, const TextConverter &text, std::string_view in, size_t max_expanded,
                 std::string &out, DocumentError *e);

} // namespace tavrinel::detail

#endif
