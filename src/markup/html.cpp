// The HTML mode: tokens, the elements that decide what is converted, and
// the runs of Hanja in the text, read across inline formatting markup.
#include "markup/html.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "reader/lookahead.hpp"
#include "reader/render.hpp"
#include "core/encoding_name.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

namespace {

using std::string_view;

enum class TokenKind { text, start_tag, end_tag, markup };

struct Attribute {
    string_view name, value;
};

struct Token {
    TokenKind kind;
    size_t begin, end;
    std::string name; // lower case, for tags
    std::vector<Attribute> attributes;
    bool self_closing = false;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool equals_ignoring_case(string_view a, string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

template <size_t N>
bool one_of(string_view name, const char *const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return name == n; });
}

// The one named reference the reading's rules tell from other text:
// &nbsp;, which pages write for a no-break space far more often than the
// character (金&nbsp;대통령 reads as 金\u00A0대통령 does).  Other named
// references are text like any other.
constexpr string_view nbsp_reference = "&nbsp;";

// Elements whose content the tokenizer reads as text up to their end tag.
constexpr const char *raw_text_elements[] = {"script", "style", "xmp", "iframe", "noembed", "noframes",
                                             "textarea", "title", "plaintext"};
// Elements whose content is not converted: a ruby the page has keeps its
// base with its reading (a second ruby is never put inside it).
constexpr const char *kept_elements[] = {"script", "style", "pre", "code", "kbd", "samp", "var", "textarea",
                                         "xmp", "iframe", "noembed", "noframes", "plaintext", "ruby"};
constexpr const char *void_elements[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                         "link", "meta", "param", "source", "track", "wbr"};
// Inline formatting: a word goes on across these tags (the old ones that
// pages still use among them, and wbr, a break allowed within a word).
constexpr const char *inline_elements[] = {"a", "abbr", "acronym", "b", "bdi", "bdo", "big", "cite", "data",
                                           "dfn", "em", "font", "i", "ins", "del", "label", "mark", "nobr",
                                           "q", "s", "small", "span", "strike", "strong", "sub", "sup", "time",
                                           "tt", "u", "wbr"};
// Start tags whose start ends an open paragraph.
constexpr const char *paragraph_enders[] = {"address", "article", "aside", "blockquote", "center", "dd",
                                            "details", "dialog", "dir", "div", "dl", "dt", "fieldset",
                                            "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
                                            "h4", "h5", "h6", "header", "hgroup", "hr", "li", "listing",
                                            "main", "menu", "nav", "ol", "p", "plaintext", "pre", "search",
                                            "section", "summary", "table", "ul", "xmp"};
// Where the search for an open paragraph to end stops (HTML's button scope).
constexpr const char *scope_boundaries[] = {"applet", "button", "caption", "html", "marquee",
                                            "object", "table", "td", "th", "template"};
// Elements past which an implied end of li, dt or dd is not looked for
// (HTML's special elements but address, div and p).
constexpr const char *special_elements[] = {
    "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body", "br",
    "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "dl", "dt", "embed",
    "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4",
    "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li",
    "link", "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript",
    "object", "ol", "param", "plaintext", "pre", "script", "search", "section", "select", "source",
    "style", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead",
    "title", "tr", "track", "ul", "wbr", "xmp"};
// Elements whose content a browser shows as plain text: ruby markup there
// would show as written, so they take the parentheses instead.
constexpr const char *plain_text_elements[] = {"title", "option", "optgroup", "select"};

// Reads tokens from pos on.  When more of the document may come (not
// last), a token that the end of what is there cuts, or whose reading looked
// past it, is not read: the reading stops before it, at pos(), and is done
// again once more has come.  Text is read up to the end but for a
// character reference that may go on.  Markup that is only copied (a
// comment, the content of a script) is read as far as it is known not to
// end, and *open (given when more may come) says how it is to go on.
class Tokenizer {
public:
    explicit Tokenizer(string_view doc, size_t pos = 0, bool last = true, std::string *open = nullptr)
        : doc_(doc), pos_(pos), last_(last), open_(open)
    {
    }

    std::vector<Token> run()
    {
        if (open_ && !open_->empty()) {
            const std::string open = std::move(*open_);
            open_->clear();
            if (open[0] == raw_mark)
                raw_text(open.substr(1));
            else
                markup_until(pos_, pos_, open);
        }
        while (pos_ < doc_.size() && !(open_ && !open_->empty())) {
            const size_t lt = doc_.find('<', pos_);
            if (lt == string_view::npos) {
                text(last_ ? doc_.size() : held_back(pos_));
                break;
            }
            text(lt);
            pos_ = lt;
            const size_t count = tokens_.size();
            short_ = false;
            const bool is_markup = markup();
            if (short_) {
                tokens_.resize(count);
                pos_ = lt;
                if (open_)
                    open_->clear();
                stopped_ = true;
                break;
            }
            if (!is_markup)
                text_to(pos_ + 1); // a '<' that starts no markup is text
        }
        return std::move(tokens_);
    }

    size_t pos() const { return pos_; }
    // Whether the reading stopped before a token cut by the end.
    bool stopped() const { return stopped_; }

private:
    static constexpr char raw_mark = '\1'; // in *open_: the raw text of the element named after it

    char at(size_t i)
    {
        if (i < doc_.size())
            return doc_[i];
        short_ |= !last_;
        return '\0';
    }
    // Whether i is at the end (which, if more may come, is not known yet).
    bool at_end(size_t i)
    {
        if (i < doc_.size())
            return false;
        short_ |= !last_;
        return true;
    }
    bool has(size_t i, string_view s)
    {
        if (i + s.size() > doc_.size())
            short_ |= !last_;
        return doc_.substr(i, s.size()) == s;
    }

    // Where text that runs to the end may be read to: before a character
    // reference that more digits or its semicolon may go on, or the start
    // of an &nbsp; cut off.
    size_t held_back(size_t from) const
    {
        const size_t amp = doc_.rfind('&');
        if (amp == string_view::npos || amp < from)
            return doc_.size();
        size_t i = amp + 1;
        if (i < doc_.size() && doc_[i] != '#') {
            const string_view rest = doc_.substr(amp);
            return rest.size() < nbsp_reference.size() && nbsp_reference.substr(0, rest.size()) == rest ? amp
                                                                                                      : doc_.size();
        }
        i++;
        if (i < doc_.size() && (doc_[i] == 'x' || doc_[i] == 'X'))
            i++;
        while (i < doc_.size() && std::isxdigit(static_cast<unsigned char>(doc_[i])))
            i++;
        return i >= doc_.size() ? amp : doc_.size();
    }

    // Text up to end, joined to the text before it.
    void text(size_t end)
    {
        if (end > pos_)
            text_to(end);
    }
    void text_to(size_t end)
    {
        if (!tokens_.empty() && tokens_.back().kind == TokenKind::text && tokens_.back().end == pos_)
            tokens_.back().end = end;
        else
            tokens_.push_back(Token{TokenKind::text, pos_, end, {}, {}, false});
        pos_ = end;
    }

    void add(TokenKind kind, size_t begin, size_t end)
    {
        tokens_.push_back(Token{kind, begin, end, {}, {}, false});
        pos_ = end;
    }

    // Markup up to and with the first `close` after from, or to the end of
    // the document when it never comes.
    void markup_until(size_t begin, size_t from, string_view close)
    {
        const size_t found = doc_.find(close, from);
        if (found == string_view::npos && !last_ && open_) {
            // Copied up to where the close may start.
            const size_t known = std::max(from, doc_.size() - std::min(doc_.size(), close.size() - 1));
            if (known > begin)
                add(TokenKind::markup, begin, known);
            *open_ = std::string(close);
            return;
        }
        if (found == string_view::npos)
            short_ |= !last_;
        add(TokenKind::markup, begin, found == string_view::npos ? doc_.size() : found + close.size());
    }

    // Reads the markup at pos_ ('<'); false if it is none.
    bool markup()
    {
        const size_t begin = pos_;
        const char c = at(begin + 1);
        if (is_alpha(c))
            return tag(begin, begin + 1, TokenKind::start_tag);
        if (c == '/') {
            if (is_alpha(at(begin + 2)))
                return tag(begin, begin + 2, TokenKind::end_tag);
            markup_until(begin, begin + 2, ">"); // "</>" and bogus comments
            return true;
        }
        if (c == '!') {
            if (has(begin, "<!--")) {
                // "<!-->" and "<!--->" end at once.
                if (at(begin + 4) == '>')
                    add(TokenKind::markup, begin, begin + 5);
                else if (has(begin + 4, "->"))
                    add(TokenKind::markup, begin, begin + 6);
                else
                    markup_until(begin, begin + 4, "-->");
            } else if (has(begin, "<![CDATA[")) {
                markup_until(begin, begin + 9, "]]>");
            } else {
                markup_until(begin, begin + 2, ">"); // doctype, other declarations
            }
            return true;
        }
        if (c == '?') {
            markup_until(begin, begin + 2, ">"); // processing instructions
            return true;
        }
        return false;
    }

    bool tag(size_t begin, size_t name_begin, TokenKind kind)
    {
        size_t i = name_begin;
        while (!at_end(i) && !is_space(doc_[i]) && doc_[i] != '/' && doc_[i] != '>')
            i++;
        Token t{kind, begin, 0, lower(doc_.substr(name_begin, i - name_begin)), {}, false};
        for (;;) {
            while (!at_end(i) && (is_space(doc_[i]) || doc_[i] == '/')) {
                t.self_closing = doc_[i] == '/' && at(i + 1) == '>';
                i++;
            }
            if (at_end(i)) {
                add(TokenKind::markup, begin, doc_.size()); // cut off: copied as it is
                return true;
            }
            if (doc_[i] == '>')
                break;
            t.self_closing = false;
            const size_t name_start = i++; // an attribute's name may start with '='
            while (!at_end(i) && !is_space(doc_[i]) && doc_[i] != '/' && doc_[i] != '>' && doc_[i] != '=')
                i++;
            Attribute a{doc_.substr(name_start, i - name_start), {}};
            size_t j = i;
            while (!at_end(j) && is_space(doc_[j]))
                j++;
            if (at(j) == '=') {
                j++;
                while (!at_end(j) && is_space(doc_[j]))
                    j++;
                if (at(j) == '"' || at(j) == '\'') {
                    const size_t close = doc_.find(doc_[j], j + 1);
                    if (close == string_view::npos) {
                        short_ |= !last_;
                        add(TokenKind::markup, begin, doc_.size());
                        return true;
                    }
                    a.value = doc_.substr(j + 1, close - j - 1);
                    i = close + 1;
                } else {
                    i = j;
                    while (!at_end(i) && !is_space(doc_[i]) && doc_[i] != '>')
                        i++;
                    a.value = doc_.substr(j, i - j);
                }
            }
            t.attributes.push_back(a);
        }
        t.end = i + 1;
        pos_ = t.end;
        const std::string name = t.name;
        const bool raw = kind == TokenKind::start_tag && !t.self_closing && one_of(name, raw_text_elements);
        tokens_.push_back(std::move(t));
        if (raw)
            raw_text(name);
        return true;
    }

    // The content of a raw text element, up to its end tag: text for a
    // title (a reader sees it), copied for the others.
    void raw_text(const std::string &name)
    {
        size_t end = pos_;
        // Copied up to where the end tag may start, if more may come.
        const auto open = [&](size_t known) {
            if (known > pos_)
                add(TokenKind::markup, pos_, known);
            *open_ = raw_mark + name;
        };
        const bool copied = !last_ && open_ && name != "title";
        for (;;) {
            end = doc_.find("</", end);
            if (end == string_view::npos || name == "plaintext") {
                if (copied) {
                    open(name == "plaintext" || doc_.empty() || doc_.back() != '<' ? doc_.size() : doc_.size() - 1);
                    return;
                }
                short_ |= !last_;
                end = doc_.size();
                break;
            }
            if (copied && end + 2 + name.size() >= doc_.size()) {
                open(end);
                return;
            }
            const char after = at(end + 2 + name.size());
            if (equals_ignoring_case(doc_.substr(end + 2, name.size()), name) &&
                (is_space(after) || after == '/' || after == '>'))
                break;
            end += 2;
        }
        if (end > pos_)
            add(name == "title" ? TokenKind::text : TokenKind::markup, pos_, end);
    }

    string_view doc_;
    size_t pos_ = 0;
    bool last_ = true;
    bool short_ = false;
    bool stopped_ = false;
    std::string *open_;
    std::vector<Token> tokens_;
};

// What an open element says of its content.
struct Open {
    std::string name;
    bool kept;    // inside an element whose content is not converted
    bool foreign; // the language in force is not Korean
    bool plain;   // inside an element that holds no markup
};

// Ends the open elements a start tag ends by itself, as HTML's tree
// construction does, so that what an ended element said (its lang) does not
// pass to the next one: <p lang="zh">...<p>, <li>...<li>, <td>...<td>.
void end_implied(std::vector<Open> &stack, const std::string &tag)
{
    // Ends the nearest open element that `ends` names, with what it holds,
    // unless an element `passes` refuses is found first.
    const auto end_nearest = [&](auto ends, auto passes) {
        for (size_t i = stack.size(); i-- > 0;) {
            if (ends(stack[i].name)) {
                stack.resize(i);
                return true;
            }
            if (!passes(stack[i].name))
                return false;
        }
        return false;
    };
    const auto named = [](std::initializer_list<string_view> names) {
        return [names](const std::string &n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    };
    const auto in_list_item = [](const std::string &n) {
        return n == "address" || n == "div" || n == "p" || !one_of(n, special_elements);
    };
    const auto in_table = [](const std::string &n) { return n != "table" && n != "template" && n != "html"; };
    const auto none = [](const std::string &) { return false; };
    if (tag == "li")
        end_nearest(named({"li"}), in_list_item);
    else if (tag == "dt" || tag == "dd")
        end_nearest(named({"dt", "dd"}), in_list_item);
    else if (tag == "td" || tag == "th")
        end_nearest(named({"td", "th"}), in_table);
    else if (tag == "tr")
        end_nearest(named({"tr"}), in_table);
    else if (tag == "tbody" || tag == "thead" || tag == "tfoot")
        end_nearest(named({"tbody", "thead", "tfoot"}), in_table) || end_nearest(named({"tr"}), in_table);
    else if (tag == "option")
        end_nearest(named({"option"}), none);
    else if (tag == "optgroup") {
        end_nearest(named({"option"}), none);
        end_nearest(named({"optgroup"}), none);
    } else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6')
        end_nearest(named({"h1", "h2", "h3", "h4", "h5", "h6"}), none);
    if (one_of(tag, paragraph_enders))
        end_nearest(named({"p"}), [](const std::string &n) { return !one_of(n, scope_boundaries); });
}

// Whether a lang value names Korean: "ko" with any subtags.
bool is_korean(string_view lang)
{
    return equals_ignoring_case(lang.substr(0, 2), "ko") && (lang.size() == 2 || lang[2] == '-');
}

// A character reference &#NNN; or &#xHHH; at p: its value and length, or
// 0.  The semicolon may be missing, as HTML allows.
size_t numeric_reference(string_view s, size_t p, std::uint32_t *value)
{
    if (s.substr(p, 2) != "&#")
        return 0;
    size_t i = p + 2;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    i += hex;
    const size_t digits = i;
    std::uint32_t v = 0;
    while (i < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[i])) : std::isdigit(static_cast<unsigned char>(s[i])))) {
        const char d = s[i];
        const std::uint32_t n = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
        v = v > 0x10FFFF ? v : v * (hex ? 16 : 10) + n;
        i++;
    }
    if (i == digits || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000))
        return 0;
    if (i < s.size() && s[i] == ';')
        i++;
    *value = v;
    return i - p;
}

// The named reference at p that the reading's rules tell from other text
// (nbsp_reference): its value and length, or 0.  The semicolon may be
// missing, as HTML allows for this one.
size_t named_reference(string_view s, size_t p, std::uint32_t *value)
{
    const string_view name = nbsp_reference.substr(0, nbsp_reference.size() - 1);
    if (s.substr(p, name.size()) != name)
        return 0;
    *value = 0xA0;
    return s.substr(p, nbsp_reference.size()) == nbsp_reference ? nbsp_reference.size() : name.size();
}

// A replacement: source bytes [from, to) are written as text.
struct Replacement {
    size_t from, to;
    std::string text;
};

// Takes the tokens as they are read, with what is open between them, and
// gives the replacements in order.  The flow (the text a word may go on
// in) is read as far as what follows a run is known.
class Converter {
public:
    Converter(const Reader &reader, HtmlLanguages languages)
        : reader_(reader), languages_(languages), look_(reader, Out{this})
    {
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // doc: what is held, base: its offset in the document.
    void take(const Token &t, string_view doc, size_t base, std::vector<Replacement> &out)
    {
        doc_ = doc;
        base_ = base;
        out_ = &out;
        const bool kept = !stack_.empty() && stack_.back().kept;
        const bool foreign = stack_.empty() ? languages_.foreign_by_default : stack_.back().foreign;
        if (t.kind != TokenKind::text)
            token_++;
        switch (t.kind) {
        case TokenKind::text:
            if (!kept && !foreign)
                atoms_of(t, !stack_.empty() && stack_.back().plain);
            else
                flow_end();
            break;
        case TokenKind::start_tag: {
            if (!one_of(t.name, inline_elements))
                flow_end();
            end_implied(stack_, t.name);
            if (t.self_closing || one_of(t.name, void_elements))
                break;
            // What the new element inherits is what is in force once the
            // implied ends are done.
            const Open *parent = stack_.empty() ? nullptr : &stack_.back();
            Open o{t.name, (parent && parent->kept) || one_of(t.name, kept_elements),
                   parent ? parent->foreign : languages_.foreign_by_default,
                   (parent && parent->plain) || one_of(t.name, plain_text_elements)};
            for (const Attribute &a : t.attributes)
                if ((equals_ignoring_case(a.name, "lang") || equals_ignoring_case(a.name, "xml:lang")) &&
                    !a.value.empty() && !languages_.every_language)
                    o.foreign = !is_korean(a.value);
            stack_.push_back(std::move(o));
            break;
        }
        case TokenKind::end_tag: {
            if (!one_of(t.name, inline_elements))
                flow_end();
            for (size_t i = stack_.size(); i-- > 0;) {
                if (stack_[i].name == t.name) {
                    stack_.resize(i);
                    break;
                }
            }
            break;
        }
        case TokenKind::markup:
            flow_end();
            break;
        }
    }

    // Reads the runs of the flow at the end (the others are read as soon
    // as the text after them is known).
    void flow(string_view doc, size_t base, std::vector<Replacement> &out, bool end)
    {
        doc_ = doc;
        base_ = base;
        out_ = &out;
        if (end)
            flow_end();
    }

    // Where the first character that may still be replaced begins, or npos.
    size_t waiting() const { return look_.held_from(); }

private:
    // The characters of a text token, joined to the flow, each where it
    // stands in its token (the look-ahead's group).
    void atoms_of(const Token &t, bool plain)
    {
        for (size_t i = t.begin; i < t.end;) {
            std::uint32_t c = 0;
            size_t n = 0;
            if (doc_[i] == '&' && !(n = numeric_reference(doc_.substr(0, t.end), i, &c)))
                n = named_reference(doc_.substr(0, t.end), i, &c);
            if (!n)
                n = static_cast<size_t>(utf8_sequence(reinterpret_cast<const byte *>(doc_.data()) + i,
                                                      t.end - i, &c));
            look_.add(c, Where{base_ + i, base_ + i + n, token_, plain});
            i += n;
        }
    }

    // Reads the runs of Hanja of the flow and writes them in the style.
    void flow_end() { look_.cut(); }

    // What the look-ahead hands back: one replacement for each piece of a
    // run inside one text token, and each character a gloss rewrites.
    struct Out {
        Converter *c;
        template <class Char>
        void run(const Char *chars, size_t m, const std::uint32_t *syllables, size_t ns)
        {
            each_piece(chars, m, syllables, ns, c->utf8_, [&](size_t i, size_t j, string_view reading) {
                c->piece(chars[i].at.begin, chars[j - 1].at.end, chars[i].at.plain, reading);
            });
        }
        void literal(const Where &at, string_view text)
        {
            c->out_->push_back(Replacement{at.begin, at.end, std::string(text)});
        }
    };

    // A piece in the style, its original as the document wrote it (a
    // character reference stays one).
    void piece(size_t begin, size_t end, bool plain, string_view hangul)
    {
        std::string out;
        Render style = reader_.render();
        if (style == Render::ruby && plain)
            style = Render::hangul_in_parentheses; // what a browser shows of ruby it cannot draw
        write_styled(
            style, [&](const char *ascii) { out += ascii; },
            [&] { out += hangul; }, [&] { out += doc_.substr(begin - base_, end - begin); });
        out_->push_back(Replacement{begin, end, std::move(out)});
    }

    const Reader &reader_;
    HtmlLanguages languages_;
    string_view doc_;
    size_t base_ = 0;
    std::vector<Open> stack_;
    size_t token_ = 0;
    std::vector<Replacement> *out_ = nullptr;
    std::string utf8_;
    LookAhead<Out> look_; // the flow: the text a word may go on in
};

// The charset a document declares, if it is not UTF-8: a meta element's
// charset or http-equiv content, or the XML declaration's encoding.
bool other_charset(string_view doc, const std::vector<Token> &tokens, HtmlResult *result)
{
    const auto check = [&](string_view charset, size_t where) {
        std::string c = lower(charset);
        while (!c.empty() && (is_space(c.back()) || c.back() == '"' || c.back() == '\'' || c.back() == ';'))
            c.pop_back();
        while (!c.empty() && (is_space(c.front()) || c.front() == '"' || c.front() == '\''))
            c.erase(c.begin());
        if (c.empty() || is_utf8_name(c))
            return false;
        result->status = HtmlStatus::other_charset;
        result->offset = where;
        result->charset = std::string(charset);
        return true;
    };
    if (doc.substr(0, 5) == "<?xml") {
        const size_t end = doc.find("?>");
        const size_t enc = doc.substr(0, end).find("encoding=");
        if (enc != string_view::npos && enc + 10 < doc.size()) {
            const char q = doc[enc + 9];
            const size_t close = doc.find(q, enc + 10);
            if (close != string_view::npos && check(doc.substr(enc + 10, close - enc - 10), 0))
                return true;
        }
    }
    for (const Token &t : tokens) {
        if (t.kind != TokenKind::start_tag || t.name != "meta")
            continue;
        for (const Attribute &a : t.attributes) {
            if (equals_ignoring_case(a.name, "charset") && check(a.value, t.begin))
                return true;
            if (equals_ignoring_case(a.name, "content")) {
                const std::string v = lower(a.value);
                const size_t at = v.find("charset=");
                if (at != std::string::npos && check(a.value.substr(at + 8), t.begin))
                    return true;
            }
        }
    }
    return false;
}

// Whether the document's head declares a charset other than UTF-8 (into
// *result).
bool declares_other_charset(string_view doc, HtmlResult *result)
{
    const string_view head = doc.substr(0, html_charset_head);
    return other_charset(head, Tokenizer(head).run(), result);
}

} // namespace

struct HtmlConverter::State {
    State(const Reader &reader, Write w, HtmlLanguages languages) : converter(reader, languages), write(std::move(w)) {}

    bool feed(const char *p, size_t n, bool last)
    {
        if (failed)
            return false;
        held.append(p, n);
        // What is valid UTF-8 so far; a character cut by the end waits.
        const size_t from = valid - base;
        const size_t bad = from + utf8_first_invalid(string_view(held).substr(from));
        size_t upto = held.size();
        if (bad != held.size()) {
            std::uint32_t c;
            if (last || utf8_sequence(reinterpret_cast<const byte *>(held.data()) + bad, held.size() - bad, &c) != -1) {
                lines += static_cast<size_t>(std::count(held.begin() + static_cast<long>(from),
                                                        held.begin() + static_cast<long>(bad), '\n'));
                status = HtmlStatus::invalid_utf8;
                offset = base + bad;
                failed = true;
                return false;
            }
            upto = bad;
        }
        lines += static_cast<size_t>(std::count(held.begin() + static_cast<long>(from),
                                                held.begin() + static_cast<long>(upto), '\n'));
        valid = base + upto;
        // A token cut by the end is read again once what is held has grown
        // to twice it, so that a long one is not read over and over.
        if (!last && upto - read < retry)
            return true;
        const string_view doc = string_view(held).substr(0, upto);
        Tokenizer tokenizer(doc, read, last, &open);
        const std::vector<Token> tokens = tokenizer.run();
        for (const Token &t : tokens)
            converter.take(t, doc, base, replacements);
        read = tokenizer.pos();
        retry = tokenizer.stopped() ? 2 * (upto - read) : 0;
        converter.flow(doc, base, replacements, last);
        return flush(std::min(base + read, converter.waiting()));
    }

    // Writes what is settled up to `to`, and lets go of it.
    bool flush(size_t to)
    {
        size_t copied = written_from;
        std::string out;
        for (Replacement &r : replacements) {
            out.append(held, copied - base, r.from - copied);
            if (edits)
                edits->push_back(HtmlEdit{r.from, r.to, total + out.size(), total + out.size() + r.text.size()});
            out += r.text;
            copied = r.to;
        }
        replacements.clear();
        if (to > copied)
            out.append(held, copied - base, to - copied);
        copied = std::max(copied, to);
        total += out.size();
        written_from = copied;
        held.erase(0, copied - base);
        read -= copied - base;
        base = copied;
        if (!out.empty() && !write(out.data(), out.size())) {
            failed = true;
            return false;
        }
        return true;
    }

    Converter converter;
    Write write;
    std::string held;  // from base on
    size_t base = 0;   // of held in the document
    size_t valid = 0;  // where the valid UTF-8 ends
    size_t read = 0;   // in held, where the tokens read end
    size_t retry = 0;  // how much must be held past read before reading again
    size_t written_from = 0;
    size_t total = 0; // bytes written
    size_t lines = 0; // newlines before valid
    std::string open; // how markup left open goes on
    std::vector<Replacement> replacements;
    std::vector<HtmlEdit> *edits = nullptr;
    HtmlStatus status = HtmlStatus::ok;
    size_t offset = 0;
    bool failed = false;
};

HtmlConverter::HtmlConverter(const Reader &reader, Write write, HtmlLanguages languages)
    : state_(std::make_unique<State>(reader, std::move(write), languages))
{
}

HtmlConverter::~HtmlConverter() = default;

bool HtmlConverter::feed(const char *bytes, size_t n) { return state_->feed(bytes, n, false); }

bool HtmlConverter::end() { return state_->feed("", 0, true); }

HtmlStatus HtmlConverter::status() const { return state_->status; }

size_t HtmlConverter::offset() const { return state_->offset; }

unsigned long HtmlConverter::line() const { return static_cast<unsigned long>(state_->lines) + 1; }

std::string declared_charset(std::string_view document)
{
    HtmlResult result;
    if (!declares_other_charset(document, &result))
        return {};
    // Its quotes and spaces taken off, as the document may write them.
    const std::string &c = result.charset;
    const size_t first = c.find_first_not_of(" \t\"';"), last = c.find_last_not_of(" \t\"';");
    return first == std::string::npos ? std::string() : c.substr(first, last - first + 1);
}

std::string with_charset(std::string_view head, std::string_view charset, bool html)
{
    const string_view scanned = head.substr(0, html_charset_head);
    std::vector<std::pair<size_t, size_t>> values; // [begin, end) of each declared name
    const auto name_at = [&](string_view value) {
        size_t b = static_cast<size_t>(value.data() - head.data()), e = b + value.size();
        while (b < e && (is_space(head[b]) || head[b] == '"' || head[b] == '\''))
            b++;
        size_t end = b;
        while (end < e && !is_space(head[end]) && head[end] != '"' && head[end] != '\'' && head[end] != ';')
            end++;
        if (end > b)
            values.emplace_back(b, end);
    };
    if (scanned.substr(0, 5) == "<?xml") {
        const string_view decl = scanned.substr(0, scanned.find("?>"));
        const size_t enc = decl.find("encoding");
        const size_t q = enc == string_view::npos ? enc : decl.find_first_of("\"'", enc);
        if (q != string_view::npos && decl.find(decl[q], q + 1) != string_view::npos)
            name_at(decl.substr(q + 1, decl.find(decl[q], q + 1) - q - 1));
    }
    for (const Token &t : html ? Tokenizer(scanned).run() : std::vector<Token>()) {
        if (t.kind != TokenKind::start_tag || t.name != "meta")
            continue;
        for (const Attribute &a : t.attributes) {
            if (equals_ignoring_case(a.name, "charset"))
                name_at(a.value);
            if (equals_ignoring_case(a.name, "content")) {
                const size_t at = lower(a.value).find("charset=");
                if (at != std::string::npos)
                    name_at(a.value.substr(at + 8));
            }
        }
    }
    std::sort(values.begin(), values.end());
    std::string out;
    size_t copied = 0;
    for (const auto &[b, e] : values) {
        if (b < copied)
            continue;
        out.append(head.substr(copied, b - copied));
        out.append(charset);
        copied = e;
    }
    out.append(head.substr(copied));
    return out;
}

HtmlResult convert_html(const Reader &reader, std::string_view document, std::string &out,
                        std::vector<HtmlEdit> *edits, HtmlLanguages languages)
{
    HtmlResult result;
    out.clear();
    // The declared charset first: a document in another is not UTF-8, and
    // is named for what it is.
    if (declares_other_charset(document, &result))
        return result;
    const size_t bad = utf8_first_invalid(document);
    if (bad != document.size()) {
        result.status = HtmlStatus::invalid_utf8;
        result.offset = bad;
        return result;
    }
    // Read as it would be fed, all at once.
    HtmlConverter converter(
        reader,
        [&](const char *p, size_t n) {
            out.append(p, n);
            return true;
        },
        languages);
    converter.state_->edits = edits;
    converter.state_->feed(document.data(), document.size(), true);
    return result;
}

} // namespace tavrinel::detail
