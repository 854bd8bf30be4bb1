#!/usr/bin/env python3
"""Generates the tables of the Korean reading from the committed data.

Usage: generate_reader.py DATA_DIR --cpp OUT.cpp [--report] [--hold-out]

Characters.  Every ideograph that a source reads gets its main reading, in
its etymological form (女 녀, 勞 로, 六 륙: the initial-sound rule is applied
when the text is read, since North Korean usage keeps these forms):
  1. the reading that Unihan's kHangul marks E (the educational standard);
     of two, the one whose KS X 1001 section it is in;
  2. else the reading of the KS X 1001 section that holds it;
  3. else kHangul's first reading;
  4. else libhangul's first reading of the character;
  5. else the per-character table's (the supplementary list);
and then, where the dictionary's words (below) read a character otherwise,
in four of five words at least and five words at least, their reading
(車 차, not 거: 自動車, 馬車 and 654 more against 人力車 and 123): a word
the dictionary lacks is read as the words it has.

Words.  libhangul's dictionary with data/exceptions.txt over it (less the
held-out words of data/dev/ with --hold-out, for tools/accuracy.py alone).
Each listed reading is first brought to the same etymological form (a first
syllable that shows the initial-sound rule, 여자 of 女子, becomes 녀자; an
inner 열/율 after a vowel or ㄴ that shows the 렬/률 rule, 비율 of 比率,
becomes 비률).  A word listed with one reading only that has a syllable
which is no reading of its character in any source is
  - written without the genitive s where that is all it shows (十二音技法
    십이음깃법 as 십이음기법; 한글 맞춤법 제30항 keeps it in six words only,
    in data/exceptions.txt),
  - else left out, to be read by its characters, when the modern word list
    (below) has the word as its characters read it and not as listed, or
    only as another word of the dictionary (西江 시장: 서강 is a word,
    시장 is 市場): a misprint,
  - else kept: the customary and Buddhist sounds (六月 유월, 菩提 보리) and
    the words no evidence speaks against.
A word left with several
readings takes one by these rules, in order, each deciding the words that
the ones before it left open:
  1. readings of its characters: a reading with a syllable that is no
     reading of its character in any source goes (the dictionary also lists
     forms with the genitive s, 흥밋 of 興味, Chinese readings, 핑샹 of 萍鄕,
     and misprints), except a customary sound, which wins: a reading that
     modern Korean writes (data/modern-words.txt, no other word settled
     apart spelling it) where it writes no reading by the characters so,
     each of whose other syllables a word inside it reads so (菩提樹 보리수:
     菩提 보리) or a sound change of a kind the standard writes gives from
     the characters' syllable there: a tense initial or a plain one for an
     aspirated (使道 사또, 娑婆 사바), ㄴ read ㄹ after ㄴ (論難 논란), a final
     dropped before the same consonant (木瓜 모과).  The list alone is no
     such evidence: it has misspellings (댓가 of 代價) and chance words
     (도란 of 盜難).  The other customary sounds (十月 시월, 肺炎 폐렴) are in
     data/exceptions.txt;
  2. longer words: the dictionary's longer words with one reading that
     contain the word vote for the reading of their part (自轉車道路
     자전거도로, 公衆便所 공중변소, 復活節 부활절);
  3. modern words: the reading that modern Korean writes, a word of
     data/modern-words.txt (Tesseract's Korean word list) in its South
     Korean spelling, where the other readings are not (자전거, not 자전차);
     a reading that spells another word of the dictionary (예능 of 藝能 for
     睿陵) makes the list no evidence for the word;
  4. compounds: a syllable that shows the initial-sound rule inside a word
     where a dictionary word begins (洋料理 양요리, 失樂園 실낙원, 第六感
     제육감: 料理, 樂園 and 六感 are words) is the standard form of the
     compound;
  5. usage, the last resort: the reading whose syllables the dictionary's
     other, unambiguous words use most for their characters (車輛 차량: 車
     is 차 in far more words than 거);
  6. main readings: the reading with more characters at their main reading;
  7. the first in Hangul order.
--report prints how many words each rule decided (and which the customary
sounds did), and how many choices differ from those of the rules without
the modern evidence (2, 3, the customary sounds and the misprints).

Pairs.  Two Hanja that the dictionary lacks, read where its cut leaves them
alone next to each other, and another reading of one of them makes a word
that their main readings do not (計畫 계획): PairReadings says when, and
writes the table of the pairs so read.

Names and context words.  data/names.txt (surnames, the suffixes and titles
after them) and data/context-words.txt are checked and passed on, a line
each, to the reader's rules (src/reader/names.cpp).
"""
import argparse
import collections
import os
import sys

import ksx1001
from ksx1001 import DataError

BMP_FIRST, BMP_END = 0x3400, 0xFB00  # Extension A .. the compatibility ideographs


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
            readings.append((reading, "E" in source))
        khangul[int(cp[2:], 16)] = readings

    # KS X 1001: the section of every position, compatibility ones included.
    ksx = dict(ksx1001.sections(data_dir))

    compat = {}
    for number, line in lines(os.path.join(data_dir, "compat-ideographs.txt")):
        a, b = line.split()
        compat[int(a[2:], 16)] = int(b[2:], 16)

    words = collections.defaultdict(list)
    singles = collections.defaultdict(list)
    for number, line in lines(os.path.join(data_dir, "libhangul-hanja.txt")):
        hanja, reading = line.split("\t")
        (singles if len(hanja) == 1 else words)[hanja].append(reading)

    table = ksx1001.load_table(data_dir)
    return khangul, ksx, compat, words, singles, table


def load_name_readings(data_dir):
    """The readings that the Supreme Court's table of Hanja for personal
    names (인명용 한자표) gives each character: those that Unihan's kHangul
    marks N, and the educational ones (E), which the table takes in."""
    out = {}
    for number, line in lines(os.path.join(data_dir, "unihan-khangul.txt")):
        cp, _, values = line.split("\t")
        readings = [v.split(":")[0] for v in values.split() if set(v.split(":")[1]) & {"E", "N"}]
        if readings:
            out[int(cp[2:], 16)] = readings
    return out


def given_name_readings(data_dir, main, dictionary):
    """For each character of the table that a word or its main reading can
    read otherwise than the table allows (initial-sound forms aside, as a
    name may be written either way): those readings, and the one a given
    name takes instead, its main reading where the table has it, else the
    table's educational reading, else its first (十 is 시 in 十月, 六 유 in
    六月, 則 즉 in 然則: a given name reads 십, 육, 칙; 鏃 is 촉 alone, 족 in
    the table).  As lines given<TAB>HANJA<TAB>NAME READING<TAB>READINGS."""
    table = load_name_readings(data_dir)
    educational = {}
    for number, line in lines(os.path.join(data_dir, "unihan-khangul.txt")):
        cp, _, values = line.split("\t")
        educational[int(cp[2:], 16)] = [v.split(":")[0] for v in values.split() if "E" in v.split(":")[1]]
    used = collections.defaultdict(set)
    for hanja, reading in dictionary.items():
        if len(hanja) == len(reading):
            for c, s in zip(hanja, reading):
                used[ord(c)].add(s)

    def same(a, b):
        return a == b or initial_rule(a) == initial_rule(b)

    out = []
    for cp, allowed in sorted(table.items()):
        other = sorted(s for s in used[cp] | {main.get(cp, allowed[0])} if not any(same(s, a) for a in allowed))
        if not other:
            continue
        m = main.get(cp)
        name = m if m and any(same(m, a) for a in allowed) else (educational.get(cp) or allowed)[0]
        out.append(f"given\t{chr(cp)}\t{name}\t{' '.join(other)}")
    return out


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
    cps |= {ksx1001.FIRST + i for i, r in enumerate(table) if r != ksx1001.UNKNOWN}
    for cp in sorted(cps):
        kh = khangul.get(cp, [])
        educational = [r for r, e in kh if e]
        lh = singles.get(chr(cp), [])
        tab = table[cp - ksx1001.FIRST] if ksx1001.FIRST <= cp <= ksx1001.LAST else ksx1001.UNKNOWN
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


def etymological(hanja, reading, every, unify, main):
    """A listed reading with the initial-sound and 렬/률 rules undone.  Where
    two readings of the first character give the listed one (寧 녕 and 령
    both 영), the character's main reading, else the first in Hangul order:
    the same input always gives the same tables."""
    out = list(reading)
    c = unify(hanja[0])
    undone = sorted(r for r in every.get(c, set()) if r != out[0] and initial_rule(r) == out[0])
    if undone:
        out[0] = main.get(c) if main.get(c) in undone else undone[0]
    for i in range(1, len(out)):
        for base, ruled in YEOL_YUL.items():
            if out[i] == ruled and base in every.get(unify(hanja[i]), set()) and \
                    after_vowel_or_nieun(out[i - 1]):
                out[i] = base
    return "".join(out)


def modern_form(hanja, reading):
    """A reading in its South Korean spelling, as the word is written alone:
    the initial-sound rule on its first syllable, 렬/률 after a vowel or ㄴ
    as 열/율."""
    out = [initial_rule(reading[0])]
    for s in reading[1:]:
        out.append(YEOL_YUL.get(s, s) if after_vowel_or_nieun(out[-1]) else s)
    return "".join(out)


# The Sino-Korean words that standard spelling writes with the genitive s
# (한글 맞춤법 제30항 3: 곳간 셋방 숫자 찻간 툇간 횟수); elsewhere a listed
# reading that shows it (十二音技法 십이음깃법) is written without.
GENITIVE_S_WORDS = {"庫間": "곳간", "貰房": "셋방", "數字": "숫자", "車間": "찻간", "退間": "툇간", "回數": "횟수"}


def without_genitive_s(hanja, reading, every, unify):
    """The reading with the genitive s taken off each syllable that is no
    reading of its character but is one without its final ㅅ."""
    out = list(reading)
    for i, (c, s) in enumerate(zip(hanja, reading)):
        readings = every.get(unify(c), set())
        if s in readings or (ord(s) - 0xAC00) % 28 != 19 or chr(ord(s) - 19) not in readings:
            continue
        if any(hanja[j:j + 2] == w and reading[j:j + 2] == r and j <= i < j + 2
               for w, r in GENITIVE_S_WORDS.items() for j in (i - 1, i)):
            continue
        out[i] = chr(ord(s) - 19)
    return "".join(out)


def customary_change(reading, i, s):
    """Whether s, in place of syllable i of reading, is a customary sound
    change of a kind the standard writes: the initial made tense (使道
    사또, 退字 퇴짜) or plain from aspirated (娑婆 사바, 陀羅尼 다라니); ㄴ
    read ㄹ after ㄴ (論難 논란, 困難 곤란); a final dropped before the
    same consonant (木瓜 모과, 南無 나무)."""
    l0, v0, t0 = jamo(reading[i])
    l1, v1, t1 = jamo(s)
    if (v0, t0) == (v1, t1) and (l0, l1) in CUSTOMARY_INITIALS:
        return True
    if (v0, t0) == (v1, t1) and (l0, l1) == (NIEUN, RIEUL) and i > 0 and jamo(reading[i - 1])[2] == FINAL_NIEUN:
        return True
    return (l0, v0) == (l1, v1) and t1 == 0 and i + 1 < len(reading) and \
        FINAL_OF_INITIAL.get(jamo(reading[i + 1])[0]) == t0


# Initial consonants (index): plain to tense, and aspirated to plain.
CUSTOMARY_INITIALS = {(0, 1), (3, 4), (7, 8), (9, 10), (12, 13), (17, 7), (16, 3), (14, 12), (15, 0)}
FINAL_NIEUN = 4
# The final consonant (index) that sounds as each initial (index).
FINAL_OF_INITIAL = {0: 1, 2: 4, 3: 7, 5: 8, 6: 16, 7: 17, 9: 19, 12: 22, 14: 23, 15: 24, 16: 25, 17: 26, 18: 27}


def choose(words, main, every, unify, modern, report, rules_of="modern", parts=None):
    """One reading a word, by the rules of the module's docstring; with
    rules_of="usage", by the rules before the modern evidence (for --report's
    count of changed choices).  Returns (chosen, misprints): misprints are
    the words whose one listed reading has a syllable that is no reading of
    its character, left to the characters."""
    chosen, open_words, misprints = {}, {}, set()
    parts = parts or {}
    customary_words = report.setdefault("customary words", [])

    def readings_of_characters(h, r):
        return all(s in every.get(unify(c), set()) for c, s in zip(h, r))

    lone = {}  # one listed reading, with a syllable no source gives its character
    for hanja, readings in words.items():
        forms = sorted({etymological(hanja, r, every, unify, main) for r in readings})
        if len(forms) == 1:
            if rules_of == "modern" and not readings_of_characters(hanja, forms[0]):
                lone[hanja] = forms[0]
                continue
            chosen[hanja] = forms[0]
            report["one reading"] += 1
        else:
            open_words[hanja] = forms

    # A word of the modern list is evidence for a reading only when no
    # settled word reads so: 예능 is 藝能, and says nothing of 睿陵; when a
    # form is such a homonym, the list says nothing of the word at all.
    settled = collections.Counter(modern_form(h, r) for h, r in chosen.items())
    for hanja, reading in lone.items():
        fixed = without_genitive_s(hanja, reading, every, unify)
        if fixed != reading and readings_of_characters(hanja, fixed):
            chosen[hanja] = fixed
            report["genitive s dropped"] += 1
            continue
        listed = modern_form(hanja, reading)
        by_characters = "".join(s if s in every.get(unify(c), set()) else main.get(unify(c), "?")
                                for c, s in zip(hanja, reading))
        if (listed not in modern or settled[listed]) and modern_form(hanja, by_characters) in modern:
            misprints.add(hanja)
            report["misprints left to the characters"] += 1
        else:
            # Customary and Buddhist sounds (六月 유월, 菩提 보리) and the
            # words no evidence speaks for: kept as listed.
            chosen[hanja] = reading
            report["one reading"] += 1

    usage = collections.Counter()
    for hanja, reading in chosen.items():
        for c, s in zip(hanja, reading):
            usage[unify(c), s] += 1

    # The settled readings of the words that contain each open word.
    containing = collections.defaultdict(collections.Counter)
    if rules_of == "modern":
        for hanja, reading in chosen.items():
            for length in range(2, len(hanja)):
                for at in range(0, len(hanja) - length + 1):
                    part = hanja[at:at + length]
                    if part in open_words:
                        containing[part][reading[at:at + length]] += 1

    def modern_word(h, r, forms):
        if any(modern_form(h, f) in modern and settled[modern_form(h, f)] for f in forms):
            return 0
        return modern_form(h, r) in modern

    def compound(h, r):
        return sum(1 for i in range(1, len(h)) if h[i:] in words and
                   any(initial_rule(b) == r[i] != b for b in every.get(unify(h[i]), set())))

    def customary(h, r, forms):
        """A reading with syllables that are no reading of their character
        that is a customary sound of the word: modern Korean writes it, no
        word settled apart spells it, and each such syllable is explained,
        by a word inside it read so (菩提樹 보리수: 菩提 보리) or by a sound
        change of a known kind from the syllable a reading by the characters
        has there (customary_change: 論難 논란, 木瓜 모과)."""
        if modern_form(h, r) not in modern or settled[modern_form(h, r)]:
            return False
        by_characters = [f for f in forms if readings_of_characters(h, f)]
        for i, (c, s) in enumerate(zip(h, r)):
            if s in every.get(unify(c), set()):
                continue
            if any(r[j:k] == parts.get(h[j:k]) for j in range(0, i + 1) for k in range(i + 1, len(h) + 1)
                   if k - j >= 2 and k - j < len(h)):
                continue
            if not any(customary_change(f, i, s) for f in by_characters):
                return False
        return True

    def characters_or_customary(h, r, forms):
        if readings_of_characters(h, r):
            return 1
        # A customary sound (論難 논란, 木瓜 모과) wins where modern Korean
        # writes no reading by the characters as no other word.
        if rules_of == "modern" and customary(h, r, forms) and \
                not any(modern_form(h, f) in modern and not settled[modern_form(h, f)]
                        for f in forms if readings_of_characters(h, f)):
            return 2
        return 0

    rules = [("readings of its characters", characters_or_customary)]
    if rules_of == "modern":
        rules += [
            ("longer words", lambda h, r: containing[h][r]),
            ("modern words", modern_word),
        ]
    rules += [("compounds", compound)]
    rules += [
        ("usage", lambda h, r: sum(usage[unify(c), s] for c, s in zip(h, r))),
        ("main readings", lambda h, r: sum(main.get(unify(c)) == s for c, s in zip(h, r))),
    ]
    for hanja, forms in open_words.items():
        for name, score in rules:
            scores = [score(hanja, f, forms) if score in (modern_word, characters_or_customary) else score(hanja, f)
                      for f in forms]
            best = max(scores)
            kept = [f for f, s in zip(forms, scores) if s == best]
            if len(kept) < len(forms):
                forms = kept
                if len(forms) == 1:
                    if score is characters_or_customary and best == 2:
                        report["customary sounds"] += 1
                        customary_words.append(f"{hanja} {modern_form(hanja, forms[0])}")
                    else:
                        report[name] += 1
                    break
        else:
            report["Hangul order"] += 1
        chosen[hanja] = forms[0]
    return chosen, misprints


def load_modern_words(path):
    with open(path, encoding="utf-8") as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def build(data_dir, report, hold_out=False, pairs_report=False):
    """The main readings, the compatibility ideographs, the dictionary, the
    names' lines and the pairs' readings (PairReadings)."""
    khangul, ksx, compat, words, singles, table = load_sources(data_dir)
    main, every = main_readings(khangul, ksx, singles, table)

    def unify(c):
        return compat.get(ord(c), ord(c))

    if hold_out:
        # Only for the accuracy script: the library users get has them all.
        held = load_word_list(os.path.join(data_dir, "dev", "heldout-words.txt"), "held-out words")
        for hanja in held:
            words.pop(hanja, None)
        report["held out"] = len(held)
    modern = load_modern_words(os.path.join(data_dir, "modern-words.txt"))
    exceptions = load_word_list(os.path.join(data_dir, "exceptions.txt"), "exceptions")
    # The words inside a word that may explain its customary sound: those
    # of one reading, and the exceptions.
    parts = {h: rs[0] for h, rs in words.items() if len(rs) == 1}
    parts.update({h: r for h, (r,) in exceptions.items()})
    chosen, _ = choose(words, main, every, unify, modern, report, parts=parts)
    before, _ = choose(words, main, every, unify, modern, collections.Counter(), rules_of="usage")
    report["choices changed"] = sum(1 for h, r in chosen.items() if before.get(h) != r)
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
    main = dict(main)
    for cp, reading in readings_in_words(dictionary, main).items():
        report["characters read as in words"] += main.get(cp) != reading
        main[cp] = reading
    surnames = {ord(f[1]): f[2] for _, line in lines(os.path.join(data_dir, "names.txt"))
                for f in [line.split("\t")] if f[0] == "surname" and len(f[1]) == 1 and len(f) > 2}
    educational = {cp for cp, readings in khangul.items() if any(e for _, e in readings)}
    pair_rule = PairReadings(dictionary, main, every, modern, surnames, educational)
    pairs = pair_rule.table()
    report["pairs read otherwise"] = len(pairs)
    if pairs_report:
        pair_rule.report(report)
    names = load_names(data_dir, dictionary) + given_name_readings(data_dir, main, dictionary)
    return main, compat, dictionary, names, pairs


def readings_in_words(dictionary, main, least=5, share=0.8):
    """The characters that the dictionary's words read otherwise than their
    main reading, in at least least words and share of the words that have
    them: their reading in those words (車 차: 自動車 자동차, 馬車 마차 and 654
    more, against 人力車 인력거 and 123; 飡 찬 in the Silla ranks, 泌 비 of 分泌).
    A word the dictionary lacks, or a character alone, reads so too."""
    longest = max(map(len, dictionary))

    def begins_word(hanja, k):
        return any(hanja[k:k + n] in dictionary for n in range(2, min(longest, len(hanja) - k) + 1))

    counts = collections.defaultdict(collections.Counter)
    for hanja, reading in dictionary.items():
        if len(hanja) == len(reading):
            for k, (c, s) in enumerate(zip(hanja, reading)):
                # A syllable that begins a word, the whole or one inside it
                # (起床喇叭 기상나팔), may show the initial-sound rule or not
                # (寥廓 료곽 and 요곽): no evidence of the character's reading.
                m = main.get(ord(c), s)
                if (initial_rule(s) != s or initial_rule(m) != m) and (k == 0 or begins_word(hanja, k)):
                    continue
                counts[ord(c)][s] += 1
    out = {}
    for cp, c in counts.items():
        (top, n), total = c.most_common(1)[0], sum(c.values())
        # A reading that only shows the initial-sound rule (奴隸 노예) is
        # South Korean spelling of the same sound, which ko-kp keeps as 례.
        m = main.get(cp, top)
        if n >= least and n >= share * total and top != initial_rule(m):
            out[cp] = top
    return out


class PairReadings:
    """The reading of two Hanja that the dictionary lacks, where one of them
    read otherwise than its main reading makes a word that the main
    readings do not (計畫 계획, not 계화; 企畫 기획, not 기화).

    A reading of the pair is a word when modern Korean writes it
    (data/modern-words.txt) and no word of the dictionary spells it but one
    that shares a Hanja with the pair in the same place: 기화 is 氣化, 奇貨
    and others, none with 企 or 畫, so it says nothing of 企畫.  Only the
    dictionary's words are such evidence for another reading (企劃 기획 for
    企畫): the word list alone is Hangul, and a homophone of other Hanja
    would change a reading that was right.  The other reading is each
    character's other readings in any source (kHangul, libhangul's
    characters, its KS X 1001 section), an initial-sound form taken as the
    reading it comes from, one character changed at a time, and one that
    the dictionary's words give the character in the same place (first or
    not) in four of five words and three at least (更 경 after another
    Hanja), unless it has an educational Hanja there in fewer than three
    words (畫 is 畵 in all its words): the other readings of rare
    characters, with little to say for them, would read the many words of
    their syllable into any pair.  Half the words, not four in five, would
    read more of the dictionary's words right by their characters alone
    (器樂 기악), and some that read right wrong (樂歲 낙세 as 악세).
    Not a surname's name reading (the names' rules read names), nor 不
    before ㄷ and ㅈ (a sound rule).  The pair's reading changes when its
    main readings are no word and exactly one other reading is."""

    LEAST, SHARE = 3, 0.8

    def __init__(self, dictionary, main, every, modern, surnames, educational):
        self.dictionary, self.main, self.modern, self.educational = dictionary, main, modern, educational
        self.two = {h: r for h, r in dictionary.items() if len(h) == 2 == len(r)}
        self.spelling = collections.defaultdict(set)
        for h, r in self.two.items():
            self.spelling[modern_form(h, r)].add(h)
        self.usage = collections.defaultdict(collections.Counter)
        for h, r in dictionary.items():
            if len(h) == len(r):
                for k, (c, s) in enumerate(zip(h, r)):
                    self.usage[ord(c), min(k, 1)][s] += 1
        self.others = {}
        for cp, m in main.items():
            rs = set(every.get(cp, ())) | {m}
            out = {r for r in rs if r != m and r != surnames.get(cp) and
                   not any(o != r and initial_rule(o) == r for o in rs)}
            if out and cp != ord("不") and cp < 0x10000:
                self.others[cp] = sorted(out)

    def is_word(self, h, reading, left_out=None):
        form = modern_form(h, reading)
        if form not in self.modern:
            return False
        spelt = self.spelling[form] - {left_out}
        return not spelt or any(o[k] == h[k] for o in spelt for k in (0, 1))

    def shown_by_words(self, h, reading, left_out=None):
        return modern_form(h, reading) in self.modern and \
            any(o[k] == h[k] for o in self.spelling[modern_form(h, reading)] - {left_out} for k in (0, 1))

    def used(self, cp, k, s, left_out=None):
        c = self.usage[cp, k]
        mine = left_out is not None and ord(left_out[k]) == cp
        n = c[s] - (mine and self.dictionary[left_out][k] == s)
        total = sum(c.values()) - mine
        if total < self.LEAST:
            return cp in self.educational
        return n >= self.LEAST and n >= self.SHARE * total

    def reading(self, h, left_out=None):
        """The pair's reading by the rule, or None for its main readings;
        left_out: a word of the dictionary to read as if it lacked it."""
        a, b = map(ord, h)
        if a not in self.main or b not in self.main:
            return None
        m = self.main[a] + self.main[b]
        if self.is_word(h, m, left_out):
            return None
        found = [m[:k] + s + m[k + 1:] for k, cp in enumerate((a, b)) for s in self.others.get(cp, ())
                 if self.used(cp, k, s, left_out) and self.shown_by_words(h, m[:k] + s + m[k + 1:], left_out)]
        return found[0] if len(found) == 1 else None

    def table(self):
        """Every pair the rule reads otherwise: only a pair that shares a
        Hanja with a word of the dictionary, in the same place and read the
        same, can be read otherwise, so the words give them all."""
        by_other = collections.defaultdict(list)  # (place, syllable): the characters
        for cp, rs in self.others.items():
            for s in rs:
                for k in (0, 1):
                    if self.used(cp, k, s):
                        by_other[k, s].append(cp)
        out = {}
        for o, r in self.two.items():
            if modern_form(o, r) not in self.modern:
                continue
            for k in (0, 1):
                for cp in by_other.get((k, r[k]), ()):
                    h = o[:k] + chr(cp) + o[k + 1:]
                    if h in out or h in self.dictionary or ord(h[1 - k]) >= 0x10000:
                        continue
                    reading = self.reading(h)
                    if reading:
                        out[h] = reading
        return out

    def report(self, report):
        """The dictionary's words of two Hanja read as if it lacked each:
        how the rule changes what their main readings give."""
        for h, r in self.two.items():
            if any(ord(c) >= 0x10000 for c in h) or ord(h[0]) not in self.main or ord(h[1]) not in self.main:
                continue
            report["pairs read"] += 1
            x = self.reading(h, left_out=h)
            if x:
                m = self.main[ord(h[0])] + self.main[ord(h[1])]
                was = "right" if modern_form(h, m) == modern_form(h, r) else "wrong"
                now = "right" if modern_form(h, x) == modern_form(h, r) else "wrong"
                report[f"pairs {was} to {now}"] += 1
                if was != now or now == "wrong":
                    report.setdefault(f"pairs {was} to {now} words", []).append(
                        f"{h} {modern_form(h, m)}>{modern_form(h, x)}")


def is_ideograph(c):
    cp = ord(c)
    return 0x3400 <= cp <= 0x4DBF or 0x4E00 <= cp <= 0x9FFF or 0xF900 <= cp <= 0xFAFF or cp >= 0x20000


def is_syllables(text):
    return bool(text) and all(0xAC00 <= ord(c) <= 0xD7A3 for c in text)


def load_names(data_dir, dictionary):
    """The lines of data/names.txt and data/context-words.txt, checked, each
    as KIND<TAB>FIELDS for the reader (src/reader/names.cpp reads them).  A
    word after a context word written in two Hanja or more is also looked
    for in Hangul, as the dictionary reads it (拒絶 거절): text that writes
    the next word in Hangul reads the context word alike."""
    out = []
    path = os.path.join(data_dir, "names.txt")
    for number, line in lines(path):
        fields = line.split("\t")
        kind, word = fields[0], fields[1] if len(fields) > 1 else ""
        hanja = word and all(is_ideograph(c) for c in word)
        # The reader keeps a word in 64 bits (src/reader/names.hpp): two
        # Hanja a surname, three a suffix or title, four syllables a title
        # in Hangul.
        if kind == "surname" and hanja and len(word) <= 2 and len(fields) > 2 and \
                is_syllables(fields[2]) and len(fields[2]) == len(word):
            out.append(f"surname\t{word}\t{fields[2]}")
        elif kind in ("suffix", "title") and ((hanja and len(word) <= 3) or
                                              (kind == "title" and is_syllables(word) and len(word) <= 4)):
            out.append(f"{kind}\t{word}")
        else:
            raise DataError(f"{path}:{number}: expected surname HANJA READING (two Hanja at most), "
                            "suffix HANJA or title WORD (three Hanja or four syllables at most)")
    path = os.path.join(data_dir, "context-words.txt")
    for number, line in lines(path):
        fields = line.split("\t")
        if len(fields) != 3 or len(fields[0]) < 2 or not all(is_ideograph(c) for c in fields[0]) or \
                not is_syllables(fields[1]) or len(fields[1]) != len(fields[0]) or not fields[2].split():
            raise DataError(f"{path}:{number}: expected HANJA (two or more), READING and the words after it")
        after = fields[2].split()
        for word in list(after):
            if len(word) >= 2 and all(is_ideograph(c) for c in word):
                if word not in dictionary:
                    raise DataError(f"{path}:{number}: {word} is no word of the dictionary")
                hangul = modern_form(word, dictionary[word])
                if hangul not in after:
                    after.append(hangul)
        out.append(f"context\t{fields[0]}\t{fields[1]}\t{' '.join(after)}")
    return out


def write_names(names):
    """The C++ of the names' and context words' lines."""
    out = [f"extern const char32_t *const name_lines[{len(names)}] = {{"]
    out += [f'    U"{line}",'.replace("\t", "\\t") for line in names]
    out += ["};", f"extern const std::size_t name_line_count = {len(names)};", ""]
    return out


def units(text):
    data = text.encode("utf-16-le")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def listed_readings(data_dir):
    """Every reading Unihan lists of each ideograph, as (code point,
    syllable) in order: what an author's gloss may spell (金 김 as well as
    금)."""
    out = []
    for number, line in lines(os.path.join(data_dir, "unihan-khangul.txt")):
        cp, _, values = line.split("\t")
        for value in values.split():
            out.append((int(cp[2:], 16), ord(value.split(":")[0])))
    return sorted(set(out))


PAIR_FILTER_BITS = 1 << 16


def pair_filter_bit(key):
    """The bit of a pair's key (first << 16 | second) in the filter: as
    pair_may_read computes it."""
    return (key * 0x9E3779B1 & 0xFFFFFFFF) >> 16


def write_cpp(main, compat, dictionary, names, pair_readings, listed, path):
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
        raise DataError("the dictionary outgrows the reader's index (src/reader/words.hpp)")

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
    # The pairs' readings, sorted by their two Hanja (BMP) as one key.
    pair_keys = sorted(ord(h[0]) << 16 | ord(h[1]) for h in pair_readings)
    out += array("std::uint32_t", "pair_keys", pair_keys, per_line=8, fmt="0x{:08X}")
    out += array("std::uint16_t", "pair_readings",
                 [ord(s) for k in pair_keys for s in pair_readings[chr(k >> 16) + chr(k & 0xFFFF)]])
    out += [f"extern const std::size_t pair_count = {len(pair_keys)};"]
    # A bit for each hash of a key that some pair has (pair_may_read in
    # src/reader/words.hpp): most pairs of single pieces find theirs clear
    # and need no search.
    bits = [0] * (PAIR_FILTER_BITS // 64)
    for key in pair_keys:
        b = pair_filter_bit(key)
        bits[b >> 6] |= 1 << (b & 63)
    out += array("std::uint64_t", "pair_filter", bits, per_line=4, fmt="0x{:016X}")
    out += array("std::uint32_t", "listed_ideographs", [c for c, _ in listed], fmt="0x{:05X}")
    out += array("std::uint16_t", "listed_readings", [r for _, r in listed])
    out += [f"extern const std::size_t listed_count = {len(listed)};"]
    out += [f"extern const std::size_t supplementary_count = {len(supplementary)};",
            f"extern const std::size_t words_size = {len(records)};", ""]
    out += write_names(names)
    out += ["} // namespace tavrinel::data", ""]
    ksx1001.write_if_changed(path, "\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data_dir")
    parser.add_argument("--cpp", dest="cpp_out")
    parser.add_argument("--report", action="store_true", help="print how each word was decided")
    parser.add_argument("--hold-out", action="store_true",
                        help="leave out the held-out words of data/dev/ (for tools/accuracy.py)")
    args = parser.parse_args()
    report = collections.Counter()
    try:
        main_reading, compat, dictionary, names, pairs = build(args.data_dir, report, args.hold_out, args.report)
    except (DataError, OSError, ValueError) as e:
        print(f"generate_reader.py: {e}", file=sys.stderr)
        return 1
    if args.cpp_out:
        write_cpp(main_reading, compat, dictionary, names, pairs, listed_readings(args.data_dir), args.cpp_out)
    if args.report:
        print(f"{len(main_reading)} ideographs with a reading, {len(dictionary)} dictionary words")
        for name in ("characters read as in words", "held out", "one reading", "genitive s dropped",
                     "misprints left to the characters", "customary sounds", "readings of its characters",
                     "compounds", "longer words", "modern words", "usage", "main readings", "Hangul order",
                     "exceptions", "choices changed"):
            print(f"  {name}: {report[name]}")
            if name == "customary sounds":
                print(f"    ({', '.join(report['customary words'])})")
        print(f"  pairs read otherwise: {report['pairs read otherwise']}")
        print(f"  the dictionary's {report['pairs read']} words of two Hanja read as if it lacked each, "
              "the pairs' rule on their main readings:")
        for change in ("right to wrong", "wrong to right", "wrong to wrong"):
            print(f"    {change}: {report['pairs ' + change]}")
            if report.get(f"pairs {change} words"):
                print(f"      ({', '.join(report[f'pairs {change} words'])})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
