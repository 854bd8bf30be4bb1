// The HTML mode: tokens, the elements that decide what is converted, and
// the runs of Hanja in the text, read across inline formatting markup.
#include "markup/html.hpp"

#include <algorithm>
#include <cctype>

#include "reader/render.hpp"
#include "table/utf8.hpp"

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

// Elements whose content the tokenizer reads as text up to their end tag.
constexpr const char *raw_text_elements[] = {"script", "style", "xmp", "iframe", "noembed", "noframes",
                                             "textarea", "title", "plaintext"};
// Elements whose content is not converted.
constexpr const char *kept_elements[] = {"script", "style", "pre", "code", "kbd", "samp", "var",
                                         "textarea", "xmp", "iframe", "noembed", "noframes", "plaintext"};
constexpr const char *void_elements[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                         "link", "meta", "param", "source", "track", "wbr"};
// Inline formatting: a word goes on across these tags.
constexpr const char *inline_elements[] = {"a", "abbr", "b", "bdi", "bdo", "cite", "data", "dfn", "em",
                                           "font", "i", "ins", "del", "mark", "q", "s", "small", "span",
                                           "strong", "sub", "sup", "time", "u"};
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

class Tokenizer {
public:
    explicit Tokenizer(string_view doc) : doc_(doc) {}

    std::vector<Token> run()
    {
        while (pos_ < doc_.size()) {
            const size_t lt = doc_.find('<', pos_);
            if (lt == string_view::npos) {
                text(doc_.size());
                break;
            }
            text(lt);
            pos_ = lt;
            if (!markup())
                text_to(pos_ + 1); // a '<' that starts no markup is text
        }
        return std::move(tokens_);
    }

private:
    char at(size_t i) const { return i < doc_.size() ? doc_[i] : '\0'; }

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
            if (doc_.substr(begin, 4) == "<!--") {
                // "<!-->" and "<!--->" end at once.
                if (at(begin + 4) == '>')
                    add(TokenKind::markup, begin, begin + 5);
                else if (doc_.substr(begin + 4, 2) == "->")
                    add(TokenKind::markup, begin, begin + 6);
                else
                    markup_until(begin, begin + 4, "-->");
            } else if (doc_.substr(begin, 9) == "<![CDATA[") {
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
        while (i < doc_.size() && !is_space(doc_[i]) && doc_[i] != '/' && doc_[i] != '>')
            i++;
        Token t{kind, begin, 0, lower(doc_.substr(name_begin, i - name_begin)), {}, false};
        for (;;) {
            while (i < doc_.size() && (is_space(doc_[i]) || doc_[i] == '/')) {
                t.self_closing = doc_[i] == '/' && at(i + 1) == '>';
                i++;
            }
            if (i >= doc_.size()) {
                add(TokenKind::markup, begin, doc_.size()); // cut off: copied as it is
                return true;
            }
            if (doc_[i] == '>')
                break;
            t.self_closing = false;
            const size_t name_start = i++; // an attribute's name may start with '='
            while (i < doc_.size() && !is_space(doc_[i]) && doc_[i] != '/' && doc_[i] != '>' && doc_[i] != '=')
                i++;
            Attribute a{doc_.substr(name_start, i - name_start), {}};
            size_t j = i;
            while (j < doc_.size() && is_space(doc_[j]))
                j++;
            if (at(j) == '=') {
                j++;
                while (j < doc_.size() && is_space(doc_[j]))
                    j++;
                if (at(j) == '"' || at(j) == '\'') {
                    const size_t close = doc_.find(doc_[j], j + 1);
                    if (close == string_view::npos) {
                        add(TokenKind::markup, begin, doc_.size());
                        return true;
                    }
                    a.value = doc_.substr(j + 1, close - j - 1);
                    i = close + 1;
                } else {
                    i = j;
                    while (i < doc_.size() && !is_space(doc_[i]) && doc_[i] != '>')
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
        for (;;) {
            end = doc_.find("</", end);
            if (end == string_view::npos || name == "plaintext") {
                end = doc_.size();
                break;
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

// One character of text that may be converted: where it is in the source.
struct Atom {
    std::uint32_t c;
    size_t begin, end;
    size_t token; // index of its text token
};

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

class Converter {
public:
    Converter(const Reader &reader, string_view doc, std::vector<Token> &tokens)
        : reader_(reader), doc_(doc), tokens_(tokens) {}

    void run(std::vector<std::pair<HtmlEdit, std::string>> &edits)
    {
        edits_ = &edits;
        std::vector<Open> stack;
        for (size_t k = 0; k < tokens_.size(); k++) {
            const Token &t = tokens_[k];
            const bool kept = !stack.empty() && stack.back().kept;
            const bool foreign = !stack.empty() && stack.back().foreign;
            switch (t.kind) {
            case TokenKind::text:
                if (!kept && !foreign)
                    atoms_of(k, !stack.empty() && stack.back().plain);
                else
                    flow_end();
                break;
            case TokenKind::start_tag: {
                if (!one_of(t.name, inline_elements))
                    flow_end();
                end_implied(stack, t.name);
                if (t.self_closing || one_of(t.name, void_elements))
                    break;
                // What the new element inherits is what is in force once the
                // implied ends are done.
                const Open *parent = stack.empty() ? nullptr : &stack.back();
                Open o{t.name, (parent && parent->kept) || one_of(t.name, kept_elements),
                       parent && parent->foreign, (parent && parent->plain) || one_of(t.name, plain_text_elements)};
                for (const Attribute &a : t.attributes)
                    if ((equals_ignoring_case(a.name, "lang") || equals_ignoring_case(a.name, "xml:lang")) &&
                        !a.value.empty())
                        o.foreign = !is_korean(a.value);
                stack.push_back(std::move(o));
                break;
            }
            case TokenKind::end_tag: {
                if (!one_of(t.name, inline_elements))
                    flow_end();
                for (size_t i = stack.size(); i-- > 0;) {
                    if (stack[i].name == t.name) {
                        stack.resize(i);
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
        flow_end();
    }

private:
    // The characters of a text token, joined to the flow.
    void atoms_of(size_t k, bool plain)
    {
        if (plain)
            plain_tokens_.push_back(k);
        const Token &t = tokens_[k];
        for (size_t i = t.begin; i < t.end;) {
            std::uint32_t c = 0;
            size_t n = doc_[i] == '&' ? numeric_reference(doc_, i, &c) : 0;
            if (!n)
                n = static_cast<size_t>(utf8_sequence(reinterpret_cast<const byte *>(doc_.data()) + i,
                                                      t.end - i, &c));
            flow_.push_back(Atom{c, i, i + n, k});
            i += n;
        }
    }

    // Reads the runs of Hanja of the flow and writes them in the style.
    void flow_end()
    {
        for (size_t i = 0; i < flow_.size();) {
            if (!reader_.is_hanja(flow_[i].c)) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < flow_.size() && reader_.is_hanja(flow_[j].c))
                j++;
            read(i, j, i > 0 && is_digit(flow_[i - 1].c));
            i = j;
        }
        flow_.clear();
    }

    void read(size_t first, size_t last, bool after_digit)
    {
        std::vector<std::uint32_t> run;
        for (size_t i = first; i < last; i++)
            run.push_back(flow_[i].c);
        // One syllable a Hanja, so that a word cut by markup is read whole
        // and its syllables go back to their Hanja.
        std::vector<std::u32string> of;
        // The text after the run, for the rules that read past it.
        std::uint32_t next[after_most];
        size_t nn = 0;
        for (size_t i = last; i < flow_.size() && nn < after_most; i++)
            next[nn++] = flow_[i].c;
        read_each(reader_, run.data(), run.size(), after_digit, of, After{next, nn, After::utf32});
        // One replacement for each piece of the run inside one text token.
        for (size_t i = first; i < last;) {
            size_t j = i;
            std::u32string hangul;
            while (j < last && flow_[j].token == flow_[i].token)
                hangul += of[j++ - first];
            piece(flow_[i].begin, flow_[j - 1].end, flow_[i].token, hangul);
            i = j;
        }
    }

    // A piece in the style, its original as the document wrote it (a
    // character reference stays one).
    void piece(size_t begin, size_t end, size_t token, const std::u32string &hangul)
    {
        std::string out;
        Render style = reader_.render();
        if (style == Render::ruby && std::binary_search(plain_tokens_.begin(), plain_tokens_.end(), token))
            style = Render::hangul_in_parentheses; // what a browser shows of ruby it cannot draw
        write_styled(
            style, [&](const char *ascii) { out += ascii; },
            [&] {
                for (const char32_t c : hangul)
                    append_char(out, c);
            },
            [&] { out += doc_.substr(begin, end - begin); });
        edits_->push_back({HtmlEdit{begin, end, 0, 0}, std::move(out)});
    }

    const Reader &reader_;
    string_view doc_;
    std::vector<Token> &tokens_;
    std::vector<Atom> flow_;
    std::vector<size_t> plain_tokens_; // text tokens in elements that hold no markup, in order
    std::vector<std::pair<HtmlEdit, std::string>> *edits_ = nullptr;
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
        if (c.empty() || c == "utf-8" || c == "utf8")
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

} // namespace

std::string declared_charset(std::string_view document)
{
    HtmlResult result;
    return other_charset(document, Tokenizer(document).run(), &result) ? result.charset : std::string();
}

HtmlResult convert_html(const Reader &reader, std::string_view document, std::string &out,
                        std::vector<HtmlEdit> *edits, bool decoded)
{
    HtmlResult result;
    out.clear();
    // The declared charset first: a document in another is not UTF-8, and
    // is named for what it is.
    std::vector<Token> tokens = Tokenizer(document).run();
    if (!decoded && other_charset(document, tokens, &result))
        return result;
    const size_t bad = utf8_first_invalid(document);
    if (bad != document.size()) {
        result.status = HtmlStatus::invalid_utf8;
        result.offset = bad;
        return result;
    }
    std::vector<std::pair<HtmlEdit, std::string>> replacements;
    Converter(reader, document, tokens).run(replacements);
    size_t copied = 0;
    for (auto &[edit, text] : replacements) {
        out.append(document.substr(copied, edit.from - copied));
        edit.out_from = out.size();
        out += text;
        edit.out_to = out.size();
        copied = edit.to;
        if (edits)
            edits->push_back(edit);
    }
    out.append(document.substr(copied));
    return result;
}

} // namespace tavrinel::detail
