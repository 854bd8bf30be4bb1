// Internal routines of the conversion, shared with the tests.
#ifndef TAVRINEL_DLL_EXPORT_HPP
#define TAVRINEL_DLL_EXPORT_HPP

#include "tavrinel.h"

// Under a separator of exactly one space character (U+0020 or U+3000),
// removes the text's leading and trailing spaces and shortens every inner
// run of spaces to its first unit, in place.  Otherwise does nothing.
void CompactSpaceRuns(tav_wchar *text, const tav_wchar *separator) noexcept;

#endif
