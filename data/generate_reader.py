#!/usr/bin/env python3
"""Generates the tables of the Korean reading from the committed data.

Usage: generate_reader.py DATA_DIR --cpp OUT.cpp [--report]

Characters.  Every ideograph that a source reads gets its main reading, in
its etymological form (女 녀, 勞 로, 六 륙: the initial-sound rule is applied
when the text is read, since North Korean usage keeps these forms):
  1. the reading that Unihan's kHangul marks E (the educational standard);
     of two, the one whose KS X 1001 section it is in;
  2. else the reading of the KS X 1001 section that holds it;
  3. else kHangul's first reading;
  4. else libhangul's first reading of the character;
  5. else the per-character table's (the supplementary list).

Words.  libhangul's dictionary, less the held-out words of data/dev/ and
with data/exceptions.txt over it.  Each listed reading is first brought to
the same etymological form (a first syllable that shows the initial-sound
rule, 여자 of 女子, becomes 녀자; an inner 열/율 after a vowel or ㄴ that
shows the 렬/률 rule, 비율 of 比率, becomes 비률).  A word left with several
readings takes one by these rules, in order, each deciding the words that
the ones before it left open:
  1. readings of its characters: a reading with a syllable that is no
     reading of its character in any source goes (the dictionary also lists
     forms with the genitive s, 흥밋 of 興味, Chinese readings, 핑샹 of 萍鄕,
     and misprints); the customary sounds that are standard (十月 시월,
     肺炎 폐렴) are in data/exceptions.txt;
  2. compounds: a syllable that shows the initial-sound rule inside a word
     where a dictionary word begins (洋料理 양요리, 失樂園 실낙원, 第六感
     제육감: 料理, 樂園 and 六感 are words) is the standard form of the
     compound;
  3. usage: the reading whose syllables the dictionary's other, unambiguous
     words use most for their characters (車輛 차량: 車 is 차 in far more
     words than 거);
  4. main readings: the reading with more characters at their main reading;
  5. the first in Hangul order.
--report prints how many words each rule decided.
"""
import argparse
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402  (the per-character table of the DLL)

BMP_FIRST, BMP_END = 0x3400, 0xFB00  # Extension A .. the compatibility ideographs


class DataError(Exception):
    pass


def lines(path):
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                yield number, line


# ---- Hangul ----

def jamo(s):
    i = ord(s) - 0xAC00
    return i // 588, (i // 28) % 21, i % 28


def syllable(l, v, t):
    return chr(0xAC00 + (l * 21 + v) * 28 + t)


NIEUN, RIEUL, IEUNG = 2, 5, 11
YOTIZED_N = {6, 12, 17, 20}            # 녀 뇨 뉴 니
YOTIZED_R = {2, 6, 7, 12, 17, 20}      # 랴 려 례 료 류 리
PLAIN_R = {0, 1, 8, 11, 13, 18}        # 라 래 로 뢰 루 르


def initial_rule(s):
    """The initial-sound rule on the first syllable of a word."""
    l, v, t = jamo(s)
    if (l == NIEUN and v in YOTIZED_N) or (l == RIEUL and v in YOTIZED_R):
        return syllable(IEUNG, v, t)
    if l == RIEUL and v in PLAIN_R:
        return syllable(NIEUN, v, t)
    return s


def after_vowel_or_nieun(s):
    return jamo(s)[2] in (0, 4)


YEOL_YUL = {"렬": "열", "률": "율"}


# ---- sources ----

def load_sources(data_dir):
    khangul = {}
    for number, line in lines(os.path.join(data_dir, "unihan-khangul.txt")):
        cp, _, values = line.split("\t")
        readings = []
        for value in values.split():
            reading, source = value.split(":")
            readings.append((reading, source.endswith("E")))
        khangul[int(cp[2:], 16)] = readings

    # KS X 1001: the section of every position, compatibility ones included.
    mapping = os.path.join(data_dir, "ksx1001-unicode.txt")
    positions, unicode_of = [], {}
    for number, fields in generate.records(mapping):
        pos = generate.position_key(fields[0], f"{mapping}:{number}")
        positions.append(pos)
        unicode_of[pos] = generate.code_point(fields[1], f"{mapping}:{number}")
    index = {pos: i for i, pos in enumerate(positions)}
    ksx = {}
    sections = os.path.join(data_dir, "ksx1001-sections.txt")
    for number, fields in generate.records(sections):
        first, last = (index[generate.position_key(f, sections)] for f in fields[1:3])
        for i in range(first, last + 1):
            ksx[unicode_of[positions[i]]] = fields[0]

    compat = {}
    for number, line in lines(os.path.join(data_dir, "compat-ideographs.txt")):
        a, b = line.split()
        compat[int(a[2:], 16)] = int(b[2:], 16)

    words = collections.defaultdict(list)
    singles = collections.defaultdict(list)
    for number, line in lines(os.path.join(data_dir, "libhangul-hanja.txt")):
        hanja, reading = line.split("\t")
        (singles if len(hanja) == 1 else words)[hanja].append(reading)

    table = generate.load_table(data_dir)
    return khangul, ksx, compat, words, singles, table


def load_word_list(path, what):
    """HANJA<TAB>READING lines; a third column is a comment."""
    out = {}
    for number, line in lines(path):
        fields = line.split("\t")
        if len(fields) < 2 or not fields[0] or not fields[1]:
            raise DataError(f"{path}:{number}: expected HANJA<TAB>READING ({what})")
        out[fields[0]] = fields[1].split()
    return out


def main_readings(khangul, ksx, singles, table):
    """The main reading of every ideograph that a source reads."""
    main = {}
    every = collections.defaultdict(set)
    cps = set(khangul) | set(ksx) | {ord(c) for c in singles}
    cps |= {generate.FIRST + i for i, r in enumerate(table) if r != generate.UNKNOWN}
    for cp in sorted(cps):
        kh = khangul.get(cp, [])
        educational = [r for r, e in kh if e]
        lh = singles.get(chr(cp), [])
        tab = table[cp - generate.FIRST] if generate.FIRST <= cp <= generate.LAST else generate.UNKNOWN
        if educational:
            reading = ksx.get(cp) if ksx.get(cp) in educational else educational[0]
        elif cp in ksx:
            reading = ksx[cp]
        elif kh:
            reading = kh[0][0]
        elif lh:
            reading = lh[0]
        else:
            reading = chr(tab)
        main[cp] = reading
        every[cp] = {r for r, _ in kh} | set(lh) | {reading}
        if cp in ksx:
            every[cp].add(ksx[cp])
    return main, every


def etymological(hanja, reading, every, unify):
    """A listed reading with the initial-sound and 렬/률 rules undone."""
    out = list(reading)
    first = every.get(unify(hanja[0]), set())
    for r in first:
        if r != out[0] and initial_rule(r) == out[0]:
            out[0] = r
            break
    for i in range(1, len(out)):
        for base, ruled in YEOL_YUL.items():
            if out[i] == ruled and base in every.get(unify(hanja[i]), set()) and \
                    after_vowel_or_nieun(out[i - 1]):
                out[i] = base
    return "".join(out)


def choose(words, main, every, unify, report):
    """One reading a word, by the rules of the module's docstring."""
    chosen, open_words = {}, {}
    for hanja, readings in words.items():
        forms = sorted({etymological(hanja, r, every, unify) for r in readings})
        if len(forms) == 1:
            chosen[hanja] = forms[0]
            report["one reading"] += 1
        else:
            open_words[hanja] = forms

    usage = collections.Counter()
    for hanja, reading in chosen.items():
        for c, s in zip(hanja, reading):
            usage[unify(c), s] += 1

    def readings_of_characters(h, r):
        return all(s in every.get(unify(c), set()) for c, s in zip(h, r))

    def compound(h, r):
        return sum(1 for i in range(1, len(h)) if h[i:] in words and
                   any(initial_rule(b) == r[i] != b for b in every.get(unify(h[i]), set())))

    rules = [
        ("readings of its characters", readings_of_characters),
        ("compounds", compound),
        ("usage", lambda h, r: sum(usage[unify(c), s] for c, s in zip(h, r))),
        ("main readings", lambda h, r: sum(main.get(unify(c)) == s for c, s in zip(h, r))),
    ]
    for hanja, forms in open_words.items():
        for name, score in rules:
            scores = [score(hanja, f) for f in forms]
            best = max(scores)
            kept = [f for f, s in zip(forms, scores) if s == best]
            if len(kept) < len(forms):
                forms = kept
                if len(forms) == 1:
                    report[name] += 1
                    break
        else:
            report["Hangul order"] += 1
        chosen[hanja] = forms[0]
    return chosen


def build(data_dir, report):
    khangul, ksx, compat, words, singles, table = load_sources(data_dir)
    main, every = main_readings(khangul, ksx, singles, table)

    def unify(c):
        return compat.get(ord(c), ord(c))

    held = load_word_list(os.path.join(data_dir, "dev", "heldout-words.txt"), "held-out words")
    for hanja in held:
        words.pop(hanja, None)
    report["held out"] = len(held)
    chosen = choose(words, main, every, unify, report)
    exceptions = load_word_list(os.path.join(data_dir, "exceptions.txt"), "exceptions")
    for hanja, (reading,) in exceptions.items():
        chosen[hanja] = reading
    report["exceptions"] = len(exceptions)
    # Keys in their unified form: a compatibility ideograph matches through it.
    dictionary = {}
    for hanja, reading in chosen.items():
        if len(hanja) < 2:
            raise DataError(f"{hanja}: a word has two Hanja or more")
        key = "".join(chr(unify(c)) for c in hanja)
        if hanja == key or key not in dictionary:
            dictionary[key] = reading
    return main, compat, dictionary


def units(text):
    data = text.encode("utf-16-le")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def write_cpp(main, compat, dictionary, path):
    # A compatibility ideograph without a reading of its own reads as its
    # unified ideograph.
    main = dict(main)
    for cp, target in compat.items():
        if cp not in main and target in main:
            main[cp] = main[target]
    bmp = [0] * (BMP_END - BMP_FIRST)
    supplementary = []
    for cp, reading in main.items():
        if BMP_FIRST <= cp < BMP_END:
            bmp[cp - BMP_FIRST] = ord(reading)
        elif cp >= 0x10000:
            supplementary.append((cp, ord(reading)))
    unified = [0] * (BMP_END - 0xF900)
    for cp, target in compat.items():
        if 0xF900 <= cp < BMP_END and target < 0x10000:
            unified[cp - 0xF900] = target

    # One record a word, in the order of the keys' UTF-16 units: the key's
    # length in units, the key, and the reading in as many units (a
    # syllable, and a 0 after the syllable of a supplementary Hanja), so
    # that a lookup reads one stretch of memory.
    keys = sorted(dictionary, key=units)
    # The reader's index packs a record's offset in 21 bits and the count
    # of words that share their first two units in 11.
    pairs = collections.Counter(tuple(units(k)[:2]) for k in keys)
    records = []
    for key in keys:
        ku = units(key)
        ru = []
        for i, c in enumerate(key):
            ru.append(ord(dictionary[key][i]))
            if ord(c) >= 0x10000:
                ru.append(0)
        records += [len(ku)] + ku + ru
    if len(records) >= 1 << 21 or max(pairs.values()) >= 1 << 11:
        raise DataError("the dictionary outgrows the reader's index (src/reader/reader.cpp)")

    def array(ctype, name, values, per_line=16, fmt="0x{:04X}"):
        out = [f"extern const {ctype} {name}[{len(values)}] = {{"]
        for i in range(0, len(values), per_line):
            out.append("    " + ", ".join(fmt.format(v) for v in values[i:i + per_line]) + ",")
        out.append("};")
        return out

    out = ["// Generated by data/generate_reader.py from data/; do not edit.",
           '#include "reader/data.hpp"', "", "namespace tavrinel::data {", ""]
    out += array("std::uint16_t", "bmp_readings", bmp)
    out += array("std::uint32_t", "supplementary_ideographs", [c for c, _ in sorted(supplementary)],
                 fmt="0x{:05X}")
    out += array("std::uint16_t", "supplementary_readings", [r for _, r in sorted(supplementary)])
    out += array("std::uint16_t", "compat_unified", unified)
    out += array("std::uint16_t", "words", records)
    out += [f"extern const std::size_t supplementary_count = {len(supplementary)};",
            f"extern const std::size_t word_count = {len(keys)};",
            f"extern const std::size_t words_size = {len(records)};",
            "", "} // namespace tavrinel::data", ""]
    generate.write_if_changed(path, "\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data_dir")
    parser.add_argument("--cpp", dest="cpp_out")
    parser.add_argument("--report", action="store_true", help="print how each word was decided")
    args = parser.parse_args()
    report = collections.Counter()
    try:
        main_reading, compat, dictionary = build(args.data_dir, report)
    except (DataError, generate.DataError, OSError, ValueError) as e:
        print(f"generate_reader.py: {e}", file=sys.stderr)
        return 1
    if args.cpp_out:
        write_cpp(main_reading, compat, dictionary, args.cpp_out)
    if args.report:
        print(f"{len(main_reading)} ideographs with a reading, {len(dictionary)} dictionary words")
        for name in ("held out", "one reading", "readings of its characters", "compounds", "usage", "main readings",
                     "Hangul order", "exceptions"):
            print(f"  {name}: {report[name]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
