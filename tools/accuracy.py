#!/usr/bin/env python3
"""Prints the accuracy of each reading mode, and of the npm package hanja,
on published pairs of Hanja and Hangul, and on the tests of data/dev/.

  words-dev      Hanja words printed beside their Hangul as 한글(漢字) on
                 Korean web pages (../shared/eval/words-dev.tsv, left out
                 when it is not beside the repository): names of
                 people, places, offices, terms.  The measure of accuracy,
                 read by the library users get; also by kind.  Where a
                 surname 柳 is printed 류, 유 counts too, and the other way
                 round: both spellings are accepted.
  held-out words libhangul dictionary words that a build of its own leaves
                 out of its dictionary (data/dev/heldout-words.txt,
                 TAVRINEL_HOLD_OUT): the character rules on words they
                 have not seen.  Each is scored against one reading, the
                 one the full dictionary chooses for it by the evidence of
                 modern usage (data/generate_reader.py), in South Korean
                 spelling; a word the dictionary leaves to its characters
                 (a misprint) is not scored.
  sentences      mixed-script sentences with Hangul versions
                 (data/dev/sentences.txt), read by the same build.  They
                 were written as tests, not drawn from published text, so
                 they show what falls, not how accurate the readings are.

Per Hanja: the share of Hanja whose syllable is the reference's; per word
or sentence: the share read wholly right.

Glosses (a word given with its Hanja, 한글(漢字), or the other way round):
  words-dev      each pair as the page printed it, 한글(漢字), and turned
                 round, 漢字(한글), through every style: how many come out
                 doubled or nested (민주주의(민주주의), 한자(漢字)(한자))
                 instead of the word once in the style;
  sentences      data/dev/glosses.txt, text written with glosses, against
                 its hangul style.

Usage: tools/accuracy.py [--misses] [TAVRINEL]   (--misses lists the
words-dev pairs ko-kr reads otherwise; default build/native/tavrinel; the
held-out build is made in build/accuracy/held-out; the peer is installed
with npm into build/accuracy/npm when it is missing, and left out when npm
cannot install it).
"""
import collections
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "data"))
import generate_reader  # noqa: E402  (the dictionary's choices and its Hangul rules)

PEER = "hanja@1.1.5"
PEER_DIR = os.path.join(ROOT, "build", "accuracy", "npm")
HELD_OUT_BUILD = os.path.join(ROOT, "build", "accuracy", "held-out")
WORDS_DEV = os.path.join(ROOT, "..", "shared", "eval", "words-dev.tsv")


def is_hanja(ch):
    cp = ord(ch)
    return (0x3400 <= cp <= 0x4DBF or 0x4E00 <= cp <= 0x9FFF or 0xF900 <= cp <= 0xFAFF
            or cp >= 0x20000)


def load_words_dev(path=WORDS_DEV):
    """(Hanja, [accepted readings], kind) of each pair."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            _, hanja, hangul, kind = line.rstrip("\n").split("\t")[:4]
            accepted = [hangul]
            if hanja[0] == "柳" and hangul[0] in "유류" and len(hanja) == len(hangul):
                accepted.append(("류" if hangul[0] == "유" else "유") + hangul[1:])
            out.append((hanja, accepted, kind))
    return out


def load_held_out():
    """The held-out words with the reading the full dictionary chooses."""
    chosen = dict(generate_reader.build(os.path.join(ROOT, "data"), collections.Counter())[2])
    words = []
    with open(os.path.join(ROOT, "data", "dev", "heldout-words.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            hanja = line.split("\t")[0]
            if hanja in chosen:
                words.append((hanja, [generate_reader.modern_form(hanja, chosen[hanja])]))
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


def load_glosses():
    out = []
    with open(os.path.join(ROOT, "data", "dev", "glosses.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            text, hangul = line.rstrip("\n").split("\t")
            out.append((text, hangul))
    return out


# What each style makes of a gloss of hanja read hangul: the word once.
GLOSSED = {
    "hangul": lambda hanja, hangul: hangul,
    "hanja-in-parentheses": lambda hanja, hangul: f"{hangul}({hanja})",
    "hangul-in-parentheses": lambda hanja, hangul: f"{hanja}({hangul})",
    "ruby": lambda hanja, hangul: f"<ruby>{hanja}<rp>(</rp><rt>{hangul}</rt><rp>)</rp></ruby>",
}


def gloss_report(tavrinel, dev):
    """The glosses of the words-dev pairs in both orders and every style,
    and the written sentences; returns the lines to print."""
    lines = ["glosses: doubled or nested of the words-dev pairs printed 한글(漢字) and turned round 漢字(한글)"]
    pairs = [(h, a[0]) for h, a, _ in dev]
    for style, single in GLOSSED.items() if pairs else ():
        cells = []
        for form in ("hangul(hanja)", "hanja(hangul)"):
            texts = [f"{g}({h})" if form == "hangul(hanja)" else f"{h}({g})" for h, g in pairs]
            outputs = run_lines([tavrinel, "-r", "ko-kr", f"--render={style}"], texts)
            bad = sum(got != single(h, g) for (h, g), got in zip(pairs, outputs))
            cells.append(f"{form} {bad}/{len(pairs)} ({100 * bad / len(pairs):.2f}%)")
        lines.append(f"  {style:<22}" + "   ".join(cells))
    sentences = load_glosses()
    outputs = run_lines([tavrinel, "-r", "ko-kr"], [t for t, _ in sentences])
    right = sum(got == want for (_, want), got in zip(sentences, outputs))
    lines.append(f"  sentences (data/dev/glosses.txt, hangul): {right}/{len(sentences)} whole")
    for (text, want), got in zip(sentences, outputs):
        if got != want and "--misses" in sys.argv:
            lines.append(f"  miss\t{text}\t{got}\t{want}")
    return lines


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


def held_out_build():
    """The command of a build whose dictionary leaves out the held-out words."""
    for command in (["cmake", "-S", ROOT, "-B", HELD_OUT_BUILD, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTAVRINEL_HOLD_OUT=ON", "-DTAVRINEL_TESTS=OFF"],
                    ["cmake", "--build", HELD_OUT_BUILD, "--target", "tavrinel_cli",
                     "-j", os.environ.get("JOBS") or str(os.cpu_count() or 1)]):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode:
            sys.exit(f"accuracy.py: {' '.join(command)} failed:\n{done.stdout}{done.stderr}")
    return os.path.join(HELD_OUT_BUILD, "tavrinel")


def cell(rh, th, ri, ti):
    return f"{100 * rh / th:6.2f}% of {th:5}  /  {100 * ri / ti:6.2f}% of {ti:4}"


def main():
    args = [a for a in sys.argv[1:] if a != "--misses"]
    tavrinel = args[0] if args else os.path.join(ROOT, "build", "native", "tavrinel")
    held = held_out_build()
    # The words set lies beside the repository (../shared/eval/) where it is
    # at hand; without it the sets of data/dev/ are measured alone.
    dev = load_words_dev(WORDS_DEV) if os.path.exists(WORDS_DEV) else []
    if not dev:
        print(f"({WORDS_DEV} not found: the words-dev set is left out)\n")
    sets = ([("words-dev", [(h, a) for h, a, _ in dev], "")] if dev else []) + [
        ("held-out words", load_held_out(), "held"),
        ("sentences", load_sentences(), "held")]
    systems = [("tavrinel -r table", [tavrinel, "-r", "table"], [held, "-r", "table"]),
               ("tavrinel -r ko-kr", [tavrinel, "-r", "ko-kr"], [held, "-r", "ko-kr"])]
    peer_command = peer()
    if peer_command:
        systems.append((f"npm {PEER}", peer_command, peer_command))
    print(f"{'system':<22}" + "".join(f"  {name + ' (per Hanja / whole)':>40}" for name, _, _ in sets))
    errors, by_kind = {}, {}
    for system, shipped, held_command in systems:
        cells = []
        for name, items, build in sets:
            outputs = run_lines(held_command if build else shipped, [source for source, _ in items])
            rh, th, ri, ti = score(items, outputs)
            errors[system, name] = th - rh
            cells.append(cell(rh, th, ri, ti))
            if name == "words-dev":
                kinds = collections.defaultdict(lambda: [[], []])
                for (h, a, kind), got in zip(dev, outputs):
                    kinds[kind][0].append((h, a))
                    kinds[kind][1].append(got)
                by_kind[system] = {k: score(*v) for k, v in kinds.items()}
        print(f"{system:<22}" + "".join(f"  {c:>40}" for c in cells))
    print()
    if dev:
        print("words-dev by kind (per Hanja / whole)")
        kinds = sorted(by_kind[systems[0][0]], key=lambda k: -by_kind[systems[0][0]][k][3])
        print(f"{'kind':<16}" + "".join(f"  {s:>40}" for s, _, _ in systems))
        for kind in kinds:
            print(f"{kind:<16}" + "".join(f"  {cell(*by_kind[s][kind]):>40}" for s, _, _ in systems))
        print()
    if peer_command:
        for name, _, _ in sets:
            ours, theirs = errors["tavrinel -r ko-kr", name], errors[f"npm {PEER}", name]
            cut = f"{theirs / ours:.1f}x fewer" if ours else "none left"
            print(f"{name}: ko-kr errors per Hanja {ours}, npm {theirs}: {cut}")
    else:
        print("(npm hanja not available: its column is left out)")
    print()
    print("\n".join(gloss_report(tavrinel, dev)))
    if "--misses" in sys.argv and dev:
        outputs = run_lines([tavrinel, "-r", "ko-kr"], [h for h, _, _ in dev])
        for (h, a, kind), got in zip(dev, outputs):
            if got not in a:
                print(f"miss\t{kind}\t{h}\t{got}\t{a[0]}")


if __name__ == "__main__":
    main()
