// The layout of a program's --help, for the option lists of both programs
// (tavrinel, tavrinel-server): an option's head, then its paragraph wrapped
// to the conventional 80 columns.
#ifndef TAVRINEL_CLI_HELP_LAYOUT_HPP
#define TAVRINEL_CLI_HELP_LAYOUT_HPP

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

inline constexpr std::size_t help_width = 79;

// The columns a word takes on a terminal: Hangul and Hanja (three bytes and
// more in UTF-8) are two wide.
inline std::size_t columns(std::string_view word)
{
    std::size_t width = 0;
    for (const char c : word)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            width += static_cast<unsigned char>(c) >= 0xE0 ? 2 : 1;
    return width;
}

// head, then the paragraph wrapped into lines that start at column.
inline std::string wrapped(const std::string &head, std::string_view text, std::size_t help_column)
{
    std::string out = head;
    std::size_t column = std::max(head.size() + 2, help_column);
    out.append(column - head.size(), ' ');
    bool line_empty = true;
    while (!text.empty()) {
        const std::string_view word = text.substr(0, text.find(' '));
        text.remove_prefix(word.size());
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (word.empty())
            continue;
        if (!line_empty && column + 1 + columns(word) > help_width) {
            out += '\n';
            out.append(help_column, ' ');
            column = help_column;
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            column++;
        }
        out += word;
        column += columns(word);
        line_empty = false;
    }
    return out + '\n';
}

} // namespace cli

#endif
