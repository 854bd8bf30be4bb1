// Encoding names as users and documents spell them: the one comparison
// every face makes (UTF-8, utf8 and utf_8 are one name).  No conversion
// here: document/encoding.hpp converts, and names CP949 for EUC-KR.
#ifndef TAVRINEL_CORE_ENCODING_NAME_HPP
#define TAVRINEL_CORE_ENCODING_NAME_HPP

#include <string>
#include <string_view>

namespace tavrinel::detail {

// An encoding's name without case, '-' or '_': UTF-16LE, utf16le, utf_16le.
inline std::string canonical_encoding_name(std::string_view name)
{
    std::string out;
    for (const char c : name)
        if (c != '-' && c != '_')
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

// Whether a name is UTF-8 under any of its spellings (utf8, UTF-8, ...).
inline bool is_utf8_name(std::string_view encoding) { return canonical_encoding_name(encoding) == "UTF8"; }

} // namespace tavrinel::detail

#endif
