// The server's options, each defined once: getopt_long's table, the text
// of --help and the OPTIONS section of the man page are all made from the
// list in options.cpp, and each default is the initial value of its field
// in Settings, which both texts quote.
#ifndef TAVRINEL_SERVER_OPTIONS_HPP
#define TAVRINEL_SERVER_OPTIONS_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace server {

// What bounds a request, a client and the service.
struct Limits {
    std::size_t max_body = 16u << 20;
    std::size_t max_body_total = 1u << 30; // of the bodies of all the requests at once
    unsigned header_timeout = 10; // seconds a header may take, all of it
    unsigned body_timeout = 30;
    std::size_t body_rate = 1024; // bytes a second a body keeps to, on average, after body_timeout
    unsigned idle_timeout = 15;
    unsigned max_connections = 10000;
    unsigned max_connections_per_address = 64;
    std::size_t max_expanded = 64u << 20;        // bytes a document's parts expand to, in one request
    std::size_t max_expanded_total = 512u << 20; // ... in all the requests converted at once
};

struct Settings {
    std::vector<std::string> listen{"127.0.0.1:3800"};
    bool listen_given = false;
    unsigned threads = 0; // 0: one a core
    std::vector<std::string> dictionaries;
    Limits limits;
    unsigned stop_timeout = 30;
    std::string web_dir; // empty: the installed page's folder, when it is there
    bool web_given = false;
    std::vector<std::string> allow_origins;
};

// The folder of the web page when --web is not given: share/tavrinel/web
// of the prefix the server runs from.
std::string default_web_dir();

// Reads the options into *settings: -1 to go on, else the exit status
// (0 after --help or --version, 2 after a usage error, reported).
int parse_options(int argc, char **argv, Settings *settings);

// The text of --help, and the entries of the man page's OPTIONS section.
std::string help_text();
std::string man_options();

} // namespace server

#endif
