// XML documents and the XML parts of the document formats: text nodes are
// converted and every other byte is copied as it came.
//
// Expat parses (a well-kept parser that checks well-formedness and reads a
// stream in pieces); it tells the byte span of every event, so the output
// is the source's own bytes with only the runs of Hanja replaced, whatever
// the parser decodes.  The parser is told the text is UTF-8: anything else
// is decoded before.
#ifndef TAVRINEL_MARKUP_XML_HPP
#define TAVRINEL_MARKUP_XML_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "reader/reader.hpp"

namespace tavrinel::detail {

// How a format's XML is read.  Element names are "NAMESPACE|local" (or the
// local name alone outside any namespace).
class XmlProfile {
public:
    enum class Role {
        inside, // formatting within a word: a word goes on across it
        cut,    // ends a word where it starts and where it ends
        text,   // its text is converted (with text_everywhere() false)
        kept,   // nothing inside is converted
    };
    virtual ~XmlProfile() = default;
    virtual Role role(std::string_view element) const = 0;
    // Whether text outside any `text` element is converted too.
    virtual bool text_everywhere() const { return true; }
    // Every start tag (with its bytes and its attributes, Expat's name and
    // value pairs) and end tag, for a profile that writes ruby from the
    // markup around the text or tells languages by it.
    virtual void start_tag(std::string_view, std::string_view, const char **) {}
    virtual void end_tag(std::string_view, std::string_view) {}
    // The bytes a start tag is written with instead of its own, or empty
    // to keep them.
    virtual std::string start_tag_written(std::string_view, std::string_view, Render) const { return {}; }
    // Whether the format's own marks say the text here is in a language
    // that is kept (Chinese, Japanese), where no xml:lang says otherwise.
    virtual bool foreign() const { return false; }
    // Text in every language is converted: xml:lang and the format's marks
    // of language are not looked at.
    bool every_language = false;
    // A new segment of text begins inside the markup seen so far.
    virtual void segment(size_t) {}
    // The ruby of a piece of the given segment.
    virtual std::string ruby(size_t, std::string_view original, std::string_view reading) const
    {
        return std::string(original) + std::string(reading);
    }
};

// Other XML (TEI and the like): every text node is converted; TEI's inline
// elements (hi, emph, name, ...) are inside a word, other tags end it.
// Whether a language tag names a language whose text is kept even where
// the language is only an editor's setting (DOCX's and ODT's Asian
// language, an EPUB's dc:language): Chinese (zh and the Chinese languages'
// own codes) or Japanese, with any subtags.
bool is_chinese_or_japanese(std::string_view language);

class PlainXmlProfile : public XmlProfile {
public:
    Role role(std::string_view element) const override;
};

struct XmlError {
    unsigned long line = 0, column = 0;
    size_t offset = 0;
    std::string message;
};

// Converts a document fed in pieces; the output goes to write as soon as no
// run of Hanja waits for what comes, so memory stays bounded whatever the
// length.  The profile must outlive the converter.
class XmlConverter {
public:
    using Write = std::function<bool(const char *, size_t)>;
    XmlConverter(const Reader &reader, XmlProfile &profile, Write write);
    ~XmlConverter();
    XmlConverter(const XmlConverter &) = delete;
    XmlConverter &operator=(const XmlConverter &) = delete;

    // False when the document is not well-formed (error() says where) or
    // the write failed (error().message empty).
    bool feed(const char *bytes, size_t n);
    bool end();
    const XmlError &error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A whole document at once.
bool convert_xml(const Reader &reader, XmlProfile &profile, std::string_view document, std::string &out,
                 XmlError *error);

// Whether a document is well-formed XML (no conversion).
bool xml_well_formed(std::string_view document, XmlError *error);

} // namespace tavrinel::detail

#endif
