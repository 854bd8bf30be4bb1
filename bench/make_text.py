#!/usr/bin/env python3
"""Writes a large mixed Hanja and Hangul text for the benchmarks.

The text is the Hanja words of the libhangul dictionary (Debian's
libhangul-data) with their Korean glosses, one entry a line, repeated to the
size asked for (17% of its characters are Hanja).  With --dense, every entry
of the dictionary as its Hanja and its Hangul reading, one a line: a third
of the characters are Hanja, lines of 20 bytes on average.  With --bare,
the text's lines and also the entries that have no gloss, as their Hanja
alone: the dictionary has 24 of those for each entry with a gloss, so five
lines in six are a Hanja word and nothing else.  With --glossed, the
text's lines, one in 40 opened by a gloss of one of 2,000 of the
dictionary's words (가격(價格)는) and one in 7 closed by one of them bare,
so that the glosses reach far.
Usage: make_text.py [--dense | --bare | --glossed] MEGABYTES OUTPUT
"""
import random
import sys

DICTIONARY = "/usr/share/libhangul/hanja/hanja.txt"


def main():
    args = sys.argv[1:]
    dense, bare, glossed = args[0] == "--dense", args[0] == "--bare", args[0] == "--glossed"
    if dense or bare or glossed:
        args = args[1:]
    words = []
    megabytes, output = float(args[0]), args[1]
    lines = []
    with open(DICTIONARY, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split(":")
            if dense and len(parts) >= 2 and parts[1]:
                lines.append(f"{parts[1]} {parts[0]}\n")
            elif not dense and len(parts) >= 3 and parts[2]:
                lines.append(f"{parts[1]} {parts[2]}\n")
            elif bare and len(parts) >= 2 and parts[1]:
                lines.append(f"{parts[1]}\n")
            if len(parts) >= 2 and len(parts[1]) >= 2 and len(parts[0]) == len(parts[1]) and \
                    all("\u4e00" <= c <= "\u9fff" for c in parts[1]):
                words.append((parts[0], parts[1]))
    if glossed:
        pick = random.Random(1)
        words = pick.sample(words, 2000)
        for i, line in enumerate(lines):
            if i % 40 == 0:
                line = "{}({})는 {}".format(*pick.choice(words), line)
            if i % 7 == 0:
                line = "{} {}\n".format(line[:-1], pick.choice(words)[1])
            lines[i] = line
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
