// The reader in every mode and style, on text drawn towards the rules:
// never a crash; UTF-8, UTF-16 and HTML agree; a stream fed in two pieces gives
// the one-call result, and in line mode each line its own; the hangul
// style is never longer than its bound; a destination too small is left as
// it was; the one-pass conversions give the same within the published
// bound.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "reference_model.h"
#include "tavrinel.h"
#include "test_util.h"

namespace {

struct Readers {
    tav_reader *all[3][4][2] = {}; // mode, style, with a user dictionary
    tav_reader *separated[3] = {};  // mode, the hangul style with a separator
    Readers()
    {
        static const char dictionary[] = "大韓\t한\n毛澤東\t마오쩌둥\n\xF0\xA0\x83\x97女\t울녀\n";
        const tav_dictionary d{"fuzz", dictionary, sizeof dictionary - 1};
        for (int m = 0; m < 3; m++)
            for (int s = 0; s < 4; s++)
                for (int u = 0; u < 2; u++) {
                    tav_reader_options o{};
                    o.reading = static_cast<tav_reading>(m);
                    o.render = static_cast<tav_render>(s);
                    o.dictionaries = &d;
                    o.dictionary_count = static_cast<size_t>(u);
                    FUZZ_CHECK(tav_reader_create(&o, &all[m][s][u], nullptr) == TAV_OK);
                }
        for (int m = 0; m < 3; m++) {
            tav_reader_options o{};
            o.reading = static_cast<tav_reading>(m);
            o.separator = " ";
            o.separator_len = 1;
            FUZZ_CHECK(tav_reader_create(&o, &separated[m], nullptr) == TAV_OK);
        }
    }
};

fuzz::u16 text(fuzz::Input &in)
{
    static const char16_t *const interesting[] = {
        u"女", u"子", u"不", u"動", u"六", u"月", u"十", u"列", u"率", u"李", u"1", u" ", u"大", u"韓",
        u"民", u"國", u"\uF914", u"\U000200D7", u"\u34D7", u"\u3000", u"&", u"<", u"\xD840", u"a",
        u"毛", u"澤", u"東", u"\n", u"한", u"金", u"樂", u"\u4E02",
        // The rules that read past a run (a title after a surname, the word
        // after 一切), and an ideograph this reading does not convert.
        u"氏", u"先", u"生", u"一", u"切", u"禁", u"止", u"\U00020000",
    };
    // Glosses (민주주의(民主主義), 數字(수자)) and variation selectors, from
    // a range of their own so that the seeds above keep what they hold.
    static const char16_t *const glossy[] = {
        u"(", u")", u"\uFF08", u"\uFF09", u",", u"수", u"자", u"數", u"字", u"민", u"주", u"의", u"民", u"主",
        u"義", u"\uFE00", u"\U000E0101", u"김", u"정", u"일", u"金", u"正", u"日", u"유", u"柳",
        u"[", u"]", u"\uFF3B", u"\uFF3D",
    };
    // Kana, whose Hanja are Japanese (東京は), and the middle dot that is not.
    static const char16_t *const kana[] = {u"\u306F", u"\u306E", u"\u30AB", u"\uFF76", u"\u30FC", u"\u30FB", u"\u309E"};
    fuzz::u16 out;
    while (in.size >= 2) {
        const uint8_t hi = in.byte(), lo = in.byte();
        if (hi >= 0xAC && hi < 0xB0)
            out += kana[lo % std::size(kana)];
        else if (hi >= 0xB0 && hi < 0xC0)
            out += glossy[lo % std::size(glossy)];
        else if (hi < 0xC0)
            out += interesting[lo % std::size(interesting)];
        else
            out += char16_t((hi << 8) | lo);
    }
    return out;
}

int append(void *ctx, const char *bytes, size_t n)
{
    static_cast<std::string *>(ctx)->append(bytes, n);
    return 0;
}

int append16(void *ctx, const tav_wchar *units, size_t n)
{
    static_cast<fuzz::u16 *>(ctx)->append(units, n);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Readers readers;
    fuzz::Input in{data, size};
    const uint8_t pick = in.byte(), split = in.byte();
    const int m = pick % 3, st = pick / 3 % 4, user = pick / 12 % 2;
    const tav_reader *reader = readers.all[m][st][user];
    const fuzz::u16 src = text(in);

    tav_result need = tav_reader_convert_utf16(reader, src.data(), src.size(), nullptr, 0);
    FUZZ_CHECK(need.status == TAV_OK || need.status == TAV_ERROR_BUFFER_TOO_SMALL);
    std::vector<char16_t> out16(need.count + 4, u'\x7F');
    tav_result r = tav_reader_convert_utf16(reader, src.data(), src.size(), out16.data(), need.count);
    FUZZ_CHECK(r.status == TAV_OK && r.count == need.count);
    for (size_t i = r.count; i < out16.size(); i++)
        FUZZ_CHECK(out16[i] == u'\x7F');
    if (st == TAV_RENDER_HANGUL && !user)
        FUZZ_CHECK(r.count <= src.size()); // a syllable per Hanja at most, no separator
    // Room for the most the source can make: the hangul style without a
    // separator then takes its joined path, to the same result.
    std::vector<char16_t> roomy(std::max<size_t>(16 * src.size() + 16, need.count));
    const tav_result wide = tav_reader_convert_utf16(reader, src.data(), src.size(), roomy.data(), roomy.size());
    FUZZ_CHECK(wide.status == TAV_OK && wide.count == r.count &&
               std::equal(out16.begin(), out16.begin() + static_cast<std::ptrdiff_t>(r.count), roomy.begin()));
    if (need.count) {
        std::vector<char16_t> small(need.count, u'\x7F');
        FUZZ_CHECK(tav_reader_convert_utf16(reader, src.data(), src.size(), small.data(), need.count - 1).status ==
                   TAV_ERROR_BUFFER_TOO_SMALL);
        for (char16_t c : small)
            FUZZ_CHECK(c == u'\x7F');
    }
    // In one pass, handed over as it is made: the same result, within the
    // published bound.
    fuzz::u16 handed16;
    const tav_result to16 = tav_reader_convert_utf16_to(reader, src.data(), src.size(), append16, &handed16);
    FUZZ_CHECK(to16.status == TAV_OK && to16.count == r.count && handed16 == fuzz::u16(out16.data(), r.count));
    FUZZ_CHECK(tav_reader_bound(reader, src.size()) >= r.count);
    if (has_lone_surrogate(src))
        return 0;

    const std::string src8 = reference::encode_utf8(src);
    const std::string expected = reference::encode_utf8(fuzz::u16(out16.data(), r.count));
    std::vector<char> out8(expected.size() + 1);
    r = tav_reader_convert_utf8(reader, src8.data(), src8.size(), out8.data(), out8.size());
    FUZZ_CHECK(r.status == TAV_OK && std::string(out8.data(), r.count) == expected);
    std::string handed8;
    const tav_result to8 = tav_reader_convert_utf8_to(reader, src8.data(), src8.size(), append, &handed8);
    FUZZ_CHECK(to8.status == TAV_OK && handed8 == expected && tav_reader_bound(reader, src8.size()) >= to8.count);

    // HTML that holds no markup reads as the text does: the text paths and
    // the markup paths hold a run for the text after it alike.
    if (src8.find_first_of("&<>") == std::string::npos) {
        std::string html;
        FUZZ_CHECK(tav_reader_convert_html_to(reader, src8.data(), src8.size(), append, &html).status == TAV_OK);
        FUZZ_CHECK(html == expected);
    }

    std::string streamed;
    tav_utf8_stream *stream = nullptr;
    FUZZ_CHECK(tav_reader_stream_create(reader, &stream, 0, append, &streamed) == TAV_OK);
    const size_t cut = src8.empty() ? 0 : split % (src8.size() + 1);
    FUZZ_CHECK(tav_utf8_stream_feed(stream, src8.data(), cut).status == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_feed(stream, src8.data() + cut, src8.size() - cut).status == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_end(stream, nullptr, 0).status == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_flush(stream) == TAV_OK);
    tav_utf8_stream_destroy(stream);
    FUZZ_CHECK(streamed == expected);

    // With a separator a line end ends a source: whole, in UTF-8 and in
    // UTF-16, as the stream's lines.
    const tav_reader *spaced = readers.separated[m];
    std::string spaced8, lined;
    FUZZ_CHECK(tav_reader_convert_utf8_to(spaced, src8.data(), src8.size(), append, &spaced8).status == TAV_OK);
    FUZZ_CHECK(tav_reader_stream_create(spaced, &stream, TAV_STREAM_LINES, append, &lined) == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_feed(stream, src8.data(), src8.size()).status == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_end(stream, nullptr, 0).status == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_flush(stream) == TAV_OK);
    tav_utf8_stream_destroy(stream);
    FUZZ_CHECK(spaced8 == lined);
    fuzz::u16 spaced16;
    FUZZ_CHECK(tav_reader_convert_utf16_to(spaced, src.data(), src.size(), append16, &spaced16).status == TAV_OK);
    FUZZ_CHECK(reference::encode_utf8(spaced16) == lined);

    // In line mode, the text a line many times over in one big feed: the
    // first line to the text's own result, and all as the whole (a gloss's
    // reading reaches the lines after it).
    if (src8.find_first_of("\r\n") != std::string::npos)
        return 0;
    std::string lines, lines_expected;
    while (lines.size() < 5000)
        lines += src8 + "\n";
    FUZZ_CHECK(tav_reader_convert_utf8_to(reader, lines.data(), lines.size(), append, &lines_expected).status ==
               TAV_OK);
    FUZZ_CHECK(lines_expected.compare(0, expected.size() + 1, expected + "\n") == 0);
    streamed.clear();
    FUZZ_CHECK(tav_reader_stream_create(reader, &stream, TAV_STREAM_LINES, append, &streamed) == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_feed(stream, lines.data(), lines.size()).status == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_end(stream, nullptr, 0).status == TAV_OK);
    FUZZ_CHECK(tav_utf8_stream_flush(stream) == TAV_OK);
    tav_utf8_stream_destroy(stream);
    FUZZ_CHECK(streamed == lines_expected);
    return 0;
}
