// tavrinel-server: the conversion as an HTTP service.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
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
#include "options.hpp"
#include "service.hpp"

namespace {

int fail(const std::string &message)
{
    std::fprintf(stderr, "tavrinel-server: %s\n", message.c_str());
    return 1;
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

// The user dictionaries, read and checked: the readers, or null with the
// message in *error.
std::shared_ptr<const server::Readers> read_dictionaries(const std::vector<std::string> &files, std::string *error)
{
    std::vector<server::Dictionary> dictionaries;
    for (const std::string &name : files) {
        server::Dictionary d{name, {}};
        if (!read_file(name, &d.text, error))
            return nullptr;
        dictionaries.push_back(std::move(d));
    }
    return server::Readers::create(std::move(dictionaries), error);
}

} // namespace

int main(int argc, char **argv)
{
    server::Settings settings;
    if (const int status = server::parse_options(argc, argv, &settings); status >= 0)
        return status;
    const unsigned threads = settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());

    // Everything is read and checked before the first socket opens: a
    // service that starts has its dictionaries and its page.
    std::string error;
    std::shared_ptr<const server::Readers> readers = read_dictionaries(settings.dictionaries, &error);
    if (!readers)
        return fail(error);
    server::WebFiles web;
    struct stat st;
    const std::string web_dir = settings.web_given ? settings.web_dir : server::default_web_dir();
    if ((settings.web_given || stat(web_dir.c_str(), &st) == 0) && !load_web(web_dir, &web, &error))
        return fail(error);

    // Room for the connections: the soft limit on files up to the hard one.
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Large blocks (bodies, documents) are mapped and given back when
    // freed: glibc would otherwise raise the threshold past them after the
    // first and keep the memory of a burst of large requests.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    // The signals that stop the service, and SIGHUP, are taken by this
    // thread alone, so they are blocked before the daemons' threads start.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<int> sockets;
    std::vector<std::string> shown;
    for (const std::string &where : settings.listen) {
        std::string name;
        const int fd = listen_on(where, &error, &name);
        if (fd < 0)
            return fail("cannot listen on " + error);
        sockets.push_back(fd);
        shown.push_back(name);
    }
    server::CurrentReaders current(std::move(readers));
    server::Http http(current, settings.limits, std::move(web), settings.allow_origins);
    if (!http.start(sockets, threads, &error))
        return fail(error);
    for (const std::string &name : shown)
        std::fprintf(stderr, "tavrinel-server: listening on http://%s/\n", name.c_str());

    int sig = 0;
    for (;;) {
        if (sigwait(&signals, &sig) != 0)
            continue;
        if (sig != SIGHUP)
            break;
        // A reload: requests begun keep the readers they have; a dictionary
        // that cannot be read leaves the service as it was.
        if (std::shared_ptr<const server::Readers> fresh = read_dictionaries(settings.dictionaries, &error)) {
            current.set(std::move(fresh));
            std::fprintf(stderr, "tavrinel-server: SIGHUP: read %zu dictionaries again\n",
                         settings.dictionaries.size());
        } else {
            std::fprintf(stderr, "tavrinel-server: SIGHUP: %s; the dictionaries stay as they were\n",
                         error.c_str());
        }
    }
    std::fprintf(stderr, "tavrinel-server: %s: stopping; %u requests in flight\n", strsignal(sig), http.in_flight());
    const unsigned unfinished = http.stop(std::chrono::seconds(settings.stop_timeout));
    if (unfinished)
        std::fprintf(stderr, "tavrinel-server: %u requests were not finished within %u s\n", unfinished,
                     settings.stop_timeout);
    std::fprintf(stderr, "tavrinel-server: stopped\n");
    return 0;
}
