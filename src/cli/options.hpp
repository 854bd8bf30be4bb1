// The command's options, each defined once: getopt_long's table, the text
// of --help and the OPTIONS section of the man page are all made from the
// list in options.cpp, so that none of them can lack an option.
#ifndef TAVRINEL_CLI_OPTIONS_HPP
#define TAVRINEL_CLI_OPTIONS_HPP

#include <span>
#include <string>
#include <string_view>

namespace cli {

// What the parser returns for an option: its short name, or for an option
// with a long name only, a number past any character.
enum OptionId : int {
    opt_reading = 'r',
    opt_dictionary = 'd',
    opt_jobs = 'j',
    opt_separator = 's',
    opt_output = 'o',
    opt_encoding = 'e',
    opt_render = 256,
    opt_html,
    opt_format,
    opt_output_encoding,
    opt_glosses,
    opt_every_language,
    opt_help,
    opt_version,
};

struct OptionSpec {
    int id;               // an OptionId; below 256 it is also the short name
    const char *name;     // the long name
    const char *argument; // the argument's name (MODE), or null for a flag
    const char *help;     // a paragraph for --help, wrapped there
    const char *man;      // the man page's paragraph, in roff
};

std::span<const OptionSpec> option_specs();

// The text of --help, and the entries of the man page's OPTIONS section.
std::string help_text();
std::string man_options();

// Reports a usage error ("tavrinel: MESSAGE 'ARG'" and the hint to --help);
// returns the exit status of one, 2.
int usage_error(const char *message, std::string_view arg);

// The options of argv, as getopt_long reads them (long names by any
// unambiguous prefix, clustered short options, -- ends them).
class OptionParser {
public:
    OptionParser(int argc, char **argv);

    // The next option's id with its argument in *arg, -1 after the last
    // (operands start at first_operand()), or 0 after a usage error,
    // already reported.
    int next(const char **arg);
    int first_operand() const;

private:
    int argc_;
    char **argv_;
};

} // namespace cli

#endif
