// The reader behind a C handle, for the faces built beside the C interface
// (documents), which live in their own files.
#ifndef TAVRINEL_CAPI_READER_ACCESS_HPP
#define TAVRINEL_CAPI_READER_ACCESS_HPP

#include "reader/reader.hpp"
#include "tavrinel.h"

const tavrinel::detail::Reader &reader_of(const tav_reader *reader);
bool reader_has_separator(const tav_reader *reader);

#endif
