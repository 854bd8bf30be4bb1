// The reader behind a C handle, for the files of the C interface that use
// it (the reader's conversions, HTML, the stream, documents).
#ifndef TAVRINEL_CAPI_READER_ACCESS_HPP
#define TAVRINEL_CAPI_READER_ACCESS_HPP

#include <string>

#include "reader/reader.hpp"
#include "tavrinel.h"

struct tav_reader {
    tavrinel::detail::Reader reader;
    std::string separator;      // UTF-8
    std::u16string separator16; // the same in UTF-16
    tav_reader(tavrinel::detail::Reading r, tavrinel::detail::Render style) : reader(r, style) {}
    // Table and hangul: exactly the per-character conversion.
    bool is_table() const
    {
        using namespace tavrinel::detail;
        return reader.reading() == Reading::table && reader.render() == Render::hangul;
    }
};

inline const tavrinel::detail::Reader &reader_of(const tav_reader *reader) { return reader->reader; }
inline bool reader_has_separator(const tav_reader *reader) { return !reader->separator.empty(); }

#endif
