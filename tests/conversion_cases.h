/* Conversion cases shared by the portable tests and the Windows module's
 * tests: each source, with each separator, gives the expected result. */
#ifndef TAVRINEL_CONVERSION_CASES_H
#define TAVRINEL_CONVERSION_CASES_H

#include "tavrinel.h"

/* A table of conversions kept as data, so that more than one test program can run the same rows.
   Each row pairs a source and a separator with the text they must give, and a label that a failing
   loop prints to tell which row broke. The texts are plain pointers without lengths, so each ends
   at its first zero unit and a source holding a zero unit can't be a row here. */
struct conversion_case {
    const char *name;
    const tav_wchar *source;
    const tav_wchar *separator;
    const tav_wchar *expected;
};

/* Pastes the u prefix onto each text, so rows are written as ordinary literals and an escape such
   as \xD840 is one 16-bit unit. Each argument must be a single literal, since ## reaches only its
   first token. */
#define CASE(name, source, separator, expected) \
    { name, (const tav_wchar *)u##source, (const tav_wchar *)u##separator, (const tav_wchar *)u##expected }

/* Expected texts follow the separator rule: in "two-unit separator never compacts" the pieces 한, a
   space and 자 are joined by two separators, and the space survives between them. */
static const struct conversion_case conversion_cases[] = {
    /* The worked example, and the separator rule. */
    CASE("worked example", "金 大中", " ", "김 대 중"),
    CASE("worked example, empty separator", "金 大中", "", "김 대중"),
    CASE("space separator", "漢字", " ", "한 자"),
    CASE("empty separator", "漢字", "", "한자"),
    CASE("three-unit separator", "漢字", "xyz", "한xyz자"),
    CASE("two-unit separator", "韓國語", ", ", "한, 국, 어"),
    CASE("four Hanja", "大韓民國", " ", "대 한 민 국"),
    CASE("letters around Hanja", "ABC漢字DEF", "-", "ABC-한-자-DEF"),
    CASE("one-unit separator not doubled", "A-漢", "-", "A-한"),
    CASE("separator before a piece that is the separator", "漢/字", "/", "한//자"),
    CASE("two-unit separator never compacts", "漢 字", " -", "한 -  -자"),
    CASE("mixed text", "Kim 金  大中 ABC", " ", "Kim 김 대 중 ABC"),
    /* Space compaction under a one-space separator. */
    CASE("leading and trailing spaces", "  漢字  ", " ", "한 자 "),
    CASE("leading and trailing spaces, empty separator", "  漢字  ", "", "  한자  "),
    CASE("leading space", " 漢", " ", "한"),
    CASE("trailing space", "漢 ", " ", "한 "),
    CASE("trailing space, empty separator", "漢 ", "", "한 "),
    CASE("only spaces", "   ", " ", ""),
    CASE("only spaces, empty separator", "   ", "", "   "),
    CASE("ideographic space separator", "漢\u3000字", "\u3000", "한\u3000자"),
    CASE("ideographic space under a space separator", "漢\u3000字", " ", "한 자"),
    CASE("space under an ideographic space separator", "漢 字", "\u3000", "한\u3000자"),
    CASE("inner runs keep their first unit", "漢  A  B  字", "\u3000", "한\u3000A B\u3000자"),
    CASE("tab is no space", "A\tB  C", " ", "A\tB C"),
    CASE("mixed space run", "a\u3000 b", " ", "a\u3000b"),
    /* Readings and the Hanja range. */
    CASE("Hanja without a reading", "\u4E02", " ", "?"),
    CASE("unread Hanja then a read one", "\u4E02\u4E00", " ", "? 일"),
    CASE("both ends of the range", "\u4E00\u9FA5", " ", "일 유"),
    CASE("just outside the range", "\uF900\u3400\u9FA6\u4DFF", " ", "\uF900\u3400\u9FA6\u4DFF"),
    CASE("surrogate pair is a run", "\U00020000漢", " ", "\U00020000 한"),
    CASE("reversed and lone surrogates pass through", "\xDC00\xD840漢\xD840", " ", "\xDC00\xD840 한 \xD840"),
    CASE("letters on both sides", "AB漢CD", " ", "AB 한 CD"),
    CASE("empty source", "", " ", ""),
    CASE("empty source, long separator", "", "--", ""),
    CASE("block boundary", "\u4F0F\u4F10", "", "복벌"),
};

/* Valid only on the array itself; on a pointer to its rows the division would give a wrong count. */
#define CONVERSION_CASE_COUNT (sizeof conversion_cases / sizeof conversion_cases[0])

#endif
