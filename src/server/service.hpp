// The conversion service apart from HTTP: the readers, the options of a
// request, and the answer to a body of each media type.
#ifndef TAVRINEL_SERVER_SERVICE_HPP
#define TAVRINEL_SERVER_SERVICE_HPP

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrinel.h"

namespace server {

// What the service answers: a status, its media type and the body.
struct Reply {
    unsigned status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // Allow, Retry-After, ...
};

// {"error": message, "offset": offset, "part": part} with the status; the
// part is the entry of a container (a document's word/document.xml).
Reply error_reply(unsigned status, std::string_view message, std::optional<std::size_t> offset = {},
                  std::string_view part = {});

// A user dictionary's name (for its messages) and text.
struct Dictionary {
    std::string name;
    std::string text;
};

// The options of one conversion.
struct Options {
    tav_reading reading = TAV_READING_KO_KR;
    tav_render render = TAV_RENDER_HANGUL;
    std::string separator;
    tav_glosses glosses = TAV_GLOSSES_MERGE;
    bool html = false;
    std::string charset; // of the body, as the request's Content-Type names it (lower case)
    bool every_language = false; // a document's language marks, and kana by Hanja, not looked at
    std::size_t max_expanded = 0; // bytes a document's parts may expand to; 0: the library's limits
};

// Sets the option `name` from its text form (a query parameter); an empty
// string, or why the option is refused.
std::string set_option(Options *options, std::string_view name, std::string_view value);

// The readers of every mode and style, made once with the user
// dictionaries; those with a separator are made when first asked for.
// Readers never change, so one is shared by every thread.
class Readers {
public:
    // Null, with the message in *error ("FILE:LINE: ..."), when a
    // dictionary is malformed.
    static std::unique_ptr<Readers> create(std::vector<Dictionary> dictionaries, std::string *error);

    // The reader for the options, or null with the refusal in *refused.
    std::shared_ptr<const tav_reader> get(const Options &options, Reply *refused) const;

private:
    explicit Readers(std::vector<Dictionary> dictionaries) : dictionaries_(std::move(dictionaries)) {}
    std::shared_ptr<const tav_reader> make(const Options &options, tav_reader_error *why) const;

    std::vector<Dictionary> dictionaries_;
    std::vector<tav_dictionary> views_;
    std::shared_ptr<const tav_reader> plain_[3][4][2][2]; // [reading][render][glosses][every_language], no separator
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<const tav_reader>> with_separator_;
};

// The readers the requests take now.  A reload (SIGHUP) puts others in
// their place; a request keeps those it began with until it ends.
class CurrentReaders {
public:
    explicit CurrentReaders(std::shared_ptr<const Readers> readers) : readers_(std::move(readers)) {}
    std::shared_ptr<const Readers> get() const { return readers_.load(); }
    void set(std::shared_ptr<const Readers> readers) { readers_.store(std::move(readers)); }

private:
    std::atomic<std::shared_ptr<const Readers>> readers_;
};

// Bytes shared by the requests at once: each takes a share while it is
// converted and gives it back after.
class Budget {
public:
    explicit Budget(std::size_t total) : left_(total) {}
    bool take(std::size_t n)
    {
        std::size_t left = left_.load();
        while (left >= n)
            if (left_.compare_exchange_weak(left, left - n))
                return true;
        return false;
    }
    void give(std::size_t n) { left_ += n; }

private:
    std::atomic<std::size_t> left_;
};

// What a body's charset parameter may be.
enum class Charset {
    utf8, // UTF-8 alone (or none said)
    any,  // any that iconv knows, converted from and back to it
    none, // a binary type: the parameter does not apply
};

// A media type a body may have, and how such a body is converted with the
// options of the query (a JSON body may set them too).
struct BodyType {
    std::string_view media_type;
    Charset charset;
    Reply (*convert)(const BodyType &type, const Readers &readers, Options options, std::string_view body);
    tav_document_kind kind; // how the library's document conversion takes it
};

// The body type of a Content-Type header, with its charset (lower case,
// empty when none or it does not apply) in *charset; null when no type
// fits (an unknown type, or JSON in another charset than UTF-8).
const BodyType *find_body_type(std::string_view content_type, std::string *charset);

// The types a body may have, for the 415 answer: "application/json (UTF-8),
// text/plain, text/html or a document (XML, DOCX, ...)".
std::string accepted_types();

} // namespace server

#endif
