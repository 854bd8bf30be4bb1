// The XML mode on Expat's events: each event's bytes are found in the
// source by their offset, text is read through the shared flow, and the
// source is written out up to the first byte that still waits.
#include "markup/xml.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "markup/flow.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

namespace {

constexpr char xml_namespace[] = "http://www.w3.org/XML/1998/namespace|lang";

// Whether an xml:lang value names Korean: "ko" with any subtags.
bool is_korean(std::string_view lang)
{
    return lang.size() >= 2 && (lang[0] | 0x20) == 'k' && (lang[1] | 0x20) == 'o' &&
           (lang.size() == 2 || lang[2] == '-');
}

// The local name of "NAMESPACE|local".
std::string_view local_name(std::string_view element)
{
    const size_t bar = element.rfind('|');
    return bar == std::string_view::npos ? element : element.substr(bar + 1);
}

} // namespace

bool is_chinese_or_japanese(std::string_view language)
{
    const std::string_view primary = language.substr(0, language.find_first_of("-_"));
    std::string l;
    for (const char c : primary)
        l += static_cast<char>(c | 0x20);
    static constexpr std::string_view kept[] = {"zh", "ja", "jpn", "zho", "chi", "cmn", "yue", "lzh", "wuu",
                                                "hak", "nan", "gan", "hsn", "cdo", "cjy", "cpx", "czh", "czo",
                                                "mnp"};
    for (const std::string_view k : kept)
        if (l == k)
            return true;
    return false;
}

XmlProfile::Role PlainXmlProfile::role(std::string_view element) const
{
    // TEI's phrase-level elements, and its milestones of the source's
    // layout (a line, page or column begins: in Hanja text the source's
    // lines end within words), told by their local names in any namespace,
    // as plain XML often borrows them.
    static constexpr std::string_view inline_names[] = {"hi", "emph", "foreign", "name", "persName", "placeName",
                                                   "orgName", "rs", "term", "seg", "w", "c", "g", "ref",
                                                   "num", "date", "choice", "orig", "reg", "sic", "corr",
                                                   "abbr", "expan", "unclear", "supplied", "add", "del",
                                                   "lb", "pb", "cb", "milestone", "anchor"};
    const std::string_view local = local_name(element);
    for (const std::string_view n : inline_names)
        if (local == n)
            return Role::inside;
    return Role::cut;
}

struct XmlConverter::State {
    // What an open element says of its content.
    struct Open {
        bool kept, foreign, text;
        bool tagged; // an xml:lang is in force
    };

    struct Emit {
        State *s;
        void operator()(const FlowPiece &p) const { s->piece(p); }
    };

    State(const Reader &r, XmlProfile &p, Write w)
        : reader(r), profile(p), write(std::move(w)), flow(r, Emit{this})
    {
        parser = XML_ParserCreateNS("UTF-8", '|');
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, on_start, on_end);
        XML_SetCharacterDataHandler(parser, on_text);
        XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
        XML_SetCommentHandler(parser, on_comment);
        XML_SetProcessingInstructionHandler(parser, on_pi);
        // A default handler keeps internal entities unexpanded: a reference
        // to one is copied as written, and no entity can blow up.
        XML_SetDefaultHandler(parser, on_default);
    }
    ~State() { XML_ParserFree(parser); }

    static State &of(void *data) { return *static_cast<State *>(data); }

    // The bytes of the current event.
    size_t event_begin() const { return static_cast<size_t>(XML_GetCurrentByteIndex(parser)); }
    size_t event_end() const { return event_begin() + static_cast<size_t>(XML_GetCurrentByteCount(parser)); }
    std::string_view source(size_t begin, size_t end) const
    {
        return std::string_view(held).substr(begin - held_base, end - begin);
    }

    // Markup: ends the segment of text before it.
    void markup(bool cuts)
    {
        if (cuts)
            flow.cut();
        in_segment = false;
        seen = std::max(seen, event_end());
    }

    static void on_start(void *data, const XML_Char *element, const XML_Char **attributes)
    {
        State &s = of(data);
        const std::string_view name(element);
        const XmlProfile::Role role = s.profile.role(name);
        Open o = s.open.empty() ? Open{false, false, false, false} : s.open.back();
        o.kept = o.kept || role == XmlProfile::Role::kept;
        o.text = o.text || role == XmlProfile::Role::text;
        for (const XML_Char **a = attributes; *a; a += 2)
            if (std::strcmp(a[0], xml_namespace) == 0 && *a[1] && !s.profile.every_language)
                o.foreign = !is_korean(a[1]), o.tagged = true;
        const bool kept_before = s.kept();
        const std::string_view raw = s.source(s.event_begin(), s.event_end());
        s.profile.start_tag(name, raw, attributes);
        std::string written = o.kept ? std::string() : s.profile.start_tag_written(name, raw, s.reader.render());
        if (!written.empty())
            s.tag_edits.push_back(TagEdit{s.event_begin(), s.event_end(), std::move(written)});
        s.open.push_back(o);
        s.markup(role == XmlProfile::Role::cut || kept_before != s.kept());
    }

    static void on_end(void *data, const XML_Char *element)
    {
        State &s = of(data);
        const std::string_view name(element);
        const XmlProfile::Role role = s.profile.role(name);
        const bool kept_before = s.kept();
        s.open.pop_back();
        s.profile.end_tag(name, s.source(s.event_begin(), s.event_end()));
        s.markup(role == XmlProfile::Role::cut || kept_before != s.kept());
    }

    // Whether the text here stays as it is (kept, or in another
    // language): a word ends where that changes.  Going in and out of a
    // format's text elements does not end one, since no text stands
    // between them (a word split across DOCX runs, 六|月, reads 유월).
    bool kept() const { return open.empty() || open.back().kept || foreign(); }

    // An xml:lang in force says; else the format's marks of language.
    bool foreign() const
    {
        const Open &o = open.back();
        return o.tagged ? o.foreign : !profile.every_language && profile.foreign();
    }

    bool converted() const
    {
        if (open.empty() || in_cdata)
            return false;
        const Open &o = open.back();
        return !o.kept && !foreign() && (o.text || profile.text_everywhere());
    }

    static void on_text(void *data, const XML_Char *text, int len)
    {
        State &s = of(data);
        const size_t begin = s.event_begin(), end = s.event_end();
        s.seen = std::max(s.seen, end);
        if (!s.converted())
            return;
        if (!s.in_segment) {
            s.in_segment = true;
            s.profile.segment(++s.segment);
        }
        const std::string_view decoded(text, static_cast<size_t>(len));
        const std::string_view raw = s.source(begin, end);
        const auto *p = reinterpret_cast<const byte *>(decoded.data());
        if (raw == decoded) { // plain text: each character where it stands
            for (size_t i = 0; i < decoded.size();) {
                std::uint32_t c = 0;
                const int n = utf8_sequence(p + i, decoded.size() - i, &c);
                const size_t k = n > 0 ? static_cast<size_t>(n) : 1;
                s.flow.add(c, begin + i, begin + i + k, s.segment);
                i += k;
            }
            return;
        }
        // A reference, or a line end the parser made LF: one character for
        // all its bytes (a Hanja written &#x5927; is read as the Hanja).
        std::uint32_t c = 0;
        const int n = utf8_sequence(p, decoded.size(), &c);
        s.flow.add(n > 0 && static_cast<size_t>(n) == decoded.size() ? c : 0, begin, end, s.segment);
    }

    static void on_cdata_start(void *data) { of(data).in_cdata = true, of(data).markup(true); }
    static void on_cdata_end(void *data) { of(data).in_cdata = false, of(data).markup(true); }
    static void on_comment(void *data, const XML_Char *) { of(data).markup(true); }
    static void on_pi(void *data, const XML_Char *, const XML_Char *) { of(data).markup(true); }
    static void on_default(void *data, const XML_Char *, int) { of(data).markup(true); }

    // A piece of a run, in the style.
    void piece(const FlowPiece &p)
    {
        if (!copy_to(p.begin))
            return;
        const std::string_view original = source(p.begin, p.end);
        const std::string text = p.literal                       ? std::string(p.reading) // of a gloss
                                 : reader.render() == Render::ruby ? profile.ruby(p.segment, original, p.reading)
                                                                   : styled_piece(reader.render(), original, p.reading);
        put(text.data(), text.size());
        written = p.end;
    }

    // Output is gathered and written a block at a time, not a piece at a
    // time.
    bool put(const char *p, size_t n)
    {
        out.append(p, n);
        return out.size() < out_block || flush();
    }

    bool flush()
    {
        if (!failed_write && !out.empty() && !write(out.data(), out.size()))
            failed_write = true;
        out.clear();
        return !failed_write;
    }

    // Writes the source up to `to`, unchanged but for the start tags the
    // profile rewrites.
    bool copy_to(size_t to)
    {
        while (!tag_edits.empty() && tag_edits.front().end <= to) {
            TagEdit &t = tag_edits.front();
            if (t.begin >= written) {
                const std::string_view s = source(written, t.begin);
                put(s.data(), s.size());
                put(t.text.data(), t.text.size());
                written = t.end;
            }
            tag_edits.pop_front();
        }
        if (to > written) {
            const std::string_view s = source(written, to);
            put(s.data(), s.size());
            written = to;
        }
        return !failed_write;
    }

    // Writes out what no run waits for, and lets go of it.
    void settle()
    {
        copy_to(std::min(seen, flow.held_from()));
        const size_t keep_from = std::min(written, flow.held_from());
        if (keep_from - held_base > held.size() / 2 && keep_from > held_base) {
            held.erase(0, keep_from - held_base);
            held_base = keep_from;
        }
    }

    bool parse(const char *bytes, size_t n, bool final)
    {
        held.append(bytes, n);
        if (XML_Parse(parser, bytes, static_cast<int>(n), final) != XML_STATUS_OK) {
            error.line = XML_GetCurrentLineNumber(parser);
            error.column = XML_GetCurrentColumnNumber(parser) + 1;
            error.offset = static_cast<size_t>(XML_GetCurrentByteIndex(parser));
            error.message = XML_ErrorString(XML_GetErrorCode(parser));
            return false;
        }
        if (final) {
            flow.cut();
            seen = held_base + held.size();
        }
        settle();
        return flush();
    }

    const Reader &reader;
    XmlProfile &profile;
    Write write;
    XML_Parser parser;
    Flow<Emit> flow;
    std::vector<Open> open;
    struct TagEdit {
        size_t begin, end;
        std::string text;
    };
    std::deque<TagEdit> tag_edits; // start tags written otherwise, in order
    static constexpr size_t out_block = 1 << 16;
    std::string out;      // written, not yet handed on
    std::string held;     // the source from held_base on
    size_t held_base = 0;
    size_t written = 0;   // the source before it is written
    size_t seen = 0;      // the end of the last event
    size_t segment = 0;
    bool in_segment = false, in_cdata = false, failed_write = false;
    XmlError error;
};

XmlConverter::XmlConverter(const Reader &reader, XmlProfile &profile, Write write)
    : state_(std::make_unique<State>(reader, profile, std::move(write)))
{
}

XmlConverter::~XmlConverter() = default;

bool XmlConverter::feed(const char *bytes, size_t n)
{
    // Expat takes an int's worth at a time.
    constexpr size_t most = 1 << 30;
    for (size_t at = 0; at < n; at += most)
        if (!state_->parse(bytes + at, std::min(most, n - at), false))
            return false;
    return true;
}

bool XmlConverter::end() { return state_->parse("", 0, true); }

const XmlError &XmlConverter::error() const { return state_->error; }

bool convert_xml(const Reader &reader, XmlProfile &profile, std::string_view document, std::string &out,
                 XmlError *error)
{
    out.clear();
    XmlConverter c(reader, profile, [&out](const char *p, size_t n) {
        out.append(p, n);
        return true;
    });
    const bool ok = c.feed(document.data(), document.size()) && c.end();
    if (!ok && error)
        *error = c.error();
    return ok;
}

bool xml_well_formed(std::string_view document, XmlError *error)
{
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
    XML_SetDefaultHandler(parser, [](void *, const XML_Char *, int) {});
    bool ok = true;
    for (size_t at = 0; ok && at <= document.size(); at += 1 << 30) {
        const size_t n = std::min<size_t>(1 << 30, document.size() - at);
        const bool final = at + n == document.size();
        ok = XML_Parse(parser, document.data() + at, static_cast<int>(n), final) == XML_STATUS_OK;
        if (final)
            break;
    }
    if (!ok && error) {
        error->line = XML_GetCurrentLineNumber(parser);
        error->column = XML_GetCurrentColumnNumber(parser) + 1;
        error->offset = static_cast<size_t>(XML_GetCurrentByteIndex(parser));
        error->message = XML_ErrorString(XML_GetErrorCode(parser));
    }
    XML_ParserFree(parser);
    return ok;
}

} // namespace tavrinel::detail
