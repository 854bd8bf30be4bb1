#!/usr/bin/env python3
"""Converting a Word document beside converting its text alone: a DOCX of
100 pages (python-docx, each paragraph cut into a plain, a bold and a
plain run), the same text as a .txt, and a DOCX ten times larger for the
peak memory; and an HWP 5 file of the same paragraphs, in three runs of
character shapes each, made from a real sample of ../shared/hwp (its
streams read with olefile, its section written anew here, the compound
file by libgsf's gsf createole).  Whole commands, median of 5, output to a
file (a document is written beside its target and renamed).  Nothing here
is a test.
Usage: bench/documents.py [TAVRINEL]  (default build/native/tavrinel)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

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


HWP_SAMPLE = os.path.join(ROOT, "..", "shared", "hwp", "rhwp__basic_NewYear_s_Day.hwp")


def hwp_records(data):
    out, at = [], 0
    while at < len(data):
        (h,) = struct.unpack_from("<I", data, at)
        size, start = h >> 20, at + 4
        if size == 0xFFF:
            (size,) = struct.unpack_from("<I", data, start)
            start += 4
        out.append((h & 0x3FF, (h >> 10) & 0x3FF, data[start:start + size]))
        at = start + size
    return out


def hwp_record(tag, level, data):
    if len(data) < 0xFFF:
        return struct.pack("<I", tag | level << 10 | len(data) << 20) + data
    return struct.pack("<II", tag | level << 10 | 0xFFF << 20, len(data)) + data


def make_hwp(pages, source):
    """The DOCX's paragraphs in an HWP 5 file, or None without the sample
    or gsf.  The sample's first paragraph (its section and column
    definitions) is kept; each paragraph after it has a header, its text,
    three character-shape runs and a line segment, after the sample's
    second paragraph."""
    import olefile
    path = os.path.join(WORK, f"paper-{pages}.hwp")
    if os.path.exists(path):
        return path
    if not os.path.exists(HWP_SAMPLE) or not shutil.which("gsf"):
        return None
    with olefile.OleFileIO(HWP_SAMPLE) as ole:
        streams = {tuple(e): ole.openstream(e).read() for e in ole.listdir()}
    records = hwp_records(zlib.decompress(streams[("BodyText", "Section0")], -15))
    tops = [i for i, r in enumerate(records) if r[0] == 66 and r[1] == 0]
    head = b"".join(hwp_record(*r) for r in records[:tops[1]])
    template = {r[0]: r[2] for r in records[tops[1]:tops[2]] if r[1] == 1}
    header = bytearray(records[tops[1]][2])
    shape = template[68][4:8]
    body = []
    for i in range(pages * PARAGRAPHS_A_PAGE):
        text = " ".join(source[(i * 3 + k) % len(source)] for k in range(3))
        units = text.encode("utf-16-le") + b"\r\0"
        n = len(units) // 2
        third = len(text) // 3
        struct.pack_into("<IIHBBHHH", header, 0, n, 0, *struct.unpack_from("<HBB", header, 8), 3, 0, 1)
        body.append(hwp_record(66, 0, bytes(header)) + hwp_record(67, 1, units) +
                    hwp_record(68, 1, struct.pack("<I", 0) + shape + struct.pack("<I", third) + shape +
                               struct.pack("<I", 2 * third) + shape) +
                    hwp_record(69, 1, template[69][:36]))
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    streams[("BodyText", "Section0")] = packer.compress(head + b"".join(body)) + packer.flush()
    with tempfile.TemporaryDirectory(dir=WORK) as tree:
        for names, data in streams.items():
            os.makedirs(os.path.join(tree, *names[:-1]), exist_ok=True)
            with open(os.path.join(tree, *names), "wb") as f:
                f.write(data)
        subprocess.run(["gsf", "createole", path, *sorted(os.listdir(tree))], cwd=tree, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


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
        hwp_path = make_hwp(pages, source)
        out = os.path.join(WORK, "out")
        commands = [("DOCX -o", docx_path, [TAVRINEL, docx_path, "-o", out + ".docx"])]
        if hwp_path:
            commands.append(("HWP -o", hwp_path, [TAVRINEL, hwp_path, "-o", out + ".hwp"]))
        commands += [("its text", text_path, [TAVRINEL, "-j", "1", text_path, "-o", out + ".txt"]),
                     ("its text, stream", text_path, ["sh", "-c", f"{TAVRINEL} -j 1 {text_path} > {out}.stream"])]
        for what, path, command in commands:
            seconds, peak = timed(command)
            rows.append((pages, what, os.path.getsize(path), seconds, peak))
    if not os.path.exists(HWP_SAMPLE) or not shutil.which("gsf"):
        print("(no HWP rows: ../shared/hwp or gsf, of libgsf-bin, is missing)")
    print(f"{'pages':>6} {'input':<17} {'bytes':>10} {'ms':>8} {'peak MB':>8}")
    for pages, what, size, seconds, peak in rows:
        print(f"{pages:>6} {what:<17} {size:>10} {seconds * 1000:>8.1f} {peak / 1024:>8.1f}")


if __name__ == "__main__":
    main()
