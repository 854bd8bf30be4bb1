// The C++ interface of tavrinel.hpp over the C core.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavrinel.hpp"

// Checks the C++ wrapper in three parts: whole-string calls in UTF-8 and UTF-16, errors thrown as
// exceptions carrying a code and an offset, and the stream, which hands its output to a callback.
TEST(CppApi, ConvertsStrings)
{
    // convert reads ko-kr, as Python's and JavaScript's do; the table has
    // its own name.
    EXPECT_EQ(tavrinel::convert("大韓民國 女子"), "대한민국 여자");
    EXPECT_EQ(tavrinel::convert(u"大韓民國 女子"), u"대한민국 여자");
    tavrinel::options kp;
    kp.mode = tavrinel::mode::ko_kp;
    EXPECT_EQ(tavrinel::convert("女子", kp), "녀자");
    tavrinel::options parentheses;
    parentheses.style = tavrinel::style::hangul_in_parentheses;
    EXPECT_EQ(tavrinel::convert("大韓", parentheses), "大韓(대한)");
    EXPECT_EQ(tavrinel::convert_table("大韓民國 女子"), "대한민국 녀자");
    EXPECT_EQ(tavrinel::convert_table("金 大中", " "), "김 대 중");
    EXPECT_EQ(tavrinel::convert(""), "");
    EXPECT_EQ(tavrinel::convert_table(u"韓國語", u", "), u"한, 국, 어");
    // A default-constructed view has a null data pointer as well as zero length.
    EXPECT_EQ(tavrinel::convert_table(std::u16string_view()), u"");
    EXPECT_EQ(tavrinel::version(), "3.0.20.1");
}

TEST(CppApi, InvalidInputThrowsWithItsOffset)
{
    try {
        tavrinel::convert("漢\n字\xff");
        FAIL() << "no exception";
    } catch (const tavrinel::error &e) {
        EXPECT_EQ(e.code(), tavrinel::status::invalid_utf8);
        EXPECT_EQ(e.offset(), 7u);
        // The library's wording, the command's: the line, the offset in the text.
        EXPECT_STREQ(e.what(), "tavrinel: line 2: invalid UTF-8 at byte offset 7");
    }
    // The source is valid here, so the exception can come only from the separator.
    EXPECT_THROW(tavrinel::convert_table("漢", "\xc0"), tavrinel::error);
}

TEST(CppApi, StreamWritesLinesAsTheyAreMade)
{
    std::string out;
    tavrinel::stream s([&](std::string_view b) { out += b; }, " ", true);
    s.feed("漢字\r\n金 大");
    s.feed("中");
    s.end();
    s.flush();
    EXPECT_EQ(out, "한 자\r\n김 대 중");

    try {
        // The first two bytes of 漢 are cut off by "!". They stand at byte 1 of this piece but at 0
        // of their line, which is the offset reported.
        s.feed("\n\xe6\xbc!");
        FAIL() << "no exception";
    } catch (const tavrinel::error &e) {
        EXPECT_EQ(e.offset(), 0u);
        EXPECT_EQ(s.position().first, 4u) << "end() closed line 2; the LF, line 3";
    }
}

// A text cut into parts, each converted by a stream of its own on a thread
// of its own, reads as it does whole once each part's stream takes what the
// parts before it taught.
TEST(CppApi, PartsTakeWhatThePartsBeforeThemTaught)
{
    const tavrinel::reader r;
    const std::string parts[] = {"數字(수자)를\n", "金正日 數字\n김정일(金正日)\n", "數字와 金正日\n"};
    std::vector<std::unique_ptr<tavrinel::author_readings>> lessons;
    for (const std::string &part : parts) {
        lessons.push_back(std::make_unique<tavrinel::author_readings>(r));
        lessons.back()->learn(part);
    }
    std::string outs[std::size(parts)];
    std::vector<std::thread> threads;
    for (size_t k = 0; k < std::size(parts); k++)
        threads.emplace_back([&, k] {
            tavrinel::stream s(r, [&](std::string_view b) { outs[k] += b; }, true);
            for (size_t j = 0; j < k; j++)
                s.take(*lessons[j]);
            s.feed(parts[k]);
            s.end();
            s.flush();
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(outs[0] + outs[1] + outs[2], r.convert(parts[0] + parts[1] + parts[2]));
    EXPECT_EQ(outs[2], "수자와 김정일\n");
}

TEST(CppApi, WriterExceptionReachesTheCaller)
{
    tavrinel::stream s([](std::string_view) { throw std::runtime_error("disk on fire"); });
    s.feed("漢");
    s.end();
    // The feed and end calls stand outside the expectation, so the callback's exception must
    // surface at flush, with its own type kept.
    EXPECT_THROW(s.flush(), std::runtime_error);
}
