#!/usr/bin/env python3
"""Sets the code-page field of every resource data entry of a PE file.

Usage: set_resource_codepage.py FILE CODEPAGE

The GNU tools write 0 there; the module's resources carry 1252.  The field
is informational (the loader does not read it), so only it is changed.
"""
import struct
import sys


def main():
    path, code_page = sys.argv[1], int(sys.argv[2])
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE file")
    sections, optional_size = struct.unpack_from("<2xH12xH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not resource_size:
        sys.exit(f"{path}: no resources")

    table = optional + optional_size
    def file_offset(rva):
        for i in range(sections):
            vsize, vaddr, rsize, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raw + rva - vaddr
        sys.exit(f"{path}: RVA {rva:#x} is in no section")

    base = file_offset(resource_rva)
    count = 0
    def walk(offset, depth):
        nonlocal count
        named, ids = struct.unpack_from("<12xHH", data, base + offset)
        for i in range(named + ids):
            _, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, depth + 1)
            else:
                struct.pack_into("<I", data, base + target + 8, code_page)
                count += 1
    walk(0, 0)
    open(path, "wb").write(data)
    print(f"{path}: code page {code_page} in {count} resource entries")


if __name__ == "__main__":
    main()
