#!/usr/bin/env python3
"""Converting a Word document beside converting its text alone: a DOCX of
100 pages (python-docx, each paragraph cut into a plain, a bold and a
plain run), the same text as a .txt, and a DOCX ten times larger for the
peak memory.  Whole commands, median of 5, output to a file (a document
is written beside its target and renamed).  Nothing here is a test.
Usage: bench/documents.py [TAVRINEL]  (default build/native/tavrinel)
"""
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench", "documents")
TAVRINEL = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "native", "tavrinel")
# A page: 30 paragraphs of about 50 characters, a quarter of them Hanja.
PARAGRAPHS_A_PAGE = 30


def lines():
    """Mixed Hanja and Hangul lines: the dictionary's words with glosses."""
    path = os.path.join(WORK, "lines.txt")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_text.py"), "1", path], check=True)
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def make(pages, source):
    import docx
    docx_path = os.path.join(WORK, f"paper-{pages}.docx")
    text_path = os.path.join(WORK, f"paper-{pages}.txt")
    if os.path.exists(docx_path):
        return docx_path, text_path
    d = docx.Document()
    paragraphs = []
    for i in range(pages * PARAGRAPHS_A_PAGE):
        text = " ".join(source[(i * 3 + k) % len(source)] for k in range(3))
        third = len(text) // 3
        p = d.add_paragraph()
        p.add_run(text[:third])
        p.add_run(text[third:2 * third]).bold = True
        p.add_run(text[2 * third:])
        paragraphs.append(text)
    d.save(docx_path)
    with open(text_path, "w", encoding="utf-8") as f:
        f.write("\n".join(paragraphs) + "\n")
    return docx_path, text_path


def timed(command, runs=5):
    """Median wall time and peak RSS (KB) of a whole command."""
    times, peak = [], 0
    for _ in range(runs):
        start = time.perf_counter()
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, check=True)
        times.append(time.perf_counter() - start)
        peak = max(peak, int(r.stderr.decode().strip().splitlines()[-1]))
    times.sort()
    return times[len(times) // 2], peak


def main():
    os.makedirs(WORK, exist_ok=True)
    source = lines()
    rows = []
    for pages in (100, 1000):
        docx_path, text_path = make(pages, source)
        out = os.path.join(WORK, "out")
        for what, command in (("DOCX -o", [TAVRINEL, docx_path, "-o", out + ".docx"]),
                              ("its text", [TAVRINEL, "-j", "1", text_path, "-o", out + ".txt"]),
                              ("its text, stream", ["sh", "-c", f"{TAVRINEL} -j 1 {text_path} > {out}.stream"])):
            seconds, peak = timed(command)
            rows.append((pages, what, os.path.getsize(docx_path if what == "DOCX -o" else text_path), seconds, peak))
    print(f"{'pages':>6} {'input':<17} {'bytes':>10} {'ms':>8} {'peak MB':>8}")
    for pages, what, size, seconds, peak in rows:
        print(f"{pages:>6} {what:<17} {size:>10} {seconds * 1000:>8.1f} {peak / 1024:>8.1f}")


if __name__ == "__main__":
    main()
