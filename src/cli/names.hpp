// The names the command line and the HTTP service give the reader's modes
// and styles, in the order of tav_reading and tav_render.
#ifndef TAVRINEL_CLI_NAMES_HPP
#define TAVRINEL_CLI_NAMES_HPP

#include <cstddef>
#include <string_view>

namespace cli {

inline constexpr const char *reading_names[] = {"table", "ko-kr", "ko-kp"};
inline constexpr const char *render_names[] = {"hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby"};

// The value of a name among names, or -1.
template <std::size_t N>
int lookup(std::string_view name, const char *const (&names)[N])
{
    for (std::size_t i = 0; i < N; i++)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace cli

#endif
