#!/usr/bin/env python3
"""Writes a large mixed Hanja and Hangul text for the benchmarks.

The text is the Hanja words of the libhangul dictionary (Debian's
libhangul-data) with their Korean glosses, one entry a line, repeated to the
size asked for.  Usage: make_text.py MEGABYTES OUTPUT
"""
import sys

DICTIONARY = "/usr/share/libhangul/hanja/hanja.txt"


def main():
    megabytes, output = float(sys.argv[1]), sys.argv[2]
    lines = []
    with open(DICTIONARY, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split(":")
            if len(parts) >= 3 and parts[2]:
                lines.append(f"{parts[1]} {parts[2]}\n")
    block = "".join(lines).encode("utf-8")
    target = int(megabytes * 1_000_000)
    with open(output, "wb") as out:
        written = 0
        while written + len(block) <= target:
            out.write(block)
            written += len(block)
        rest = block[:target - written]
        out.write(rest[:rest.rfind(b"\n") + 1])


if __name__ == "__main__":
    main()
