// Writes the server's man page: the template doc/tavrinel-server.1.in with its
// @OPTIONS@ line replaced by the entries of the server's option list and
// @VERSION@ by the version.  Run by the build: tavrinel_server_man_page
// TEMPLATE OUT VERSION.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "options.hpp"

namespace {

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: tavrinel_server_man_page TEMPLATE OUT VERSION\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    if (!in || text.find("@OPTIONS@\n") == std::string::npos) {
        std::cerr << argv[1] << ": cannot be read, or has no @OPTIONS@ line\n";
        return 1;
    }
    replace_all(text, "@OPTIONS@\n", server::man_options());
    replace_all(text, "@VERSION@", argv[3]);
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
