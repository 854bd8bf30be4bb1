// TransKorKanjiToHangul and tav_convert_utf16 against the reference model.
#include <vector>

#include "fuzz_input.h"
#include "reference_model.h"
#include "tavrinel.h"

// Fills each destination beforehand, so a unit that no longer holds it shows a write.
static const char16_t canary = u'\xFFFE';

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const fuzz::u16 separator = in.separator();
    const fuzz::u16 source = in.text();

    // The fixed-limit export: a success writes the result and its terminator
    // and nothing after; a refusal writes nothing.
    std::vector<char16_t> dst(2048, canary);
    const auto model = reference::convert_fixed(source, separator);
    const int done = TransKorKanjiToHangul(source.c_str(), dst.data(), separator.c_str());
    // The export takes C strings and would stop at an embedded NUL, while the model is given the
    // full length, so results are compared only when neither string has one. The call itself is
    // made either way.
    if (source.find(u'\0') == fuzz::u16::npos && separator.find(u'\0') == fuzz::u16::npos) {
        FUZZ_CHECK(done == (model ? 1 : 0));
        if (model) {
            FUZZ_CHECK(fuzz::u16(dst.data(), model->size()) == *model);
            FUZZ_CHECK(dst[model->size()] == 0);
            for (size_t i = model->size() + 1; i < dst.size(); i++)
                FUZZ_CHECK(dst[i] == canary);
        } else {
            for (char16_t c : dst)
                FUZZ_CHECK(c == canary);
        }
    }

    // Explicit lengths: no limits; too small a destination is left untouched.
    const fuzz::u16 expected = reference::convert(source, separator);
    // Exact, one short, roomy and half. A result of 5 units gives 5, 4, 12 and 2; an empty one
    // gives 0, 0, 7 and 0, all of which are enough.
    const size_t capacities[] = {expected.size(), expected.size() ? expected.size() - 1 : 0,
                                 expected.size() + 7, expected.size() / 2};
    for (size_t capacity : capacities) {
        // The four units past `capacity` are not announced to the call and catch a write beyond
        // it.
        std::vector<char16_t> out(capacity + 4, canary);
        tav_result r = tav_convert_utf16(source.data(), source.size(), separator.data(),
                                         separator.size(), out.data(), capacity);
        if (capacity >= expected.size()) {
            FUZZ_CHECK(r.status == TAV_OK && r.count == expected.size());
            FUZZ_CHECK(fuzz::u16(out.data(), r.count) == expected);
            // Starts right at the count, so a terminator after the result would fail the check,
            // unlike with the fixed-limit export.
            for (size_t i = r.count; i < out.size(); i++)
                FUZZ_CHECK(out[i] == canary);
        } else {
            // Even when refused, the call must report the full size needed.
            FUZZ_CHECK(r.status == TAV_ERROR_BUFFER_TOO_SMALL && r.count == expected.size());
            for (char16_t c : out)
                FUZZ_CHECK(c == canary);
        }
    }
    return 0;
}
