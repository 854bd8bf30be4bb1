// The command's documents and encodings: a document through the library's
// document stream, and text streamed through iconv.
#ifndef TAVRINEL_CLI_DOCUMENTS_HPP
#define TAVRINEL_CLI_DOCUMENTS_HPP

#include "io.hpp"
#include "tavrinel.h"

namespace cli {

struct Encodings {
    const char *input = nullptr;  // null: a BOM's, else UTF-8
    const char *output = nullptr; // null: the input's
    bool every_language = false;  // of a document: its language marks not looked at
    bool any() const { return input || output; }
};

// Converts the text of fd line by line from its encoding into out's; the
// first bytes may be a byte order mark.  Errors are reported under name.
FileResult convert_encoded(const tav_reader *reader, int fd, const char *name, const Encodings &encodings,
                           Output *out);

// Converts the document of fd, of the kind named or told from its content,
// into out.  Errors are reported under name.
FileResult convert_document_to(const tav_reader *reader, int fd, const char *name, tav_document_kind kind,
                               const Encodings &encodings, Output *out);

} // namespace cli

#endif
