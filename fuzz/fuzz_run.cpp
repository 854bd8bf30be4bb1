// The renderer of a run as markup calls it, on runs drawn from the input:
// render_run gives what the text paths give for the run alone, read_each
// the same syllables Hanja by Hanja; and the decoder of the compact words
// takes any bytes without reading past them.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "reader/render.hpp"
#include "reader/words.hpp"
#include "tavrinel.h"

namespace {

namespace d = tavrinel::detail;

struct Readers {
    d::Reader *all[2][4][2]; // mode (ko-kr, ko-kp), style, with a user dictionary
    tav_reader *faces[2][4][2];
    Readers()
    {
        static const char dictionary[] = "大韓\t한\n毛澤東\t마오쩌둥\n女\t울녀\n";
        const tav_dictionary dict{"fuzz", dictionary, sizeof dictionary - 1};
        for (int m = 0; m < 2; m++)
            for (int s = 0; s < 4; s++)
                for (int u = 0; u < 2; u++) {
                    all[m][s][u] = new d::Reader(m ? d::Reading::ko_kp : d::Reading::ko_kr, static_cast<d::Render>(s));
                    d::DictionaryError error;
                    FUZZ_CHECK(!u || all[m][s][u]->add_dictionary(std::string_view(dictionary, sizeof dictionary - 1),
                                                                  &error));
                    tav_reader_options o{};
                    o.reading = m ? TAV_READING_KO_KP : TAV_READING_KO_KR;
                    o.render = static_cast<tav_render>(s);
                    o.dictionaries = &dict;
                    o.dictionary_count = static_cast<size_t>(u);
                    FUZZ_CHECK(tav_reader_create(&o, &faces[m][s][u], nullptr) == TAV_OK);
                }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Readers readers;
    fuzz::Input in{data, size};
    const uint8_t pick = in.byte();
    const int m = pick % 2, st = pick / 2 % 4, user = pick / 8 % 2;
    const bool after_digit = pick & 0x40;
    if (pick & 0x80) {
        // Bytes as a compact form: a result, or none, never a read past them.
        const std::vector<unsigned char> bytes(in.data, in.data + in.size);
        (void)d::decode_words(bytes.data(), bytes.size());
        return 0;
    }
    static const char32_t hanja[] = {U'大', U'韓', U'民', U'國', U'女', U'子', U'不', U'動', U'六', U'十', U'年',
                                     U'列', U'率', U'李', U'金', U'毛', U'澤', U'東', U'\uF914', U'\U000200D7'};
    std::vector<std::uint32_t> run;
    while (in.size) {
        const uint8_t b = in.byte();
        for (int k = 0; k < (b >> 7 ? 40 : 1); k++) // now and then a stretch, past max_run
            run.push_back(hanja[b % std::size(hanja)]);
    }
    if (run.empty())
        return 0;
    const d::Reader &reader = *readers.all[m][st][user];
    std::string rendered = after_digit ? "1" : "";
    d::render_run(reader, run.data(), run.size(), after_digit, rendered);
    std::string text = after_digit ? "1" : "";
    for (const std::uint32_t c : run)
        d::append_char(text, c);
    std::string converted(64 * text.size() + 64, '\0');
    const tav_result r = tav_reader_convert_utf8(readers.faces[m][st][user], text.data(), text.size(),
                                                 converted.data(), converted.size());
    FUZZ_CHECK(r.status == TAV_OK && converted.substr(0, r.count) == rendered);
    if (st == 0) {
        std::vector<std::u32string> of;
        d::read_each(reader, run.data(), run.size(), after_digit, of);
        FUZZ_CHECK(of.size() == run.size());
        std::string joined = after_digit ? "1" : "";
        for (const auto &s : of)
            for (const char32_t c : s)
                d::append_char(joined, c);
        FUZZ_CHECK(joined == rendered);
    }
    return 0;
}
