#!/usr/bin/python3
"""Checks the built Tavrinel.dll on the host: machine, export directory,
imports, the resource tree and its languages and code pages, and the raw
layout of the string table, the version resource and the manifest.

Usage: check_pe.py Tavrinel.dll DATA_DIR
"""
import os
import struct
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "data"))
import ksx1001  # noqa: E402  (the table the build generates)

passed = failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {what}")


def version_nodes(data, offset, end):
    """Yields (key, value_length, type, value bytes, children) of a version block."""
    while offset < end:
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        pos = (key_end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = data[pos:pos + size]
        children_start = (pos + size + 3) & ~3 if size else pos
        yield key, value_length, kind, value, (children_start, offset + length)
        offset = (offset + length + 3) & ~3


def main():
    path, data_dir = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    check(pe.FILE_HEADER.Machine == 0x14C, "machine is i386")
    check(pe.FILE_HEADER.Characteristics & 0x2000, "the file is a DLL")

    exports = pe.DIRECTORY_ENTRY_EXPORT
    check(exports.name == b"Tavrinel.dll", f"export directory names {exports.name!r}")
    symbols = [(s.ordinal, s.name) for s in exports.symbols]
    check(symbols == [(1, b"TransKorKanjiToHangul")], f"exports {symbols}")

    imported = {i.dll.decode().lower() for i in pe.DIRECTORY_ENTRY_IMPORT}
    check(imported <= {"kernel32.dll", "user32.dll", "msvcrt.dll"}, f"imports {sorted(imported)}")

    tree = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        check(t.name is None, "resource types are numeric")
        for n in t.directory.entries:
            check(n.name is None, f"type {t.id}: identifiers are numeric")
            for lang in n.directory.entries:
                tree.setdefault(t.id, {}).setdefault(n.id, []).append(
                    (lang.id, lang.data.struct.CodePage, pe.get_data(lang.data.struct.OffsetToData,
                                                                    lang.data.struct.Size)))
    check(sorted(tree) == [6, 16, 24], f"resource types {sorted(tree)}")
    check(sorted(tree[6]) == list(range(1249, 2556)), "string-table blocks 1249..2555")
    check(list(tree[16]) == [1] and list(tree[24]) == [2], "version 1 and manifest 2")
    langs = {(t, [l for l, _, _ in e]) == (t, [1042 if t != 24 else 1033])
             for t, names in tree.items() for e in names.values()}
    check(langs == {True}, "each resource in its one language")
    pages = {cp for names in tree.values() for e in names.values() for _, cp, _ in e}
    check(pages == {1252}, f"code pages {pages}")

    # The string table: one-unit strings without terminator, the table's values.
    table = ksx1001.load_table(data_dir)
    wrong = 0
    total = 0
    for block, entries in tree[6].items():
        raw = entries[0][2]
        total += len(raw)
        strings = []
        pos = 0
        while pos < len(raw):
            (n,) = struct.unpack_from("<H", raw, pos)
            strings.append(raw[pos + 2:pos + 2 + 2 * n].decode("utf-16-le", "surrogatepass"))
            pos += 2 + 2 * n
        first = (block - 1) * 16
        expected = [chr(table[cp - 0x4E00]) if cp <= 0x9FA5 else "" for cp in range(first, first + 16)]
        wrong += strings != expected
    check(wrong == 0, f"{wrong} string-table blocks differ from the table")
    check(total == 83628, f"string table is {total} bytes")
    check(len(tree[6][2555][0][2]) == 44 and len(tree[6][1249][0][2]) == 64, "block sizes 64 and 44")

    manifest = tree[24][2][0][2]
    check(manifest == b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
          b"\r\n</assembly>", f"manifest bytes {manifest!r}")

    # The version resource, read as raw nodes.
    raw = tree[16][1][0][2]
    (root,) = list(version_nodes(raw, 0, len(raw)))
    check(root[0] == "VS_VERSION_INFO" and root[1] == 52, "root key and fixed-info length")
    fields = struct.unpack("<13I", root[3])
    check(fields == (0xFEEF04BD, 0x10000, 0x30000, 0x140001, 0x30000, 0x140001, 0x3F, 0,
                     0x40004, 2, 0, 0, 0), f"fixed info {[hex(f) for f in fields]}")
    children = list(version_nodes(raw, *root[4]))
    check([c[0] for c in children] == ["StringFileInfo", "VarFileInfo"], "version children")
    (string_table,) = list(version_nodes(raw, *children[0][4]))
    check(string_table[0] == "041204b0", f"string block {string_table[0]}")
    strings = [(k, vl, v) for k, vl, _, v, _ in version_nodes(raw, *string_table[4])]
    keys = [k for k, _, _ in strings]
    check(keys == ["Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName",
                   "LegalCopyright", "LegalTrademarks", "OriginalFilename", "PrivateBuild",
                   "ProductName", "ProductVersion", "SpecialBuild"], f"version keys {keys}")
    values = {k: (vl, v.decode("utf-16-le")) for k, vl, v in strings}
    for key in ("Comments", "LegalTrademarks", "PrivateBuild", "SpecialBuild"):
        check(values[key] == (0, ""), f"{key} stored as no value: {values[key]}")
    for key, text in (("FileDescription", "Tavrinel"), ("FileVersion", "3, 0, 20, 1"),
                      ("InternalName", "Tavrinel"), ("OriginalFilename", "Tavrinel.dll"),
                      ("ProductName", "Tavrinel Dynamic Link Library"),
                      ("ProductVersion", "3, 0, 20, 1")):
        check(values[key] == (len(text) + 1, text + "\0"), f"{key}: {values[key]}")
    (translation,) = list(version_nodes(raw, *children[1][4]))
    check(translation[0] == "Translation" and translation[1] == 4 and translation[2] == 0 and
          translation[3] == struct.pack("<HH", 0x0412, 0x04B0), f"translation {translation[:4]}")

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
