// HWP 5 documents, converted in place.
//
// 본 제품은 한글과컴퓨터의 한/글 문서 파일(.hwp) 공개 문서를 참고하여 개발하였습니다.
// (This product was developed with reference to Hancom's published HWP
// document file format; see NOTICES.)
//
// The file is an OLE compound file (document/ole.hpp).  FileHeader says
// whether the streams are compressed (raw deflate) or protected.  Each
// BodyText/Section* stream is a list of records, a 32-bit header each
// (tag: 10 bits, level: 10, size: 12, 0xFFF meaning a 32-bit size
// follows).  A paragraph is a PARA_HEADER with, one level deeper, its text
// (PARA_TEXT, UTF-16LE with controls inline), its character shapes (from
// which position on each applies), its line segments (where each line
// starts, with the layout measured) and its range tags (spans of it).
// Paragraphs in tables, notes, headers, text boxes and captions are in the
// same streams, under their controls' records.
//
// The preview (PrvText) and the summary information's title and subject
// are converted as text: what a file manager and a catalogue show.
//
// Only paragraphs whose text changes are rewritten; a section none of
// whose paragraphs change keeps its stored bytes.  When a paragraph's
// length in UTF-16 units changes (a Hanja beyond the BMP read as one
// syllable; the parenthesis styles), its character count and every
// position in it move with the text: the line segments keep their
// measurements (the editor lays out a paragraph it edits again), so that
// readers that rely on them find a line at each place they did.
#include "document/hwp.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/ole.hpp"
#include "markup/flow.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

namespace {

using std::string;
using std::string_view;

constexpr string_view hwp3_signature = "HWP Document File V3";
constexpr string_view hwp5_signature = "HWP Document File";

// FileHeader's properties.
enum : std::uint32_t {
    compressed = 1u << 0,
    password = 1u << 1,
    distribution = 1u << 2,
    drm = 1u << 4,
    certificate_encryption = 1u << 8,
    certificate_drm = 1u << 10,
};

// The records of a paragraph.
enum : unsigned {
    tag_para_header = 66,
    tag_para_text = 67,
    tag_para_char_shape = 68,
    tag_para_line_seg = 69,
    tag_para_range_tag = 70,
};

constexpr size_t line_seg_size = 36, range_tag_size = 12, char_shape_size = 8;

bool fail(DocumentError *e, DocumentError::Kind kind, string part, string message, size_t offset = 0)
{
    e->kind = kind;
    e->part = std::move(part);
    e->offset = offset;
    e->line = 0;
    e->message = e->part.empty() ? std::move(message) : e->part + ": " + message;
    return false;
}

std::uint32_t u32(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void put_u32(char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<char>(v >> (8 * i));
}

void put_u32(string &out, std::uint32_t v)
{
    char b[4];
    put_u32(b, v);
    out.append(b, 4);
}

std::uint16_t u16(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// Raw deflate, within the limits of a part and the bytes *budget left of
// the document's (less what it takes; *over set when it passes them).
bool inflate_raw(string_view in, string &out, string *why, size_t *budget, bool *over)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        *why = "out of memory";
        return false;
    }
    out.clear();
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    const size_t limit = std::min(part_limit, std::max<size_t>(in.size(), 1) * ratio_limit);
    int r = Z_OK;
    char buffer[64 * 1024];
    while (r != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            // A stream cut short, or bytes that are not deflate.
            *why = string("damaged compressed data (") + (z.msg ? z.msg : r == Z_BUF_ERROR ? "cut short" : "zlib") +
                   ") at byte " + std::to_string(z.total_in);
            inflateEnd(&z);
            return false;
        }
        out.append(buffer, sizeof buffer - z.avail_out);
        if (out.size() > limit) {
            *why = "the stream expands past the limit (1 GiB, or 1000 times its compressed size): refused as a "
                   "zip bomb";
            inflateEnd(&z);
            return false;
        }
        if (out.size() > *budget) {
            *why = "the document's streams expand past the limit for them all";
            *over = true;
            inflateEnd(&z);
            return false;
        }
    }
    inflateEnd(&z);
    *budget -= out.size();
    return true;
}

bool deflate_raw(string_view in, string &out)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

struct Record {
    unsigned tag, level;
    size_t at;   // where its header starts
    size_t data; // where its data starts
    size_t size;
};

// The records of a stream; false with the offset of a damaged one.
bool read_records(string_view s, std::vector<Record> &records, size_t *bad)
{
    for (size_t at = 0; at < s.size();) {
        if (s.size() - at < 4) {
            *bad = at;
            return false;
        }
        const std::uint32_t h = u32(s.data() + at);
        Record r{h & 0x3FF, (h >> 10) & 0x3FF, at, at + 4, h >> 20};
        if (r.size == 0xFFF) {
            if (s.size() - at < 8) {
                *bad = at;
                return false;
            }
            r.size = u32(s.data() + at + 4);
            r.data += 4;
        }
        if (r.size > s.size() - r.data) {
            *bad = at;
            return false;
        }
        records.push_back(r);
        at = r.data + r.size;
    }
    return true;
}

void write_header(string &out, unsigned tag, unsigned level, size_t size)
{
    if (size < 0xFFF) {
        put_u32(out, tag | level << 10 | static_cast<std::uint32_t>(size) << 20);
    } else {
        put_u32(out, tag | level << 10 | 0xFFFu << 20);
        put_u32(out, static_cast<std::uint32_t>(size));
    }
}

// A control code of the paragraph text that stands alone in one unit; any
// other below 32 takes eight units, its payload never text.
bool is_char_control(std::uint16_t u) { return u == 0 || u == 10 || u == 13 || u >= 24; }

// A span of the text replaced: old units [begin, end) by `units`.
struct Change {
    size_t begin, end;
    std::u16string units;
};

void append_utf16(std::u16string &out, string_view utf8)
{
    const auto *p = reinterpret_cast<const byte *>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        std::uint32_t c = 0;
        const int n = utf8_sequence(p + i, utf8.size() - i, &c);
        i += n > 0 ? static_cast<size_t>(n) : 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
}

// UTF-16 units as the file stores them.
string little_endian(const std::u16string &units)
{
    string out(units.size() * 2, '\0');
    for (size_t k = 0; k < units.size(); k++)
        out[2 * k] = static_cast<char>(units[k] & 0xFF), out[2 * k + 1] = static_cast<char>(units[k] >> 8);
    return out;
}

// Where an old position of a paragraph stands after the changes: moved by
// the changes before it; one inside a change (a line that began inside a
// run) stays inside what replaced it.
std::uint32_t moved(const std::vector<Change> &changes, std::uint32_t p)
{
    long long delta = 0;
    for (const Change &c : changes) {
        if (p < c.begin)
            break;
        if (p < c.end)
            return static_cast<std::uint32_t>(
                static_cast<long long>(c.begin) + delta +
                static_cast<long long>(std::min<size_t>(p - c.begin, c.units.empty() ? 0 : c.units.size() - 1)));
        delta += static_cast<long long>(c.units.size()) - static_cast<long long>(c.end - c.begin);
    }
    return static_cast<std::uint32_t>(static_cast<long long>(p) + delta);
}

// The changes of a paragraph's text: its Hanja read across the character
// shape runs (segments); controls end a word.
bool read_paragraph(const Reader &reader, const char16_t *units, size_t n, const std::vector<std::uint32_t> &runs,
                    std::vector<Change> &changes, size_t *bad)
{
    changes.clear();
    string original;
    const auto emit = [&](const FlowPiece &p) {
        original.clear();
        std::u16string span(units + p.begin, units + p.end);
        for (size_t i = 0; i < span.size(); i++) {
            std::uint32_t c = span[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < span.size())
                c = 0x10000 + ((c - 0xD800) << 10) + (span[++i] - 0xDC00);
            append_char(original, c);
        }
        Change change{p.begin, p.end, {}};
        append_utf16(change.units, styled_piece(reader.render(), original, p.reading));
        if (change.units != span)
            changes.push_back(std::move(change));
    };
    Flow<decltype(emit)> flow(reader, emit);
    size_t segment = 0;
    for (size_t i = 0; i < n;) {
        while (segment + 1 < runs.size() && runs[segment + 1] <= i)
            segment++;
        const std::uint16_t u = units[i];
        if (u < 32) {
            flow.cut();
            const size_t width = is_char_control(u) ? 1 : 8;
            if (n - i < width) {
                *bad = i;
                return false;
            }
            i += width;
            continue;
        }
        std::uint32_t c = u;
        size_t width = 1;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            width = 2;
        } else if (u >= 0xD800 && u < 0xE000) {
            c = 0xFFFD; // a lone surrogate: kept, read as nothing
        }
        flow.add(c, i, i + width, segment);
        i += width;
    }
    flow.cut();
    std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.begin < b.begin; });
    return true;
}

// Converts the records of one section; *changed says whether any
// paragraph did.  False with the offset of a damaged record.
bool convert_section(const Reader &reader, string_view s, string &out, bool *changed, size_t *bad, string *why)
{
    std::vector<Record> records;
    if (!read_records(s, records, bad)) {
        *why = "a damaged record (its size runs past the stream's end)";
        return false;
    }
    *changed = false;
    // Each record's replacement data, for the records of changed paragraphs.
    std::vector<std::pair<size_t, string>> replaced;
    std::vector<Change> changes;
    std::vector<std::uint32_t> runs;
    for (size_t i = 0; i < records.size(); i++) {
        const Record &head = records[i];
        if (head.tag != tag_para_header)
            continue;
        const Record *text = nullptr, *shapes = nullptr, *lines = nullptr, *ranges = nullptr;
        size_t text_i = 0, shapes_i = 0, lines_i = 0, ranges_i = 0;
        for (size_t j = i + 1; j < records.size() && records[j].level > head.level; j++) {
            const Record &r = records[j];
            if (r.level != head.level + 1)
                continue;
            if (r.tag == tag_para_text && !text)
                text = &r, text_i = j;
            else if (r.tag == tag_para_char_shape && !shapes)
                shapes = &r, shapes_i = j;
            else if (r.tag == tag_para_line_seg && !lines)
                lines = &r, lines_i = j;
            else if (r.tag == tag_para_range_tag && !ranges)
                ranges = &r, ranges_i = j;
        }
        if (!text)
            continue;
        if (text->size % 2 || head.size < 4 || (shapes && shapes->size % char_shape_size) ||
            (lines && lines->size % line_seg_size) || (ranges && ranges->size % range_tag_size)) {
            *bad = text->size % 2 ? text->at : head.at;
            *why = "a damaged paragraph (a record's size does not fit its kind)";
            return false;
        }
        const size_t n = text->size / 2;
        std::u16string units(n, u'\0');
        for (size_t k = 0; k < n; k++)
            units[k] = static_cast<char16_t>(u16(s.data() + text->data + 2 * k));
        runs.clear();
        for (size_t k = 0; shapes && k < shapes->size / char_shape_size; k++)
            runs.push_back(u32(s.data() + shapes->data + k * char_shape_size));
        size_t at = 0;
        if (!read_paragraph(reader, units.data(), n, runs, changes, &at)) {
            *bad = text->data + 2 * at;
            *why = "a damaged paragraph (a control cut off at the end of its text)";
            return false;
        }
        if (changes.empty())
            continue;
        *changed = true;
        std::u16string result;
        size_t from = 0;
        for (const Change &c : changes) {
            result.append(units, from, c.begin - from);
            result += c.units;
            from = c.end;
        }
        result.append(units, from, string::npos);
        replaced.emplace_back(text_i, little_endian(result));
        if (result.size() == n)
            continue;
        // The count of characters keeps its high bit (a flag of its own).
        string h(s.substr(head.data, head.size));
        const std::uint32_t count = u32(h.data());
        const std::uint32_t units_now = (count & 0x7FFFFFFF) + static_cast<std::uint32_t>(result.size()) -
                                        static_cast<std::uint32_t>(n);
        put_u32(h.data(), (count & 0x80000000) | (units_now & 0x7FFFFFFF));
        replaced.emplace_back(i, std::move(h));
        const auto move_at = [&](const Record *r, size_t record_i, size_t item, std::initializer_list<size_t> fields) {
            if (!r)
                return;
            string d(s.substr(r->data, r->size));
            for (size_t k = 0; k + item <= d.size(); k += item)
                for (const size_t f : fields)
                    put_u32(d.data() + k + f, moved(changes, u32(d.data() + k + f)));
            replaced.emplace_back(record_i, std::move(d));
        };
        move_at(shapes, shapes_i, char_shape_size, {0});
        move_at(lines, lines_i, line_seg_size, {0});
        move_at(ranges, ranges_i, range_tag_size, {0, 4});
    }
    if (!*changed)
        return true;
    std::sort(replaced.begin(), replaced.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    out.clear();
    out.reserve(s.size() + s.size() / 8);
    size_t next = 0;
    for (size_t i = 0; i < records.size(); i++) {
        const Record &r = records[i];
        if (next < replaced.size() && replaced[next].first == i) {
            write_header(out, r.tag, r.level, replaced[next].second.size());
            out += replaced[next].second;
            next++;
        } else {
            out.append(s.substr(r.at, r.data + r.size - r.at));
        }
    }
    return true;
}

// UTF-16LE to UTF-8 and back, for the preview; false on a lone surrogate.
bool utf16_to_utf8(string_view in, string &out)
{
    out.clear();
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        std::uint32_t c = u16(in.data() + i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < in.size()) {
            const std::uint32_t low = u16(in.data() + i + 2);
            if (low < 0xDC00 || low >= 0xE000)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            return false;
        }
        append_char(out, c);
    }
    return in.size() % 2 == 0;
}

string utf8_to_utf16(string_view in)
{
    std::u16string units;
    append_utf16(units, in);
    return little_endian(units);
}

// The title and the subject of the summary information (an OLE property
// set: its first set's properties 2 and 3, when they are UTF-16 strings,
// VT_LPWSTR), converted as text, the properties after them moved.  False
// (nothing changed) for a stream of another shape: it is kept as it is.
bool convert_summary(string &stream, const TextConverter &text)
{
    const string_view s = stream;
    if (s.size() < 48 || u16(s.data()) != 0xFFFE)
        return false;
    const std::uint32_t sets = u32(s.data() + 24);
    if (sets == 0 || sets > (s.size() - 28) / 20)
        return false;
    const size_t at = u32(s.data() + 44);
    if (at < 28 + 20 * size_t{sets} || at > s.size() || s.size() - at < 8)
        return false;
    const size_t size = u32(s.data() + at), count = u32(s.data() + at + 4);
    if (size > s.size() - at || count > (size - 8) / 8)
        return false;
    struct Property {
        std::uint32_t id;
        size_t offset, end;
        string bytes;
    };
    std::vector<Property> properties;
    for (size_t k = 0; k < count; k++) {
        const size_t offset = u32(s.data() + at + 8 + 8 * k + 4);
        if (offset < 8 + 8 * count || offset > size - 4)
            return false;
        properties.push_back({u32(s.data() + at + 8 + 8 * k), offset, size, {}});
    }
    std::vector<size_t> by_offset(count);
    for (size_t k = 0; k < count; k++)
        by_offset[k] = k;
    std::sort(by_offset.begin(), by_offset.end(),
              [&](size_t a, size_t b) { return properties[a].offset < properties[b].offset; });
    bool changed = false;
    for (size_t k = 0; k < count; k++) {
        Property &p = properties[by_offset[k]];
        if (k + 1 < count)
            p.end = properties[by_offset[k + 1]].offset;
        p.bytes = s.substr(at + p.offset, p.end - p.offset);
        if ((p.id != 2 && p.id != 3) || p.bytes.size() < 8 || u32(p.bytes.data()) != 0x1F)
            continue;
        const size_t chars = u32(p.bytes.data() + 4);
        if (chars > (p.bytes.size() - 8) / 2)
            continue;
        string_view units = string_view(p.bytes).substr(8, 2 * chars);
        while (units.size() >= 2 && u16(units.data() + units.size() - 2) == 0)
            units.remove_suffix(2);
        string utf8, result;
        size_t bad = 0;
        if (!utf16_to_utf8(units, utf8) || !text(utf8, result, &bad) || result == utf8)
            continue;
        string value = utf8_to_utf16(result);
        string bytes(8, '\0');
        put_u32(bytes.data(), 0x1F);
        put_u32(bytes.data() + 4, static_cast<std::uint32_t>(value.size() / 2 + 1));
        bytes += value;
        bytes.append(2, '\0');
        bytes.append((4 - bytes.size() % 4) % 4, '\0');
        p.bytes = std::move(bytes);
        changed = true;
    }
    if (!changed)
        return false;
    // The set again: its table with the new offsets, what stood before the
    // first property, the properties in their order; then what follows the
    // set, and the offsets of the sets after it moved.
    const size_t first = properties[by_offset[0]].offset;
    string set(s.substr(at, first));
    size_t offset = first;
    for (const size_t k : by_offset) {
        put_u32(set.data() + 8 + 8 * k + 4, static_cast<std::uint32_t>(offset));
        set += properties[k].bytes;
        offset += properties[k].bytes.size();
    }
    put_u32(set.data(), static_cast<std::uint32_t>(set.size()));
    const long long delta = static_cast<long long>(set.size()) - static_cast<long long>(size);
    string out(s.substr(0, at));
    for (std::uint32_t k = 1; k < sets; k++) {
        const size_t other = u32(out.data() + 28 + 20 * k + 16);
        if (other >= at + size)
            put_u32(out.data() + 28 + 20 * k + 16, static_cast<std::uint32_t>(static_cast<long long>(other) + delta));
    }
    out += set;
    out += s.substr(at + size);
    stream = std::move(out);
    return true;
}

} // namespace

bool is_hwp(string_view bytes)
{
    return bytes.starts_with(ole_signature) || bytes.starts_with(hwp3_signature);
}

bool convert_hwp(const Reader &reader, const TextConverter &text, string_view in, size_t max_expanded, string &out,
                 DocumentError *e)
{
    size_t budget = max_expanded ? max_expanded : SIZE_MAX;
    bool over = false;
    if (in.starts_with(hwp3_signature))
        return fail(e, DocumentError::not_document, "",
                    "an HWP 3 document (the format before HWP 5, not an OLE file): not converted; save it as HWP 5 "
                    "or HWPX first");
    if (!in.starts_with(ole_signature))
        return fail(e, DocumentError::not_document, "", "not an HWP document (no OLE compound file signature)");
    if (!style_allowed(reader, DocumentKind::hwp, e))
        return false;
    OleEntry root;
    string why;
    if (!read_ole(in, root, &why))
        return fail(e, DocumentError::not_document, "", why);
    const OleEntry *header = root.child("FileHeader");
    if (!header || header->storage)
        return fail(e, DocumentError::not_document, "",
                    "an OLE compound file with no FileHeader stream: not an HWP document");
    if (header->data.size() < 40 || !string_view(header->data).starts_with(hwp5_signature))
        return fail(e, DocumentError::not_document, "FileHeader", "not the header of an HWP document");
    const std::uint32_t version = u32(header->data.data() + 32), flags = u32(header->data.data() + 36);
    if (version >> 24 != 5)
        return fail(e, DocumentError::not_document, "FileHeader",
                    "an HWP " + std::to_string(version >> 24) + " document: only HWP 5 is converted");
    if (flags & password)
        return fail(e, DocumentError::not_document, "",
                    "a password-protected HWP document: its streams are encrypted and are not converted");
    if ((flags & distribution) || root.child("ViewText"))
        return fail(e, DocumentError::not_document, "",
                    "an HWP distribution document: its body (ViewText) is encrypted and is not converted");
    if (flags & (drm | certificate_encryption | certificate_drm))
        return fail(e, DocumentError::not_document, "",
                    "a DRM-protected HWP document: its streams are encrypted and are not converted");
    OleEntry *body = root.child("BodyText");
    if (!body || !body->storage)
        return fail(e, DocumentError::not_document, "", "an HWP document with no BodyText storage");
    bool any = false;
    for (OleEntry &section : body->children) {
        if (section.storage || !section.name.starts_with("Section"))
            continue;
        const string name = "BodyText/" + section.name;
        string plain, converted;
        if ((flags & compressed) && !inflate_raw(section.data, plain, &why, &budget, &over))
            return fail(e, over ? DocumentError::too_large : DocumentError::not_document, name, why);
        const string_view records = (flags & compressed) ? string_view(plain) : string_view(section.data);
        bool changed = false;
        size_t bad = 0;
        if (!convert_section(reader, records, converted, &changed, &bad, &why))
            return fail(e, DocumentError::not_document, name, why + " at byte " + std::to_string(bad), bad);
        if (!changed)
            continue;
        any = true;
        if (!(flags & compressed))
            section.data = std::move(converted);
        else if (!deflate_raw(converted, section.data))
            return fail(e, DocumentError::not_document, name, "cannot compress the converted stream");
    }
    if (OleEntry *preview = root.child("PrvText"); preview && !preview->storage) {
        // The preview is what a file manager shows: the text as converted
        // line by line.  One that is not sound UTF-16 is kept as it is.
        string utf8, result;
        size_t bad = 0;
        if (utf16_to_utf8(preview->data, utf8) && text(utf8, result, &bad) && result != utf8) {
            preview->data = utf8_to_utf16(result);
            any = true;
        }
    }
    if (OleEntry *summary = root.child("\x05HwpSummaryInformation"); summary && !summary->storage)
        any |= convert_summary(summary->data, text);
    if (!any) {
        out.assign(in);
        return true;
    }
    if (!write_ole(root, out, &why))
        return fail(e, DocumentError::not_document, "", why);
    return true;
}

} // namespace tavrinel::detail
