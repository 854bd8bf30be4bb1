#!/usr/bin/env python3
"""Prints the accuracy of each reading mode, and of the npm package hanja,
on the development set of data/dev/.

  held-out words  libhangul dictionary words left out of the build
                  (data/dev/heldout-words.txt): the character rules on
                  words they have not seen.  A word is read right when it
                  reads as one of its listed readings that modern South
                  Korean spelling allows (none with the initial-sound rule
                  left undone, none with 렬/률 after a vowel or ㄴ).
  sentences       mixed-script sentences with their published Hangul
                  versions (data/dev/sentences.txt).

Per Hanja: the share of Hanja whose syllable is the reference's; per word
or sentence: the share read wholly right.

Usage: tools/accuracy.py [TAVRINEL]   (default build/native/tavrinel; the
peer is installed with npm into build/accuracy when it is missing, and left
out when npm cannot install it).
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "data"))
import generate_reader  # noqa: E402  (the Hangul rules of the generator)

PEER = "hanja@1.1.5"
PEER_DIR = os.path.join(ROOT, "build", "accuracy", "npm")


def is_hanja(ch):
    cp = ord(ch)
    return (0x3400 <= cp <= 0x4DBF or 0x4E00 <= cp <= 0x9FFF or 0xF900 <= cp <= 0xFAFF
            or cp >= 0x20000)


def south_korean(hanja, reading):
    """Whether a listed reading is spelt as modern South Korean spelling
    allows: the initial-sound rule done, 렬/률 after a vowel or ㄴ as 열/율."""
    if generate_reader.initial_rule(reading[0]) != reading[0]:
        return False
    return not any(reading[i] in "렬률" and generate_reader.after_vowel_or_nieun(reading[i - 1])
                   for i in range(1, len(reading)))


def load_words():
    words = []
    with open(os.path.join(ROOT, "data", "dev", "heldout-words.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            hanja, readings = line.rstrip("\n").split("\t")
            good = [r for r in readings.split() if south_korean(hanja, r)]
            if good:
                words.append((hanja, good))
    return words


def load_sentences():
    out = []
    with open(os.path.join(ROOT, "data", "dev", "sentences.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            _, mixed, hangul = line.rstrip("\n").split("\t")
            out.append((mixed, [hangul]))
    return out


def run_lines(command, lines):
    result = subprocess.run(command, input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    out = result.stdout.split("\n")
    return out[:len(lines)]


def score(items, outputs):
    """(right Hanja, Hanja, right items, items): a Hanja is right when its
    syllable, at its place, is the one of the closest reference."""
    right_h = total_h = right_items = 0
    for (source, references), got in zip(items, outputs):
        places = [i for i, c in enumerate(source) if is_hanja(c)]
        best = 0
        for ref in references:
            if len(got) == len(source) == len(ref):
                best = max(best, sum(got[i] == ref[i] for i in places))
        right_h += best
        total_h += len(places)
        right_items += got in references
    return right_h, total_h, right_items, len(items)


def peer():
    if not os.path.exists(os.path.join(PEER_DIR, "node_modules", "hanja")):
        os.makedirs(PEER_DIR, exist_ok=True)
        try:
            subprocess.run(["npm", "install", "--prefix", PEER_DIR, "--no-audit", "--no-fund", "--silent", PEER],
                           check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            return None
    return ["node", os.path.join(ROOT, "bench", "peer_hanja.js"), PEER_DIR]


def main():
    tavrinel = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "native", "tavrinel")
    sets = [("held-out words", load_words()), ("sentences", load_sentences())]
    systems = [("tavrinel -r table", [tavrinel, "-r", "table"]),
               ("tavrinel -r ko-kr", [tavrinel, "-r", "ko-kr"])]
    peer_command = peer()
    if peer_command:
        systems.append((f"npm {PEER}", peer_command))
    header = f"{'system':<22}" + "".join(f"  {name + ' (per Hanja / whole)':>40}" for name, _ in sets)
    print(header)
    errors = {}
    for system, command in systems:
        cells = []
        for name, items in sets:
            outputs = run_lines(command, [source for source, _ in items])
            rh, th, ri, ti = score(items, outputs)
            errors[system, name] = th - rh
            cells.append(f"{100 * rh / th:6.2f}% of {th:5}  /  {100 * ri / ti:6.2f}% of {ti:4}")
        print(f"{system:<22}" + "".join(f"  {c:>40}" for c in cells))
    if peer_command:
        for name, _ in sets:
            ours, theirs = errors["tavrinel -r ko-kr", name], errors[f"npm {PEER}", name]
            cut = f"{theirs / ours:.1f}x fewer" if ours else "none left"
            print(f"{name}: ko-kr errors per Hanja {ours}, npm {theirs}: {cut}")
    else:
        print("(npm hanja not available: its column is left out)")


if __name__ == "__main__":
    main()
