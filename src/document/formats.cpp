// The document formats' XML, element by element.
#include "document/formats.hpp"

#include <cstring>
#include <deque>
#include <string>

#include "markup/flow.hpp"

namespace tavrinel::detail {

namespace {

using Role = XmlProfile::Role;

bool in(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (const std::string_view n : names)
        if (name == n)
            return true;
    return false;
}

// The namespace part of "NAMESPACE|local" and the local part.
std::string_view namespace_of(std::string_view element)
{
    const size_t bar = element.rfind('|');
    return bar == std::string_view::npos ? std::string_view() : element.substr(0, bar);
}
std::string_view local_of(std::string_view element)
{
    const size_t bar = element.rfind('|');
    return bar == std::string_view::npos ? element : element.substr(bar + 1);
}

// The prefix a raw start tag is written with: "w:" of "<w:r ...>".
std::string prefix_of(std::string_view tag)
{
    size_t i = 1;
    while (i < tag.size() && tag[i] != ':' && tag[i] != ' ' && tag[i] != '>' && tag[i] != '/')
        i++;
    return i < tag.size() && tag[i] == ':' ? std::string(tag.substr(1, i)) : std::string();
}

constexpr std::string_view wordml = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Office Open XML's word processing: text in w:t (and w:delText, the text of
// a tracked deletion); a word goes on across runs, their properties,
// insertions, deletions, hyperlinks and fields.  Ruby is w:ruby, inside
// the run: the text element is closed before it and opened again after,
// and the ruby's own runs take the run's properties.
class DocxProfile : public XmlProfile {
public:
    Role role(std::string_view element) const override
    {
        if (namespace_of(element) != wordml)
            return Role::cut; // drawings, maths, other markup
        const std::string_view l = local_of(element);
        if (in(l, {"t", "delText"}))
            return Role::text;
        if (in(l, {"instrText", "delInstrText", "rt"}))
            return Role::kept; // a field's code; a ruby's reading
        if (in(l, {"p", "tab", "br", "cr", "ptab", "sym", "footnoteReference", "endnoteReference",
                   "commentReference", "annotationRef", "drawing", "pict", "object", "tbl", "tr", "tc",
                   "txbxContent", "ruby", "rubyBase", "fldChar", "sectPr", "pPr"}))
            return Role::cut;
        return Role::inside;
    }
    bool text_everywhere() const override { return false; }

    void start_tag(std::string_view element, std::string_view raw) override
    {
        const std::string_view l = namespace_of(element) == wordml ? local_of(element) : std::string_view();
        if (in_properties_)
            properties_ += raw;
        if (l == "r") {
            properties_.clear();
        } else if (l == "rPr" && !in_paragraph_properties_) {
            in_properties_++;
            if (in_properties_ == 1)
                properties_ = raw;
        } else if (l == "pPr") {
            in_paragraph_properties_ = true;
        } else if (l == "t" || l == "delText") {
            text_tag_ = raw;
        }
    }
    void end_tag(std::string_view element, std::string_view raw) override
    {
        const std::string_view l = namespace_of(element) == wordml ? local_of(element) : std::string_view();
        if (in_properties_) {
            properties_ += raw;
            if (l == "rPr")
                in_properties_--;
        } else if (l == "pPr") {
            in_paragraph_properties_ = false;
        }
    }
    void segment(size_t id) override
    {
        if (segments_.size() == flow_segments_most)
            segments_.pop_front(); // no piece waits for so old a segment
        segments_.push_back(Segment{id, properties_, text_tag_});
    }

    std::string ruby(size_t id, std::string_view original, std::string_view reading) const override
    {
        const Segment *s = &segments_.back();
        for (auto x = segments_.rbegin(); x != segments_.rend(); ++x)
            if (x->id == id) {
                s = &*x;
                break;
            }
        const std::string w = prefix_of(s->text_tag);
        const std::string t = s->text_tag.substr(1, s->text_tag.find_first_of(" />") - 1); // w:t or w:delText
        // Half-points: the reading at half the base text's size.
        unsigned size = 21;
        const size_t sz = s->properties.find("sz " + w + "val=\"");
        if (sz != std::string::npos)
            size = static_cast<unsigned>(std::strtoul(s->properties.c_str() + s->properties.find('"', sz) + 1, nullptr, 10));
        if (size < 2)
            size = 21;
        const std::string base = std::to_string(size), half = std::to_string(size / 2);
        const auto run = [&](std::string_view properties, std::string_view text) {
            return "<" + w + "r>" + std::string(properties) + "<" + t + " xml:space=\"preserve\">" +
                   std::string(text) + "</" + t + "></" + w + "r>";
        };
        const std::string reading_properties = "<" + w + "rPr><" + w + "sz " + w + "val=\"" + half + "\"/><" + w +
                                               "szCs " + w + "val=\"" + half + "\"/></" + w + "rPr>";
        // The ruby stands in a run of its own: Word and LibreOffice take a
        // ruby as the whole of its run's text.  The run goes on after it in
        // a new run of the same properties.
        return "</" + t + "></" + w + "r><" + w + "r><" + w + "ruby><" + w + "rubyPr><" + w + "rubyAlign " + w +
               "val=\"distributeSpace\"/><" + w + "hps " + w + "val=\"" + half + "\"/><" + w + "hpsRaise " + w +
               "val=\"" + base + "\"/><" + w + "hpsBaseText " + w + "val=\"" + base + "\"/><" + w + "lid " + w +
               "val=\"ko-KR\"/></" + w + "rubyPr><" + w + "rt>" + run(reading_properties, reading) + "</" + w +
               "rt><" + w + "rubyBase>" + run(s->properties, original) + "</" + w + "rubyBase></" + w + "ruby></" +
               w + "r><" + w + "r>" + s->properties + "<" + t + " xml:space=\"preserve\">";
    }

private:
    struct Segment {
        size_t id;
        std::string properties, text_tag;
    };
    std::string properties_, text_tag_ = "<w:t>";
    int in_properties_ = 0;
    bool in_paragraph_properties_ = false;
    std::deque<Segment> segments_;
};

constexpr std::string_view odf_text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view odf_number = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";

// OpenDocument text: all text of the body and of the page styles' headers
// and footers (a date style's literal text is kept); a word goes on across
// spans, links, bookmarks and change marks.  Ruby is text:ruby, which
// stands inside a paragraph or span.
class OdtProfile : public XmlProfile {
public:
    Role role(std::string_view element) const override
    {
        const std::string_view ns = namespace_of(element), l = local_of(element);
        if (ns == odf_number)
            return Role::kept;
        if (ns == odf_text) {
            if (in(l, {"ruby-text", "note-citation", "sequence-decl", "variable-decl", "user-field-decl"}))
                return Role::kept;
            if (in(l, {"p", "h", "tab", "s", "line-break", "note", "note-body", "list", "list-item", "ruby",
                       "ruby-base", "section", "index-body", "index-title"}))
                return Role::cut;
            return Role::inside;
        }
        return Role::cut; // frames, tables, annotations and the rest
    }
    void start_tag(std::string_view element, std::string_view raw) override
    {
        if (prefix_.empty() && namespace_of(element) == odf_text)
            prefix_ = prefix_of(raw);
    }
    std::string ruby(size_t, std::string_view original, std::string_view reading) const override
    {
        const std::string &t = prefix_;
        return "<" + t + "ruby><" + t + "ruby-base>" + std::string(original) + "</" + t + "ruby-base><" + t +
               "ruby-text>" + std::string(reading) + "</" + t + "ruby-text></" + t + "ruby>";
    }

private:
    std::string prefix_;
};

constexpr std::string_view owpml_paragraph = "http://www.hancom.co.kr/hwpml/2011/paragraph";

// OWPML (HWPX): text in hp:t; a word goes on across the runs of a
// paragraph and their character shapes.  Its ruby (dutmal) is a control
// of its own kind, not written here: the style is refused.
class HwpxProfile : public XmlProfile {
public:
    Role role(std::string_view element) const override
    {
        const std::string_view l = local_of(element);
        if (namespace_of(element) != owpml_paragraph)
            return Role::cut;
        if (l == "t")
            return Role::text;
        if (in(l, {"run", "charPr", "markpenBegin", "markpenEnd", "insertBegin", "insertEnd", "deleteBegin",
                   "deleteEnd", "titleMark", "linesegarray", "lineseg"}))
            return Role::inside;
        return Role::cut; // paragraphs, tabs, line breaks, controls, tables
    }
    bool text_everywhere() const override { return false; }
};

// EPUB 2's NCX navigation: labels in <text>, which holds no markup, so a
// ruby is written as its fallback, the reading in parentheses after.
class NcxProfile : public XmlProfile {
public:
    Role role(std::string_view) const override { return Role::cut; }
    std::string ruby(size_t, std::string_view original, std::string_view reading) const override
    {
        return styled_piece(Render::hangul_in_parentheses, original, reading);
    }
};

} // namespace

std::unique_ptr<XmlProfile> docx_profile() { return std::make_unique<DocxProfile>(); }
std::unique_ptr<XmlProfile> odt_profile() { return std::make_unique<OdtProfile>(); }
std::unique_ptr<XmlProfile> hwpx_profile() { return std::make_unique<HwpxProfile>(); }
std::unique_ptr<XmlProfile> ncx_profile() { return std::make_unique<NcxProfile>(); }

} // namespace tavrinel::detail
