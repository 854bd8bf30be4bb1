#!/usr/bin/env python3
"""Writes the module's version resource (VS_VERSIONINFO) as raw bytes.

Usage: version_resource.py VERSION OUTPUT

The resource compiler is not used for it because it stores an empty string
as a one-unit value; here an empty value is stored as no value at all
(value length 0), and every other value with its terminating zero.
"""
import struct
import sys

LANGUAGE, CODE_PAGE = 0x0412, 0x04B0  # Korean, UTF-16
COMPANY = "Tavrinel developers"
COPYRIGHT = "Copyright (C) 2026 Tavrinel developers"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", value_length=0, text=False, children=()):
    """One node: wLength, wValueLength, wType, key, value, children.  Each
    part starts on a 32-bit boundary; the length stops at the last byte."""
    body = struct.pack("<HH", value_length, 1 if text else 0)
    body += (key + "\0").encode("utf-16-le")
    if value:
        body = pad4(struct.pack("<H", 0) + body)[2:] + value
    for child in children:
        body = pad4(struct.pack("<H", 0) + body)[2:] + child
    return struct.pack("<H", len(body) + 2) + body


def string(key, value):
    if not value:
        return block(key, text=True)
    data = (value + "\0").encode("utf-16-le")
    return block(key, data, len(data) // 2, text=True)


def main():
    version, output = sys.argv[1], sys.argv[2]
    parts = [int(p) for p in version.split(".")]
    text_version = ", ".join(str(p) for p in parts)
    ms, ls = (parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]
    fixed = struct.pack("<13I",
                        0xFEEF04BD, 0x00010000,  # signature, structure version
                        ms, ls, ms, ls,          # file and product version
                        0x3F, 0,                 # flags mask, flags
                        0x00040004,              # VOS_NT_WINDOWS32
                        2, 0,                    # VFT_DLL, no subtype
                        0, 0)                    # no file date
    strings = [
        ("Comments", ""),
        ("CompanyName", COMPANY),
        ("FileDescription", "Tavrinel"),
        ("FileVersion", text_version),
        ("InternalName", "Tavrinel"),
        ("LegalCopyright", COPYRIGHT),
        ("LegalTrademarks", ""),
        ("OriginalFilename", "Tavrinel.dll"),
        ("PrivateBuild", ""),
        ("ProductName", "Tavrinel Dynamic Link Library"),
        ("ProductVersion", text_version),
        ("SpecialBuild", ""),
    ]
    table = block(f"{LANGUAGE:04x}{CODE_PAGE:04x}", text=True,
                  children=[string(k, v) for k, v in strings])
    string_info = block("StringFileInfo", text=True, children=[table])
    translation = block("Translation", struct.pack("<HH", LANGUAGE, CODE_PAGE), 4)
    var_info = block("VarFileInfo", text=True, children=[translation])
    root = block("VS_VERSION_INFO", fixed, len(fixed), children=[string_info, var_info])
    with open(output, "wb") as f:
        f.write(root)


if __name__ == "__main__":
    main()
