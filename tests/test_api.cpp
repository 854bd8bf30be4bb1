// The explicit-length functions: the same rules as the fixed-limit export,
// without its limits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "conversion_cases.h"
#include "random_text.h"
#include "reference_model.h"

namespace {

// Converts in two calls, as a caller with no size estimate would: a null destination of capacity 0
// gets the length, then a buffer of exactly that length gets the text. An empty result is already
// TAV_OK after the first call, so the second is skipped. Callers that pass no status get only the
// text back.
u16 convert16(const u16 &src, const u16 &sep, tav_status *status = nullptr)
{
    tav_result r = tav_convert_utf16(src.data(), src.size(), sep.data(), sep.size(), nullptr, 0);
    // One unit more than the result needs, filled with a marker. It is allocated before the status
    // is looked at, so dst[r.count] exists for an empty result too.
    std::vector<char16_t> dst(r.count + 1, u'X');
    // The capacity given is r.count, not dst.size(): the marker unit lies just past what the
    // function may write.
    if (r.status == TAV_ERROR_BUFFER_TOO_SMALL)
        r = tav_convert_utf16(src.data(), src.size(), sep.data(), sep.size(), dst.data(), r.count);
    if (status)
        *status = r.status;
    EXPECT_EQ(dst[r.count], u'X') << "wrote past the result";
    return u16(dst.data(), r.count);
}

// The UTF-8 twin of convert16, which hands back the whole tav_result because count has two
// meanings: a length for TAV_OK and TAV_ERROR_BUFFER_TOO_SMALL, but a byte offset for
// TAV_ERROR_INVALID_UTF8. The buffer is therefore sized only in the too-small branch, and any
// other refusal returns an empty string.
std::string convert8(const std::string &src, const std::string &sep, tav_result *result = nullptr)
{
    tav_result r = tav_convert_utf8(src.data(), src.size(), sep.data(), sep.size(), nullptr, 0);
    std::string dst;
    if (r.status == TAV_ERROR_BUFFER_TOO_SMALL) {
        dst.assign(r.count + 1, 'X');
        r = tav_convert_utf8(src.data(), src.size(), sep.data(), sep.size(), dst.data(), r.count);
        EXPECT_EQ(dst[r.count], 'X') << "wrote past the result";
        // Drops the marker byte, so that the caller compares the result alone.
        dst.resize(r.count);
    } else if (r.status == TAV_OK) {
        // With no room at all, success is only possible for an empty result.
        EXPECT_EQ(r.count, 0u);
    }
    if (result)
        *result = r;
    return dst;
}

} // namespace

TEST(Utf16, SharedCases)
{
    for (const auto &c : conversion_cases)
        EXPECT_EQ(utf8(convert16(as_u16(c.source), as_u16(c.separator))), utf8(as_u16(c.expected)))
            << c.name;
}

TEST(Utf16, TooSmallReportsTheNeedAndWritesNothing)
{
    const u16 src = u"金 大中";
    char16_t dst[8] = {u'X', u'X', u'X', u'X', u'X', u'X', u'X', u'X'};
    // The result is 김, space, 대, space, 중: five units, so a capacity of 4 is one short. The space
    // in the source is dropped as the edge of its run, and the separator takes its place.
    tav_result r = tav_convert_utf16(src.data(), src.size(), u" ", 1, dst, 4);
    EXPECT_EQ(r.status, TAV_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.count, 5u);
    // The whole array is checked, the first four units included: a result that does not fit leaves
    // no partial text behind.
    for (auto c : dst)
        EXPECT_EQ(c, u'X');
    // The need reported above is enough exactly as it stands, with no extra unit for a terminator.
    r = tav_convert_utf16(src.data(), src.size(), u" ", 1, dst, 5);
    EXPECT_EQ(r.status, TAV_OK);
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(utf8(u16(dst, 5)), "김 대 중");
    EXPECT_EQ(dst[5], u'X') << "no terminator is added";
}

TEST(Utf16, NullPointersOnlyWithLengthZero)
{
    char16_t dst[2];
    // Each of the three pointers is null in turn while its length is not zero and the other two
    // are valid, so each check is seen alone.
    EXPECT_EQ(tav_convert_utf16(nullptr, 1, u"", 0, dst, 2).status, TAV_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(tav_convert_utf16(u"a", 1, nullptr, 1, dst, 2).status, TAV_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(tav_convert_utf16(u"a", 1, u"", 0, nullptr, 2).status, TAV_ERROR_NULL_ARGUMENT);
    // With every length zero the null pointers are accepted, and the empty source converts to an
    // empty result.
    tav_result r = tav_convert_utf16(nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(r.status, TAV_OK);
    EXPECT_EQ(r.count, 0u);
}

TEST(Utf16, NoFixedLimitsAndZeroUnitsAreText)
{
    const u16 many(100000, u'漢');
    // Each Hanja becomes one syllable and a separator stands between neighbours: 100000 + 99999 =
    // 199999 units.
    EXPECT_EQ(convert16(many, u" ").size(), 199999u);
    // A single run without Hanja, far past the 1023 units that the fixed-limit model allows. The
    // separator is a space, so the two spaces in the middle shrink to one: 10002 units in, 10001
    // out.
    const u16 run = u16(5000, u'a') + u"  " + u16(5000, u'b');
    EXPECT_EQ(convert16(run, u" ").size(), 10001u);
    // The length is passed explicitly, since a constructor that looks for the terminator would
    // stop at the zero after the first Hanja.
    const u16 with_zero(u"漢\0字", 3);
    // The zero unit is a run of text between two Hanja, so it gets a separator on both sides. In
    // UTF-8 that is 3 + 1 + 1 + 1 + 3 = 9 bytes.
    EXPECT_EQ(utf8(convert16(with_zero, u"-")), std::string("한-\0-자", 9));
}

// Within the fixed limits the two functions agree on every source.
TEST(Utf16, DifferentialAgainstTheFixedLimitExport)
{
    // A constant seed, so that a failing source comes up again on the next run.
    std::mt19937 rng(20261222);
    for (int i = 0; i < 20000; i++) {
        // Only every hundredth source can pass the fixed limits. The others have at most 41 units
        // (a surrogate pair may overshoot 40 by one), and even with two separator units at each
        // joint they stay far below 1023. Lone surrogates are allowed here, as a UTF-16 source is
        // not validated.
        u16 src = random_text(rng, i % 100 == 0 ? 1100 : 40, true);
        const u16 &sep = random_separator(rng);
        u16 fixed = convert_fixed(src, sep);
        tav_status status;
        u16 unlimited = convert16(src, sep, &status);
        ASSERT_EQ(status, TAV_OK);
        // Compared with the model before the limits are considered, so sources that the fixed
        // export refuses are still checked for the unlimited function.
        ASSERT_EQ(utf8(unlimited), utf8(reference::convert(src, sep))) << utf8(src) << " / " << utf8(sep);
        // The model decides which sources are over the limits: a run without Hanja or a result of
        // more than 1023 units. For example, 600 Hanja joined by "-" give 600 + 599 = 1199 units
        // and are refused.
        auto model = reference::convert_fixed(src, sep);
        if (!model) {
            // A refusal by the fixed export arrives as this text in place of a result, and it must
            // come exactly where the model refuses.
            ASSERT_EQ(utf8(fixed), "<refused>") << utf8(src) << " / " << utf8(sep);
            continue;
        }
        ASSERT_EQ(utf8(unlimited), utf8(fixed)) << "source " << utf8(src) << " separator " << utf8(sep);
    }
}

// The UTF-8 path, which never transcodes, is the UTF-8 form of the UTF-16 one.
TEST(Utf8, DifferentialAgainstUtf16)
{
    std::mt19937 rng(42);
    for (int i = 0; i < 20000; i++) {
        // No lone surrogates, because they have no UTF-8 form to feed to the other path.
        u16 src = random_text(rng, i % 100 == 0 ? 3000 : 40, false);
        const u16 &sep = random_separator(rng);
        tav_result r;
        std::string got = convert8(to_utf8(src), to_utf8(sep), &r);
        ASSERT_EQ(r.status, TAV_OK);
        ASSERT_EQ(got, to_utf8(convert16(src, sep))) << "source " << utf8(src) << " separator " << utf8(sep);
    }
}

TEST(Utf8, SharedCases)
{
    for (const auto &c : conversion_cases) {
        if (has_lone_surrogate(as_u16(c.source)))
            continue; // no UTF-8 form
        EXPECT_EQ(convert8(utf8(as_u16(c.source)), utf8(as_u16(c.separator))), utf8(as_u16(c.expected)))
            << c.name;
    }
}

TEST(Utf8, InvalidInputIsRefusedWithItsOffset)
{
    // The offset is that of the first byte of the bad sequence, not of the byte that reveals it:
    // in the surrogate case the second byte, A0, is the wrong one, yet the answer is 3, where ED
    // stands after the three bytes of 漢. Some literals are split in two because a hex escape would
    // otherwise swallow the letters after it.
    struct {
        const char *name;
        std::string source;
        size_t offset;
    } cases[] = {
        {"stray continuation", "ab\x80" "cd", 2},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong three-byte", "x\xE0\x80\xAF", 1},
        {"overlong four-byte", "\xF0\x80\x80\xAF", 0},
        {"surrogate", "漢\xED\xA0\x80", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"invalid lead byte", "\xFF", 0},
        {"truncated at the end", "漢\xE5\xAD", 3},
        {"truncated before ASCII", "\xE5\xAD" "a", 0},
        {"lone lead then Hanja", "\xC3" "漢", 0},
    };
    for (const auto &c : cases) {
        // Roomy enough for each case, so a refusal here is never about size.
        char dst[64];
        memset(dst, 'X', sizeof dst);
        tav_result r = tav_convert_utf8(c.source.data(), c.source.size(), " ", 1, dst, sizeof dst);
        EXPECT_EQ(r.status, TAV_ERROR_INVALID_UTF8) << c.name;
        EXPECT_EQ(r.count, c.offset) << c.name;
        // Valid text before the bad sequence must not show up either: in the cases that begin with
        // 漢, its reading is not left in the buffer.
        for (char ch : dst)
            ASSERT_EQ(ch, 'X') << c.name << ": a refusal wrote";
        // the same through the measuring path
        r = tav_convert_utf8(c.source.data(), c.source.size(), " ", 1, nullptr, 0);
        // Invalid input takes precedence over the missing room: the measuring call reports the
        // offset, not a length that the caller would then allocate.
        EXPECT_EQ(r.status, TAV_ERROR_INVALID_UTF8) << c.name;
        EXPECT_EQ(r.count, c.offset) << c.name;
    }
    // The separator is cut inside a three-byte character. It has a status of its own, so the
    // caller can tell which argument was at fault.
    tav_result r = tav_convert_utf8("漢", 3, "\xE3\x80", 2, nullptr, 0);
    EXPECT_EQ(r.status, TAV_ERROR_INVALID_SEPARATOR);
    EXPECT_STREQ(tav_status_message(TAV_ERROR_INVALID_UTF8), "invalid UTF-8");
}

TEST(Utf8, FourByteCharactersPassThrough)
{
    // U+20000 is an ideograph but lies outside the table's range, so it passes as text. The space
    // before it is trimmed from its run and the separator put in its place, which leaves one
    // space, not two.
    EXPECT_EQ(convert8("\xF0\x9F\x98\x80漢 \xF0\xA0\x80\x80", " "), "\xF0\x9F\x98\x80 한 \xF0\xA0\x80\x80");
    // a separator of two UTF-16 units is never a one-unit separator
    EXPECT_EQ(convert8("漢\xF0\x9F\x98\x80字", "\xF0\x9F\x98\x80"),
              "한\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80자");
}

// Every face takes the names of the modes and styles from here.
TEST(Names, ModesAndStylesBothWays)
{
    // Both lists are in the order of the enumerators, because the loops cast the index to the
    // enumeration.
    const char *const readings[] = {"table", "ko-kr", "ko-kp"};
    const char *const renders[] = {"hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby"};
    for (int i = 0; i < 3; i++) {
        tav_reading r = TAV_READING_TABLE;
        EXPECT_STREQ(tav_reading_name(static_cast<tav_reading>(i)), readings[i]);
        EXPECT_EQ(tav_reading_from_name(readings[i], &r), 1);
        EXPECT_EQ(r, static_cast<tav_reading>(i));
    }
    for (int i = 0; i < 4; i++) {
        tav_render r = TAV_RENDER_HANGUL;
        EXPECT_STREQ(tav_render_name(static_cast<tav_render>(i)), renders[i]);
        EXPECT_EQ(tav_render_from_name(renders[i], &r), 1);
        EXPECT_EQ(r, static_cast<tav_render>(i));
    }
    EXPECT_EQ(tav_reading_name(static_cast<tav_reading>(3)), nullptr);
    tav_reading r = TAV_READING_KO_KP;
    // Names match whole and by case: a prefix, capitals and a trailing space all fail, as does
    // "hangul", which names a style and not a reading.
    for (const char *bad : {"", "ko", "KO-KR", "ko-kr ", "hangul"})
        EXPECT_EQ(tav_reading_from_name(bad, &r), 0) << bad;
    EXPECT_EQ(tav_reading_from_name(nullptr, &r), 0);
    EXPECT_EQ(r, TAV_READING_KO_KP); // untouched
    EXPECT_STREQ(tav_reading_names(), "table, ko-kr or ko-kp");
    EXPECT_STREQ(tav_render_names(), "hangul, hanja-in-parentheses, hangul-in-parentheses or ruby");
}

// The document kinds: each name back to its kind, the list of them, and a
// value out of range refused by every entry that takes a kind.
TEST(Names, DocumentKinds)
{
    EXPECT_STREQ(tav_document_kind_names(), "text, html, xml, docx, odt, epub, hwpx or hwp");
    EXPECT_EQ(tav_document_kind_from_name("auto"), TAV_DOCUMENT_AUTO);
    // The round trip includes "auto", which the list of names above leaves out.
    for (int k = TAV_DOCUMENT_AUTO; k <= TAV_DOCUMENT_HWP; k++)
        EXPECT_EQ(tav_document_kind_from_name(tav_document_kind_name(static_cast<tav_document_kind>(k))), k);
    // "unknown" is what an out-of-range kind is called, but it is not accepted back as a name.
    for (const char *bad : {"", "HWP", "hwp5", "unknown"})
        EXPECT_EQ(tav_document_kind_from_name(bad), -1) << bad;
    EXPECT_EQ(tav_document_kind_from_name(nullptr), -1);
    const tav_document_kind past = static_cast<tav_document_kind>(TAV_DOCUMENT_HWP + 1);
    EXPECT_STREQ(tav_document_kind_name(past), "unknown");
    tav_reader *reader = nullptr;
    const tav_reader_options options{};
    ASSERT_EQ(tav_reader_create(&options, &reader, nullptr), TAV_OK);
    const tav_document_options named{past, nullptr, nullptr, 0, 0};
    tav_document_stream *stream = nullptr;
    const tav_write_fn ignore = [](void *, const char *, size_t) { return 0; };
    EXPECT_EQ(tav_document_stream_create(reader, &named, ignore, nullptr, &stream), TAV_ERROR_INVALID_OPTION);
    tav_document_error error;
    EXPECT_EQ(tav_reader_convert_document(reader, &named, "x", 1, ignore, nullptr, &error), TAV_ERROR_INVALID_OPTION);
    tav_reader_destroy(reader);
}

// The one wording of each refusal, with the line counted in the text or
// given, and a declared charset quoted as written.
TEST(Messages, OneWordingForEveryFace)
{
    const std::string doc = "<p>漢</p>\n<meta charset=\"euc-kr\">\n";
    // A line of 0 means not given: it is then counted from the text, or left out of the message
    // when there is no text either. Only with the text at hand can the declaration be quoted.
    const struct {
        tav_status status;
        size_t offset;
        const char *text;
        unsigned long long line;
        const char *want;
    } cases[] = {
        {TAV_ERROR_INVALID_UTF8, 16, doc.c_str(), 0, "line 2: invalid UTF-8 at byte offset 16"},
        {TAV_ERROR_INVALID_UTF8, 14, nullptr, 3, "line 3: invalid UTF-8 at byte offset 14"},
        {TAV_ERROR_INVALID_UTF8, 14, nullptr, 0, "invalid UTF-8 at byte offset 14"},
        {TAV_ERROR_OTHER_CHARSET, 11, doc.c_str(), 0,
         "line 2: the document declares a charset other than UTF-8 (<meta charset=\"euc-kr\">); "
         "convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8"},
        {TAV_ERROR_OTHER_CHARSET, 11, nullptr, 0,
         "the document declares a charset other than UTF-8 at byte offset 11; "
         "convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8"},
        {TAV_ERROR_OUT_OF_MEMORY, 0, nullptr, 0, tav_status_message(TAV_ERROR_OUT_OF_MEMORY)},
    };
    for (const auto &c : cases) {
        const size_t len = c.text ? std::strlen(c.text) : 0;
        char message[256];
        const size_t n = tav_error_message(c.status, c.offset, c.text, len, c.line, message, sizeof message);
        EXPECT_STREQ(message, c.want);
        EXPECT_EQ(n, std::strlen(c.want));
        // Cut short, terminated, with the whole length still told.
        char small[8];
        EXPECT_EQ(tav_error_message(c.status, c.offset, c.text, len, c.line, small, sizeof small), n);
        EXPECT_EQ(std::string(small), std::string(c.want).substr(0, 7));
    }
}

// Every _create leaves its handle null on a refusal, whichever argument
// was refused, and refuses a null place for the handle; the handle made
// on success is one its functions take.
TEST(Handles, EveryCreateHandsOutAHandleOrNull)
{
    const auto write = [](void *, const char *, size_t) { return 0; };
    tav_reader_options plain{};
    plain.reading = TAV_READING_KO_KR;
    tav_reader *reader = nullptr;
    ASSERT_EQ(tav_reader_create(&plain, &reader, nullptr), TAV_OK);
    // Each copy departs from the accepted options in one respect, so the status expected below can
    // have only one cause.
    tav_reader_options bad_mode = plain, bad_style = plain, ruby_with_separator = plain, null_separator = plain,
                       bad_dictionary = plain;
    // Enums as a C caller may fill them, with any int (stored as bytes: C++
    // holds no value outside an enumeration's range).
    const auto store = [](auto &field, int value) {
        // The copy must fill the field exactly, so the enumeration has to be as wide as an int.
        static_assert(sizeof field == sizeof value);
        std::memcpy(&field, &value, sizeof value);
    };
    store(bad_mode.reading, 99);
    store(bad_style.render, -1);
    ruby_with_separator.render = TAV_RENDER_RUBY;
    ruby_with_separator.separator = " ";
    ruby_with_separator.separator_len = 1;
    // The pointer is still null from the empty initialiser, so a length of 1 claims a byte that is
    // not there.
    null_separator.separator_len = 1;
    // The length counts bytes: 6 for 女子, 1 for the space, 6 for 여자 and 1 for the line end.
    const tav_dictionary dictionary{"user.txt", "女子 여자\n", 14};
    bad_dictionary.dictionaries = &dictionary;
    bad_dictionary.dictionary_count = 1;
    tav_document_options text{}, bad_kind{};
    text.kind = TAV_DOCUMENT_TEXT;
    store(bad_kind.kind, 99);

    // Hides the handle's type behind void pointers, so that one table covers readers, streams,
    // document streams and transcoders. The create side is a std::function because it carries its
    // arguments; the destroy side captures nothing and fits a plain pointer.
    struct Case {
        const char *what;
        tav_status want;
        std::function<tav_status(void **)> create; // the handle's place, or null
        void (*destroy)(void *);
    };
    // The closure keeps only the pointer to the options, which must therefore outlive the loop
    // over the cases.
    const auto reader_of = [](const tav_reader_options *o) {
        return [o](void **h) { return tav_reader_create(o, reinterpret_cast<tav_reader **>(h), nullptr); };
    };
    const auto destroy_reader = [](void *h) { tav_reader_destroy(static_cast<tav_reader *>(h)); };
    const auto destroy_stream = [](void *h) { tav_utf8_stream_destroy(static_cast<tav_utf8_stream *>(h)); };
    const auto destroy_document = [](void *h) { tav_document_stream_destroy(static_cast<tav_document_stream *>(h)); };
    const auto destroy_transcoder = [](void *h) { tav_transcoder_destroy(static_cast<tav_transcoder *>(h)); };
    const auto utf8_stream = [](const char *sep, size_t len, tav_write_fn w) {
        return [=](void **h) { return tav_utf8_stream_create(reinterpret_cast<tav_utf8_stream **>(h), sep, len, 0, w, nullptr); };
    };
    const auto reader_stream = [](const tav_reader *r, tav_write_fn w) {
        return [=](void **h) { return tav_reader_stream_create(r, reinterpret_cast<tav_utf8_stream **>(h), 0, w, nullptr); };
    };
    const auto document_stream = [](const tav_reader *r, const tav_document_options *o, tav_write_fn w) {
        return [=](void **h) {
            return tav_document_stream_create(r, o, w, nullptr, reinterpret_cast<tav_document_stream **>(h));
        };
    };
    const auto transcoder = [](const char *from, const char *to, tav_write_fn w) {
        return [=](void **h) { return tav_transcoder_create(reinterpret_cast<tav_transcoder **>(h), from, to, w, nullptr); };
    };
    const Case cases[] = {
        {"reader", TAV_OK, reader_of(&plain), destroy_reader},
        {"reader without options", TAV_ERROR_NULL_ARGUMENT, reader_of(nullptr), destroy_reader},
        {"reader of an unknown mode", TAV_ERROR_INVALID_OPTION, reader_of(&bad_mode), destroy_reader},
        {"reader of an unknown style", TAV_ERROR_INVALID_OPTION, reader_of(&bad_style), destroy_reader},
        {"reader of ruby with a separator", TAV_ERROR_INVALID_OPTION, reader_of(&ruby_with_separator), destroy_reader},
        {"reader of a null separator", TAV_ERROR_NULL_ARGUMENT, reader_of(&null_separator), destroy_reader},
        {"reader of a bad dictionary", TAV_ERROR_INVALID_DICTIONARY, reader_of(&bad_dictionary), destroy_reader},
        {"stream", TAV_OK, utf8_stream("·", 2, write), destroy_stream},
        {"stream of a null separator", TAV_ERROR_NULL_ARGUMENT, utf8_stream(nullptr, 1, write), destroy_stream},
        {"stream of a bad separator", TAV_ERROR_INVALID_SEPARATOR, utf8_stream("\xFF", 1, write), destroy_stream},
        {"stream without a write", TAV_ERROR_NULL_ARGUMENT, utf8_stream("", 0, nullptr), destroy_stream},
        {"reader's stream", TAV_OK, reader_stream(reader, write), destroy_stream},
        {"reader's stream without a reader", TAV_ERROR_NULL_ARGUMENT, reader_stream(nullptr, write), destroy_stream},
        {"reader's stream without a write", TAV_ERROR_NULL_ARGUMENT, reader_stream(reader, nullptr), destroy_stream},
        {"document stream", TAV_OK, document_stream(reader, &text, write), destroy_document},
        {"document stream without a reader", TAV_ERROR_NULL_ARGUMENT, document_stream(nullptr, &text, write),
         destroy_document},
        {"document stream without options", TAV_ERROR_NULL_ARGUMENT, document_stream(reader, nullptr, write),
         destroy_document},
        {"document stream of an unknown kind", TAV_ERROR_INVALID_OPTION, document_stream(reader, &bad_kind, write),
         destroy_document},
        {"transcoder", TAV_OK, transcoder("CP949", "UTF-8", write), destroy_transcoder},
        {"transcoder from nothing", TAV_ERROR_NULL_ARGUMENT, transcoder(nullptr, "UTF-8", write), destroy_transcoder},
        {"transcoder without a write", TAV_ERROR_NULL_ARGUMENT, transcoder("CP949", "UTF-8", nullptr),
         destroy_transcoder},
        {"transcoder of an unknown encoding", TAV_ERROR_UNKNOWN_ENCODING, transcoder("no-such", "UTF-8", write),
         destroy_transcoder},
    };
    for (const Case &c : cases) {
        // Pointing the handle at itself makes it non-null, so a create that returns a refusal
        // without clearing it is caught.
        void *handle = &handle; // anything but null
        EXPECT_EQ(c.create(&handle), c.want) << c.what;
        if (c.want == TAV_OK) {
            EXPECT_NE(handle, nullptr) << c.what;
            c.destroy(handle);
        } else {
            EXPECT_EQ(handle, nullptr) << c.what;
        }
        // A null place is reported ahead of any other fault: the row with an unknown encoding, for
        // instance, must give this status here and not its own.
        EXPECT_EQ(c.create(nullptr), TAV_ERROR_NULL_ARGUMENT) << c.what;
    }
    // Destroyed only now, since rows of the table create their streams from this reader.
    tav_reader_destroy(reader);
}

// Every status of the document functions fills their error the one way:
// the status again, and a message, whichever the refusal.
TEST(Handles, DocumentErrorsTellTheirStatus)
{
    const auto write = [](void *, const char *, size_t) { return 0; };
    tav_document_options text{};
    text.kind = TAV_DOCUMENT_TEXT;
    tav_document_error error;
    const auto filled = [&](tav_status status) {
        EXPECT_EQ(error.status, status);
        EXPECT_STREQ(error.message, tav_status_message(status));
    };
    // Filled with junk before each call: all three calls expect the same status and message, so
    // what an earlier one left would otherwise pass for the next one's answer.
    std::memset(&error, 0x55, sizeof error);
    EXPECT_EQ(tav_reader_convert_document(nullptr, &text, "", 0, write, nullptr, &error), TAV_ERROR_NULL_ARGUMENT);
    filled(TAV_ERROR_NULL_ARGUMENT);
    std::memset(&error, 0x55, sizeof error);
    EXPECT_EQ(tav_document_stream_feed(nullptr, "", 0, &error), TAV_ERROR_NULL_ARGUMENT);
    filled(TAV_ERROR_NULL_ARGUMENT);
    std::memset(&error, 0x55, sizeof error);
    EXPECT_EQ(tav_document_stream_end(nullptr, &error), TAV_ERROR_NULL_ARGUMENT);
    filled(TAV_ERROR_NULL_ARGUMENT);
    // The error is optional: without a place for it the status is still returned.
    EXPECT_EQ(tav_document_stream_end(nullptr, nullptr), TAV_ERROR_NULL_ARGUMENT);
}
