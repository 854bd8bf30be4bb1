// The command's documents and encodings: a document converted whole into a
// file (or standard output), and text streamed through iconv.
#ifndef TAVRINEL_CLI_DOCUMENTS_HPP
#define TAVRINEL_CLI_DOCUMENTS_HPP

#include "io.hpp"
#include "tavrinel.h"

namespace cli {

struct Encodings {
    const char *input = nullptr;  // null: a BOM's, else UTF-8
    const char *output = nullptr; // null: the input's
    bool any() const { return input || output; }
};

// Converts the text of fd line by line from its encoding into out's; the
// first bytes may be a byte order mark.  Errors are reported under name.
FileResult convert_encoded(const tav_reader *reader, int fd, const char *name, const Encodings &encodings,
                           Output *out);

// Whether a file (one that can be read at an offset) starts with a UTF-16
// byte order mark, so that its text is decoded without an option.  The
// first bytes of a pipe are read and given back (unread).
bool starts_with_utf16_bom(int fd, const char *name);

// Converts the document in the file `in` (or standard input for "-") into
// `out` ("-" for standard output) through a temporary file beside it,
// renamed at the end: a failure leaves no file.  Returns the exit status.
int convert_document_file(const tav_reader *reader, const char *in, const char *out, tav_document_kind kind,
                          const Encodings &encodings);

// The same, to an output already open (standard output, for --html).
FileResult convert_document_to(const tav_reader *reader, int fd, const char *name, tav_document_kind kind,
                               const Encodings &encodings, Output *out);

} // namespace cli

#endif
