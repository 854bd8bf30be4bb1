// OLE compound files (CFB), read into a tree held in memory and written
// back from one, by Debian's libgsf (GsfInfileMSOle, GsfOutfileMSOle).
//
// What a tree keeps: every storage and stream by name, in its storage,
// with its bytes, and each storage's class id and time of modification.
// What the writer lays out anew: the sectors and the directory (its
// red-black tree, in the order the format sorts names), as any writer of
// the format does (readers find streams by name); a storage's time of
// creation, which libgsf does not write, is left out.
#ifndef TAVRINEL_DOCUMENT_OLE_HPP
#define TAVRINEL_DOCUMENT_OLE_HPP

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrinel::detail {

struct OleEntry {
    std::string name;
    bool storage = false;
    std::array<std::uint8_t, 16> class_id{};
    std::int64_t modified = 0;      // a storage's, in microseconds of Unix time; 0: none
    std::string data;               // a stream's bytes
    std::vector<OleEntry> children; // a storage's entries

    // The child of that name, or null.
    OleEntry *child(std::string_view child_name);
    const OleEntry *child(std::string_view child_name) const;
};

// The signature an OLE compound file starts with.
inline constexpr std::string_view ole_signature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

// Reads a compound file.  False with *why: a damaged file (among them one
// whose streams hold more bytes than the file).
bool read_ole(std::string_view bytes, OleEntry &root, std::string *why);

// Writes a tree as a compound file into out.
bool write_ole(const OleEntry &root, std::string &out, std::string *why);

} // namespace tavrinel::detail

#endif
