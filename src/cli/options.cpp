// The command's options: the one list, and what is made from it.
#include "options.hpp"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "help_layout.hpp"
#include "tavrinel.h"

namespace cli {

namespace {

// Each option once.  The help paragraph is wrapped to the terminal's
// conventional 80 columns; the man text is roff, as written.
constexpr OptionSpec specs[] = {
    {opt_reading, "reading", "MODE",
     "ko-kr (default: modern South Korean usage, words from the dictionary, the initial-sound rule), "
     "ko-kp (North Korean usage: no initial-sound rule), or table (each Hanja alone, as Tavrinel.dll "
     "reads it)",
     ".B ko\\-kr\n"
     "(the default): modern South Korean usage (女子 여자, 勞動 노동, 比率 비율).\n"
     ".BR ko\\-kp :\n"
     "the same words and characters without the initial-sound rule, as North\n"
     "Korean usage writes them (녀자, 로동, 비률).\n"
     ".BR table :\n"
     "each Hanja of U+4E00 to U+9FA5 alone, with the reading of its KS X 1001\n"
     "section, as Tavrinel.dll reads it (金 김, 樂 악, 比率 비솔); others read \"?\".\n"},
    {opt_render, "render", "STYLE",
     "hangul (default), hanja-in-parentheses (한자(漢字)), hangul-in-parentheses (漢字(한자)) or ruby (HTML)",
     ".B hangul\n"
     "(the default): the reading alone.\n"
     ".BR hanja\\-in\\-parentheses :\n"
     "한자(漢字).\n"
     ".BR hangul\\-in\\-parentheses :\n"
     "漢字(한자).\n"
     ".BR ruby :\n"
     "HTML ruby markup, <ruby>漢字<rp>(</rp><rt>한자</rt><rp>)</rp></ruby>, with\n"
     "&, < and > of the text around escaped (with \\fB\\-\\-html\\fR, the text is\n"
     "HTML already and is not escaped again).\n"
     "The unit of a parenthesis or ruby is a run of Hanja.\n"},
    {opt_glosses, "glosses", "WHAT",
     "merge (default: a word the text glosses, 민주주의(民主主義) or 漢字(한자), is shown once in the style and "
     "read as the author glossed it, there and later in the source) or keep (every bracket as it is)",
     ".B merge\n"
     "(the default): a Hangul word with its Hanja in brackets after it,\n"
     "민주주의(民主主義), or Hanja with their Hangul after them, 漢字(한자), is shown\n"
     "once: hangul 민주주의, 한자; hanja\\-in\\-parentheses 민주주의(民主主義), 한자(漢字);\n"
     "hangul\\-in\\-parentheses 民主主義(민주주의), 漢字(한자); ruby the Hanja with the\n"
     "author's Hangul.  The author's reading holds for the same Hanja later in\n"
     "the source (a line, with a file of text).\n"
     ".BR keep :\n"
     "the Hanja in brackets are converted as any others.\n"},
    {opt_dictionary, "dictionary", "FILE",
     "read words from FILE first: lines HANJA<TAB>HANGUL, # for comments; repeatable, later files win",
     "Read words from\n"
     ".I FILE\n"
     "before the built-in dictionary: lines of HANJA, a tab and the reading;\n"
     ".B #\n"
     "starts a comment and blank lines are skipped; a byte order mark at the\n"
     "start is skipped.\n"
     "An entry wins over the built-in words and is written as it stands.\n"
     "May be given more than once; later files win.\n"
     "A malformed line is an error that names the file and the line, and nothing\n"
     "is converted.\n"},
    {opt_jobs, "jobs", "N",
     "convert on N threads (default and 0: one a core); the output is the same whatever N",
     "Convert on\n"
     ".I N\n"
     "threads: the input is cut at line ends into chunks, converted at once and\n"
     "written in order, so the output is the same whatever\n"
     ".IR N .\n"
     "0, the default, is one thread a processor core.\n"},
    {opt_html, "html", nullptr,
     "each FILE is an HTML document: convert only the text a reader sees, copy all markup as it is; "
     "the charset the document declares is read and written back",
     "Take each\n"
     ".I FILE\n"
     "as a whole HTML or XHTML document and convert only the text a reader\n"
     "sees: tags and attributes, comments, the content of script, style, pre,\n"
     "code, kbd, samp, var and textarea, and every element whose lang names\n"
     "another language than Korean are copied as they are.\n"
     "A document that declares another charset than UTF-8 (EUC-KR, say) is read\n"
     "in it and written back in it.\n"
     "Not with\n"
     ".BR \\-s .\n"},
    {opt_output, "output", "FILE",
     "convert the one document named into FILE (- for standard output), keeping all but its text: "
     "DOCX, ODT, EPUB, HWPX, HWP, XML, HTML or text, told from the content; written to a temporary file and "
     "renamed (through a symbolic link, to the file it names), so a failure leaves none; the input "
     "itself is refused",
     "Convert the one document named into\n"
     ".I FILE\n"
     "(\\fB\\-\\fR for standard output) and keep all of it but its text.\n"
     "Its kind is told from its content: a Word document (DOCX), an OpenDocument\n"
     "text (ODT), an EPUB 2 or 3 book, an HWPX or HWP 5 document, XML (TEI and the like:\n"
     "text nodes are converted; comments, processing instructions, CDATA and\n"
     "elements whose xml:lang names another language are kept), HTML, or text.\n"
     "In a zip container only the parts that hold text change; every other entry\n"
     "is copied byte for byte, in its order; in an HWP file (an OLE compound\n"
     "file) every stream but the sections' and the preview keeps its bytes.\n"
     "A word goes on across formatting: a run of Hanja split between a bold and\n"
     "a plain run reads as one word, each run keeping its own syllables.\n"
     "With\n"
     ".BR \\-\\-render=ruby ,\n"
     "the format's own ruby is written (DOCX, ODT, EPUB 3); HWPX, HWP, XML and EPUB 2\n"
     "refuse it.\n"
     "Text is streamed, on the threads of\n"
     ".BR \\-j .\n"
     "The result goes to a temporary file beside\n"
     ".I FILE\n"
     "that is renamed at the end, so a failure, SIGINT, SIGTERM or SIGHUP leaves\n"
     "no partial file; an output that is the input file is refused.\n"
     "A symbolic link is followed: the file it names is replaced and the link\n"
     "kept.  A device or FIFO (/dev/null) is written into as it is.\n"
     "A damaged or encrypted archive, an entry that would expand past 1 GiB or\n"
     "1000 times its size, or XML that is not well-formed is an error naming the\n"
     "part, and nothing is written.\n"},
    {opt_format, "format", "KIND",
     "take the document as KIND (@KINDS@) instead of telling it from the content",
     "Take the document as\n"
     ".IR KIND :\n"
     "@KINDS@,\n"
     "instead of telling it from its content.\n"},
    {opt_encoding, "encoding", "NAME",
     "the input's encoding, any name iconv knows (CP949, EUC-KR, UTF-16LE, ...); default: a byte order "
     "mark's, a declared one (HTML, XML), else UTF-8",
     "Read text, HTML and XML in the encoding\n"
     ".IR NAME ,\n"
     "any that iconv(3) knows: CP949, EUC\\-KR, UTF\\-16LE, UTF\\-16BE, UTF\\-8, ...\n"
     "Without it, a byte order mark (UTF\\-8, UTF\\-16LE, UTF\\-16BE) names the\n"
     "encoding, else the one an HTML or XML document declares, else UTF\\-8.\n"
     "A byte order mark read is written back.\n"
     "Bytes invalid in the encoding are an error naming the line and the byte\n"
     "offset.\n"},
    {opt_output_encoding, "output-encoding", "NAME",
     "write in the encoding NAME (default: the input's); a character it cannot hold is an error",
     "Write in the encoding\n"
     ".I NAME\n"
     "(the default is the input's).\n"
     "A character that\n"
     ".I NAME\n"
     "cannot hold is an error that names it; nothing is put in its place.\n"},
    {opt_every_language, "every-language", nullptr,
     "convert text that its document marks as Chinese or Japanese (or, in HTML and XML, any language but "
     "Korean), and Hanja right next to kana (Japanese: 東京は), too; by default they are kept",
     "Convert the text of a document that its markup says is in another\n"
     "language too, and in any text a run of Hanja right next to kana (Japanese:\n"
     "東京は日本の首都です。), which is otherwise kept as written.\n"
     "By default the document's is kept: HTML's and XML's lang and xml:lang of any language\n"
     "but Korean, the Chinese or Japanese that a DOCX run, style or the document's\n"
     "defaults name (its East Asian language), an ODT span's or paragraph's style\n"
     "(its Asian language), and an EPUB's Chinese or Japanese dc:language for what\n"
     "no element tags otherwise.\n"},
    {opt_separator, "separator", "SEP",
     "put SEP between the pieces of a line (default: none): each syllable of a reading and each run of "
     "other text; a single space also tidies the spaces of the text; with --render=hangul only",
     "Put\n"
     ".I SEP\n"
     "between the pieces of a line: before every syllable of a reading and every\n"
     "run of other text but the first.\n"
     "Only with\n"
     ".BR \\-\\-render=hangul .\n"
     "A separator of one character is not repeated after itself.\n"
     "A separator of exactly one space (U+0020 or U+3000) also tidies the spaces of\n"
     "the text: leading and trailing spaces of each run go, and each inner run of\n"
     "spaces shrinks to its first character.\n"
     "The default is no separator.\n"},
    {opt_help, "help", nullptr, "show this help and exit", "Show a summary of the options and exit.\n"},
    {opt_version, "version", nullptr, "show the version and exit", "Show the version and exit.\n"},
};

// help_text() prints this before the first option; the empty line at its end sets the usage apart
// from the list.
constexpr char help_head[] =
    "Usage: tavrinel [OPTION]... [FILE]...\n"
    "  or:  tavrinel [OPTION]... IN -o OUT\n"
    "Convert the Hanja in text to Hangul, line by line, from each FILE\n"
    "(or standard input when there is none, or for -) to standard output.\n"
    "Line ends (LF or CRLF) and a missing final newline are kept.\n"
    "\n";
// Only help_text() adds this; man_options() does not, so the man page needs its own wording of
// these notes. The status 2 promised here is the value usage_error() returns, and the two must
// change together.
constexpr char help_tail[] =
    "\n"
    "Long options may be abbreviated to any unambiguous prefix.\n"
    "\n"
    "Exit status: 0 on success; 1 if a file could not be read, held bytes invalid\n"
    "in its encoding, a character the output's could not hold, or a damaged\n"
    "document, or the output could not be written, or a dictionary could not be\n"
    "read or has a malformed line; 2 on a usage error.\n"
    "\n"
    "HWP: 본 제품은 한글과컴퓨터의 한/글 문서 파일(.hwp) 공개 문서를 참고하여\n"
    "개발하였습니다.\n";

// Some heads are longer than this: "      --output-encoding=NAME" takes 28 characters, while "
// -r, --reading=MODE" takes 20 and leaves room before the paragraph.
constexpr size_t help_column = 23; // where the paragraphs of --help start

// The ids of options with a long name only start at 256, past any character: opt_reading is 'r'
// and passes, opt_html is 257 and does not. A new option without a letter needs an id of 256 or
// more, or --help, the man page and getopt_long's table would all give it a short form.
bool has_short(const OptionSpec &o) { return o.id < 256; }

// The text with @KINDS@ replaced by the document kinds, the library's
// list: as they are for --help, each in bold for the man page.
std::string with_kinds(std::string_view text, bool roff)
{
    // The list is taken as words parted by single spaces, a comma clinging to the word before it
    // and "or" standing as a word of its own.
    const std::string_view names = tav_document_kind_names();
    std::string kinds;
    // Each turn takes one word off the front of rest and rebuilds it at the end of kinds, so an
    // empty list gives an empty string.
    for (std::string_view rest = names; !rest.empty();) {
        // For the last word find() gives npos, and substr() then takes all that is left.
        std::string_view word = rest.substr(0, rest.find(' '));
        // The one more is the space after the word. The last word has none, and without the min()
        // remove_prefix() would be asked for more than rest holds, which is undefined.
        rest.remove_prefix(std::min(rest.size(), word.size() + 1));
        // The comma comes off before the word is set in bold and goes back on after it, so that
        // only the name itself is bold.
        const bool comma = word.ends_with(',');
        // The bool counts as 0 or 1 characters, so a word without a comma is left whole.
        word.remove_suffix(comma);
        kinds += kinds.empty() ? "" : " ";
        // The conjunction "or" is no kind that a user could type, so it stays in the plain font
        // even in roff.
        kinds += roff && word != "or" ? "\\fB" + std::string(word) + "\\fR" : std::string(word);
        kinds += comma ? "," : "";
    }
    // Every mark in the text is replaced, and a text without one comes back unchanged. The search
    // starts again from the front each time, so the kinds must never contain the mark themselves,
    // or the loop would not end.
    std::string out(text);
    for (size_t at; (at = out.find("@KINDS@")) != std::string::npos;)
        out.replace(at, 7, kinds);
    return out;
}

} // namespace

// The span looks into a constant array that lives as long as the program, so callers may keep it
// and the strings it leads to. Its order is also that of --help and of the man page.
std::span<const OptionSpec> option_specs() { return specs; }

// Builds the whole text anew at each call: the head, then for each option in list order its forms
// and its wrapped paragraph, then the tail. It prints nothing itself.
std::string help_text()
{
    std::string out = help_head;
    for (const OptionSpec &o : specs) {
        // Both beginnings are eight characters wide, so the long names line up whether or not a
        // letter stands before them: "  -o, --output=FILE" above "      --format=KIND".
        std::string head = has_short(o) ? std::string("  -") + static_cast<char>(o.id) + ", --" : "      --";
        head += o.name;
        // A null argument marks a flag, which is shown by its bare name.
        if (o.argument)
            head += std::string("=") + o.argument;
        // The marks are filled in before the wrapping, so that lines are broken on the real length
        // of the kinds. No roff is asked for, since this text goes to a terminal.
        out += wrapped(head, with_kinds(o.help, false), help_column);
    }
    return out + help_tail;
}

// Makes one tagged paragraph an option, in list order, and no section heading. For the option jobs
// the tag reads -j, --jobs=N, with the names in bold and N in italics.
std::string man_options()
{
    std::string out;
    for (const OptionSpec &o : specs) {
        out += ".TP\n";
        if (has_short(o))
            out += std::string("\\fB\\-") + static_cast<char>(o.id) + "\\fR, ";
        out += "\\fB\\-\\-";
        // A bare hyphen in roff may be set as a typographic one, which cannot be pasted into a
        // shell; the escaped one is a plain minus. So output-encoding gets a backslash before its
        // inner hyphen too.
        for (const char *c = o.name; *c; c++)
            out += *c == '-' ? std::string("\\-") : std::string(1, *c);
        out += "\\fR";
        if (o.argument)
            out += std::string("=\\fI") + o.argument + "\\fR";
        // Ends the tag. The paragraph has to start on a new line, because many begin with a
        // request such as .B, which roff knows only at the start of a line. Likewise each man text
        // in the list ends with a newline, so that the next .TP starts a line.
        out += '\n';
        out += with_kinds(o.man, true);
    }
    return out;
}

// For the message "unknown option" and the argument --colour it prints "tavrinel: unknown option
// '--colour'" and the hint on the next line. It does not exit; the caller decides what to do with
// the status.
int usage_error(const char *message, std::string_view arg)
{
    // The length is passed along because a string_view need not end in a null character.
    std::fprintf(stderr, "tavrinel: %s '%.*s'\nTry 'tavrinel --help' for more information.\n", message,
                 static_cast<int>(arg.size()), arg.data());
    return 2;
}

namespace {

// getopt_long's tables, made from the list once.
struct GetoptTables {
    // With the list as it stands this grows to ":r:d:j:o:e:s:", since every option that has a
    // letter also takes an argument.
    std::string shorts = ":"; // ':' first: a missing argument is told apart
    std::vector<option> longs;
    GetoptTables()
    {
        for (const OptionSpec &o : specs) {
            if (has_short(o)) {
                shorts += static_cast<char>(o.id);
                // A colon after a letter tells getopt_long that the option must have an argument;
                // a flag's letter would stand alone.
                if (o.argument)
                    shorts += ':';
            }
            // With a null flag pointer getopt_long returns the last field, the id, so a long name
            // and its letter give the caller the same value. The name is borrowed from the list,
            // not copied.
            longs.push_back(option{o.name, o.argument ? required_argument : no_argument, nullptr, o.id});
        }
        // getopt_long is given no count and stops at this entry of zeros, so it must come last.
        longs.push_back(option{nullptr, 0, nullptr, 0});
    }
};

// The tables are built at the first call and kept until the program ends, so the pointers that
// next() hands to getopt_long stay valid between calls.
const GetoptTables &tables()
{
    static const GetoptTables t;
    return t;
}

} // namespace

// The place in argv is kept in getopt's own globals, not in the object, so two parsers cannot be
// used in turns.
OptionParser::OptionParser(int argc, char **argv) : argc_(argc), argv_(argv)
{
    optind = 1;
    opterr = 0; // the messages are the command's own
}

// Meaningful only once next() has returned -1. GNU getopt_long moves operands behind the options
// as it goes, so until then operands may still lie among the options, and the order of argv may
// change.
int OptionParser::first_operand() const { return optind; }

// Passes a good option or the end straight back, and turns each failure of getopt_long into one
// message on standard error and the value 0. For a flag *arg is null.
int OptionParser::next(const char **arg)
{
    const int prev = optind;
    const int opt = getopt_long(argc_, argv_, tables().shorts.c_str(), tables().longs.data(), nullptr);
    *arg = optarg;
    // '?' and ':' are getopt_long's two error values, so neither can serve as the letter of an
    // option.
    if (opt == -1 || (opt != '?' && opt != ':'))
        return opt;
    // Reached when the option is the last element of argv. getopt_long has already stepped past
    // it, so the element before optind is what the user typed: a final --jobs is reported as
    // '--jobs'.
    if (opt == ':') {
        usage_error("option requires an argument:", argv_[optind - 1]);
        // No option has the id 0, so the caller can tell an error from an option and from the end.
        return 0;
    }
    const char *given = argv_[optind - 1];
    // A bad short option inside a cluster is named alone.
    if (optopt && prev == optind - 1 && given[1] != '-') {
        const char name[3] = {'-', static_cast<char>(optopt), 0};
        usage_error("unknown option", name);
        return 0;
    }
    // getopt_long says "not one of them" for a prefix of several too: tell
    // the user which ones.
    if (std::strncmp(given, "--", 2) == 0) {
        // Leaves the name alone, without the dashes or a value: --out=x gives out. Without an
        // equals sign strcspn() gives the full length.
        const std::string_view prefix = std::string_view(given + 2).substr(0, std::strcspn(given + 2, "="));
        std::string matches;
        int count = 0;
        // Looks for the names that getopt_long would have weighed: for --re it collects
        // "--reading, --render" and counts 2.
        for (const OptionSpec &o : specs) {
            if (std::string_view(o.name).starts_with(prefix)) {
                matches += std::string(count ? ", --" : "--") + o.name;
                count++;
            }
        }
        // An empty prefix, as from --=x, begins every name; rather than list them all it falls
        // through to the plain message at the end.
        if (count > 1 && !prefix.empty()) {
            std::fprintf(stderr,
                         "tavrinel: ambiguous option '--%.*s' (it could be %s)\n"
                         "Try 'tavrinel --help' for more information.\n",
                         static_cast<int>(prefix.size()), prefix.data(), matches.c_str());
            return 0;
        }
        // One name fits, so the option is known and the value is what was refused: --help=x comes
        // here. An option that takes an argument would have accepted it.
        if (count == 1 && std::strchr(given, '=')) {
            usage_error("the option takes no argument:", given);
            return 0;
        }
    }
    // What is left fits no long name, as --colour does, and is shown just as it was typed.
    usage_error("unknown option", given);
    return 0;
}

} // namespace cli
