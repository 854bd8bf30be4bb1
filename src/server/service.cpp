#include "service.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <vector>

#include "document/kinds.hpp"


namespace server {
namespace {

using nlohmann::json;

constexpr const char *text_type = "text/plain; charset=utf-8";
constexpr const char *html_type = "text/html; charset=utf-8";
constexpr const char *json_type = "application/json";

// The HTTP status of each of the library's: the request at fault (400), a
// document too large once expanded (413), an encoding not known or another
// charset declared (415), a document sound but its encoding unable to hold
// the Hangul (422), memory (503), and the server's own fault (500).
unsigned http_status(tav_status status)
{
    switch (status) {
    case TAV_OK: return 200;
    case TAV_ERROR_INVALID_UTF8:
    case TAV_ERROR_INVALID_SEPARATOR:
    case TAV_ERROR_INVALID_OPTION:
    case TAV_ERROR_INVALID_DOCUMENT:
    case TAV_ERROR_INVALID_INPUT:
    case TAV_ERROR_UNSUPPORTED_STYLE: return 400;
    case TAV_ERROR_TOO_LARGE: return 413;
    case TAV_ERROR_OTHER_CHARSET:
    case TAV_ERROR_UNKNOWN_ENCODING: return 415;
    case TAV_ERROR_UNENCODABLE: return 422;
    case TAV_ERROR_OUT_OF_MEMORY: return 503;
    default: return 500; // a null argument, a buffer, a write, a dictionary
    }
}

// The first byte of invalid UTF-8 in bytes (bytes.size() when there is
// none), as the library finds it.
std::size_t first_invalid_utf8(std::string_view bytes)
{
    const tav_result r = tav_convert_utf8(bytes.data(), bytes.size(), nullptr, 0, nullptr, 0);
    return r.status == TAV_ERROR_INVALID_UTF8 ? r.count : bytes.size();
}

// Converts source with the reader; the reply has the result as its body.
Reply convert_with(const tav_reader *reader, std::string_view source, bool html, const char *type)
{
    const auto run = [&](char *destination, std::size_t capacity) {
        return html ? tav_reader_convert_html(reader, source.data(), source.size(), destination, capacity)
                    : tav_reader_convert_utf8(reader, source.data(), source.size(), destination, capacity);
    };
    // Most results fit a buffer of twice the source: one pass, not the
    // size query and a second one.
    Reply reply{200, type, std::string(source.size() * 2 + 64, '\0'), {}};
    tav_result r = run(reply.body.data(), reply.body.size());
    if (r.status == TAV_ERROR_BUFFER_TOO_SMALL) {
        reply.body.resize(r.count);
        r = run(reply.body.data(), reply.body.size());
    }
    const unsigned code = http_status(r.status);
    switch (r.status) {
    case TAV_OK:
        reply.body.resize(r.count);
        return reply;
    case TAV_ERROR_INVALID_UTF8:
        return error_reply(code, "invalid UTF-8", r.count);
    case TAV_ERROR_OTHER_CHARSET:
        return error_reply(code, "the document declares a charset other than UTF-8; convert it to UTF-8 first",
                           r.count);
    case TAV_ERROR_OUT_OF_MEMORY:
        return error_reply(code, "out of memory");
    default:
        return error_reply(code, tav_status_message(r.status));
    }
}

Reply convert_source(const Readers &readers, const Options &options, std::string_view source, const char *type)
{
    if (options.html && !options.separator.empty())
        return error_reply(400, "a separator does not go with html");
    Reply refused;
    const std::shared_ptr<const tav_reader> reader = readers.get(options, &refused);
    return reader ? convert_with(reader.get(), source, options.html, type) : refused;
}


// The members of a JSON body, read as the parser meets them: the body is
// one object of strings and a boolean, so a value of any other shape
// (the start of a nested array or object above all) ends the reading there,
// before anything is built from it.
class BodyReader : public nlohmann::json_sax<json> {
public:
    explicit BodyReader(Options *options) : options_(options) {}

    bool null() override { return wrong(); }
    bool boolean(bool value) override
    {
        if (depth_ == 0 || (key_ != "html" && key_ != "every-language"))
            return wrong();
        (key_ == "html" ? options_->html : options_->every_language) = value;
        return true;
    }
    bool number_integer(number_integer_t) override { return wrong(); }
    bool number_unsigned(number_unsigned_t) override { return wrong(); }
    bool number_float(number_float_t, const string_t &) override { return wrong(); }
    bool binary(binary_t &) override { return wrong(); }
    bool string(string_t &value) override
    {
        if (depth_ == 0)
            return wrong();
        if (key_ == "text") {
            text = std::move(value);
            has_text = true;
            return true;
        }
        if (key_ == "html" || key_ == "every-language")
            return wrong();
        refused = set_option(options_, key_, value);
        return refused.empty();
    }
    bool start_object(std::size_t) override { return depth_++ == 0 || wrong(); }
    bool end_object() override
    {
        depth_--;
        return true;
    }
    bool key(string_t &name) override
    {
        key_ = std::move(name);
        if (key_ == "text" || key_ == "reading" || key_ == "render" || key_ == "separator" || key_ == "glosses" ||
            key_ == "html" || key_ == "every-language")
            return true;
        refused = "unknown option \"" + key_ + "\" (text, reading, render, separator, glosses, html, every-language)";
        return false;
    }
    bool start_array(std::size_t) override { return wrong(); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) override
    {
        error_position = position;
        error_message = e.what();
        return false;
    }

    std::string text;
    bool has_text = false;
    std::string refused;            // why a member is refused
    std::size_t error_position = 0; // of malformed JSON, when error_message is set
    std::string error_message;

private:
    // A value of another shape than its member takes.
    bool wrong()
    {
        if (depth_ == 0)
            refused = "the body is a JSON object: {\"text\": \"...\"}";
        else
            refused = key_ == "html" ? "\"html\" is true or false" : "\"" + key_ + "\" is a string";
        return false;
    }

    Options *options_;
    std::string key_;
    int depth_ = 0;
};

// {"text", "reading", "render", "separator", "glosses", "html", "every-language"}: the options of the
// query, then those of the body.
Reply convert_json(const BodyType &, const Readers &readers, Options options, std::string_view body)
{
    BodyReader reader(&options);
    const bool read = json::sax_parse(body, &reader);
    if (!reader.error_message.empty()) {
        // Invalid UTF-8 is named as such, at its first byte, when the
        // parser stopped on it (or after it).
        const std::size_t at = reader.error_position ? reader.error_position - 1 : 0;
        const std::size_t bad = first_invalid_utf8(body);
        if (bad < body.size() && bad <= at)
            return error_reply(400, "invalid UTF-8", bad);
        const std::string &why = reader.error_message;
        const std::size_t start = why.find("] ");
        return error_reply(400, "malformed JSON: " + why.substr(start == std::string::npos ? 0 : start + 2), at);
    }
    if (!read)
        return error_reply(400, reader.refused);
    if (!reader.has_text)
        return error_reply(400, "the body has no \"text\"");
    Reply reply = convert_source(readers, options, reader.text, json_type);
    if (reply.status == 200)
        reply.body = json{{"text", std::move(reply.body)}}.dump();
    return reply;
}

// A whole document converted in place by the library, in its own format
// and encoding: read in `encoding` when the request names one, else as
// the document says (a byte order mark, a declaration).
Reply convert_whole(const Readers &readers, const Options &options, tav_document_kind kind, std::string_view body,
                    std::string content_type)
{
    Reply refused;
    const std::shared_ptr<const tav_reader> reader = readers.get(options, &refused);
    if (!reader)
        return refused;
    tav_document_options o{};
    o.kind = kind;
    o.encoding = options.charset.empty() ? nullptr : options.charset.c_str();
    o.every_language = options.every_language;
    o.max_expanded = options.max_expanded;
    Reply reply{200, std::move(content_type), {}, {}};
    const auto append = [](void *context, const char *bytes, std::size_t length) {
        static_cast<std::string *>(context)->append(bytes, length);
        return 0;
    };
    tav_document_error why{};
    const tav_status status =
        tav_reader_convert_document(reader.get(), &o, body.data(), body.size(), append, &reply.body, &why);
    if (status == TAV_OK)
        return reply;
    const bool at_a_byte = status == TAV_ERROR_INVALID_DOCUMENT || status == TAV_ERROR_INVALID_UTF8 ||
                           status == TAV_ERROR_INVALID_INPUT || status == TAV_ERROR_OTHER_CHARSET ||
                           status == TAV_ERROR_UNENCODABLE;
    return error_reply(http_status(status), why.message,
                       at_a_byte ? std::optional<std::size_t>(why.offset) : std::nullopt, why.part);
}

// The media type with the charset of the request, if it named one.
std::string with_charset(std::string_view type, const Options &options)
{
    return options.charset.empty() ? std::string(type) : std::string(type) + "; charset=" + options.charset;
}

Reply convert_document(const BodyType &type, const Readers &readers, Options options, std::string_view body)
{
    return convert_whole(readers, options, type.kind, body, with_charset(type.media_type, options));
}

bool is_utf8(const Options &options)
{
    return options.charset.empty() || tav_same_encoding(options.charset.c_str(), "UTF-8");
}

// Text in UTF-8 takes the library's fastest path; in another charset, it
// is decoded and encoded back by the document conversion.
Reply convert_text(const BodyType &, const Readers &readers, Options options, std::string_view body)
{
    options.html = false;
    // Without a charset named, a UTF-16 byte order mark names it, as for
    // the command; the answer keeps it.
    const std::string_view head = body.substr(0, 2);
    if (options.charset.empty() && (head == "\xFF\xFE" || head == "\xFE\xFF"))
        return convert_whole(readers, options, TAV_DOCUMENT_TEXT, body, "text/plain; charset=utf-16");
    if (!is_utf8(options))
        return convert_whole(readers, options, TAV_DOCUMENT_TEXT, body, with_charset("text/plain", options));
    return convert_source(readers, options, body, text_type);
}

// HTML likewise; a document that declares another charset than UTF-8 is
// read in that one, unless the request named its charset (which wins, as
// in a browser).
Reply convert_html(const BodyType &, const Readers &readers, Options options, std::string_view body)
{
    options.html = true;
    if (is_utf8(options)) {
        Reply reply = convert_source(readers, options, body, html_type);
        if (reply.status != http_status(TAV_ERROR_OTHER_CHARSET)) // the one refusal there
            return reply;
    }
    return convert_whole(readers, options, TAV_DOCUMENT_HTML, body, with_charset("text/html", options));
}

// JSON, then each document format's media types, from the table of formats.
std::vector<BodyType> make_body_types()
{
    using tavrinel::detail::Container;
    using tavrinel::detail::DocumentKind;
    std::vector<BodyType> types{{"application/json", Charset::utf8, convert_json, TAV_DOCUMENT_AUTO}};
    for (const tavrinel::detail::DocumentFormat &f : tavrinel::detail::document_formats())
        for (std::string_view rest = f.media_types; !rest.empty();) {
            const std::string_view type = rest.substr(0, rest.find(' '));
            rest.remove_prefix(std::min(rest.size(), type.size() + 1));
            // Text, HTML and XML are read in the charset of the request, else
            // the one they declare; a container's charset does not apply.
            types.push_back({type, f.container == Container::none ? Charset::any : Charset::none,
                             f.kind == DocumentKind::text   ? convert_text
                             : f.kind == DocumentKind::html ? convert_html
                                                            : convert_document,
                             static_cast<tav_document_kind>(f.kind)});
        }
    return types;
}

const std::vector<BodyType> body_types = make_body_types();

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view s)
{
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string quoted(std::string_view s)
{
    return "\"" + std::string(s) + "\"";
}

} // namespace

std::string accepted_types()
{
    std::string documents;
    for (const tavrinel::detail::DocumentFormat &f : tavrinel::detail::document_formats())
        if (f.kind != tavrinel::detail::DocumentKind::text && f.kind != tavrinel::detail::DocumentKind::html)
            documents += (documents.empty() ? "" : ", ") + std::string(f.title);
    return "application/json (UTF-8), text/plain, text/html or a document (" + documents + ")";
}

Reply error_reply(unsigned status, std::string_view message, std::optional<std::size_t> offset,
                  std::string_view part)
{
    json body{{"error", message}};
    if (offset)
        body["offset"] = *offset;
    if (!part.empty())
        body["part"] = part;
    // The messages quote what the client sent, which may be any bytes.
    return Reply{status, json_type, body.dump(-1, ' ', false, json::error_handler_t::replace), {}};
}

std::string set_option(Options *options, std::string_view name, std::string_view value)
{
    // A name with a NUL in it (a query may carry %00) is no name.
    const std::string text(value);
    const bool whole = text.find('\0') == std::string::npos;
    if (name == "reading") {
        if (!whole || !tav_reading_from_name(text.c_str(), &options->reading))
            return "unknown reading " + quoted(value) + " (" + tav_reading_names() + ")";
    } else if (name == "render") {
        if (!whole || !tav_render_from_name(text.c_str(), &options->render))
            return "unknown render " + quoted(value) + " (" + tav_render_names() + ")";
    } else if (name == "separator") {
        options->separator.assign(value);
    } else if (name == "glosses") {
        if (value != "merge" && value != "keep")
            return "unknown glosses " + quoted(value) + " (merge or keep)";
        options->glosses = value == "keep" ? TAV_GLOSSES_KEEP : TAV_GLOSSES_MERGE;
    } else if (name == "every-language") {
        if (value != "true" && value != "false")
            return "\"every-language\" is true or false, not " + quoted(value);
        options->every_language = value == "true";
    } else {
        return "unknown option " + quoted(name) + " (reading, render, separator, glosses, every-language)";
    }
    return {};
}

std::unique_ptr<Readers> Readers::create(std::vector<Dictionary> dictionaries, std::string *error)
{
    std::unique_ptr<Readers> readers(new Readers(std::move(dictionaries)));
    for (const Dictionary &d : readers->dictionaries_)
        readers->views_.push_back(tav_dictionary{d.name.c_str(), d.text.data(), d.text.size()});
    for (int reading = 0; reading < 3; reading++) {
        for (int render = 0; render < 4; render++) {
            for (int glosses = 0; glosses < 2; glosses++) {
                for (int every = 0; every < 2; every++) {
                    tav_reader_error why;
                    Options options;
                    options.reading = static_cast<tav_reading>(reading);
                    options.render = static_cast<tav_render>(render);
                    options.glosses = static_cast<tav_glosses>(glosses);
                    options.every_language = every;
                    if (!(readers->plain_[reading][render][glosses][every] = readers->make(options, &why))) {
                        *error = why.message;
                        return nullptr;
                    }
                }
            }
        }
    }
    return readers;
}

std::shared_ptr<const tav_reader> Readers::make(const Options &options, tav_reader_error *why) const
{
    tav_reader_options o{};
    o.reading = options.reading;
    o.render = options.render;
    o.glosses = options.glosses;
    o.every_language = options.every_language;
    o.separator = options.separator.data();
    o.separator_len = options.separator.size();
    o.dictionaries = views_.data();
    o.dictionary_count = views_.size();
    tav_reader *reader = nullptr;
    if (tav_reader_create(&o, &reader, why) != TAV_OK)
        return nullptr;
    return std::shared_ptr<const tav_reader>(reader, [](const tav_reader *r) { tav_reader_destroy(const_cast<tav_reader *>(r)); });
}

std::shared_ptr<const tav_reader> Readers::get(const Options &options, Reply *refused) const
{
    if (options.separator.empty())
        return plain_[options.reading][options.render][options.glosses][options.every_language];
    // Few clients use more than a handful of separators; the cache is
    // bounded so that many distinct ones cannot fill the memory.
    constexpr std::size_t cache_limit = 256;
    std::string key = std::string{static_cast<char>(options.reading), static_cast<char>(options.render),
                                  static_cast<char>(options.glosses), static_cast<char>(options.every_language)} +
                      options.separator;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = with_separator_.find(key); it != with_separator_.end())
        return it->second;
    tav_reader_error why;
    std::shared_ptr<const tav_reader> reader = make(options, &why);
    if (!reader) {
        *refused = error_reply(http_status(why.status),
                               why.status == TAV_ERROR_INVALID_SEPARATOR ? "the separator is not valid UTF-8"
                               : why.status == TAV_ERROR_OUT_OF_MEMORY   ? "out of memory"
                                                                         : why.message);
        return nullptr;
    }
    if (with_separator_.size() < cache_limit)
        with_separator_.emplace(std::move(key), reader);
    return reader;
}

const BodyType *find_body_type(std::string_view content_type, std::string *charset_out)
{
    const std::size_t semi = content_type.find(';');
    const std::string type = lower(trim(content_type.substr(0, semi)));
    std::string charset;
    for (std::string_view rest = semi == std::string_view::npos ? "" : content_type.substr(semi + 1); !rest.empty();) {
        const std::size_t next = rest.find(';');
        std::string_view param = trim(rest.substr(0, next));
        rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos || lower(trim(param.substr(0, eq))) != "charset")
            continue;
        std::string_view value = trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        charset = lower(value);
    }
    for (const BodyType &t : body_types) {
        if (type != t.media_type)
            continue;
        if (t.charset == Charset::utf8 && !charset.empty() && !tav_same_encoding(charset.c_str(), "UTF-8"))
            return nullptr;
        *charset_out = t.charset == Charset::any ? charset : std::string();
        return &t;
    }
    return nullptr;
}

} // namespace server
