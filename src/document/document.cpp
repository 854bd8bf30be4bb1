// Documents: their kind, their encoding, and the zip containers of the
// office and book formats.
//
// libzip (Debian's) reads and writes the containers in memory: an archive
// whose changed entries are replaced and then closed writes every other
// entry's compressed bytes as they were, in their order, so the parts
// without text are copied byte for byte and "mimetype" stays first and
// stored.  No entry is ever extracted to the file system.
#include "document/document.hpp"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

#include <expat.h>

#include "document/encoding.hpp"
#include "document/formats.hpp"
#include "document/hwp.hpp"
#include "markup/html.hpp"
#include "markup/xml.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

namespace {

using std::string;
using std::string_view;

// Converts the text inside whole documents and leaves the rest of them as it was. convert_document
// settles the kind, by option or by sniffing, and sends zip files to convert_container, which
// rewrites chosen parts through Archive, and single texts to convert_markup_or_text, which
// decodes, converts and encodes. DocumentStream does the same from pieces: XML and HTML flow
// through a decoder, a converter and an encoder, while other kinds are held whole until the end.
// Failures go through fail, which fills the caller's DocumentError and returns false, so a caller
// can return its result directly.
bool fail(DocumentError *e, DocumentError::Kind kind, string part, string message, size_t offset = 0,
          unsigned long line = 0)
{
    e->kind = kind;
    e->part = std::move(part);
    e->offset = offset;
    e->line = line;
    e->message = e->part.empty() ? std::move(message) : e->part + ": " + message;
    return false;
}

// The cast to unsigned char is needed because tolower is undefined for a negative char, which a
// byte above 127 may be.
string lower(string_view s)
{
    string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

unsigned long line_at(string_view text, size_t offset)
{
    return 1 + static_cast<unsigned long>(std::count(text.begin(), text.begin() + static_cast<long>(std::min(offset, text.size())), '\n'));
}

// Invalid UTF-8 at an offset of a part (or the file), in the words of the
// text mode.
bool invalid_utf8(DocumentError *e, const string &part, string_view data, size_t offset)
{
    const unsigned long line = line_at(data, offset);
    return fail(e, DocumentError::invalid_input, part,
                "line " + std::to_string(line) + ": invalid UTF-8 at byte offset " + std::to_string(offset), offset,
                line);
}

// An XmlError with an empty message is taken to mean that memory ran out, so no line or column is
// given for it.
bool xml_failed(DocumentError *e, const string &part, const XmlError &x)
{
    if (x.message.empty())
        return fail(e, DocumentError::not_document, part, "out of memory");
    return fail(e, DocumentError::not_document, part,
                "line " + std::to_string(x.line) + ", column " + std::to_string(x.column) +
                    ": not well-formed XML: " + x.message,
                x.offset, x.line);
}

bool encoding_failed(DocumentError *e, const string &part, const EncodingError &x, const string &from,
                     const string &to, size_t base)
{
    switch (x.kind) {
    case EncodingError::unknown_encoding:
        return fail(e, DocumentError::unknown_encoding, part,
                    "unknown encoding: " + (from.empty() || is_utf8_name(from) ? to
                                            : is_utf8_name(to)               ? from
                                                                             : from + " or " + to));
    case EncodingError::unencodable: {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(x.character));
        byte b[max_char_bytes];
        const string character(reinterpret_cast<const char *>(b), utf8_encode(x.character, b));
        return fail(e, DocumentError::unencodable, part,
                    "line " + std::to_string(x.line) + ": the character " + name + " (" + character +
                        ") cannot be written in " + to,
                    x.offset, x.line);
    }
    default:
        return fail(e, DocumentError::invalid_input, part,
                    "line " + std::to_string(x.line) + ": invalid " + from + " at byte offset " +
                        std::to_string(base + x.offset),
                    base + x.offset, x.line);
    }
}

// The encoding an XML declaration names, or empty.
string declared_xml_encoding(string_view doc)
{
    // The declaration counts only at the very first byte, so callers remove a byte order mark
    // before they ask.
    if (doc.substr(0, 5) != "<?xml")
        return {};
    const string_view decl = doc.substr(0, doc.find("?>"));
    const size_t at = decl.find("encoding");
    if (at == string_view::npos)
        return {};
    // Either kind of quote may open the value, and the same kind must close it. An opening quote
    // without its partner gives an empty result, as if nothing were declared.
    size_t i = decl.find_first_of("\"'", at);
    if (i == string_view::npos)
        return {};
    const size_t close = decl.find(decl[i], i + 1);
    return close == string_view::npos ? string() : string(decl.substr(i + 1, close - i - 1));
}

// A converted HTML or XML document (UTF-8) whose declarations name the
// encoding it is written in: its XML declaration's encoding, HTML's meta
// charset and http-equiv; an XML document in another encoding than
// UTF-8 that declares none gets a declaration.
string declared_as(string_view utf8, DocumentKind kind, const string &to)
{
    string out = with_charset(utf8, to, kind == DocumentKind::html);
    if (kind != DocumentKind::xml || is_utf8_name(to) || !declared_xml_encoding(out).empty())
        return out;
    if (out.starts_with("<?xml")) {
        const size_t end = out.find("?>");
        if (end != string::npos)
            out.insert(end - (end > 0 && out[end - 1] == ' '), " encoding=\"" + to + "\"");
        return out;
    }
    return "<?xml version=\"1.0\" encoding=\"" + to + "\"?>\n" + out;
}

// ---- zip containers ----

// An entry as the archive's central directory lists it: where its central
// and local headers stand and where its data ends.
struct ZipEntry {
    size_t central, local, end;
};

std::uint64_t le(string_view b, size_t at, size_t n)
{
    std::uint64_t v = 0;
    for (size_t i = n; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The entries of a zip archive, each checked for what a reader relies on:
// its local header where the central directory says, its data within the
// archive and before the central directory, and no two entries sharing
// bytes (as a zip bomb's overlapping entries do).  Header times that differ
// between the two headers, and bytes after the end record, are left alone:
// editors write both, and unzip and Word open them.
bool zip_entries(string_view z, std::vector<ZipEntry> &entries, string *why)
{
    constexpr size_t eocd_size = 22;
    const auto bad = [why](const char *what) {
        *why = string("a damaged or truncated zip archive (") + what + ")";
        return false;
    };
    size_t eocd = string_view::npos;
    for (size_t at = z.size() >= eocd_size ? z.size() - eocd_size + 1 : 0; at-- > 0 && z.size() - at <= eocd_size + 0xFFFF + 64;)
        if (z.substr(at, 4) == "PK\x05\x06" && at + eocd_size + le(z, at + 20, 2) <= z.size()) {
            eocd = at;
            break;
        }
    if (eocd == string_view::npos)
        return bad("no end of central directory");
    std::uint64_t count = le(z, eocd + 10, 2), cd_size = le(z, eocd + 12, 4), cd = le(z, eocd + 16, 4);
    size_t cd_end_limit = eocd;
    if (eocd >= 20 && z.substr(eocd - 20, 4) == "PK\x06\x07") {
        const std::uint64_t at = le(z, eocd - 12, 8);
        if (at > eocd - 20 || eocd - 20 - at < 56 || z.substr(at, 4) != "PK\x06\x06")
            return bad("a ZIP64 end record out of place");
        count = le(z, at + 32, 8), cd_size = le(z, at + 40, 8), cd = le(z, at + 48, 8);
        cd_end_limit = static_cast<size_t>(at);
    }
    if (cd > cd_end_limit || cd_size > cd_end_limit - cd)
        return bad("the central directory out of place");
    entries.clear();
    size_t at = static_cast<size_t>(cd);
    for (std::uint64_t k = 0; k < count; k++) {
        if (at + 46 > cd + cd_size || z.substr(at, 4) != "PK\x01\x02")
            return bad("a central header out of place");
        const size_t name = le(z, at + 28, 2), extra = le(z, at + 30, 2), comment = le(z, at + 32, 2);
        if (at + 46 + name + extra + comment > cd + cd_size)
            return bad("a central header out of place");
        std::uint64_t size = le(z, at + 24, 4), comp = le(z, at + 20, 4), local = le(z, at + 42, 4);
        // ZIP64's sizes and offset, for those the header leaves at all ones.
        const size_t extra_end = at + 46 + name + extra;
        for (size_t x = at + 46 + name; x + 4 <= extra_end;) {
            const size_t id = le(z, x, 2), n = le(z, x + 2, 2);
            size_t f = x + 4;
            if (id == 1)
                for (std::uint64_t *v : {&size, &comp, &local})
                    if (*v == 0xFFFFFFFF && f + 8 <= std::min(x + 4 + n, extra_end))
                        *v = le(z, f, 8), f += 8;
            x += 4 + n;
        }
        if (local + 30 > cd || z.substr(local, 4) != "PK\x03\x04")
            return bad("a local header out of place");
        const std::uint64_t data = local + 30 + le(z, local + 26, 2) + le(z, local + 28, 2);
        if (data > cd || comp > cd - data)
            return bad("an entry's data past the central directory");
        entries.push_back(ZipEntry{at, static_cast<size_t>(local), static_cast<size_t>(data + comp)});
        at += 46 + name + extra + comment;
    }
    std::vector<ZipEntry> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](const ZipEntry &a, const ZipEntry &b) { return a.local < b.local; });
    for (size_t i = 1; i < sorted.size(); i++)
        if (sorted[i].local < sorted[i - 1].end)
            return bad("entries that overlap");
    return true;
}

// Gives each local header the UTF-8 flag (bit 11) of its central header:
// libzip writes the unchanged head of an archive back as it was and the
// central directory anew, and unzip refuses the two when they differ.
void match_utf8_flags(string &z)
{
    std::vector<ZipEntry> entries;
    string why;
    if (!zip_entries(z, entries, &why))
        return;
    for (const ZipEntry &e : entries)
        z[e.local + 7] = static_cast<char>((z[e.local + 7] & ~0x08) | (z[e.central + 9] & 0x08));
}

// An archive opened on bytes in memory, written to memory on close.
class Archive {
public:
    Archive(string_view bytes, const string &name, bool writable)
    {
        zip_error_t error;
        zip_error_init(&error);
        // libzip gets a copy it owns: when it writes the archive back into
        // the source, it may free the first buffer's data with the rest
        // (Debian 12's 1.7.3 does, cloning the unchanged head of an archive),
        // which must then be its own, not the caller's.
        // (No bytes: no buffer, which libzip would not take.)
        void *copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (copy || bytes.empty()) {
            if (copy)
                std::memcpy(copy, bytes.data(), bytes.size());
            source_ = zip_source_buffer_create(copy, bytes.size(), 1, &error);
            if (!source_)
                std::free(copy);
        } else {
            zip_error_set(&error, ZIP_ER_MEMORY, 0);
        }
        // The archive takes the source on success; a kept reference lets
        // the written archive be read back from it after zip_close.
        // Not ZIP_CHECKCONS, which refuses what editors write (header times
        // that differ, a byte after the end record): zip_entries checks what
        // matters, and every entry is read through (sizes and CRC).
        std::vector<ZipEntry> entries;
        if (source_ && zip_entries(bytes, entries, &why_) &&
            (zip_ = zip_open_from_source(source_, writable ? 0 : ZIP_RDONLY, &error)))
            zip_source_keep(source_);
        if (!zip_ && why_.empty())
            why_ = "a damaged or truncated zip archive (" + string(zip_error_strerror(&error)) + ")";
        (void)name;
        zip_error_fini(&error);
    }
    ~Archive()
    {
        if (zip_)
            zip_discard(zip_);
        if (source_)
            zip_source_free(source_);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    zip_t *get() const { return zip_; }
    const string &why() const { return why_; }

    // The bytes the entries read may expand to, all together (0: no limit
    // but an entry's); whether a read was refused for passing it.
    void set_budget(size_t bytes) { budget_ = limit_ = bytes ? bytes : SIZE_MAX; }
    bool over_budget() const { return over_budget_; }

    // Negative when there is no such entry, so test the result before casting it to an unsigned
    // index.
    zip_int64_t find(const char *name) const { return zip_name_locate(zip_, name, 0); }

    // An entry's size, if it may be read: not encrypted, within the limits.
    bool readable(zip_uint64_t index, zip_stat_t &st, string *why) const
    {
        zip_stat_init(&st);
        if (zip_stat_index(zip_, index, 0, &st) != 0) {
            *why = zip_strerror(zip_);
            return false;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            *why = "the entry is encrypted";
            return false;
        }
        if (st.size > part_limit || (st.comp_size && st.size / ratio_limit > st.comp_size) ||
            (!st.comp_size && st.size)) {
            *why = "the entry expands past the limit (1 GiB, or 1000 times its compressed size): "
                   "refused as a zip bomb";
            return false;
        }
        return true;
    }

    // Reads an entry through without keeping it: its size and CRC are
    // checked, for an entry that is only copied as much as for a text part.
    bool verify(zip_uint64_t index, string *why) const
    {
        zip_stat_t st;
        if (!readable(index, st, why))
            return false;
        zip_file_t *f = zip_fopen_index(zip_, index, 0);
        if (!f) {
            *why = zip_strerror(zip_);
            return false;
        }
        char buf[1 << 16];
        zip_uint64_t total = 0;
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            total += static_cast<zip_uint64_t>(n);
        if (n < 0)
            *why = string("the entry is damaged (") + zip_file_strerror(f) + ")";
        else if (total != st.size)
            *why = "the entry's size is not what the archive says";
        zip_fclose(f);
        return n == 0 && total == st.size;
    }

    // Reads an entry whole, within the limits; false with a reason.
    bool read(zip_uint64_t index, string &out, string *why) const
    {
        zip_stat_t st;
        if (!readable(index, st, why))
            return false;
        if (st.size > budget_) {
            *why = "the document's parts expand past the limit for them all (" + std::to_string(limit_) +
                   " bytes)";
            over_budget_ = true;
            return false;
        }
        budget_ -= static_cast<size_t>(st.size);
        zip_file_t *f = zip_fopen_index(zip_, index, 0);
        if (!f) {
            *why = zip_strerror(zip_);
            return false;
        }
        out.resize(static_cast<size_t>(st.size));
        // One byte more than it says, to catch an entry that lies.
        string extra(1, '\0');
        const zip_int64_t n = out.empty() ? 0 : zip_fread(f, out.data(), out.size());
        const zip_int64_t more = n < 0 ? -1 : zip_fread(f, extra.data(), 1);
        if (n < 0 || more < 0) {
            *why = string("the entry is damaged (") + zip_file_strerror(f) + ")";
            zip_fclose(f);
            return false;
        }
        zip_fclose(f);
        if (static_cast<zip_uint64_t>(n) != st.size || more != 0) {
            *why = "the entry's size is not what the archive says";
            return false;
        }
        return true;
    }

    // Replaces an entry's data, keeping its place, time and compression.
    bool replace(zip_uint64_t index, string data, string *why)
    {
        // libzip reads this data only when the archive is closed and does not own it (the last
        // argument of zip_source_buffer is 0), so it must stay where it is until then. A deque
        // does not move its elements when one is added at the back; a growing vector could move
        // the characters of a short string.
        kept_.push_back(std::move(data));
        const string &d = kept_.back();
        zip_stat_t st;
        zip_stat_init(&st);
        // Taken before the replacement, because the time and compression method of the old entry
        // are put back from it.
        zip_stat_index(zip_, index, 0, &st);
        zip_source_t *s = zip_source_buffer(zip_, d.data(), d.size(), 0);
        // The archive takes the source only when the replacement succeeds; otherwise it is freed
        // here.
        if (!s || zip_file_replace(zip_, index, s, 0) != 0) {
            if (s)
                zip_source_free(s);
            *why = zip_strerror(zip_);
            return false;
        }
        if (st.valid & ZIP_STAT_MTIME)
            zip_file_set_mtime(zip_, index, st.mtime, 0);
        // New data would be compressed by default, so an entry that was stored is set to stay
        // stored.
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE)
            zip_set_file_compression(zip_, index, ZIP_CM_STORE, 0);
        return true;
    }

    // Writes the archive with its changes into out.
    bool close(string &out, string *why)
    {
        if (zip_close(zip_) != 0) {
            *why = zip_strerror(zip_);
            return false;
        }
        zip_ = nullptr;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(source_, &st) != 0 || zip_source_open(source_) != 0) {
            *why = "cannot read the written archive";
            return false;
        }
        out.resize(static_cast<size_t>(st.size));
        const zip_int64_t n = zip_source_read(source_, out.data(), out.size());
        zip_source_close(source_);
        if (n < 0 || static_cast<size_t>(n) != out.size()) {
            *why = "cannot read the written archive";
            return false;
        }
        match_utf8_flags(out);
        return true;
    }

private:
    zip_source_t *source_ = nullptr;
    zip_t *zip_ = nullptr;
    string why_;
    std::deque<string> kept_; // the data of replaced entries, until close
    mutable size_t budget_ = SIZE_MAX, limit_ = SIZE_MAX;
    mutable bool over_budget_ = false;
};

// The kind of a zip container by its entries, as the table of formats
// tells each.
DocumentKind container_kind(const Archive &a)
{
    string mime, why;
    const zip_int64_t m = a.find("mimetype");
    if (m >= 0 && a.read(static_cast<zip_uint64_t>(m), mime, &why))
        while (!mime.empty() && std::isspace(static_cast<unsigned char>(mime.back())))
            mime.pop_back();
    for (const DocumentFormat &f : document_formats()) {
        if (f.container != Container::zip)
            continue;
        if (!f.mimetype.empty() && m >= 0 && mime == f.mimetype)
            return f.kind;
        bool all = !f.entries.empty();
        for (string_view rest = f.entries; all && !rest.empty();) {
            const string_view entry = rest.substr(0, rest.find(' '));
            rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
            all = a.find(string(entry).c_str()) >= 0;
        }
        if (all)
            return f.kind;
    }
    return DocumentKind::automatic;
}

// The first signature opens an archive that has entries, the second one that is empty.
bool is_zip(string_view bytes) { return bytes.substr(0, 4) == "PK\x03\x04" || bytes.substr(0, 4) == "PK\x05\x06"; }

// The elements of a small XML part (EPUB's container and package): each
// element's name and attributes.
template <class Visit>
bool each_element(string_view xml, Visit visit)
{
    // With a namespace-aware parser an element arrives as its namespace, a bar and its local name,
    // so visitors test for an ending such as "|item" whatever prefix the document uses. Attributes
    // without a prefix keep their plain name.
    XML_Parser p = XML_ParserCreateNS("UTF-8", '|');
    XML_SetUserData(p, &visit);
    // expat takes a plain function pointer, so the lambda captures nothing and finds the visitor
    // through the user data.
    XML_SetStartElementHandler(p, [](void *v, const XML_Char *name, const XML_Char **attributes) {
        (*static_cast<Visit *>(v))(string_view(name), attributes);
    });
    const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

const char *attribute(const XML_Char **attributes, const char *name)
{
    // expat passes names and values in turn, ended by a null pointer, hence the steps of two.
    for (const XML_Char **a = attributes; *a; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    return nullptr;
}

// An href of a package, resolved against the package's folder: %XX
// decoded, "." and ".." taken.
string resolve(const string &folder, string_view href)
{
    string decoded;
    for (size_t i = 0; i < href.size(); i++) {
        // Both digits must be there: %20 becomes a space, while a percent sign without two hex
        // digits after it is kept as it stands.
        if (href[i] == '%' && i + 2 < href.size() && std::isxdigit(static_cast<unsigned char>(href[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(href[i + 2]))) {
            decoded += static_cast<char>(std::stoi(string(href.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (href[i] == '#' || href[i] == '?') {
            // A fragment or query is no part of an entry's name.
            break;
        } else {
            decoded += href[i];
        }
    }
    std::vector<string> parts;
    string path = folder + decoded, piece;
    // The loop goes one step past the end so that the last piece is closed like the others. Folder
    // "OEBPS/text/" with href "../a%20b.xhtml#n" gives "OEBPS/a b.xhtml"; empty pieces vanish, so
    // a result has no leading or double slash.
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (piece == "..") {
                // A step above the root has nothing to remove and is ignored.
                if (!parts.empty())
                    parts.pop_back();
            } else if (!piece.empty() && piece != ".") {
                parts.push_back(piece);
            }
            piece.clear();
        } else {
            piece += path[i];
        }
    }
    string out;
    for (const string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// A document without its main part is no document of its kind, whatever
// else the archive holds.
bool has_main_part(const Archive &a, string_view name, DocumentError *e)
{
    return a.find(string(name).c_str()) >= 0 || fail(e, DocumentError::not_document, string(name), "missing from the archive");
}

// OpenDocument's and OWPML's password: the manifest names how each part is
// encrypted (manifest:encryption-data), and the parts are not XML then.
bool password_protected(const Archive &a, const DocumentFormat &format, DocumentError *e)
{
    const zip_int64_t m = a.find("META-INF/manifest.xml");
    string text, why;
    if (m < 0 || !a.read(static_cast<zip_uint64_t>(m), text, &why) || text.find("encryption-data") == string::npos)
        return false;
    return !fail(e, DocumentError::not_document, "",
                 "a password-protected " + string(format.title) + " document: save it without a password in its editor first");
}

// Chooses the converter in convert_container: xml uses the format's profile, xhtml the HTML
// converter after a check that it is well-formed, and text the plain text converter.
enum class PartKind { xml, xhtml, text };

struct Part {
    zip_uint64_t index;
    PartKind kind;
};

// The text of the first element of a name ("NAMESPACE|local"), its
// spaces taken off, or empty.
string first_text_of(string_view xml, string_view element)
{
    struct Seen {
        string_view element;
        string text;
        int state = 0; // 0 before it, 1 in it, 2 after
    } seen{element, {}};
    XML_Parser p = XML_ParserCreateNS("UTF-8", '|');
    XML_SetUserData(p, &seen);
    XML_SetElementHandler(
        p,
        [](void *v, const XML_Char *name, const XML_Char **) {
            Seen &s = *static_cast<Seen *>(v);
            if (s.state == 0 && s.element == name)
                s.state = 1;
        },
        [](void *v, const XML_Char *name) {
            Seen &s = *static_cast<Seen *>(v);
            if (s.state == 1 && s.element == name)
                s.state = 2;
        });
    XML_SetCharacterDataHandler(p, [](void *v, const XML_Char *text, int n) {
        Seen &s = *static_cast<Seen *>(v);
        if (s.state == 1)
            s.text.append(text, static_cast<size_t>(n));
    });
    XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(p);
    const size_t first = seen.text.find_first_not_of(" \t\r\n"), last = seen.text.find_last_not_of(" \t\r\n");
    return first == string::npos ? string() : seen.text.substr(first, last - first + 1);
}

// The parts of a container that hold text, and what its other parts say
// of their languages.
bool text_parts(const Archive &a, DocumentKind kind, std::vector<Part> &parts, string *version,
                FormatContext *context, DocumentError *e)
{
    zip_t *z = a.get();
    const zip_int64_t n = zip_get_num_entries(z, 0);
    switch (kind) {
    default: {
        // The parts the table names; a .txt part (HWPX's preview) is text.
        const std::regex pattern{string(document_format(kind)->parts)};
        for (zip_int64_t i = 0; i < n; i++) {
            const char *name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
            if (name && std::regex_match(name, pattern))
                parts.push_back(
                    Part{static_cast<zip_uint64_t>(i), string_view(name).ends_with(".txt") ? PartKind::text : PartKind::xml});
        }
        const DocumentFormat &format = *document_format(kind);
        return (format.main_part.empty() || has_main_part(a, format.main_part, e)) && !password_protected(a, format, e);
    }
    case DocumentKind::epub: {
        // The package named by META-INF/container.xml, and in it the
        // content documents (with EPUB 3's navigation) and EPUB 2's NCX.
        string text, why, package;
        const zip_int64_t c = a.find("META-INF/container.xml");
        if (c < 0 || !a.read(static_cast<zip_uint64_t>(c), text, &why) ||
            !each_element(text, [&](string_view name, const XML_Char **at) {
                const char *path = attribute(at, "full-path");
                if (package.empty() && name.ends_with("|rootfile") && path)
                    package = path;
            }) || package.empty())
            return fail(e, DocumentError::not_document, "META-INF/container.xml",
                        why.empty() ? "no package named (rootfile full-path)" : why);
        const zip_int64_t p = a.find(package.c_str());
        if (p < 0 || !a.read(static_cast<zip_uint64_t>(p), text, &why))
            return fail(e, DocumentError::not_document, package, why.empty() ? "missing from the archive" : why);
        const string folder = package.find('/') == string::npos ? "" : package.substr(0, package.rfind('/') + 1);
        string missing;
        const bool ok = each_element(text, [&](string_view name, const XML_Char **at) {
            const char *href = attribute(at, "href"), *type = attribute(at, "media-type");
            if (name.ends_with("|package") && attribute(at, "version"))
                *version = attribute(at, "version");
            if (!name.ends_with("|item") || !href || !type)
                return;
            const bool xhtml = std::strcmp(type, "application/xhtml+xml") == 0;
            if (!xhtml && std::strcmp(type, "application/x-dtbncx+xml") != 0)
                return;
            const string path = resolve(folder, href);
            const zip_int64_t i = a.find(path.c_str());
            if (i < 0)
                missing = path;
            else
                parts.push_back(Part{static_cast<zip_uint64_t>(i), xhtml ? PartKind::xhtml : PartKind::xml});
        });
        if (!ok)
            return fail(e, DocumentError::not_document, package, "not well-formed XML");
        context->language = first_text_of(text, "http://purl.org/dc/elements/1.1/|language");
        if (!missing.empty())
            return fail(e, DocumentError::not_document, package, "names a part missing from the archive: " + missing);
        std::sort(parts.begin(), parts.end(), [](const Part &x, const Part &y) { return x.index < y.index; });
        parts.erase(std::unique(parts.begin(), parts.end(), [](const Part &x, const Part &y) { return x.index == y.index; }),
                    parts.end());
        return true;
    }
    }
}

// Whether UTF-8 text has a Hangul syllable (U+AC00 to U+D7A3: EA B0 80 to
// ED 9E A3).
bool has_hangul(string_view utf8)
{
    for (size_t i = utf8.find_first_of("\xEA\xEB\xEC\xED"); i != string_view::npos && i + 2 < utf8.size();
         i = utf8.find_first_of("\xEA\xEB\xEC\xED", i + 1)) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
        const unsigned c = (b(i) & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
        if ((b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80 && c >= 0xAC00 && c <= 0xD7A3)
            return true;
    }
    return false;
}

// HWPX's preview text: UTF-8, UTF-16 with its mark, or UTF-16LE without
// one (as Hancom Office 2014 writes it), written back in its own encoding.
// False if it reads as none of them: it is then left as it is, a preview
// the editor makes again, not the document.
bool convert_preview(const TextConverter &text, const string &data, string &result)
{
    const Bom bom = find_bom(data);
    string_view body = string_view(data).substr(bom.length);
    const char *encoding = bom.encoding                                   ? bom.encoding
                           : utf8_first_invalid(body) == body.size()      ? "UTF-8"
                                                                          : "UTF-16LE";
    string utf8, back;
    EncodingError x;
    size_t bad = 0;
    if (!is_utf8_name(encoding)) {
        if (!transcode(body, encoding, "UTF-8", utf8, &x))
            return false;
        body = utf8;
    }
    if (!text(body, back, &bad))
        return false;
    if (is_utf8_name(encoding))
        result = std::move(back);
    else if (!transcode(back, "UTF-8", encoding, result, &x))
        return false;
    result.insert(0, data.substr(0, bom.length));
    return true;
}

bool convert_container(const Reader &reader, const TextConverter &text, string_view in, DocumentKind kind,
                       bool every_language, size_t max_expanded, string &out, DocumentKind *found, DocumentError *e)
{
    if (in.empty())
        return fail(e, DocumentError::not_document, "",
                    string("an empty file is no ") +
                        (kind == DocumentKind::automatic ? "zip" : string(document_format(kind)->title)) +
                        " document");
    Archive a(in, "", true);
    if (!a.get())
        return fail(e, DocumentError::not_document, "", a.why());
    a.set_budget(max_expanded);
    const DocumentKind inside = container_kind(a);
    if (inside == DocumentKind::automatic && kind == DocumentKind::automatic)
        return fail(e, DocumentError::not_document, "",
                    "a zip archive of no kind converted here (" + container_titles(Container::zip) + ")");
    if (kind == DocumentKind::automatic)
        kind = inside;
    *found = kind;
    if (!style_allowed(reader, kind, e))
        return false;
    std::vector<Part> parts;
    string version;
    FormatContext context;
    context.every_language = every_language;
    if (!text_parts(a, kind, parts, &version, &context, e)) {
        if (a.over_budget())
            e->kind = DocumentError::too_large;
        return false;
    }
    // The styles the text parts' languages come from.
    const char *styles = kind == DocumentKind::docx ? "word/styles.xml" : kind == DocumentKind::odt ? "styles.xml" : nullptr;
    if (const zip_int64_t i = styles ? a.find(styles) : -1; i >= 0) {
        string why;
        if (!a.read(static_cast<zip_uint64_t>(i), context.styles, &why))
            return fail(e, a.over_budget() ? DocumentError::too_large : DocumentError::not_document, styles, why);
    }
    // Every entry must be readable as it is: one encrypted, damaged or cut
    // cannot be copied into a document that opens.  The text parts are read
    // through as they are converted.
    const zip_int64_t entries = zip_get_num_entries(a.get(), 0);
    for (zip_int64_t i = 0; i < entries; i++) {
        const auto index = static_cast<zip_uint64_t>(i);
        string why;
        if (std::none_of(parts.begin(), parts.end(), [&](const Part &p) { return p.index == index; }) &&
            !a.verify(index, &why))
            return fail(e, DocumentError::not_document, zip_get_name(a.get(), index, 0), why);
    }
    // EPUB 2's content documents are OPS 2 XHTML, which has no ruby.
    if (reader.render() == Render::ruby && kind == DocumentKind::epub && version.starts_with("2"))
        return fail(e, DocumentError::unsupported_style, "",
                    "the ruby style is not written in EPUB 2 books (their XHTML has no ruby); use "
                    "hanja-in-parentheses or hangul-in-parentheses");
    for (const Part &p : parts) {
        const string name = zip_get_name(a.get(), p.index, 0);
        string data, result, why;
        if (!a.read(p.index, data, &why))
            return fail(e, a.over_budget() ? DocumentError::too_large : DocumentError::not_document, name, why);
        context.hangul = has_hangul(data);
        if (p.kind == PartKind::text) {
            if (!convert_preview(text, data, result))
                result = data;
        } else if (p.kind == PartKind::xhtml) {
            XmlError x;
            if (!xml_well_formed(data, &x))
                return xml_failed(e, name, x);
            const HtmlResult r =
                convert_html(reader, data, result, nullptr,
                             HtmlLanguages{is_chinese_or_japanese(context.language) && !context.hangul,
                                           context.every_language});
            if (r.status == HtmlStatus::invalid_utf8)
                return invalid_utf8(e, name, data, r.offset);
            if (r.status == HtmlStatus::other_charset)
                return fail(e, DocumentError::not_document, name, "declares a charset other than UTF-8: " + r.charset);
        } else {
            std::unique_ptr<XmlProfile> profile = document_format(kind)->profile(context);
            profile->every_language = context.every_language;
            XmlError x;
            if (!convert_xml(reader, *profile, data, result, &x))
                return xml_failed(e, name, x);
        }
        if (result != data && !a.replace(p.index, std::move(result), &why))
            return fail(e, DocumentError::not_document, name, why);
    }
    string why;
    if (!a.close(out, &why))
        return fail(e, DocumentError::not_document, "", "cannot write the archive: " + why);
    return true;
}

// ---- text in an encoding ----

// Text, whole: decoded, converted line by line, encoded back, its byte
// order mark written in the output's encoding.
bool convert_text_whole(const TextConverter &text, string_view in, const string &from, const string &to,
                        size_t mark, string &out, DocumentError *e)
{
    string_view utf8_text = in.substr(mark);
    string decoded, converted;
    if (!is_utf8_name(from)) {
        EncodingError x;
        if (!transcode(utf8_text, from.c_str(), "UTF-8", decoded, &x))
            return encoding_failed(e, "", x, from, "UTF-8", mark);
        utf8_text = decoded;
    }
    size_t bad = 0;
    if (!text(utf8_text, converted, &bad))
        return invalid_utf8(e, "", in, mark + bad);
    const string_view bom = mark ? bom_of(to) : string_view();
    if (is_utf8_name(to)) {
        out.assign(bom);
        out += converted;
        return true;
    }
    EncodingError x;
    if (!transcode(converted, "UTF-8", to.c_str(), out, &x))
        return encoding_failed(e, "", x, "UTF-8", to, 0);
    out.insert(0, bom);
    return true;
}

} // namespace

bool style_allowed(const Reader &reader, DocumentKind kind, DocumentError *e)
{
    const DocumentFormat *format = document_format(kind);
    return reader.render() != Render::ruby || !format || format->ruby ||
           fail(e, DocumentError::unsupported_style, "", ruby_refusal(*format));
}

ResolvedEncoding resolve_encoding(string_view head, const string &named, DocumentKind kind)
{
    ResolvedEncoding r;
    const Bom bom = find_bom(head);
    // A mark is the encoding's own when none is named or the one named is
    // the mark's (by any spelling; UTF-16 names either order).
    if (bom.encoding && (named.empty() || same_encoding_name(named, bom.encoding) ||
                         (same_encoding_name(named, "UTF-16") && !is_utf8_name(bom.encoding)))) {
        r.encoding = bom.encoding;
        r.mark = bom.length;
        return r;
    }
    r.encoding = named;
    if (r.encoding.empty() && kind == DocumentKind::xml)
        r.encoding = declared_xml_encoding(head);
    if (r.encoding.empty() && kind == DocumentKind::html)
        r.encoding = declared_charset(head); // the charset the page declares
    if (r.encoding.empty())
        r.encoding = "UTF-8";
    return r;
}

namespace {

// prefix must already be in lower case, since only s is folded.
bool starts_with_ignoring_case(string_view s, string_view prefix)
{
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

// A fragment of HTML, without doctype or html element (a CMS's export, a
// <blockquote> with <br>): a void element written as HTML writes it, not
// closed (<br>, not <br/>), or a named reference XML has not (&nbsp;)
// where no DTD declares entities.  Either is not well-formed XML.
bool html_fragment(string_view head)
{
    const string l = lower(head);
    static constexpr string_view voids[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                            "link", "meta", "param", "source", "track", "wbr"};
    for (size_t at = l.find('<'); at != string::npos; at = l.find('<', at + 1)) {
        for (const string_view v : voids) {
            if (l.compare(at + 1, v.size(), v) != 0)
                continue;
            const size_t after = at + 1 + v.size();
            if (after < l.size() && (l[after] == '>' || l[after] == ' ' || l[after] == '\t' || l[after] == '\n')) {
                const size_t close = l.find('>', after);
                if (close != string::npos && l[close - 1] != '/')
                    return true;
            }
        }
    }
    if (l.find("<!entity") != string::npos)
        return false;
    for (size_t at = l.find('&'); at != string::npos; at = l.find('&', at + 1)) {
        size_t i = at + 1;
        while (i < l.size() && std::isalnum(static_cast<unsigned char>(l[i])))
            i++;
        const string_view name = string_view(l).substr(at + 1, i - at - 1);
        if (i < l.size() && l[i] == ';' && !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
            name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos")
            return true;
    }
    return false;
}

} // namespace

DocumentKind sniff_document(string_view bytes, const string &encoding)
{
    if (is_zip(bytes)) {
        Archive a(bytes, "", false);
        return a.get() ? container_kind(a) : DocumentKind::automatic;
    }
    if (is_hwp(bytes))
        return DocumentKind::hwp;
    // The head as text: in the encoding named, else the byte order mark's
    // (a character cut at the head's end is left out).
    string head;
    const ResolvedEncoding resolved = resolve_encoding(bytes, encoding, DocumentKind::automatic);
    const string &from = resolved.encoding;
    string_view rest = bytes.substr(resolved.mark, 4096);
    if (!is_utf8_name(from)) {
        EncodingError x;
        transcode(rest, from.c_str(), "UTF-8", head, &x);
        rest = head;
    }
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    const string l = lower(rest);
    if (starts_with_ignoring_case(rest, "<!doctype html") || starts_with_ignoring_case(rest, "<html"))
        return DocumentKind::html;
    // Markup: HTML if an html element or doctype opens in its head (XHTML,
    // a page that starts with a comment), else XML (TEI, whose text has a
    // body too, and the like).
    if (rest.size() > 1 && rest[0] == '<' &&
        (std::isalpha(static_cast<unsigned char>(rest[1])) || rest[1] == '!' || rest[1] == '?')) {
        for (const char *html : {"<html", "<!doctype html"})
            if (l.find(html) != string::npos)
                return DocumentKind::html;
        return html_fragment(rest) ? DocumentKind::html : DocumentKind::xml;
    }
    return DocumentKind::text;
}


DocumentKind planned_kind(string_view head, const DocumentOptions &options)
{
    if (options.kind != DocumentKind::automatic || is_zip(head))
        return options.kind;
    return sniff_document(head, options.encoding);
}

namespace {

// ---- one pipeline for documents, whole or fed in pieces ----

// What a document is taken for: its kind and, for text, HTML and XML, the
// encodings it is read and written in.  Told once, from the head (the
// whole document, when it is whole), by plan_document.
struct Plan {
    DocumentKind kind = DocumentKind::automatic; // automatic: a zip, told by its entries
    string from, to;
    size_t mark = 0; // the byte order mark's length, when it is from's
};

// The kind (named, a zip, else sniffed); for text, HTML and XML the style
// refused or not and the encodings.  A container (a zip, HWP) refuses the
// style once it is opened (convert_container, convert_hwp).
bool plan_document(const Reader &reader, string_view head, const DocumentOptions &o, Plan &plan, DocumentError *e)
{
    plan.kind = planned_kind(head, o);
    const DocumentFormat *format = document_format(plan.kind);
    if (!format || format->container != Container::none)
        return true;
    if (!style_allowed(reader, plan.kind, e))
        return false;
    const ResolvedEncoding resolved = resolve_encoding(head, o.encoding, plan.kind);
    plan.from = resolved.encoding;
    plan.mark = resolved.mark;
    plan.to = o.output_encoding.empty() ? plan.from : o.output_encoding;
    if (plan.kind == DocumentKind::xml || plan.kind == DocumentKind::html)
        for (const string *encoding : {&plan.from, &plan.to})
            if (!holds_markup(*encoding))
                return fail(e, DocumentError::unknown_encoding, "",
                            *encoding + " cannot hold " + string(format->title) +
                                ": its markup characters are not ASCII in it");
    return true;
}

bool streamed(DocumentKind kind) { return kind == DocumentKind::xml || kind == DocumentKind::html; }

// The kinds converted whole (the zip containers, HWP, text); *found
// receives the kind converted.
bool convert_held(const Reader &reader, const TextConverter &text, string_view in, const Plan &plan,
                  const DocumentOptions &o, string &out, DocumentKind *found, DocumentError *e)
{
    *found = plan.kind;
    if (plan.kind == DocumentKind::text)
        return convert_text_whole(text, in, plan.from, plan.to, plan.mark, out, e);
    if (plan.kind == DocumentKind::hwp)
        return convert_hwp(reader, text, in, o.max_expanded, out, e);
    return convert_container(reader, text, in, plan.kind, o.every_language, o.max_expanded, out, found, e);
}

// XML and HTML through the decoder, the XML or HTML mode and the encoder,
// each piece passed on as soon as no run of Hanja waits for what comes.
// A whole document is fed once.
class MarkupPipeline {
public:
    using Write = std::function<bool(const char *, size_t)>;

    MarkupPipeline(const Reader &reader, const Plan &plan, bool every_language, Write write, DocumentError &error)
        : kind_(plan.kind), from_(plan.from), to_(plan.to), base_(plan.mark), write_(std::move(write)), error_(error)
    {
        profile_.every_language = every_language;
        // Re-encoded, the head is held until its declarations can be made
        // to name the output's encoding.
        redeclared_ = !same_encoding_name(from_, to_);
        const auto next = [this](const char *p, size_t n) { return redeclared_ ? hold_head(p, n) : encode(p, n); };
        if (kind_ == DocumentKind::html)
            html_ = std::make_unique<HtmlConverter>(reader, next, HtmlLanguages{false, every_language});
        else
            converter_ = std::make_unique<XmlConverter>(reader, profile_, next);
    }
    MarkupPipeline(const MarkupPipeline &) = delete;
    MarkupPipeline &operator=(const MarkupPipeline &) = delete;

    // Opens the encodings and writes the byte order mark; false on an
    // unknown encoding.
    bool start()
    {
        if (!is_utf8_name(from_)) {
            decoder_ = std::make_unique<Transcoder>(from_.c_str(), "UTF-8", [this](const char *p, size_t n) {
                return convert(p, n);
            });
            if (decoder_->error().kind != EncodingError::none)
                return encoding_failed(&error_, "", decoder_->error(), from_, "UTF-8", 0);
        }
        if (!is_utf8_name(to_)) {
            encoder_ = std::make_unique<Transcoder>("UTF-8", to_.c_str(), [this](const char *p, size_t n) {
                return put(p, n);
            });
            if (encoder_->error().kind != EncodingError::none)
                return encoding_failed(&error_, "", encoder_->error(), "UTF-8", to_, 0);
        }
        return !base_ || put(bom_of(to_).data(), bom_of(to_).size());
    }

    // A piece of the document after its byte order mark.
    bool feed(const char *p, size_t n) { return pass(p, n, false); }
    bool end() { return pass("", 0, true); }

private:
    bool encode(const char *p, size_t n) { return encoder_ ? encoder_->feed(p, n) : put(p, n); }

    // The head of the output, held until it holds what a declaration may
    // be in (the output's head is about the input's), then declared anew.
    bool hold_head(const char *p, size_t n)
    {
        head_out_.append(p, n);
        return head_out_.size() < 2 * html_charset_head || declare_head();
    }
    bool declare_head()
    {
        if (!redeclared_)
            return true;
        redeclared_ = false;
        const string h = declared_as(head_out_, kind_, to_);
        head_out_.clear();
        return encode(h.data(), h.size());
    }

    bool release()
    {
        released_ = true;
        string h;
        h.swap(out_held_);
        return put(h.data(), h.size());
    }

    bool convert(const char *p, size_t n) { return html_ ? html_->feed(p, n) : converter_->feed(p, n); }

    bool pass(const char *p, size_t n, bool last)
    {
        bool ok = decoder_ ? decoder_->feed(p, n) : convert(p, n);
        if (ok && last)
            ok = (!decoder_ || decoder_->end()) && (html_ ? html_->end() : converter_->end()) && declare_head() &&
                 (!encoder_ || encoder_->end()) && (!html_ || release());
        if (ok)
            return true;
        // The first stage that failed of its own says why.
        if (error_.kind != DocumentError::none)
            return false;
        if (decoder_ && decoder_->error().kind != EncodingError::write &&
            decoder_->error().kind != EncodingError::none)
            return encoding_failed(&error_, "", decoder_->error(), from_, "UTF-8", base_);
        if (html_ && html_->status() == HtmlStatus::invalid_utf8) {
            const size_t at = base_ + html_->offset();
            return fail(&error_, DocumentError::invalid_input, "",
                        "line " + std::to_string(html_->line()) + ": invalid UTF-8 at byte offset " +
                            std::to_string(at),
                        at, html_->line());
        }
        if (converter_ && !converter_->error().message.empty()) {
            xml_failed(&error_, "", converter_->error());
            error_.message += " (if it is HTML, convert it as HTML)";
            return false;
        }
        if (encoder_ && encoder_->error().kind != EncodingError::write &&
            encoder_->error().kind != EncodingError::none)
            return encoding_failed(&error_, "", encoder_->error(), "UTF-8", to_, 0);
        return fail(&error_, DocumentError::write_failed, "", "write error");
    }

    // HTML's output is held up to a limit, so that a document with an
    // error in its first part (a small page, above all) writes nothing.
    static constexpr size_t html_hold = 64 * 1024;

    bool put(const char *p, size_t n)
    {
        if (html_ && !released_) {
            out_held_.append(p, n);
            if (out_held_.size() < html_hold)
                return true;
            return release();
        }
        if (n && !write_(p, n))
            return fail(&error_, DocumentError::write_failed, "", "write error");
        return true;
    }

    DocumentKind kind_;
    string from_, to_;
    size_t base_; // bytes before the decoded text (a byte order mark)
    Write write_;
    DocumentError &error_;
    PlainXmlProfile profile_;
    std::unique_ptr<Transcoder> decoder_, encoder_;
    std::unique_ptr<XmlConverter> converter_;
    std::unique_ptr<HtmlConverter> html_;
    string out_held_;
    bool released_ = false;
    string head_out_;         // the output's head, held to be declared anew
    bool redeclared_ = false; // while it is held
};

} // namespace

bool convert_document(const Reader &reader, const TextConverter &text, string_view in,
                      const DocumentOptions &options, string &out, DocumentKind *found, DocumentError *error)
{
    DocumentError ignored;
    DocumentError *e = error ? error : &ignored;
    *e = DocumentError{};
    Plan plan;
    const bool planned = plan_document(reader, in, options, plan, e);
    *found = plan.kind;
    if (!planned)
        return false;
    if (!streamed(plan.kind))
        return convert_held(reader, text, in, plan, options, out, found, e);
    out.clear();
    MarkupPipeline pipeline(reader, plan, options.every_language, [&out](const char *p, size_t n) {
        out.append(p, n);
        return true;
    }, *e);
    // Fed in pieces, as a stream is: the decoder and the modes then hold a
    // piece at a time, not the whole document decoded.
    constexpr size_t piece = size_t{1} << 16;
    if (!pipeline.start())
        return false;
    for (size_t at = plan.mark; at < in.size(); at += piece)
        if (!pipeline.feed(in.data() + at, std::min(piece, in.size() - at)))
            return false;
    return pipeline.end();
}

// ---- documents fed in pieces ----

struct DocumentStream::State {
    // The head that tells the kind and the encoding.
    static constexpr size_t head_size = 4096;
    static_assert(html_charset_head <= head_size, "the charset is told from the head held");

    State(const Reader &r, TextConverter t, DocumentOptions o, Write w)
        : reader(r), text(std::move(t)), options(std::move(o)), write(std::move(w))
    {
    }

    bool feed(const char *p, size_t n)
    {
        if (error.kind != DocumentError::none)
            return false;
        if (pipeline)
            return pipeline->feed(p, n);
        held.append(p, n);
        return decided || held.size() < head_size || decide();
    }

    bool end()
    {
        if (error.kind != DocumentError::none)
            return false;
        if (!decided && !decide())
            return false;
        if (pipeline)
            return pipeline->end();
        // Held whole: a zip's kind is told from all of its entries.
        string out;
        DocumentKind found = plan.kind;
        const bool ok = convert_held(reader, text, held, plan, options, out, &found, &error);
        kind = found;
        if (ok && !out.empty() && !write(out.data(), out.size()))
            return fail(&error, DocumentError::write_failed, "", "write error");
        return ok;
    }

    // Tells the kind from the head; XML and HTML start to stream.
    bool decide()
    {
        decided = true;
        const bool planned = plan_document(reader, held, options, plan, &error);
        kind = plan.kind;
        if (!planned || !streamed(kind))
            return planned;
        pipeline = std::make_unique<MarkupPipeline>(reader, plan, options.every_language, write, error);
        string head;
        head.swap(held);
        return pipeline->start() && pipeline->feed(head.data() + plan.mark, head.size() - plan.mark);
    }

    const Reader &reader;
    TextConverter text;
    DocumentOptions options;
    Write write;
    Plan plan;
    DocumentKind kind = DocumentKind::automatic;
    bool decided = false;
    string held; // the head, or the whole of a kind that is not streamed
    std::unique_ptr<MarkupPipeline> pipeline;
    DocumentError error;
};

DocumentStream::DocumentStream(const Reader &reader, TextConverter text, DocumentOptions options, Write write)
    : state_(std::make_unique<State>(reader, std::move(text), std::move(options), std::move(write)))
{
}

DocumentStream::~DocumentStream() = default;

bool DocumentStream::feed(const char *bytes, size_t n) { return state_->feed(bytes, n); }

bool DocumentStream::end() { return state_->end(); }

const DocumentError &DocumentStream::error() const { return state_->error; }

// Settles the kind from the bytes held so far instead of waiting for a full head; for XML and HTML
// this also starts the conversion. A decision already made is not repeated.
bool DocumentStream::decide() { return state_->decided || state_->decide(); }

bool DocumentStream::decided() const { return state_->decided; }

// automatic until the decision, and for a zip until end() has looked at its entries, unless the
// options named a kind.
DocumentKind DocumentStream::kind() const { return state_->kind; }

} // namespace tavrinel::detail
