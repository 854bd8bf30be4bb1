// Text in other encodings than UTF-8, through the C library's iconv(3):
// legacy Korean encodings (CP949, EUC-KR), UTF-16 and whatever else iconv
// knows, decoded to UTF-8 for the reader and encoded back after it.
#ifndef TAVRINEL_DOCUMENT_ENCODING_HPP
#define TAVRINEL_DOCUMENT_ENCODING_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/encoding_name.hpp" // is_utf8_name

namespace tavrinel::detail {

// The byte order mark at the start of bytes: the encoding it names (UTF-8,
// UTF-16LE, UTF-16BE) and its length, or a null name and 0.
struct Bom {
    const char *encoding = nullptr;
    size_t length = 0;
};
Bom find_bom(std::string_view bytes);

// The byte order mark of an encoding by name, or empty for one without
// (CP949 and the like).
std::string_view bom_of(std::string_view encoding);

// The name iconv is given for an encoding's name: the labels of EUC-KR
// are CP949 (windows-949), as the WHATWG Encoding Standard and every
// browser read them, so that CP949 text named EUC-KR reads right and no
// byte of it becomes a C1 control; others as they are.
std::string iconv_name(std::string_view encoding);


// Whether two names name one encoding: case, '-' and '_' aside, and the
// labels of EUC-KR as CP949.  Every comparison of names is this one.
bool same_encoding_name(std::string_view a, std::string_view b);

// Why a conversion stopped.
struct EncodingError {
    enum Kind { none, unknown_encoding, invalid_input, unencodable, write } kind = none;
    size_t offset = 0;       // of the first byte of the bad input, among all fed
    unsigned long line = 0;  // its line, 1-based (line feeds in the text before)
    std::uint32_t character = 0; // the character that cannot be encoded
};

// Converts bytes fed in pieces of any size (a piece may end inside a
// character) from one encoding to another, handing the result to write.
// Stops at the first byte that is not valid in the input's encoding, or at
// the first character that the output's cannot hold: never a substitute.
class Transcoder {
public:
    using Write = std::function<bool(const char *, size_t)>;

    // Check error().kind: unknown_encoding if iconv knows either name not.
    Transcoder(const char *from, const char *to, Write write);
    ~Transcoder();
    Transcoder(const Transcoder &) = delete;
    Transcoder &operator=(const Transcoder &) = delete;

    bool feed(const char *bytes, size_t n);
    // The input ends: a character cut off at its end is invalid.
    bool end();
    const EncodingError &error() const { return error_; }

private:
    bool convert(bool flush);
    void fail(EncodingError::Kind kind, size_t at);

    void *cd_;
    Write write_;
    bool from_utf8_, to_utf8_;
    std::string held_;         // input not yet converted (a cut character)
    size_t consumed_ = 0;      // input bytes converted before held_
    unsigned long lines_ = 0;  // line feeds in the input converted
    EncodingError error_;
};

// Whether markup may be written in an encoding: its ASCII characters are
// themselves (every legacy encoding a page or an XML file declares), or it
// is one of the UTF-16 and UTF-32 forms, which a byte order mark or the
// declaration's first bytes tell.  UTF-7, which writes < and " in base64,
// is neither: no parser finds the declaration, and browsers read no page in
// it.  A name iconv does not know passes, to fail as unknown when opened.
bool holds_markup(std::string_view encoding);

// A whole text at once: false with *error set.
bool transcode(std::string_view in, const char *from, const char *to, std::string &out, EncodingError *error);

} // namespace tavrinel::detail

#endif
