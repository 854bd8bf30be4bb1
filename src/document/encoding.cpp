// iconv(3) from the C library, not tables of our own: it knows every legacy
// encoding a Korean text may be stored in, and glibc keeps it.
#include "document/encoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "core/encoding_name.hpp"
#include "core/utf8.hpp"

namespace tavrinel::detail {

namespace {

// Converts bytes from one encoding to another through iconv, in pieces of any size. A Transcoder
// joins each fed piece to what the last one left over, converts as far as it can, hands the result
// to its write callback and keeps a cut character for the next call, so end() must follow the last
// piece. The first error stays in error_, and feed() and end() then return false at once. The
// whole-text conversion runs the same class once, and the markup test runs that on a short probe.
const iconv_t no_cd = reinterpret_cast<iconv_t>(-1);

} // namespace

Bom find_bom(std::string_view b)
{
    if (b.substr(0, 3) == "\xEF\xBB\xBF")
        return {"UTF-8", 3};
    if (b.substr(0, 2) == "\xFF\xFE")
        return {"UTF-16LE", 2};
    if (b.substr(0, 2) == "\xFE\xFF")
        return {"UTF-16BE", 2};
    return {};
}

std::string_view bom_of(std::string_view encoding)
{
    const std::string c = canonical_encoding_name(encoding);
    if (c == "UTF8")
        return "\xEF\xBB\xBF";
    if (c == "UTF16LE")
        return "\xFF\xFE";
    if (c == "UTF16BE")
        return "\xFE\xFF";
    return {};
}

std::string iconv_name(std::string_view encoding)
{
    // The Encoding Standard's labels of euc-kr, and iconv's UHC.
    static constexpr std::string_view euc_kr[] = {"CSEUCKR", "CSKSC56011987", "EUCKR", "ISOIR149", "KOREAN",
                                                  "KSC56011987", "KSC56011989", "KSC5601", "WINDOWS949",
                                                  "CP949", "UHC"};
    const std::string c = canonical_encoding_name(encoding);
    for (const std::string_view label : euc_kr)
        if (c == label)
            return "CP949";
    // Returned as given, not in canonical form: iconv looks the name up by its own spelling.
    return std::string(encoding);
}

bool same_encoding_name(std::string_view a, std::string_view b)
{
    // Both steps are needed: the inner one brings "euc-kr" and "UHC" to CP949, the outer one makes
    // "utf-8" and "UTF8" equal.
    return canonical_encoding_name(iconv_name(a)) == canonical_encoding_name(iconv_name(b));
}

// iconv_open takes the target first, the reverse of this parameter order.
Transcoder::Transcoder(const char *from, const char *to, Write write)
    : cd_(iconv_open(iconv_name(to).c_str(), iconv_name(from).c_str())), write_(std::move(write)),
      from_utf8_(is_utf8_name(from)), to_utf8_(is_utf8_name(to))
{
    if (cd_ == no_cd)
        error_.kind = EncodingError::unknown_encoding;
}

Transcoder::~Transcoder()
{
    if (cd_ != no_cd)
        iconv_close(static_cast<iconv_t>(cd_));
}

void Transcoder::fail(EncodingError::Kind kind, size_t at)
{
    error_.kind = kind;
    // at counts from the start of held_: with 10 bytes consumed and the bad one at 3, the offset
    // is 13.
    error_.offset = consumed_ + at;
    error_.line = lines_ + 1;
}

bool Transcoder::feed(const char *bytes, size_t n)
{
    if (error_.kind != EncodingError::none)
        return false;
    held_.append(bytes, n);
    return convert(false);
}

bool Transcoder::end()
{
    if (error_.kind != EncodingError::none)
        return false;
    return convert(true);
}

bool Transcoder::convert(bool flush)
{
    char buf[1 << 16];
    char *in = held_.data();
    size_t in_left = held_.size();
    // In UTF-16 a byte 0x0A may be half of another character (U+010A), so raw bytes there would
    // miscount.
    const auto count_lines = [&](const char *p, size_t k) {
        lines_ += static_cast<unsigned long>(std::count(p, p + k, '\n'));
    };
    // Each round fills at most buf; E2BIG means it was full, and the next round goes on from where
    // in stands.
    for (;;) {
        char *out = buf;
        size_t out_left = sizeof buf;
        const char *before = in;
        const size_t r = iconv(static_cast<iconv_t>(cd_), &in, &in_left, &out, &out_left);
        // errno is read at once, before write_ or another call can change it.
        const int e = r == static_cast<size_t>(-1) ? errno : 0;
        // Lines are counted on the UTF-8 side, whichever it is.
        if (to_utf8_)
            count_lines(buf, static_cast<size_t>(out - buf));
        else
            count_lines(before, static_cast<size_t>(in - before));
        // What was converted before a bad character is written before the error is reported.
        if (out > buf && !write_(buf, static_cast<size_t>(out - buf))) {
            fail(EncodingError::write, static_cast<size_t>(in - held_.data()));
            return false;
        }
        if (e == E2BIG)
            continue;
        const size_t at = static_cast<size_t>(in - held_.data());
        if (e == EILSEQ) {
            // Valid UTF-8 that stops iconv is a character the output's
            // encoding cannot hold.
            std::uint32_t c = 0;
            if (from_utf8_ && utf8_sequence(reinterpret_cast<const byte *>(in), in_left, &c) > 0) {
                fail(EncodingError::unencodable, at);
                error_.character = c;
            } else {
                fail(EncodingError::invalid_input, at);
            }
            return false;
        }
        if (e == EINVAL && flush) {
            fail(EncodingError::invalid_input, at); // cut off by the end
            return false;
        }
        if (e != 0 && e != EINVAL) {
            fail(EncodingError::invalid_input, at);
            return false;
        }
        break;
    }
    // Counted before the erase, which changes what in is measured from. If a piece ends after EA
    // B0 of U+AC00 (EA B0 80), those two bytes stay in held_ until 80 comes.
    consumed_ += static_cast<size_t>(in - held_.data());
    held_.erase(0, static_cast<size_t>(in - held_.data()));
    if (flush) {
        char *out = buf;
        size_t out_left = sizeof buf;
        iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, &out, &out_left); // the shift state's end
        if (out > buf && !write_(buf, static_cast<size_t>(out - buf))) {
            // held_ is already trimmed, so 0 here means the end of the input.
            fail(EncodingError::write, 0);
            return false;
        }
    }
    return true;
}

bool transcode(std::string_view in, const char *from, const char *to, std::string &out, EncodingError *error)
{
    // in must not view out's own buffer, which is cleared before in is read.
    out.clear();
    Transcoder t(from, to, [&out](const char *p, size_t n) {
        out.append(p, n);
        return true;
    });
    const bool ok = t.error().kind == EncodingError::none && t.feed(in.data(), in.size()) && t.end();
    if (!ok && error)
        *error = t.error();
    return ok;
}

bool holds_markup(std::string_view encoding)
{
    if (is_utf8_name(encoding))
        return true; // most documents: no conversion to try
    // These forms widen ASCII, so the probe's byte comparison would turn them down; a prefix is
    // enough, as in UTF16LE.
    const std::string c = canonical_encoding_name(encoding);
    for (const std::string_view unicode : {"UTF16", "UTF32", "UCS2", "UCS4"})
        if (c.compare(0, unicode.size(), unicode) == 0)
            return true;
    static constexpr std::string_view probe = "<?xml version=\"1.0\" encoding='x'?><a b=\"&amp;\"/>\n\t";
    std::string out;
    EncodingError x;
    if (!transcode(probe, "UTF-8", std::string(encoding).c_str(), out, &x))
        return x.kind == EncodingError::unknown_encoding;
    // Equal bytes mean each ASCII character of the probe stands for itself.
    return out == probe;
}

} // namespace tavrinel::detail
