// The table of document formats.
#include "document/kinds.hpp"

#include "document/formats.hpp"

namespace tavrinel::detail {

namespace {

// Holds the table of document formats and answers lookups and message text from it. A kind's
// number, less one past automatic, is its row's index, so finding a row is a bounds check and a
// subtraction; compile-time checks keep the rows in that order. The lists of names and titles are
// joined from the same rows, so a new row appears in them without further edits. The table is
// constant, and the one other shared state is the joined list of names, built on first use.
constexpr std::string_view dutmal = " (their ruby, dutmal, is a control of its own, not written here)";

constexpr DocumentFormat formats[] = {
    {DocumentKind::text, "text", "text", Container::none, "", "", "", nullptr, true, "", "text/plain"},
    {DocumentKind::html, "html", "HTML", Container::none, "", "", "", nullptr, true, "", "text/html"},
    {DocumentKind::xml, "xml", "XML", Container::none, "", "", "", nullptr, false, "",
     "application/xml text/xml application/tei+xml"},
    {DocumentKind::docx, "docx", "DOCX", Container::zip, "", "[Content_Types].xml word/document.xml",
     "word/(document|header[0-9]*|footer[0-9]*|footnotes|endnotes|comments)\\.xml", docx_profile, true, "",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "word/document.xml"},
    {DocumentKind::odt, "odt", "ODT", Container::zip, "application/vnd.oasis.opendocument.text", "",
     "content\\.xml|styles\\.xml", odt_profile, true, "", "application/vnd.oasis.opendocument.text", "content.xml"},
    {DocumentKind::epub, "epub", "EPUB", Container::zip, "application/epub+zip", "", "", ncx_profile, true, "",
     "application/epub+zip"},
    {DocumentKind::hwpx, "hwpx", "HWPX", Container::zip, "application/hwp+zip", "",
     "Contents/section[0-9]+\\.xml|Preview/PrvText\\.txt", hwpx_profile, false, dutmal, "application/hwp+zip",
     "Contents/section0.xml"},
    {DocumentKind::hwp, "hwp", "HWP", Container::ole, "", "FileHeader", "BodyText/Section[0-9]+|PrvText", nullptr,
     false, dutmal, "application/x-hwp application/vnd.hancom.hwp"},
};

// Starts one past automatic and expects each row's kind to be the next integer, so a gap, a
// duplicate or a swapped row fails the build.
constexpr bool in_order()
{
    int k = static_cast<int>(DocumentKind::automatic) + 1;
    for (const DocumentFormat &f : formats)
        if (static_cast<int>(f.kind) != k++)
            return false;
    return true;
}
static_assert(in_order(), "one row a kind, in the order of the C API's values");
static_assert(static_cast<int>(std::size(formats)) == TAV_DOCUMENT_HWP, "a row for each kind");

// Joins one field of the chosen rows; when any is true, container is ignored. No matching row
// gives an empty string.
std::string list_of(std::string_view (*field)(const DocumentFormat &), Container container, bool any)
{
    std::string out;
    size_t n = 0, total = 0;
    // Counted beforehand, because the last separator differs from the others.
    for (const DocumentFormat &f : formats)
        total += any || f.container == container;
    for (const DocumentFormat &f : formats) {
        if (!any && f.container != container)
            continue;
        // The test sees the count before this row, the next line the count with it. With four zip
        // formats, rows 2 and 3 get a comma and row 4 gets "or".
        if (n++)
            out += n == total ? " or " : ", ";
        out += field(f);
    }
    return out;
}

} // namespace

std::span<const DocumentFormat> document_formats() { return formats; }

const DocumentFormat *document_format(int kind)
{
    // Automatic becomes -1 and so has no row; the first kind after it becomes 0.
    const int i = kind - static_cast<int>(DocumentKind::automatic) - 1;
    return i >= 0 && static_cast<size_t>(i) < std::size(formats) ? &formats[i] : nullptr;
}

const char *document_kind_name(int kind)
{
    if (kind == static_cast<int>(DocumentKind::automatic))
        return "auto";
    const DocumentFormat *f = document_format(kind);
    // Returning data() as a C string relies on each name in the table being a whole string
    // literal, which ends in a null.
    return f ? f->name.data() : nullptr;
}

const char *document_kind_names()
{
    // Static, so the returned pointer stays valid after the call.
    static const std::string names =
        list_of([](const DocumentFormat &f) { return f.name; }, Container::none, true);
    return names.c_str();
}

std::string container_titles(Container container)
{
    return list_of([](const DocumentFormat &f) { return f.title; }, container, false);
}

std::string ruby_refusal(const DocumentFormat &format)
{
    return "the ruby style is not written in " + std::string(format.title) + " documents" +
           std::string(format.no_ruby_why) + "; use hanja-in-parentheses or hangul-in-parentheses";
}

} // namespace tavrinel::detail
