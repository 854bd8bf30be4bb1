// Writes a man page: a template (doc/tavrinel.1.in, doc/tavrinel-server.1.in)
// with its @OPTIONS@ line replaced by the entries of that program's option
// list, the list --help is made from too, and @VERSION@ by the version.
// Run by the build: tavrinel_man_page PROGRAM TEMPLATE OUT VERSION.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/options.hpp"
#include "server/options.hpp"

namespace {

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

int main(int argc, char **argv)
{
    const bool command = argc == 5 && std::strcmp(argv[1], "tavrinel") == 0;
    const bool server = argc == 5 && std::strcmp(argv[1], "tavrinel-server") == 0;
    if (!command && !server) {
        std::cerr << "usage: tavrinel_man_page tavrinel|tavrinel-server TEMPLATE OUT VERSION\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    if (!in || text.find("@OPTIONS@\n") == std::string::npos) {
        std::cerr << argv[2] << ": cannot be read, or has no @OPTIONS@ line\n";
        return 1;
    }
    replace_all(text, "@OPTIONS@\n", command ? cli::man_options() : server::man_options());
    replace_all(text, "@VERSION@", argv[4]);
    std::ofstream out(argv[3], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << argv[3] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
