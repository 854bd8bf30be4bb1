// The server's options: the one list, and what is made from it.
#include "options.hpp"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/help_layout.hpp"
#include "document/kinds.hpp"
#include "tavrinel.h"

namespace server {

namespace {

// A whole number from min to max, with an optional K, M or G (powers of
// 1024) when `sizes`; false if it is none.
bool parse_number(const char *text, unsigned long long min, unsigned long long max, bool sizes,
                  unsigned long long *out)
{
    // Testing the first character refuses an empty string and also what strtoull would take by
    // itself: leading spaces, a plus, and a minus, with which "-1" would wrap round to the largest
    // number.
    if (*text < '0' || *text > '9')
        return false;
    char *end;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    unsigned long long n = std::strtoull(text, &end, 10);
    if (errno)
        return false;
    // A unit counts when it is the single character after the digits. With "64MB", end stays at
    // the M and the test for leftover text below refuses it. *end is known not to be the
    // terminator here, which strchr would otherwise find.
    if (sizes && *end && !end[1]) {
        const char *units = "KMG", *unit = std::strchr(units, *end);
        if (!unit)
            return false;
        // One multiplication for each unit up to and including the one given: M is second in the
        // list, so 64M becomes 64 * 1024 * 1024 = 67108864.
        for (const char *u = units; u <= unit; u++) {
            // Checked before multiplying, since unsigned arithmetic wraps silently and the range
            // test below could then accept a small wrong number.
            if (n > ULLONG_MAX / 1024)
                return false;
            n *= 1024;
        }
        end++;
    }
    // The range applies to the number with its unit multiplied in. Leftover text is refused here
    // too, as in "10x", or "5K" when sizes are not taken. *out is written on success alone, so a
    // refused argument leaves the caller's setting as it was.
    if (*end || n < min || n > max)
        return false;
    *out = n;
    return true;
}

// A size as the options take it: 64M rather than 67108864.
std::string size_text(unsigned long long n)
{
    // The inverse of parse_number's units: it divides as long as nothing is lost, so what it
    // prints can be given back as an option. 67108864 goes to 65536 (K), then to 64 (M), and
    // stops; 1536 does not divide evenly and stays "1536".
    const char *units = "KMG";
    int unit = -1;
    // The test of n keeps 0 from being divided on up to "0G"; the limit on unit stops at G, the
    // last letter, so 1024^4 is shown as "1024G".
    while (unit < 2 && n && n % 1024 == 0) {
        n /= 1024;
        unit++;
    }
    return std::to_string(n) + (unit < 0 ? "" : std::string(1, units[unit]));
}

// Each option once: its short name (or 0), long name, argument, the
// paragraph of --help (wrapped there), the man page's (roff), how it is
// set (null, or why the argument is refused) and its default as shown.
struct OptionSpec {
    char short_name;
    const char *name;
    const char *argument;
    const char *help;
    const char *man;
    // Plain function pointers, so the lambdas in the table may not capture anything. Null for help
    // and version, which parse_options must handle before it calls this.
    std::string (*set)(Settings *s, const char *arg); // empty: taken
    // Given a default-constructed Settings by help_text and man_options, not the one being filled
    // from the command line.
    std::string (*shown_default)(const Settings &s);  // null: none said
};

using Number = unsigned long long;

// 0 is refused, so a timeout cannot be switched off this way. The upper limit fits an unsigned, so
// the cast loses nothing.
std::string seconds(unsigned *field, const char *arg)
{
    Number n;
    if (!parse_number(arg, 1, 86400, false, &n))
        return "a timeout is a number of seconds from 1 to 86400";
    *field = static_cast<unsigned>(n);
    return {};
}

// The message is a fragment: parse_options puts the option's name before it and the refused
// argument after it. The maximum of SIZE_MAX / 2 lets two accepted values be added without
// overflow. With the default min, 0 is taken; an option for which 0 makes no sense passes 1.
std::string bytes(std::size_t *field, const char *arg, Number min = 0)
{
    Number n;
    if (!parse_number(arg, min, SIZE_MAX / 2, true, &n))
        return "takes a number of bytes (K, M or G for 1024, 1024^2, 1024^3)";
    *field = static_cast<std::size_t>(n);
    return {};
}

// max must fit an unsigned, or the cast below would cut the number short.
std::string count(unsigned *field, const char *arg, Number max)
{
    Number n;
    if (!parse_number(arg, 1, max, false, &n))
        return "takes a number from 1 to " + std::to_string(max);
    *field = static_cast<unsigned>(n);
    return {};
}

// parse_options, help_text and man_options all walk this table, so an entry added here is parsed
// and documented at once. Its order is the order of --help and of the man page, and the position
// of an entry without a short name also gives its number in id_of.
const OptionSpec specs[] = {
    {'l', "listen", "ADDR:PORT",
     "listen there; repeatable; [::1]:3800 for IPv6; port 0 picks a free one",
     "Listen there; repeatable.  IPv6 addresses go in brackets: [::1]:3800.\n"
     "Port 0 takes a free port, shown in the\n"
     ".B listening on\n"
     "line at start.\n",
     [](Settings *s, const char *arg) {
         if (!s->listen_given) // the first one given replaces the default
             s->listen.clear();
         s->listen_given = true;
         // Addresses add up in the order given, and main opens one socket for each.
         s->listen.push_back(arg);
         return std::string();
     },
     [](const Settings &s) { return s.listen.front(); }},
    {'t', "threads", "N", "threads serving the connections",
     "Threads that serve the connections, each polling its own with epoll.\n"
     "Waiting and slow clients hold no thread.\n",
     [](Settings *s, const char *arg) {
         Number n;
         // Both returns spell out std::string because a lambda's return type is deduced from them
         // and they must agree.
         if (!parse_number(arg, 1, 1024, false, &n))
             return std::string("the number of threads is a number from 1 to 1024");
         // Since 0 is refused, a value of 0 in the settings remains free to mean that no number
         // was given, which main turns into one thread for each core.
         s->threads = static_cast<unsigned>(n);
         return std::string();
     },
     [](const Settings &) { return std::string("one a core"); }},
    {'d', "dictionary", "FILE",
     "read words from FILE first: lines HANJA<TAB>HANGUL; repeatable, later files win; read at start and "
     "on SIGHUP",
     "Read words from FILE (lines HANJA<TAB>HANGUL) at start; repeatable,\n"
     "later files win.  A malformed line stops the start with a message naming the\n"
     "file and line.  SIGHUP reads them again (see SIGNALS).\n",
     [](Settings *s, const char *arg) {
         // Just the name is kept here. main reads the files after the options are parsed, and
         // again from the same list on SIGHUP, so a file that does not exist is reported there and
         // not as a usage error.
         s->dictionaries.push_back(arg);
         return std::string();
     },
     nullptr},
    {0, "max-body", "BYTES", "refuse longer bodies with 413, chunked ones too",
     "The longest body taken; a longer one is answered 413, as soon as its\n"
     "Content\\-Length shows it, or when a chunked body grows past it.\n",
     [](Settings *s, const char *arg) { return bytes(&s->limits.max_body, arg); },
     [](const Settings &s) { return size_text(s.limits.max_body); }},
    {0, "max-body-total", "BYTES",
     "the bytes the bodies being read and converted may take together; a body that finds too little left "
     "is answered 503 with Retry-After",
     "The bytes the bodies of all the requests being read and converted may take\n"
     "together, each taking its room as its bytes come; a body that finds too\n"
     "little left is read to its end and answered 503 with\n"
     ".BR Retry\\-After .\n",
     [](Settings *s, const char *arg) { return bytes(&s->limits.max_body_total, arg, 1); },
     [](const Settings &s) { return size_text(s.limits.max_body_total); }},
    {0, "max-expanded", "BYTES",
     "the most bytes a document's parts (zip entries, HWP's streams) may expand to in one request; more is 413",
     "The most bytes the parts of one document (the entries of a zip: DOCX, ODT,\n"
     "EPUB, HWPX; HWP's streams) may expand to, together; a document past it is\n"
     "answered 413, before the zip entry that would pass it is expanded, or as\n"
     "the HWP stream does.\n",
     [](Settings *s, const char *arg) { return bytes(&s->limits.max_expanded, arg, 1); },
     [](const Settings &s) { return size_text(s.limits.max_expanded); }},
    {0, "max-expanded-total", "BYTES",
     "the same for all the documents converted at once: each takes --max-expanded of it while it is "
     "converted; a document that finds too little left is answered 503 with Retry-After",
     "The same budget for the whole service: each document being converted holds\n"
     "\\fB\\-\\-max\\-expanded\\fR of it; one that finds too little left is answered\n"
     "503 with\n"
     ".BR Retry\\-After .\n"
     "It bounds the memory the documents converted at once take.\n",
     [](Settings *s, const char *arg) { return bytes(&s->limits.max_expanded_total, arg, 1); },
     [](const Settings &s) { return size_text(s.limits.max_expanded_total); }},
    {0, "header-timeout", "S",
     "close a connection whose request header is not all in S seconds after it opens (or after its idle wait)",
     "Close a connection whose request header is not all in S seconds after the\n"
     "connection opens, or after the wait a kept\\-alive connection may have\n"
     "(\\fB\\-\\-idle\\-timeout\\fR) once its last answer is sent: a header sent a byte\n"
     "now and then cannot hold a connection longer.\n",
     [](Settings *s, const char *arg) { return seconds(&s->limits.header_timeout, arg); },
     [](const Settings &s) { return std::to_string(s.limits.header_timeout); }},
    {0, "body-timeout", "S",
     "close a connection whose body stalls S seconds, or after S seconds falls behind --body-rate",
     "Close the connection (logged as 408) when a request's body stalls S seconds,\n"
     "or, counted from its start, takes longer than S seconds and a second for\n"
     "every \\fB\\-\\-body\\-rate\\fR bytes it has sent: a client that sends a byte\n"
     "now and then cannot hold a connection longer.\n",
     [](Settings *s, const char *arg) { return seconds(&s->limits.body_timeout, arg); },
     [](const Settings &s) { return std::to_string(s.limits.body_timeout); }},
    {0, "body-rate", "BYTES", "the bytes a second a body must keep to on average, after --body-timeout",
     "The rate, in bytes a second, that a body must keep to on average after its\n"
     "first \\fB\\-\\-body\\-timeout\\fR seconds.\n",
     [](Settings *s, const char *arg) { return bytes(&s->limits.body_rate, arg, 1); },
     [](const Settings &s) { return size_text(s.limits.body_rate); }},
    {0, "idle-timeout", "S", "close a kept-alive connection S seconds without a request",
     "Close a connection kept alive S seconds without a request.\n",
     [](Settings *s, const char *arg) { return seconds(&s->limits.idle_timeout, arg); },
     [](const Settings &s) { return std::to_string(s.limits.idle_timeout); }},
    {0, "stop-timeout", "S", "on SIGTERM or SIGINT, wait at most S seconds for the requests in flight",
     "On SIGTERM or SIGINT, wait at most S seconds for the requests in flight.\n",
     [](Settings *s, const char *arg) { return seconds(&s->stop_timeout, arg); },
     [](const Settings &s) { return std::to_string(s.stop_timeout); }},
    {0, "max-connections", "N", "connections at once",
     "Connections at once, from all clients.\n",
     [](Settings *s, const char *arg) { return count(&s->limits.max_connections, arg, 1000000); },
     [](const Settings &s) { return std::to_string(s.limits.max_connections); }},
    {0, "max-connections-per-address", "N",
     "connections at once from one client address; more are closed at once",
     "Connections at once from one client address (of each listening address):\n"
     "one more is closed as soon as it is accepted, so that no one client can take\n"
     "every connection.\n",
     [](Settings *s, const char *arg) { return count(&s->limits.max_connections_per_address, arg, 1000000); },
     [](const Settings &s) { return std::to_string(s.limits.max_connections_per_address); }},
    {0, "allow-origin", "ORIGIN",
     "let the web pages of ORIGIN (https://example.org, or * for any) call the service (CORS); repeatable",
     "Let the web pages of\n"
     ".I ORIGIN\n"
     "(such as https://example.org, or * for any) call the service from a\n"
     "browser: their requests are answered with\n"
     ".BR Access\\-Control\\-Allow\\-Origin ,\n"
     "and OPTIONS (a preflight) with the methods and headers allowed.  Repeatable;\n"
     "by default no other origin is allowed.\n",
     [](Settings *s, const char *arg) {
         const std::string_view o(arg);
         if (o != "*" && (o.find("://") == std::string_view::npos || o.ends_with("/")))
             return std::string("an origin is a scheme, a host and maybe a port (https://example.org:8443), or *");
         s->allow_origins.push_back(arg);
         return std::string();
     },
     nullptr},
    {0, "web", "DIR", "serve the web page from DIR",
     "Serve the files of DIR (the web page), read once at start.\n"
     "Without it, the page installed with the server is served, when it is there.\n",
     [](Settings *s, const char *arg) {
         s->web_dir = arg;
         // Tells main that the folder was asked for: it then has to load, or the service does not
         // start. The default folder is skipped when it does not exist.
         s->web_given = true;
         return std::string();
     },
     [](const Settings &) { return default_web_dir(); }},
    {0, "help", nullptr, "show this help and exit", "Show a summary of the options and exit.\n", nullptr, nullptr},
    {0, "version", nullptr, "show the version and exit", "Show the version and exit.\n", nullptr, nullptr},
};

// help_text puts the list of document formats in place of @DOCUMENTS@. The mark has to stay in
// this text: without it, find returns npos and replace throws.
constexpr char help_head[] =
    "Usage: tavrinel-server [OPTION]...\n"
    "Serve the conversion of Hanja to Hangul over HTTP:\n"
    "  POST /v1/convert  a body of application/json {\"text\", \"reading\", \"render\",\n"
    "                    \"separator\", \"glosses\", \"html\", \"every-language\"}, or of\n"
    "                    text/plain or\n"
    "                    text/html (in the charset they name, UTF-8 by default),\n"
    "                    or a document (@DOCUMENTS@),\n"
    "                    converted in its format; the options as query parameters\n"
    "  GET /healthz      200 while the service runs\n"
    "  GET /             the web page, when its folder is there\n"
    "\n";
// Appended as it stands, without wrapping, so its lines are broken by hand. The exit statuses it
// promises are those that main and usage_error return.
constexpr char help_tail[] =
    "\n"
    "Each request is logged on standard error: time, client, method, path, status,\n"
    "bytes of the body, time taken.  SIGHUP reads the dictionaries again.  Exit\n"
    "status: 0 after a stop by SIGTERM or SIGINT, 1 if the service could not start,\n"
    "2 on a usage error.\n";

constexpr std::size_t help_column = 29; // where the paragraphs of --help start

// In roff a bare "-" may be set as a typographic hyphen, while "\-" gives the minus sign that can
// be copied into a shell. Nothing but the dash is escaped, and the man texts of the table do not
// pass through here, being roff already.
std::string roff_escaped(std::string_view s)
{
    std::string out;
    for (const char c : s)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The option values the tables give getopt_long: the short name, or for a
// long name alone a number past any character.
int id_of(const OptionSpec &o)
{
    // o must refer to the element inside specs, not to a copy, or the subtraction of pointers has
    // no meaning. For example, listen gives 'l', and max-body, the entry at index 3, gives 256 + 3
    // = 259.
    return o.short_name ? o.short_name : 256 + static_cast<int>(&o - specs);
}

// The result is the exit status: parse_options returns it and main exits with it.
int usage_error(const std::string &message)
{
    std::fprintf(stderr, "tavrinel-server: %s\nTry 'tavrinel-server --help' for more information.\n",
                 message.c_str());
    return 2;
}

} // namespace

std::string default_web_dir()
{
    // The server is installed in PREFIX/TAVRINEL_BINDIR, the page in
    // PREFIX/TAVRINEL_WEBDIR: found from where the server runs, so that an
    // install under any prefix (cmake --install --prefix) finds its page.
    char self[PATH_MAX];
    // readlink does not end the text with a zero byte, so the string below is built from the
    // length it returns.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // Without /proc the relative path is returned as it is, and so is taken from the working
    // directory.
    if (n <= 0)
        return TAVRINEL_WEB_FROM_BINDIR;
    std::string dir(self, static_cast<std::size_t>(n));
    std::string_view relative = TAVRINEL_WEB_FROM_BINDIR;
    // Drops the program's own name, leaving the folder it is in.
    dir.erase(dir.rfind('/'));
    // Each leading "../" takes one folder off the end. Were the relative path "../share/web", a
    // server at /usr/bin/tavrinel-server would go from /usr/bin to /usr and give /usr/share/web.
    // The search for a slash ends the loop at the root, where dir is empty and erasing at npos
    // would throw.
    while (relative.starts_with("../") && dir.rfind('/') != std::string::npos) {
        dir.erase(dir.rfind('/'));
        relative.remove_prefix(3);
    }
    return dir + "/" + std::string(relative);
}

std::string help_text()
{
    // Fresh settings, so the defaults shown do not change with options given before --help. The
    // default of --listen is read with front(), so Settings must start with at least one address.
    const Settings defaults;
    std::string out = help_head, documents;
    // Plain text and HTML are left out because the head of the help already names them by their
    // content types.
    for (const tavrinel::detail::DocumentFormat &f : tavrinel::detail::document_formats())
        if (f.kind != tavrinel::detail::DocumentKind::text && f.kind != tavrinel::detail::DocumentKind::html)
            documents += (documents.empty() ? "" : ", ") + std::string(f.title);
    // 11 is the length of "@DOCUMENTS@".
    out.replace(out.find("@DOCUMENTS@"), 11, documents);
    for (const OptionSpec &o : specs) {
        // Six spaces take the place of "  -l, ", so the long names line up whether or not there is
        // a short one.
        std::string head = o.short_name ? std::string("  -") + o.short_name + ", --" : "      --";
        head += o.name;
        if (o.argument)
            head += std::string("=") + o.argument;
        std::string help = o.help;
        if (o.shown_default)
            help += " (default: " + o.shown_default(defaults) + ")";
        out += cli::wrapped(head, help, help_column);
    }
    return out + help_tail;
}

// The result takes the place of the template's @OPTIONS@ line, newline included, so it has to end
// with a newline itself.
std::string man_options()
{
    const Settings defaults;
    std::string out;
    for (const OptionSpec &o : specs) {
        // After .TP, the next line is the tag and what follows it is the indented paragraph, so
        // the name and argument must stay on one line.
        out += ".TP\n";
        if (o.short_name)
            out += std::string("\\fB\\-") + o.short_name + "\\fR, ";
        out += "\\fB\\-\\-" + roff_escaped(o.name) + "\\fR";
        if (o.argument)
            out += std::string("=\\fI") + o.argument + "\\fR";
        out += '\n';
        // Each man text must end with a newline: the sentence on the default or the next .TP
        // follows directly, and roff knows a request only at the start of a line.
        out += o.man;
        // The page's folder depends on where the server is installed.
        if (o.shown_default && std::strcmp(o.name, "web") != 0)
            out += "The default is " + roff_escaped(o.shown_default(defaults)) + ".\n";
    }
    return out;
}

// Returns -1 when the service should go on to start, otherwise the exit status for main. Options
// are applied in the order given, so *settings may be partly filled when an error is returned, and
// an error before --help wins over it.
int parse_options(int argc, char **argv, Settings *settings)
{
    // The leading colon makes getopt_long return ':' for a missing argument, apart from the '?' of
    // an unknown option. With the table as it is, the string becomes ":l:t:d:".
    std::string shorts = ":";
    std::vector<option> longs;
    for (const OptionSpec &o : specs) {
        if (o.short_name) {
            shorts += o.short_name;
            if (o.argument)
                shorts += ':';
        }
        // With a null flag, getopt_long returns the last member, so a long option and its short
        // form come back as the same number.
        longs.push_back(option{o.name, o.argument ? required_argument : no_argument, nullptr, id_of(o)});
    }
    // getopt_long has no count of the entries and stops at this one of zeros.
    longs.push_back(option{nullptr, 0, nullptr, 0});
    // Silences getopt_long's own messages; usage_error prints them in the server's form.
    opterr = 0;
    for (;;) {
        const int opt = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
        if (opt == -1)
            break;
        if (opt == ':')
            return usage_error(std::string("option requires an argument: '") + argv[optind - 1] + "'");
        // The '?' for an option that getopt_long does not accept is no entry's id, so the search
        // ends at the end of the table and the error below is given.
        const auto option = std::find_if(std::begin(specs), std::end(specs),
                                       [opt](const OptionSpec &o) { return id_of(o) == opt; });
        if (option == std::end(specs))
            return usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
        // This and version have a null set, so both must return before the call below.
        if (std::strcmp(option->name, "help") == 0) {
            std::fputs(help_text().c_str(), stdout);
            // Output to stdout is buffered, so a failed write, such as to a full disk, may show up
            // only at the flush; it then gives status 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(option->name, "version") == 0) {
            std::printf("tavrinel-server %s\n", tav_version());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        // optarg is not null here: each entry that has a set function also has an argument, which
        // getopt_long requires. A single value given twice keeps the last one, while the
        // repeatable options append.
        const std::string why = option->set(settings, optarg);
        if (!why.empty())
            return usage_error("--" + std::string(option->name) + ": " + why + ", not '" + optarg + "'");
    }
    // glibc's getopt_long moves arguments that are not options to the end, so optind now stands at
    // the first of them, wherever it was written.
    if (optind < argc)
        return usage_error(std::string("no arguments but options: '") + argv[optind] + "'");
    // Compared after the loop because the two options may come in either order, and one of them
    // may be left at its default. --max-body=2M with --max-body-total=1M is refused; equal values
    // pass, and one body of full length then takes the whole budget.
    if (settings->limits.max_body > settings->limits.max_body_total)
        return usage_error("--max-body (" + size_text(settings->limits.max_body) + ") is more than --max-body-total (" +
                           size_text(settings->limits.max_body_total) + "): no body that long could be read");
    // A document takes the whole of --max-expanded from the total while it is converted, so a
    // larger share could not be granted even with nothing else running. Equal values pass and let
    // one document be converted at a time.
    if (settings->limits.max_expanded > settings->limits.max_expanded_total)
        return usage_error("--max-expanded (" + size_text(settings->limits.max_expanded) +
                           ") is more than --max-expanded-total (" + size_text(settings->limits.max_expanded_total) +
                           "): no document could be converted");
    return -1;
}

} // namespace server
