#!/usr/bin/env python3
"""Rebuilds the committed reading data from public sources in Debian packages.

A maintainer's tool, never run by the build.  It reads:
  unicode-cldr-core  /usr/share/unicode/cldr/common/collation/ko.xml
      The Korean collation lists, under each syllable, first the unified
      ideographs of that KS X 1001 reading section in the standard's order,
      then further Hanja of that reading.
  Python's euc_kr codec
      The standard KS X 1001 to Unicode mapping, as EUC-KR and code page 949
      use it.
  unicode-data       /usr/share/unicode/Unihan_*.txt.bz2
      kHangul readings (they place each compatibility position in its
      section and support the additions), kIRG_KSource, variant links.
  libhangul-data     /usr/share/libhangul/hanja/hanja.txt
      A Korean Hanja dictionary, the second witness for added readings.

  unicode-data       /usr/share/unicode/UnicodeData.txt
      The canonical decompositions of the compatibility ideographs.
  tesseract-ocr-kor  /usr/share/tesseract-ocr/5/tessdata/kor.traineddata
      The word list of Tesseract's Korean model (its lstm-word-dawg, taken
      out with combine_tessdata -u and dawg2wordlist of tesseract-ocr):
      words of modern Korean, the evidence of which listed reading of a
      dictionary word is the one written today.

and writes data/ksx1001-unicode.txt, data/ksx1001-sections.txt and
data/supplementary.txt (the per-character table of the DLL), and for the
Korean reading data/unihan-khangul.txt, data/libhangul-hanja.txt,
data/compat-ideographs.txt, data/modern-words.txt and the held-out words
of data/dev/.
Usage: python3 data/import.py [OUTPUT_DIR]
"""
import bz2
import collections
import os
import re
import sys

CLDR_KO = "/usr/share/unicode/cldr/common/collation/ko.xml"
UNIHAN = "/usr/share/unicode/Unihan_{}.txt.bz2"
LIBHANGUL = "/usr/share/libhangul/hanja/hanja.txt"
UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt"
TESSDATA_KOR = "/usr/share/tesseract-ocr/5/tessdata/kor.traineddata"

ROWS = range(42, 94)  # the Hanja rows of KS X 1001, 94 cells each
HANJA_FIRST, HANJA_LAST = 0x4E00, 0x9FA5

# Readings taken from Unihan and libhangul where CLDR reads otherwise:
# both read 昵 and 暱 닐 (Unihan 닐:1N, i.e. KS X 1002); CLDR has 닉.
REREAD = {0x6635: "닐", 0x66B1: "닐"}
# Hanja that no source but libhangul reads 홰: 翽 (KS X 1002 K2-5442),
# sound of beating wings.  Unihan has no kHangul for it.
ADD_FROM_LIBHANGUL = {0x7FFD: "홰"}
# Further pairs added by rule (see choose_additions) to complete the list.
ADDITIONS_BY_RULE = 24
# Hanja that must stay without a reading: variant and simplified forms
# that Korean does not use.
NEVER = {0x4E02, 0x4F1A, 0x56FD, 0x8FD9, 0x90CE}


def initial(syllable):
    return (ord(syllable) - 0xAC00) // 588


RIEUL = 5  # index of ㄹ among the initial consonants


def read_unihan(name, field):
    out = {}
    with bz2.open(UNIHAN.format(name), "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, key, value = line.rstrip("\n").split("\t", 2)
            if key in field:
                out.setdefault(key, {})[int(cp[2:], 16)] = value
    return out


def read_libhangul():
    readings = collections.defaultdict(set)
    with open(LIBHANGUL, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split(":")
            if len(parts) >= 2 and len(parts[0]) == 1 and len(parts[1]) == 1:
                readings[ord(parts[1])].add(parts[0])
    return readings


def read_cldr():
    text = open(CLDR_KO, encoding="utf-8").read()
    standard = text[text.index('<collation type="standard">'):text.index('<collation type="search"')]
    return [(syl, chars) for syl, chars in re.findall(r"&(\S)<<\*?(\S+)", standard)]


def ksx1001_positions():
    """(row, cell, code point) for every Hanja position, in the standard's order."""
    out = []
    for row in ROWS:
        for cell in range(1, 95):
            ch = bytes([row + 0xA0, cell + 0xA0]).decode("euc_kr")
            out.append((row, cell, ord(ch)))
    return out


def sections(positions, cldr, khangul):
    """The reading of every position, checked to be in non-decreasing order."""
    unified_reading = {}
    for syl, chars in cldr:
        for ch in chars:
            unified_reading.setdefault(ord(ch), syl)
    readings = []
    for row, cell, cp in positions:
        if cp >= 0xF900:
            # A compatibility position: Unihan gives its one reading.
            (value,) = khangul[cp].split()
            reading = value.split(":")[0]
        else:
            reading = unified_reading[cp]
        readings.append(reading)
    assert all(a <= b for a, b in zip(readings, readings[1:])), "sections out of order"
    return readings


def choose_additions(cldr_pairs, ksx_unified, khangul, ksource, variants, libhangul):
    """Hanja of KS X 1002 (Unihan kIRG_KSource K2) outside the lists so far,
    that are no variant form of another character, whose single Unihan
    reading agrees with libhangul's, and whose reading is already among the
    list's syllables and does not begin with ㄹ; the first ones by code point."""
    taken = {cp for cp, _ in cldr_pairs}
    syllables = {r for _, r in cldr_pairs}
    chosen = []
    for cp in sorted(khangul):
        if not (0x4E1F <= cp <= HANJA_LAST) or cp in ksx_unified or cp in taken or cp in NEVER:
            continue
        if not ksource.get(cp, "").startswith("K2-") or cp in variants:
            continue
        values = khangul[cp].split()
        if len(values) != 1:
            continue
        reading = values[0].split(":")[0]
        if libhangul.get(cp) != {reading} or reading not in syllables or initial(reading) == RIEUL:
            continue
        chosen.append((cp, reading))
        if len(chosen) == ADDITIONS_BY_RULE:
            break
    return chosen


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    unihan = read_unihan("Readings", {"kHangul"})
    khangul = unihan["kHangul"]
    ksource = read_unihan("IRGSources", {"kIRG_KSource"})["kIRG_KSource"]
    var = read_unihan("Variants", {"kSemanticVariant", "kZVariant", "kTraditionalVariant",
                                   "kSpecializedSemanticVariant"})
    variants = set()
    for key, table in var.items():
        for cp, value in table.items():
            targets = {int(t.split("<")[0][2:], 16) for t in value.split()}
            if targets - {cp}:
                variants.add(cp)
    libhangul = read_libhangul()
    cldr = read_cldr()

    positions = ksx1001_positions()
    readings = sections(positions, cldr, khangul)
    ksx_unified = {cp for _, _, cp in positions if cp < 0xF900}

    with open(os.path.join(out_dir, "ksx1001-unicode.txt"), "w", encoding="utf-8") as f:
        f.write("# KS X 1001 Hanja positions (row-cell) and the Unicode character that the\n"
                "# standard mapping used by EUC-KR and code page 949 gives each.\n"
                "# Source: the EUC-KR codec of Python's standard library (data/import.py).\n")
        for row, cell, cp in positions:
            f.write(f"{row:02d}-{cell:02d} U+{cp:04X} {chr(cp)}\n")

    with open(os.path.join(out_dir, "ksx1001-sections.txt"), "w", encoding="utf-8") as f:
        f.write("# KS X 1001 reading sections, in the standard's order: the reading and the\n"
                "# first and last position (row-cell) of the section, both included.\n"
                "# Source: the Korean collation of Unicode CLDR (common/collation/ko.xml), whose\n"
                "# lists begin with each section's unified ideographs, and Unihan kHangul for\n"
                "# the positions that map to compatibility ideographs (data/import.py).\n")
        start = 0
        for i in range(1, len(positions) + 1):
            if i == len(positions) or readings[i] != readings[start]:
                a, b = positions[start], positions[i - 1]
                f.write(f"{readings[start]} {a[0]:02d}-{a[1]:02d} {b[0]:02d}-{b[1]:02d}\n")
                start = i

    pairs = []
    for syl, chars in cldr:
        for ch in chars:
            if ord(ch) not in ksx_unified:
                pairs.append((ord(ch), syl))
    sources = {}
    for i, (cp, syl) in enumerate(pairs):
        if cp in REREAD:
            pairs[i] = (cp, REREAD[cp])
            sources[cp] = f"unihan+libhangul (cldr: {syl})"
    for cp, reading in ADD_FROM_LIBHANGUL.items():
        pairs.append((cp, reading))
        sources[cp] = "libhangul"
    for cp, reading in choose_additions(pairs, ksx_unified, khangul, ksource, variants, libhangul):
        pairs.append((cp, reading))
        sources[cp] = "unihan+libhangul"
    pairs.sort()

    with open(os.path.join(out_dir, "supplementary.txt"), "w", encoding="utf-8") as f:
        f.write("# The supplementary list: Hanja outside KS X 1001 and their readings.\n"
                "# Columns: code point, Hanja, reading, source.\n"
                "#   cldr              the Korean collation of Unicode CLDR lists it under\n"
                "#                     the reading, after the section's KS X 1001 Hanja\n"
                "#   unihan+libhangul  Unihan kHangul (a single reading, the Hanja in KS X\n"
                "#                     1002) and the libhangul dictionary agree on it\n"
                "#   libhangul         the libhangul dictionary alone reads it\n"
                "# Rebuilt by data/import.py.\n")
        for cp, reading in pairs:
            f.write(f"U+{cp:04X} {chr(cp)} {reading} {sources.get(cp, 'cldr')}\n")
    print(f"{len(positions)} positions, {len(pairs)} supplementary pairs", file=sys.stderr)
    import_reading_sources(out_dir, khangul)
    import_modern_words(out_dir)


def import_modern_words(out_dir):
    """Tesseract's Korean word list, the words of Hangul syllables alone."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        model = os.path.join(tmp, "kor.traineddata")
        with open(TESSDATA_KOR, "rb") as src, open(model, "wb") as dst:
            dst.write(src.read())
        subprocess.run(["combine_tessdata", "-u", model, os.path.join(tmp, "kor.")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        listed = os.path.join(tmp, "words.txt")
        subprocess.run(["dawg2wordlist", os.path.join(tmp, "kor.lstm-unicharset"),
                        os.path.join(tmp, "kor.lstm-word-dawg"), listed], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(listed, encoding="utf-8") as f:
            words = sorted({w for w in f.read().split() if all(is_syllable(c) for c in w)})
    with open(os.path.join(out_dir, "modern-words.txt"), "w", encoding="utf-8") as f:
        f.write("# Words of modern Korean: the word list of Tesseract's Korean model\n"
                "# (tessdata_fast kor.traineddata, Debian tesseract-ocr-kor, its\n"
                "# lstm-word-dawg through combine_tessdata -u and dawg2wordlist), the words\n"
                "# of Hangul syllables alone, one a line.  Apache-2.0 (NOTICES).  Rebuilt by\n"
                "# data/import.py.\n")
        for w in words:
            f.write(w + "\n")
    print(f"{len(words)} modern words", file=sys.stderr)


def is_ideograph(ch):
    cp = ord(ch)
    return (0x3400 <= cp <= 0x4DBF or 0x4E00 <= cp <= 0x9FFF or 0xF900 <= cp <= 0xFAFF
            or 0x20000 <= cp <= 0x3FFFF)


def is_syllable(ch):
    return 0xAC00 <= ord(ch) <= 0xD7A3


# One word in this many (by a hash of its Hanja) is held out of the built
# dictionary, to measure the character rules on words they have not seen.
HELD_OUT_ONE_IN = 100


def held_out(word):
    import zlib
    return zlib.crc32(word.encode("utf-8")) % HELD_OUT_ONE_IN == 0


def import_reading_sources(out_dir, khangul):
    """The sources of the Korean reading, copied in a plain form."""
    with open(os.path.join(out_dir, "unihan-khangul.txt"), "w", encoding="utf-8") as f:
        f.write("# Unihan kHangul: the Hangul readings of each ideograph, with their sources\n"
                "# (0 KS X 1001, 1 KS X 1002, 2 PKS 5700-1, 3 PKS 5700-2, 4 PKS 5700-3,\n"
                "# 5 the Korean Ministry of Education's Hanja), then E for a reading of\n"
                "# the educational standard (the 1,800 basic Hanja), N for a reading of the\n"
                "# Supreme Court's table of Hanja for personal names (인명용 한자표), which\n"
                "# also allows the educational ones.  Columns: code point, ideograph,\n"
                "# readings.  Source: Unicode's Unihan_Readings.txt (Debian unicode-data),\n"
                "# under the Unicode licence (NOTICES).  Rebuilt by data/import.py.\n")
        for cp in sorted(khangul):
            f.write(f"U+{cp:04X}\t{chr(cp)}\t{khangul[cp]}\n")

    compat = []
    with open(UNICODE_DATA, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp = int(fields[0], 16)
            if "CJK COMPATIBILITY IDEOGRAPH" in fields[1] and fields[5] and " " not in fields[5]:
                compat.append((cp, int(fields[5], 16)))
    with open(os.path.join(out_dir, "compat-ideographs.txt"), "w", encoding="utf-8") as f:
        f.write("# The compatibility ideographs and the unified ideograph each decomposes\n"
                "# to (canonically).  Source: Unicode's UnicodeData.txt (Debian unicode-data),\n"
                "# under the Unicode licence (NOTICES).  Rebuilt by data/import.py.\n")
        for cp, unified in compat:
            f.write(f"U+{cp:04X} U+{unified:04X}\n")

    # libhangul's dictionary, without its glosses, for the entries that are
    # Hanja alone with a reading of one syllable a Hanja.
    entries, skipped = [], 0
    notice = []
    with open(LIBHANGUL, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                if not entries:
                    notice.append(line)
                continue
            parts = line.rstrip("\n").split(":")
            if len(parts) < 2:
                continue
            reading, hanja = parts[0], parts[1]
            if not hanja or not all(is_ideograph(c) for c in hanja):
                continue
            if len(reading) != len(hanja) or not all(is_syllable(c) for c in reading):
                skipped += 1
                continue
            entries.append((hanja, reading))
    heldout = {}
    for hanja, reading in entries:
        if len(hanja) > 1 and held_out(hanja):
            heldout.setdefault(hanja, set()).add(reading)
    with open(os.path.join(out_dir, "libhangul-hanja.txt"), "w", encoding="utf-8") as f:
        f.write("# libhangul's Hanja dictionary (data/hanja/hanja.txt of libhangul, Debian\n"
                "# libhangul-data): its entries made of Hanja alone whose reading has one\n"
                "# syllable a Hanja, without their glosses.  Columns: Hanja, reading.\n"
                "# Rebuilt by data/import.py.  The dictionary's notice:\n#\n")
        f.writelines(notice)
        for hanja, reading in entries:
            f.write(f"{hanja}\t{reading}\n")
    dev = os.path.join(out_dir, "dev")
    os.makedirs(dev, exist_ok=True)
    with open(os.path.join(dev, "heldout-words.txt"), "w", encoding="utf-8") as f:
        f.write(f"# Words of libhangul's dictionary held out of the built dictionary (one in\n"
                f"# {HELD_OUT_ONE_IN} by CRC-32 of the Hanja): the accuracy of the character rules\n"
                "# on words they have not seen.  Columns: Hanja, the readings listed.\n"
                "# Rebuilt by data/import.py.\n")
        for hanja in sorted(heldout):
            f.write(f"{hanja}\t{' '.join(sorted(heldout[hanja]))}\n")
    print(f"{len(entries)} dictionary entries ({skipped} skipped), {len(heldout)} held out, "
          f"{len(compat)} compatibility ideographs", file=sys.stderr)


if __name__ == "__main__":
    main()
