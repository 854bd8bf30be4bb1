// The document formats' XML, element by element.
#include "document/formats.hpp"

#include <expat.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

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

// An attribute's value by its name ("NAMESPACE|local"), or null.
const char *attribute_of(const char **attributes, std::string_view name)
{
    for (const char **a = attributes; a && *a; a += 2)
        if (name == a[0])
            return a[1];
    return nullptr;
}

// The start tags of a small part (the styles a text part's languages come
// from), each with its attributes.
template <class Visit>
void each_start_tag(std::string_view xml, Visit visit)
{
    XML_Parser p = XML_ParserCreateNS("UTF-8", '|');
    XML_SetUserData(p, &visit);
    XML_SetElementHandler(
        p,
        [](void *v, const XML_Char *name, const XML_Char **attributes) {
            (*static_cast<Visit *>(v))(std::string_view(name), attributes, true);
        },
        [](void *v, const XML_Char *name) { (*static_cast<Visit *>(v))(std::string_view(name), nullptr, false); });
    XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(p);
}

// Styles that name a language and a parent: the language in force is the
// style's own, else its parent's, up the chain.
struct StyleLanguages {
    struct Style {
        std::string parent, language;
    };
    std::map<std::string, Style> styles;

    // *weak: the language is the `weak` style's (the document's default).
    std::string of(const std::string &name, const std::string &weak = {}, bool *is_weak = nullptr) const
    {
        std::string n = name;
        for (int depth = 0; depth < 32 && !n.empty(); depth++) { // a chain, not a cycle
            const auto s = styles.find(n);
            if (s == styles.end())
                break;
            if (!s->second.language.empty()) {
                if (is_weak)
                    *is_weak = n == weak;
                return s->second.language;
            }
            n = s->second.parent;
        }
        return {};
    }
};

constexpr std::string_view wordml = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string w_val = std::string(wordml) + "|val", w_east_asia = std::string(wordml) + "|eastAsia",
                  w_style_id = std::string(wordml) + "|styleId", w_type = std::string(wordml) + "|type",
                  w_default = std::string(wordml) + "|default";

// DOCX's styles (word/styles.xml): each style's East Asian language (the
// one Hanja are written in: w:rPr/w:lang/@w:eastAsia) and parent, the
// default paragraph style, and the document's default language.
struct DocxStyles {
    StyleLanguages paragraph, character;
    std::string default_paragraph, default_language;

    explicit DocxStyles(std::string_view xml)
    {
        std::string style, type;
        bool in_defaults = false;
        int in_run_properties = 0;
        each_start_tag(xml, [&](std::string_view element, const char **a, bool start) {
            if (namespace_of(element) != wordml)
                return;
            const std::string_view l = local_of(element);
            if (!start) {
                if (l == "style")
                    style.clear();
                else if (l == "docDefaults")
                    in_defaults = false;
                else if (l == "rPr")
                    in_run_properties--;
                return;
            }
            const char *v = attribute_of(a, w_val);
            if (l == "docDefaults") {
                in_defaults = true;
            } else if (l == "rPr") {
                in_run_properties++;
            } else if (l == "style") {
                const char *id = attribute_of(a, w_style_id), *t = attribute_of(a, w_type), *d = attribute_of(a, w_default);
                style = id ? id : "";
                type = t ? t : "";
                if (type == "paragraph" && d && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0))
                    default_paragraph = style;
            } else if (l == "basedOn" && v && !style.empty()) {
                table(type)[style].parent = v;
            } else if (l == "lang" && in_run_properties) {
                const char *east = attribute_of(a, w_east_asia);
                if (!east)
                    return;
                if (in_defaults)
                    default_language = east;
                else if (!style.empty())
                    table(type)[style].language = east;
            }
        });
        if (default_paragraph.empty() && paragraph.styles.count("Normal"))
            default_paragraph = "Normal";
    }

    std::map<std::string, StyleLanguages::Style> &table(const std::string &type)
    {
        return (type == "character" ? character : paragraph).styles;
    }
};

// Office Open XML's word processing: text in w:t (and w:delText, the text of
// a tracked deletion); a word goes on across runs, their properties,
// insertions, deletions, hyperlinks and fields.  Ruby is w:ruby, inside
// the run: the text element is closed before it and opened again after,
// and the ruby's own runs take the run's properties.
class DocxProfile : public XmlProfile {
public:
    DocxProfile(std::shared_ptr<const DocxStyles> styles, bool hangul) : styles_(std::move(styles)), hangul_(hangul) {}

    Role role(std::string_view element) const override
    {
        if (namespace_of(element) != wordml)
            return Role::cut; // drawings, maths, other markup
        const std::string_view l = local_of(element);
        if (in(l, {"t", "delText"}))
            return Role::text;
        // A field's code; a phonetic guide the document has, its base and
        // its reading together (never a ruby within a ruby).
        if (in(l, {"instrText", "delInstrText", "ruby"}))
            return Role::kept;
        if (in(l, {"p", "tab", "br", "cr", "ptab", "sym", "footnoteReference", "endnoteReference",
                   "commentReference", "annotationRef", "drawing", "pict", "object", "tbl", "tr", "tc",
                   "txbxContent", "fldChar", "sectPr", "pPr"}))
            return Role::cut;
        return Role::inside;
    }
    bool text_everywhere() const override { return false; }

    void start_tag(std::string_view element, std::string_view raw, const char **attributes) override
    {
        const std::string_view l = namespace_of(element) == wordml ? local_of(element) : std::string_view();
        if (in_properties_)
            properties_ += raw;
        const char *v = attribute_of(attributes, w_val);
        if (l == "p") {
            paragraph_language_ = styles_->paragraph.of(styles_->default_paragraph);
            paragraph_weak_ = true;
            run_language_.clear();
        } else if (l == "pStyle" && in_paragraph_properties_ && v) {
            paragraph_weak_ = true;
            paragraph_language_ = styles_->paragraph.of(v, styles_->default_paragraph, &paragraph_weak_);
        } else if (l == "rStyle" && in_properties_ && v) {
            if (const std::string s = styles_->character.of(v); !s.empty() && run_language_.empty())
                run_language_ = s;
        } else if (l == "lang" && in_properties_) {
            if (const char *east = attribute_of(attributes, w_east_asia))
                run_language_ = east; // a run's own, before its style's
        }
        if (l == "r") {
            properties_.clear();
            run_language_.clear();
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
        } else if (l == "r") {
            run_language_.clear();
        }
    }
    // The document's defaults (docDefaults, the default paragraph style)
    // are an editor's setting where the part has Hangul: LibreOffice in a
    // Western locale makes every Asian text zh-CN.
    bool foreign() const override
    {
        if (!run_language_.empty())
            return is_chinese_or_japanese(run_language_);
        if (!paragraph_language_.empty())
            return is_chinese_or_japanese(paragraph_language_) && (!paragraph_weak_ || !hangul_);
        return is_chinese_or_japanese(styles_->default_language) && !hangul_;
    }
    // In the ruby style a run's text is split around each ruby: a space
    // that comes to stand at the end or start of a text element is kept.
    std::string start_tag_written(std::string_view element, std::string_view raw, Render render) const override
    {
        const std::string_view l = namespace_of(element) == wordml ? local_of(element) : std::string_view();
        if (render != Render::ruby || (l != "t" && l != "delText") || raw.ends_with("/>") ||
            raw.find("xml:space") != std::string_view::npos)
            return {};
        return std::string(raw.substr(0, raw.size() - 1)) + " xml:space=\"preserve\">";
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
    std::shared_ptr<const DocxStyles> styles_;
    bool hangul_;
    std::string paragraph_language_, run_language_;
    bool paragraph_weak_ = true;
    std::string properties_, text_tag_ = "<w:t>";
    int in_properties_ = 0;
    bool in_paragraph_properties_ = false;
    std::deque<Segment> segments_;
};

constexpr std::string_view odf_text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view odf_number = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";
constexpr std::string_view odf_style = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
const std::string style_name = std::string(odf_style) + "|name", style_family = std::string(odf_style) + "|family",
                  style_parent = std::string(odf_style) + "|parent-style-name",
                  style_language_asian = std::string(odf_style) + "|language-asian",
                  fo_language = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0|language",
                  text_style_name = std::string(odf_text) + "|style-name";

// ODT's styles, common (styles.xml) and automatic (in each part, before its
// text): each paragraph and text style's Asian language (the one Hanja are
// written in) and parent, and the paragraphs' default.
struct OdtStyles {
    StyleLanguages paragraph, text;
    std::string default_language;

    void take(std::string_view element, const char **a, bool start)
    {
        if (namespace_of(element) != odf_style)
            return;
        const std::string_view l = local_of(element);
        if (!start) {
            if (l == "style" || l == "default-style")
                current_ = nullptr, in_default_ = false;
            return;
        }
        const char *family = attribute_of(a, style_family);
        const bool paragraphs = family && std::strcmp(family, "paragraph") == 0;
        if (l == "style") {
            const char *name = attribute_of(a, style_name), *parent = attribute_of(a, style_parent);
            if (name && family && (paragraphs || std::strcmp(family, "text") == 0)) {
                current_ = &(paragraphs ? paragraph : text).styles[name];
                current_->parent = parent ? parent : "";
            }
        } else if (l == "default-style") {
            in_default_ = paragraphs;
        } else if (l == "text-properties" && (current_ || in_default_)) {
            // The Asian language; a Western one only where it names what
            // the Asian would (an editor that writes no Asian language).
            const char *asian = attribute_of(a, style_language_asian), *western = attribute_of(a, fo_language);
            const char *language = asian ? asian : western && is_chinese_or_japanese(western) ? western : nullptr;
            if (language)
                (current_ ? current_->language : default_language) = language;
        }
    }

private:
    StyleLanguages::Style *current_ = nullptr;
    bool in_default_ = false;
};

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
            // A ruby the document has keeps its base and its reading.
            if (in(l, {"ruby", "note-citation", "sequence-decl", "variable-decl", "user-field-decl"}))
                return Role::kept;
            if (in(l, {"p", "h", "tab", "s", "line-break", "note", "note-body", "list", "list-item", "section",
                       "index-body", "index-title"}))
                return Role::cut;
            return Role::inside;
        }
        return Role::cut; // frames, tables, annotations and the rest
    }
    OdtProfile(OdtStyles styles, bool hangul) : styles_(std::move(styles)), hangul_(hangul) {}
    void start_tag(std::string_view element, std::string_view raw, const char **attributes) override
    {
        if (prefix_.empty() && namespace_of(element) == odf_text)
            prefix_ = prefix_of(raw);
        styles_.take(element, attributes, true);
        // The language in force: a paragraph's style's, a span's style's,
        // else what the element stands in; the default style's is weak.
        Language language = languages_.empty() ? Language{styles_.default_language, true} : languages_.back();
        const char *style = attribute_of(attributes, text_style_name);
        const std::string_view l = namespace_of(element) == odf_text ? local_of(element) : std::string_view();
        if (style && (l == "p" || l == "h")) {
            const std::string s = styles_.paragraph.of(style);
            language = s.empty() ? Language{styles_.default_language, true} : Language{s, false};
        } else if (style && l == "span") {
            if (const std::string s = styles_.text.of(style); !s.empty())
                language = Language{s, false};
        }
        languages_.push_back(std::move(language));
    }
    void end_tag(std::string_view element, std::string_view) override
    {
        styles_.take(element, nullptr, false);
        if (!languages_.empty())
            languages_.pop_back();
    }
    // The default style's language is an editor's setting where the part
    // has Hangul (LibreOffice's zh-CN in a Western locale).
    bool foreign() const override
    {
        const Language l = languages_.empty() ? Language{styles_.default_language, true} : languages_.back();
        return is_chinese_or_japanese(l.language) && (!l.weak || !hangul_);
    }
    std::string ruby(size_t, std::string_view original, std::string_view reading) const override
    {
        const std::string &t = prefix_;
        return "<" + t + "ruby><" + t + "ruby-base>" + std::string(original) + "</" + t + "ruby-base><" + t +
               "ruby-text>" + std::string(reading) + "</" + t + "ruby-text></" + t + "ruby>";
    }

private:
    struct Language {
        std::string language;
        bool weak; // the document's default
    };
    std::string prefix_;
    OdtStyles styles_;
    bool hangul_;
    std::vector<Language> languages_; // of each open element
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
    explicit NcxProfile(std::string language) : language_(std::move(language)) {}
    Role role(std::string_view) const override { return Role::cut; }
    // The book's language, where the NCX tags none.
    bool foreign() const override { return is_chinese_or_japanese(language_); }
    std::string ruby(size_t, std::string_view original, std::string_view reading) const override
    {
        return styled_piece(Render::hangul_in_parentheses, original, reading);
    }

private:
    std::string language_;
};

} // namespace

std::unique_ptr<XmlProfile> docx_profile(const FormatContext &context)
{
    return std::make_unique<DocxProfile>(std::make_shared<const DocxStyles>(context.styles), context.hangul);
}

std::unique_ptr<XmlProfile> odt_profile(const FormatContext &context)
{
    OdtStyles styles;
    each_start_tag(context.styles, [&](std::string_view element, const char **a, bool start) {
        styles.take(element, a, start);
    });
    return std::make_unique<OdtProfile>(std::move(styles), context.hangul);
}

std::unique_ptr<XmlProfile> hwpx_profile(const FormatContext &) { return std::make_unique<HwpxProfile>(); }

std::unique_ptr<XmlProfile> ncx_profile(const FormatContext &context)
{
    return std::make_unique<NcxProfile>(context.hangul ? std::string() : context.language);
}

} // namespace tavrinel::detail
