// tavrinel-server: the conversion as an HTTP service.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http.hpp"
#include "service.hpp"

namespace {

// TAVRINEL_WEB_DIR is joined in by literal concatenation, so the build must define it as a string
// literal, not a bare path. The defaults quoted here repeat those in Limits and main and must
// change with them.
constexpr char usage_text[] =
    "Usage: tavrinel-server [OPTION]...\n"
    "Serve the conversion of Hanja to Hangul over HTTP:\n"
    "  POST /v1/convert  a body of application/json {\"text\", \"reading\", \"render\",\n"
    "                    \"separator\", \"html\"}, or of text/plain or text/html (in the\n"
    "                    charset they name, UTF-8 by default),\n"
    "                    or a document (DOCX, ODT, EPUB, HWPX, XML) converted in\n"
    "                    its format, with the options as query parameters\n"
    "  GET /healthz      200 while the service runs\n"
    "  GET /             the web page, when its folder is there\n"
    "\n"
    "  -l, --listen=ADDR:PORT   listen there (default 127.0.0.1:3800; repeatable;\n"
    "                           [::1]:3800 for IPv6; port 0 picks a free one)\n"
    "  -t, --threads=N          threads serving the connections (default: one a core)\n"
    "  -d, --dictionary=FILE    read words from FILE first: lines HANJA<TAB>HANGUL;\n"
    "                           repeatable, later files win; read once at start\n"
    "      --max-body=BYTES     refuse longer bodies with 413 (default 16777216)\n"
    "      --header-timeout=S   close a connection whose request header stalls\n"
    "                           S seconds (default 10)\n"
    "      --body-timeout=S     ... whose body stalls S seconds (default 30)\n"
    "      --idle-timeout=S     ... kept alive S seconds without a request (default 15)\n"
    "      --stop-timeout=S     on SIGTERM or SIGINT, wait at most S seconds for the\n"
    "                           requests in flight (default 30)\n"
    "      --max-connections=N  connections at once (default 10000)\n"
    "      --web=DIR            serve the web page from DIR (default: " TAVRINEL_WEB_DIR ",\n"
    "                           when it is there)\n"
    "      --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Each request is logged on standard error: time, client, method, path, status,\n"
    "bytes of the body, time taken.  Exit status: 0 after a stop by SIGTERM or\n"
    "SIGINT, 1 if the service could not start, 2 on a usage error.\n";

int usage_error(const std::string &message)
{
    std::fprintf(stderr, "tavrinel-server: %s\nTry 'tavrinel-server --help' for more information.\n",
                 message.c_str());
    return 2;
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "tavrinel-server: %s\n", message.c_str());
    return 1;
}

// A whole number from min to max, or false.
bool parse_number(const char *text, unsigned long long min, unsigned long long max, unsigned long long *out)
{
    char *end;
    // strtoull reports overflow through errno and does not clear it on success, so a value left by
    // an earlier call would make a good number look bad.
    errno = 0;
    // strtoull would skip leading blanks and take a sign, turning "-1" into the largest value.
    // Asking for a digit first refuses that, and the empty string too.
    if (*text < '0' || *text > '9')
        return false;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // *end is not NUL when something follows the digits: "30s" stops at 's' and is refused. Both
    // bounds are inclusive, and *out keeps its old value on a refusal.
    if (*end || errno || n < min || n > max)
        return false;
    *out = n;
    return true;
}

// *text is replaced only on success, and *error names the file so that callers can print it as it
// is. An empty file gives an empty text and true: inserting no characters fails the stream `all`,
// which is not tested, and not `in`.
bool read_file(const std::string &name, std::string *text, std::string *error)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    if (in)
        all << in.rdbuf();
    if (!in || in.bad()) {
        *error = name + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    *text = all.str();
    return true;
}

const char *content_type_of(std::string_view name)
{
    // Extensions are compared as written, so "logo.PNG" falls through to application/octet-stream.
    // The order does not matter, as none of these is the end of another: "a.mjs" ends in "mjs",
    // not in ".js".
    static constexpr std::pair<std::string_view, const char *> types[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"}, {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"}, {".ico", "image/x-icon"}, {".txt", "text/plain; charset=utf-8"}};
    for (const auto &[ext, type] : types)
        if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
            return type;
    return "application/octet-stream";
}

// The files of the web page's folder, read once: a request can name only
// one of them, never a path of its own.
bool load_web(const std::string &dir, server::WebFiles *files, std::string *error)
{
    DIR *d = opendir(dir.c_str());
    if (!d) {
        *error = dir + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name, path = dir + "/" + name;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is loaded under the link's own
        // name. The dot test leaves out "." and ".." along with hidden files, and subfolders are
        // not entered. An entry that stat cannot examine is passed over, whereas one that cannot
        // be read ends the load.
        if (name[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        server::WebFile file{{}, content_type_of(name)};
        if (!(ok = read_file(path, &file.content, error)))
            break;
        (*files)["/" + name] = std::move(file);
    }
    closedir(d);
    if (ok && files->count("/index.html"))
        (*files)["/"] = files->at("/index.html");
    return ok;
}

// Opens a listening socket on "HOST:PORT" or "[V6]:PORT"; -1 with *error.
int listen_on(const std::string &where, std::string *error, std::string *shown)
{
    // The last colon splits, since an IPv6 address has colons of its own: "[::1]:3800" gives
    // "[::1]" and "3800", and the brackets then come off for getaddrinfo. Without a colon the host
    // is empty, and the check below refuses the text.
    const std::size_t colon = where.rfind(':');
    std::string host = colon == std::string::npos ? "" : where.substr(0, colon);
    const std::string port = colon == std::string::npos ? where : where.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{}, *found = nullptr;
    // AF_UNSPEC lets one option take either address family. AI_NUMERICSERV refuses service names
    // such as "http" as ports. With an empty host, as in ":8080", AI_PASSIVE makes the null name
    // mean the wildcard address rather than loopback.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    if (colon == std::string::npos || port.empty()) {
        *error = where + ": give an address and a port, such as 127.0.0.1:3800 or [::1]:3800";
        return -1;
    }
    if (const int e = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found)) {
        *error = where + ": " + gai_strerror(e);
        return -1;
    }
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    const int on = 1;
    if (fd >= 0) {
        // Must come before bind: it lets a restarted service take its port while connections of
        // the last run linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (found->ai_family == AF_INET6) // [::]:PORT is IPv6 alone; list 0.0.0.0 too for both
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    // The calls run left to right and stop at the first failure, so errno is still that call's
    // when the message is built. close and freeaddrinfo come after the message because they may
    // change errno.
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 4096) != 0) {
        *error = where + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        freeaddrinfo(found);
        return -1;
    }
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);
    sockaddr_storage addr;
    socklen_t len = sizeof addr;
    char name[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, name, sizeof name, serv, sizeof serv,
                NI_NUMERICHOST | NI_NUMERICSERV);
    char text[NI_MAXHOST + NI_MAXSERV + 4];
    std::snprintf(text, sizeof text, v6 ? "[%s]:%s" : "%s:%s", name, serv);
    *shown = text;
    return fd;
}

// The values start at 256, above what a character can be, so in the switch of main they cannot
// clash with 'l', 't', 'd' or the ':' and '?' that getopt_long returns.
enum LongOnly {
    opt_help = 256, opt_version, opt_max_body, opt_header_timeout, opt_body_timeout, opt_idle_timeout,
    opt_stop_timeout, opt_max_connections, opt_web
};

const option long_options[] = {
    {"listen", required_argument, nullptr, 'l'},
    {"threads", required_argument, nullptr, 't'},
    {"dictionary", required_argument, nullptr, 'd'},
    {"max-body", required_argument, nullptr, opt_max_body},
    {"header-timeout", required_argument, nullptr, opt_header_timeout},
    {"body-timeout", required_argument, nullptr, opt_body_timeout},
    {"idle-timeout", required_argument, nullptr, opt_idle_timeout},
    {"stop-timeout", required_argument, nullptr, opt_stop_timeout},
    {"max-connections", required_argument, nullptr, opt_max_connections},
    {"web", required_argument, nullptr, opt_web},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> listen, dictionary_files;
    // hardware_concurrency may return 0 when the count is unknown, and the service needs at least
    // one thread.
    unsigned long long threads = std::max(1u, std::thread::hardware_concurrency());
    unsigned stop_timeout = 30;
    server::Limits limits;
    std::string web_dir;
    bool web_given = false;

    // With opterr at 0 and a leading ':' in the option string, getopt_long prints nothing itself.
    // It returns ':' for a missing argument and '?' for an unknown option, and both are worded
    // below.
    opterr = 0;
    for (;;) {
        const int opt = getopt_long(argc, argv, ":l:t:d:", long_options, nullptr);
        if (opt == -1)
            break;
        unsigned long long n = 0;
        const auto number = [&](unsigned long long min, unsigned long long max) {
            return parse_number(optarg, min, max, &n);
        };
        const std::string arg = optarg ? optarg : "";
        switch (opt) {
        case 'l':
            listen.push_back(arg);
            break;
        case 't':
            if (!number(1, 1024))
                return usage_error("the number of threads is a number from 1 to 1024, not '" + arg + "'");
            threads = n;
            break;
        case 'd':
            dictionary_files.push_back(arg);
            break;
        case opt_max_body:
            if (!number(0, SIZE_MAX / 2))
                return usage_error("--max-body takes a number of bytes, not '" + arg + "'");
            limits.max_body = n;
            break;
        case opt_header_timeout:
        case opt_body_timeout:
        case opt_idle_timeout:
        case opt_stop_timeout:
            // The four timeouts share one range check. The chained conditional then picks the
            // variable to assign, with stop_timeout as the last choice because it belongs to main
            // and not to Limits.
            if (!number(1, 86400))
                return usage_error("a timeout is a number of seconds from 1 to 86400, not '" + arg + "'");
            (opt == opt_header_timeout ? limits.header_timeout
             : opt == opt_body_timeout ? limits.body_timeout
             : opt == opt_idle_timeout ? limits.idle_timeout : stop_timeout) = static_cast<unsigned>(n);
            break;
        case opt_max_connections:
            if (!number(1, 1000000))
                return usage_error("--max-connections takes a number from 1 to 1000000, not '" + arg + "'");
            limits.max_connections = static_cast<unsigned>(n);
            break;
        case opt_web:
            web_dir = arg;
            web_given = true;
            break;
        case opt_help:
            std::fputs(usage_text, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case opt_version:
            std::printf("tavrinel-server %s\n", tav_version());
            return std::fflush(stdout) == 0 ? 0 : 1;
        case ':':
            return usage_error(std::string("option requires an argument: '") + argv[optind - 1] + "'");
        default:
            return usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind < argc)
        return usage_error(std::string("no arguments but options: '") + argv[optind] + "'");
    if (listen.empty())
        listen.push_back("127.0.0.1:3800");

    // Everything is read and checked before the first socket opens: a
    // service that starts has its dictionaries and its page.
    std::vector<server::Dictionary> dictionaries;
    std::string error;
    for (const std::string &name : dictionary_files) {
        server::Dictionary d{name, {}};
        if (!read_file(name, &d.text, &error))
            return fail(error);
        dictionaries.push_back(std::move(d));
    }
    // Builds readers with the dictionaries, so one that the library refuses ends the program here.
    // This must outlive `http`, which keeps a reference to it; being declared earlier, it is
    // destroyed later.
    const std::unique_ptr<server::Readers> readers = server::Readers::create(std::move(dictionaries), &error);
    if (!readers)
        return fail(error);
    server::WebFiles web;
    struct stat st;
    if (!web_given)
        web_dir = TAVRINEL_WEB_DIR;
    // A folder named with --web must load, or the service does not start. The built-in one may be
    // missing, in which case `web` stays empty; once it exists, a failure to read it is fatal too.
    if ((web_given || stat(web_dir.c_str(), &st) == 0) && !load_web(web_dir, &web, &error))
        return fail(error);

    // Room for the connections: the soft limit on files up to the hard one.
    rlimit files;
    // Raising the soft limit to the hard one needs no privilege. A failure is not fatal: the
    // service goes on with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // The signals that stop the service are taken by this thread alone,
    // so they are blocked before the daemons' threads start.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // New threads inherit the mask of the thread that creates them. sigwait needs the signals
    // blocked as well: one that arrived before it was reached would otherwise kill the process,
    // and now it stays pending.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A write to a client that has closed would otherwise raise SIGPIPE and end the process;
    // ignored, the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);

    std::vector<int> sockets;
    std::vector<std::string> shown;
    for (const std::string &where : listen) {
        std::string name;
        const int fd = listen_on(where, &error, &name);
        if (fd < 0)
            return fail("cannot listen on " + error);
        sockets.push_back(fd);
        shown.push_back(name);
    }
    server::Http http(*readers, limits, std::move(web));
    if (!http.start(sockets, static_cast<unsigned>(threads), &error))
        return fail(error);
    // Printed after the daemons have started, so a line here means that the address is being
    // served. With port 0 this is where the chosen port can be learned.
    for (const std::string &name : shown)
        std::fprintf(stderr, "tavrinel-server: listening on http://%s/\n", name.c_str());

    int sig = 0;
    while (sigwait(&stop_signals, &sig) != 0) {
    }
    std::fprintf(stderr, "tavrinel-server: %s: stopping; %u requests in flight\n", strsignal(sig), http.in_flight());
    // The two signals stay blocked during the wait, so a second SIGTERM or Ctrl-C does not cut it
    // short. Requests left unfinished are reported, but the exit status is still 0.
    const unsigned unfinished = http.stop(std::chrono::seconds(stop_timeout));
    if (unfinished)
        std::fprintf(stderr, "tavrinel-server: %u requests were not finished within %u s\n", unfinished,
                     stop_timeout);
    std::fprintf(stderr, "tavrinel-server: stopped\n");
    return 0;
}
