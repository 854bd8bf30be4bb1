// HTML documents: the text a reader sees is converted, every other byte is
// copied as it came.
//
// A small tokenizer follows the HTML5 tokenization states that the job
// needs: data, tags with their attributes (quoted or not), end tags,
// comments, doctype and other markup declarations, processing
// instructions, CDATA sections, and the raw text of script, style and
// their kin.  It never repairs: what cannot be read as markup is text, and
// a tag or comment cut off by the end of the document is copied as it is.
#ifndef TAVRINEL_HTML_HPP
#define TAVRINEL_HTML_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/reader.hpp"

namespace tavrinel::detail {

// A replacement the conversion made: source bytes [from, to) became output
// bytes [out_from, out_to).  Everything between replacements is copied.
struct HtmlEdit {
    size_t from, to, out_from, out_to;
};

enum class HtmlStatus { ok, invalid_utf8, other_charset };

struct HtmlResult {
    HtmlStatus status = HtmlStatus::ok;
    size_t offset = 0;   // of the bad byte, or of the charset declaration
    std::string charset; // the charset declared, for other_charset
};

// A UTF-8 document fed in pieces, converted as it is read: what is written
// is what the whole document would give, and only a tag (or a title) not
// yet ended, the few bytes where a comment or a script may end, and the
// text a run of Hanja may still go on in, are held.  The charset is not
// looked at (the caller decides it).
// The languages of a page: where no lang is in force, whether its text is
// in a language kept (a book's dc:language, Chinese or Japanese); and
// whether lang is looked at at all.
struct HtmlLanguages {
    bool foreign_by_default = false;
    bool every_language = false;
};

class HtmlConverter {
public:
    using Write = std::function<bool(const char *, size_t)>;
    HtmlConverter(const Reader &reader, Write write, HtmlLanguages languages = {});
    ~HtmlConverter();
    HtmlConverter(const HtmlConverter &) = delete;
    HtmlConverter &operator=(const HtmlConverter &) = delete;

    // False on invalid UTF-8 (status() and offset() say where) or when the
    // write said no (status() ok).
    bool feed(const char *bytes, size_t n);
    bool end();
    HtmlStatus status() const;
    size_t offset() const;
    unsigned long line() const; // 1-based, of offset()

private:
    struct State;
    std::unique_ptr<State> state_;
    friend HtmlResult convert_html(const Reader &, std::string_view, std::string &, std::vector<HtmlEdit> *,
                                   HtmlLanguages);
};

// Converts a whole UTF-8 document into out (replaced, not appended to).
// edits, when given, receives every replacement.
HtmlResult convert_html(const Reader &reader, std::string_view document, std::string &out,
                        std::vector<HtmlEdit> *edits = nullptr, HtmlLanguages languages = {});

// How much of a document's head its charset is looked for in.  A
// document fed in pieces is read in its charset before the rest comes, so
// a whole document is read the same way.  A browser's prescan looks at
// 1024 bytes and reads the page again on a declaration further on; 4 KiB
// finds the declarations of long heads too.
inline constexpr size_t html_charset_head = 4096;

// The charset a document (in any ASCII-compatible encoding) declares in
// its first html_charset_head bytes, its quotes and spaces taken off, if
// it is not UTF-8; else empty.
std::string declared_charset(std::string_view document);

// The head of a document with every charset it declares in its first
// html_charset_head bytes (a meta element's charset, an http-equiv
// content's charset=, the XML declaration's encoding) made `charset`:
// what a document re-encoded says of itself.  Not html: the XML
// declaration's alone.
std::string with_charset(std::string_view head, std::string_view charset, bool html = true);

} // namespace tavrinel::detail

#endif
