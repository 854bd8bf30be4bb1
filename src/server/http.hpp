// The service over HTTP, with libmicrohttpd: each listening socket gets a
// daemon whose threads each poll their own connections with epoll, so a
// client that waits or stalls holds no thread.
#ifndef TAVRINEL_SERVER_HTTP_HPP
#define TAVRINEL_SERVER_HTTP_HPP

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "options.hpp"
#include "service.hpp"

struct MHD_Daemon;
struct MHD_Connection;

namespace server {

// A file of the web page, held in memory.
struct WebFile {
    std::string content;
    std::string content_type;
};
using WebFiles = std::map<std::string, WebFile>; // by path: "/", "/app.js", ...

class Http {
public:
    Http(const CurrentReaders &readers, Limits limits, WebFiles web, std::vector<std::string> allow_origins)
        : readers_(readers), limits_(limits), web_(std::move(web)), allow_origins_(std::move(allow_origins)),
          expansion_(limits.max_expanded_total), bodies_(limits.max_body_total)
    {
    }
    Http(const Http &) = delete;
    Http &operator=(const Http &) = delete;
    ~Http();

    // Serves each listening socket with `threads` threads; false, with
    // the reason in *error, if a daemon cannot start.
    bool start(const std::vector<int> &sockets, unsigned threads, std::string *error);

    // Stops accepting (connections already made but not yet accepted are
    // still taken), lets the requests in flight finish for at most
    // `grace`, then closes every connection.  Returns the requests still
    // unfinished when it closed them.
    unsigned stop(std::chrono::seconds grace);

    unsigned in_flight() const { return in_flight_.load(); }

    struct Request;
    struct Callbacks; // libmicrohttpd's, with its own types

    // A connection, watched for the time its request header takes.
    struct Watched {
        int fd;
        std::atomic<std::int64_t> deadline; // steady clock, in ms; max: none
    };

private:
    bool answer(MHD_Connection *c, Request *req, const char *url, const char *method, const char *upload,
                std::size_t *upload_size);
    bool begin(MHD_Connection *c, Request *req, const char *url, const char *method);
    Reply convert(Request *req);
    Reply too_long_reply() const;
    bool hold(Request *req, std::size_t bytes);
    Reply no_room_reply() const;
    const std::string *allowed_origin(MHD_Connection *c) const;
    bool varies_by_origin() const;
    bool queue(MHD_Connection *c, Request *req, Reply reply);
    bool queue_file(MHD_Connection *c, Request *req, const WebFile &file);
    void log(MHD_Connection *c, const Request &req, const char *ending) const;

    const CurrentReaders &readers_;
    const Limits limits_;
    const WebFiles web_;
    const std::vector<std::string> allow_origins_;
    Budget expansion_; // of the documents' parts, for the requests converted at once
    Budget bodies_;    // of the bodies being read and converted
    // The connections, for the header's deadline: libmicrohttpd's own
    // timeout counts the time without a byte, which a byte now and then
    // resets.  The watcher shuts down a connection past its deadline.
    std::mutex watched_mutex_;
    std::set<Watched *> watched_;
    std::jthread watcher_;
    void watch(std::stop_token stop);
    std::vector<MHD_Daemon *> daemons_;
    std::atomic<unsigned> in_flight_{0};
    std::atomic<bool> stopping_{false};
};

} // namespace server

#endif
