#include "http.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace server {

// One request, from its request line to its answer.
struct Http::Request {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string path;
    std::string method = "-";
    bool started = false; // the header is in and the request routed
    bool replied = false;
    unsigned status = 0;
    std::size_t bytes = 0;
    const BodyType *type = nullptr;
    Options options;
    std::string body;
    std::string refused_query; // why the query cannot be read, found in the raw request line
    std::chrono::steady_clock::time_point body_start;
    std::size_t received = 0; // bytes of the body, kept or not
    bool too_long = false;    // a chunked body past the limit: the rest is read and dropped
    bool no_room = false;     // ... past the room the bodies of all requests share
    std::size_t held = 0;     // bytes of that room this request holds
    // A request without a body is answered once it is all in, which keeps
    // its connection alive; one with a body may be refused from its
    // header, before the body is read (the connection then closes).
    bool defer = false;
    std::optional<Reply> deferred;
    const WebFile *deferred_file = nullptr;
};

namespace {

// The bytes of a chunked body past --max-body read and dropped so that it
// gets its 413.
constexpr std::size_t dropped_at_most = 64u << 20;

void set_timeout(MHD_Connection *c, unsigned seconds)
{
    MHD_set_connection_option(c, MHD_CONNECTION_OPTION_TIMEOUT, seconds);
}

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t no_deadline = INT64_MAX;

// Writes a whole line to standard error at once, so that the lines of
// several threads do not mix.
void write_line(const std::string &line)
{
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The path as a log shows it: bytes outside printable ASCII (and the
// quote) as \xHH, so that a request cannot forge or break a line.
void append_escaped(std::string *out, std::string_view s)
{
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c > 0x7e || c == '"' || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out->append(hex);
        } else {
            out->push_back(ch);
        }
    }
}

std::string client_address(MHD_Connection *c)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = "-";
    if (info && info->client_addr) {
        const sockaddr *a = info->client_addr;
        if (a->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a)->sin_addr, text, sizeof text);
        else if (a->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr, text, sizeof text);
    }
    return text;
}

void log_library_message(void *, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = "tavrinel-server: libmicrohttpd: ";
    line += text;
    if (line.back() != '\n')
        line += '\n';
    write_line(line);
}

MHD_Result result(bool ok)
{
    return ok ? MHD_YES : MHD_NO;
}

// The one value of a header, or an empty view.
std::string_view header(MHD_Connection *c, const char *name)
{
    const char *v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return v ? std::string_view(v) : std::string_view();
}

struct QueryOptions {
    Options *options;
    std::string refused;
};

MHD_Result query_option(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    auto *q = static_cast<QueryOptions *>(cls);
    q->refused = set_option(q->options, key, value ? value : "");
    return result(q->refused.empty());
}

// Why a request target cannot be read, or empty: a % that starts no
// escape of two hex digits (the library would take it as it stands).
std::string malformed_escape(std::string_view uri)
{
    for (std::size_t i = uri.find('%'); i != std::string_view::npos; i = uri.find('%', i + 1)) {
        if (i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2])))
            continue;
        std::string shown;
        append_escaped(&shown, uri.substr(i, 3));
        return "malformed query: '" + shown + "' at offset " + std::to_string(i) +
               " of the request target is no escape (% and two hex digits)";
    }
    return {};
}

} // namespace

struct Http::Callbacks {
    static Watched *watched(MHD_Connection *c)
    {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Watched *>(info->socket_context) : nullptr;
    }

    // A connection opens: its first header is due within the header
    // timeout; one closes: it is watched no more (before the library
    // closes its socket, so that the watcher never shuts another's).
    static void connection(void *cls, MHD_Connection *c, void **context, MHD_ConnectionNotificationCode code)
    {
        auto *http = static_cast<Http *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto *w = new Watched{info ? info->connect_fd : -1, now_ms() + http->limits_.header_timeout * 1000};
            std::lock_guard<std::mutex> lock(http->watched_mutex_);
            http->watched_.insert(w);
            *context = w;
        } else if (auto *w = static_cast<Watched *>(*context)) {
            {
                std::lock_guard<std::mutex> lock(http->watched_mutex_);
                http->watched_.erase(w);
            }
            delete w;
            *context = nullptr;
        }
    }

    static MHD_Result answer(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                             const char *upload, std::size_t *upload_size, void **context)
    {
        auto *req = static_cast<Request *>(*context);
        if (!req) // not expected: every request line makes a request
            return MHD_NO;
        return result(static_cast<Http *>(cls)->answer(c, req, url, method, upload, upload_size));
    }

    // The request line is in: the request is in flight from here.
    static void *started(void *cls, const char *uri, MHD_Connection *c)
    {
        auto *http = static_cast<Http *>(cls);
        http->in_flight_++;
        auto *req = new Request;
        const std::string_view u(uri);
        req->path = u.substr(0, u.find('?'));
        req->refused_query = malformed_escape(u);
        set_timeout(c, http->limits_.header_timeout);
        return req;
    }

    static void completed(void *cls, MHD_Connection *c, void **context, MHD_RequestTerminationCode why)
    {
        auto *http = static_cast<Http *>(cls);
        auto *req = static_cast<Request *>(*context);
        if (!req)
            return;
        const char *ending = why == MHD_REQUEST_TERMINATED_COMPLETED_OK ? nullptr
                             : why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED   ? "timed out"
                             : why == MHD_REQUEST_TERMINATED_CLIENT_ABORT      ? "client closed"
                             : why == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN   ? "server stopped"
                             : why == MHD_REQUEST_TERMINATED_READ_ERROR        ? "read error"
                                                                               : "failed";
        http->log(c, *req, ending);
        http->bodies_.give(req->held);
        delete req;
        *context = nullptr;
        set_timeout(c, http->limits_.idle_timeout);
        // The next request's header is due within the wait a kept-alive
        // connection may have and the header's own time.
        if (Watched *w = watched(c))
            w->deadline = now_ms() + (http->limits_.idle_timeout + http->limits_.header_timeout) * 1000;
        http->in_flight_--;
    }
};

Http::~Http()
{
    watcher_.request_stop();
    if (watcher_.joinable())
        watcher_.join();
    for (MHD_Daemon *d : daemons_)
        MHD_stop_daemon(d);
}

bool Http::start(const std::vector<int> &sockets, unsigned threads, std::string *error)
{
    const unsigned each = std::max(1u, threads / static_cast<unsigned>(std::max<std::size_t>(1, sockets.size())));
    for (const int fd : sockets) {
        const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                               MHD_USE_ERROR_LOG;
        std::vector<MHD_OptionItem> options = {
            // The logger first, so that it has every message.
            {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&log_library_message), nullptr},
            {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.max_connections_per_address, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, limits_.header_timeout, nullptr},
            {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Callbacks::started), this},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::completed), this},
            {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Callbacks::connection), this},
        };
        if (each > 1) // one thread is the daemon's own, without a pool
            options.push_back({MHD_OPTION_THREAD_POOL_SIZE, each, nullptr});
        options.push_back({MHD_OPTION_END, 0, nullptr});
        MHD_Daemon *d = MHD_start_daemon(flags, 0, nullptr, nullptr, &Callbacks::answer, this, MHD_OPTION_ARRAY,
                                         options.data(), MHD_OPTION_END);
        if (!d) {
            *error = "libmicrohttpd could not start a daemon";
            return false;
        }
        daemons_.push_back(d);
    }
    watcher_ = std::jthread([this](std::stop_token stop) { watch(stop); });
    return true;
}

void Http::watch(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::int64_t now = now_ms();
        std::lock_guard<std::mutex> lock(watched_mutex_);
        for (Watched *w : watched_) {
            if (w->deadline.load() > now || w->fd < 0)
                continue;
            // The library sees the connection end, and closes it.
            ::shutdown(w->fd, SHUT_RDWR);
            w->deadline = no_deadline;
        }
    }
}

unsigned Http::stop(std::chrono::seconds grace)
{
    stopping_ = true;
    for (MHD_Daemon *d : daemons_) {
        const MHD_socket listener = MHD_quiesce_daemon(d);
        if (listener == MHD_INVALID_SOCKET)
            continue;
        // A client whose connection the kernel has completed is already
        // waiting on us: take it rather than reset it.
        for (;;) {
            sockaddr_storage addr;
            socklen_t len = sizeof addr;
            const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            MHD_add_connection(d, fd, reinterpret_cast<sockaddr *>(&addr), len);
        }
        close(listener);
    }
    // In flight: from the request line to the answer.  A request that is
    // sent over a kept-alive connection right now has a moment to arrive.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = std::chrono::steady_clock::now();
        if (in_flight_ > 0)
            quiet_since = now;
        else if (now - quiet_since >= std::chrono::milliseconds(100))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const unsigned unfinished = in_flight_;
    for (MHD_Daemon *d : daemons_)
        MHD_stop_daemon(d);
    daemons_.clear();
    return unfinished;
}

bool Http::answer(MHD_Connection *c, Request *req, const char *url, const char *method, const char *upload,
                  std::size_t *upload_size)
{
    const auto now = std::chrono::steady_clock::now();
    if (!req->started) {
        req->started = true;
        req->method = method;
        req->defer = header(c, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty() &&
                     (header(c, MHD_HTTP_HEADER_CONTENT_LENGTH).empty() ||
                      header(c, MHD_HTTP_HEADER_CONTENT_LENGTH) == "0");
        req->body_start = now;
        set_timeout(c, limits_.body_timeout);
        if (Watched *w = Callbacks::watched(c)) // the header is in
            w->deadline = no_deadline;
        return begin(c, req, url, method);
    }
    if (*upload_size) {
        const std::size_t n = *upload_size;
        *upload_size = 0;
        req->received += n;
        // A body that comes a byte now and then holds its connection no
        // longer than its bytes at the least rate allow.
        const auto allowed = std::chrono::seconds(limits_.body_timeout + req->received / limits_.body_rate);
        if (now - req->body_start > allowed) {
            req->status = 408;
            return false;
        }
        if (req->replied)
            return true;
        // A chunked body that grows too long, or a body that finds no
        // room: the answer waits for its end (the library answers no
        // sooner), and what comes until then is dropped, up to a bound
        // past which the connection closes.
        if (req->too_long || req->no_room || n > limits_.max_body - req->body.size() ||
            !hold(req, req->body.size() + n)) {
            req->too_long = !req->no_room;
            req->body.clear();
            req->body.shrink_to_fit();
            if (req->received > limits_.max_body + std::max(limits_.max_body, dropped_at_most)) {
                req->status = req->no_room ? 503 : 413;
                return false;
            }
            return true;
        }
        req->body.append(upload, n);
        return true;
    }
    req->defer = false; // the whole request is in
    if (const WebFile *file = std::exchange(req->deferred_file, nullptr))
        return queue_file(c, req, *file);
    if (req->deferred) {
        Reply reply = std::move(*req->deferred);
        req->deferred.reset();
        return queue(c, req, std::move(reply));
    }
    if (req->replied)
        return true;
    if (req->too_long)
        return queue(c, req, too_long_reply());
    if (req->no_room)
        return queue(c, req, no_room_reply());
    return queue(c, req, convert(req));
}

// Takes for the request's body room for `bytes` of the bodies' total; false
// (and no_room) when there is none.  Room is taken as the bytes come, not
// from the Content-Length: a client that announces a long body and sends
// it slowly holds no more than it has sent.
bool Http::hold(Request *req, std::size_t bytes)
{
    if (bytes <= req->held)
        return true;
    if (!bodies_.take(bytes - req->held))
        return !(req->no_room = true);
    req->held = bytes;
    return true;
}

Reply Http::no_room_reply() const
{
    Reply busy = error_reply(503, "the server is reading as many bodies as its memory allows (--max-body-total); "
                                  "try again");
    busy.headers.emplace_back(MHD_HTTP_HEADER_RETRY_AFTER, "1");
    return busy;
}

Reply Http::too_long_reply() const
{
    return error_reply(413, "the body is longer than the server takes (" + std::to_string(limits_.max_body) +
                                " bytes)");
}

Reply Http::convert(Request *req)
{
    const std::shared_ptr<const Readers> readers = readers_.get();
    const std::string body = std::move(req->body);
    // A binary body is a container whose parts expand: it converts with
    // its share of the service's budget, or not now.
    const bool expands = req->type->charset == Charset::none;
    if (expands && !expansion_.take(limits_.max_expanded)) {
        Reply busy = error_reply(503, "the server is converting as many documents as its memory allows "
                                      "(--max-expanded-total); try again");
        busy.headers.emplace_back(MHD_HTTP_HEADER_RETRY_AFTER, "1");
        return busy;
    }
    struct Share {
        Budget *budget;
        std::size_t n;
        ~Share()
        {
            if (budget)
                budget->give(n);
        }
    } share{expands ? &expansion_ : nullptr, limits_.max_expanded};
    req->options.max_expanded = limits_.max_expanded;
    return req->type->convert(*req->type, *readers, std::move(req->options), body);
}

// Routes a request whose header is in; every refusal is said before the
// body is read (so without "100 Continue" to a client that waits for it).
bool Http::begin(MHD_Connection *c, Request *req, const char *url, const char *method)
{
    const std::string_view path(url), m(method);
    const bool get = m == MHD_HTTP_METHOD_GET || m == MHD_HTTP_METHOD_HEAD;
    const bool convert = path == "/v1/convert";
    if (!convert && path != "/healthz" && !web_.count(std::string(path)))
        return queue(c, req, error_reply(404, "no such path; the service answers POST /v1/convert and GET /healthz"));
    const char *allow = convert ? "OPTIONS, POST" : "GET, HEAD, OPTIONS";
    if (m == MHD_HTTP_METHOD_OPTIONS) {
        // A browser's preflight, for an origin allowed to call the service.
        Reply r{204, {}, {}, {{MHD_HTTP_HEADER_ALLOW, allow}}};
        if (allowed_origin(c)) {
            r.headers.emplace_back(MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_METHODS, allow);
            r.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
            r.headers.emplace_back("Access-Control-Max-Age", "86400");
        }
        return queue(c, req, std::move(r));
    }
    if (convert ? m != MHD_HTTP_METHOD_POST : !get) {
        Reply r = error_reply(405, convert ? "use POST" : "use GET");
        r.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, allow);
        return queue(c, req, std::move(r));
    }
    if (path == "/healthz")
        return queue(c, req, Reply{200, "application/json", "{\"status\":\"ok\"}", {}});
    if (!convert)
        return queue_file(c, req, web_.at(std::string(path)));

    const std::string_view length = header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length.empty()) {
        char *end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(std::string(length).c_str(), &end, 10);
        if (errno == ERANGE || n > limits_.max_body)
            return queue(c, req, too_long_reply());
    }
    const std::string_view encoding = header(c, MHD_HTTP_HEADER_CONTENT_ENCODING);
    if (!encoding.empty() && encoding != "identity")
        return queue(c, req, error_reply(415, "cannot read a body of Content-Encoding \"" + std::string(encoding) +
                                                  "\"; send it as it is, unencoded"));
    const std::string_view type = header(c, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (!(req->type = find_body_type(type, &req->options.charset)))
        return queue(c, req, error_reply(415, "cannot convert a body of type \"" + std::string(type) +
                                                  "\"; send " + accepted_types()));
    if (!req->refused_query.empty())
        return queue(c, req, error_reply(400, req->refused_query));
    QueryOptions q{&req->options, {}};
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &query_option, &q);
    if (!q.refused.empty())
        return queue(c, req, error_reply(400, q.refused));
    return true;
}

// Whether an answer depends on the Origin of its request: when some
// origins are allowed, but not all.
bool Http::varies_by_origin() const
{
    return !allow_origins_.empty() &&
           std::find(allow_origins_.begin(), allow_origins_.end(), "*") == allow_origins_.end();
}

// The origin of a request from a page that --allow-origin lets call the
// service, or null.
const std::string *Http::allowed_origin(MHD_Connection *c) const
{
    const std::string_view origin = header(c, "Origin");
    if (origin.empty())
        return nullptr;
    for (const std::string &o : allow_origins_)
        if (o == "*" || o == origin)
            return &o;
    return nullptr;
}

namespace {

void free_string(void *s)
{
    delete static_cast<std::string *>(s);
}

// origin: the value of Access-Control-Allow-Origin, or null; vary: whether
// the answer depends on the request's Origin (so that no cache gives one
// origin's answer to another).
bool send(MHD_Connection *c, MHD_Response *response, const Reply &reply, const std::string *origin, bool vary,
          bool closing)
{
    if (!response)
        return false;
    if (!reply.content_type.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type.c_str());
    for (const auto &[name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    if (origin)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, origin->c_str());
    if (vary)
        MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Origin");
    if (closing) // stopping: the client goes elsewhere for its next request
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(c, reply.status, response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

} // namespace

bool Http::queue(MHD_Connection *c, Request *req, Reply reply)
{
    if (req->defer) {
        req->deferred = std::move(reply);
        return true;
    }
    auto *body = new std::string(std::move(reply.body));
    req->status = reply.status;
    req->bytes = body->size();
    MHD_Response *response =
        MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), &free_string, body);
    if (!response)
        delete body;
    return req->replied = send(c, response, reply, allowed_origin(c), varies_by_origin(), stopping_ || req->too_long);
}

bool Http::queue_file(MHD_Connection *c, Request *req, const WebFile &file)
{
    if (req->defer) {
        req->deferred_file = &file;
        return true;
    }
    req->status = 200;
    req->bytes = file.content.size();
    MHD_Response *response = MHD_create_response_from_buffer(
        file.content.size(), const_cast<char *>(file.content.data()), MHD_RESPMEM_PERSISTENT);
    return req->replied = send(c, response, Reply{200, file.content_type, {}, {}}, allowed_origin(c),
                               varies_by_origin(), stopping_);
}

// One line a request: when it ended, client, method, path, status (- when
// the library answered or none was sent), body bytes and time taken.
void Http::log(MHD_Connection *c, const Request &req, const char *ending) const
{
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - req.start);
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = stamp;
    line += ' ';
    line += client_address(c);
    line += " \"";
    append_escaped(&line, req.method);
    line += ' ';
    append_escaped(&line, req.path);
    line += "\" ";
    line += req.status ? std::to_string(req.status) : "-";
    char tail[64];
    std::snprintf(tail, sizeof tail, " %zu %.3fms", req.bytes, took.count());
    line += tail;
    if (ending) {
        line += " (";
        line += ending;
        line += ')';
    }
    line += '\n';
    write_line(line);
}

} // namespace server
