// CompactSpaceRuns against the reference model.
#include <vector>

#include "dll/export.hpp"
#include "fuzz_input.h"
#include "reference_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    const fuzz::u16 separator = in.separator();
    fuzz::u16 text = in.text();
    text = text.substr(0, text.find(u'\0'));
    if (separator.find(u'\0') != fuzz::u16::npos)
        return 0;

    std::vector<char16_t> buf(text.begin(), text.end());
    buf.push_back(0);
    buf.resize(buf.size() + 8, u'\xFFFE');
    const std::vector<char16_t> before = buf;
    CompactSpaceRuns(buf.data(), separator.c_str());

    const fuzz::u16 expected = reference::compact(text, separator);
    FUZZ_CHECK(fuzz::u16(buf.data()) == expected);
    if (expected == text) {
        // unchanged texts (other separators, nothing to tidy) may be
        // rewritten with the same units, but nothing beyond them
        for (size_t i = text.size(); i < buf.size(); i++)
            FUZZ_CHECK(buf[i] == before[i]);
    } else if (expected.empty()) {
        // an all-space text: only its first unit is rewritten
        for (size_t i = 1; i < buf.size(); i++)
            FUZZ_CHECK(buf[i] == before[i]);
    } else {
        for (size_t i = expected.size() + 1; i < buf.size(); i++)
            FUZZ_CHECK(buf[i] == before[i]);
    }
    return 0;
}
