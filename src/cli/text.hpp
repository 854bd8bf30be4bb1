// The command's one path for text, whatever it is written to.
#ifndef TAVRINEL_CLI_TEXT_HPP
#define TAVRINEL_CLI_TEXT_HPP

#include "documents.hpp"
#include "io.hpp"
#include "tavrinel.h"

namespace cli {

// Converts the text of fd line by line into out, streamed: through iconv
// when an encoding is named or the text starts with a UTF-16 byte order
// mark, else UTF-8 on `jobs` threads (one: the reader's stream).  Errors
// are reported under name.
FileResult convert_text_file(const tav_reader *reader, int fd, const char *name, const Encodings &encodings,
                             unsigned jobs, Output *out);

} // namespace cli

#endif
