"""HWP 5 documents through the command, on the real files of ../shared/hwp,
each result read back by readers that are not ours: olefile (the compound
file and its streams) with the records parsed here, and the npm package
@ohah/hwpjs (toJson, toMarkdown).
And the service on the same files.
Usage: test_hwp.py TAVRINEL SHARED_HWP_DIR WORK_DIR [TAVRINEL_SERVER]"""

import glob
import http.client
import json
import re
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import olefile

TAVRINEL = SAMPLES = WORK = SERVER = None
HERE = os.path.dirname(os.path.abspath(__file__))

# The samples refused, and a word of what the refusal says.
REFUSED = {
    "password-12345.hwp": "password-protected",
    "distribution.hwp": "distribution document",
    "viewtext.hwp": "distribution document",
    "rhwp__hwp-3.0-HWPML.hwp": "distribution document",
    "rhwp__hwp3-sample13.hwp": "HWP 3",
}
TEXT_STREAMS = ("BodyText/Section", "PrvText", "\x05HwpSummaryInformation")
PARA_HEADER, PARA_TEXT, PARA_CHAR_SHAPE, PARA_LINE_SEG, PARA_RANGE_TAG = 66, 67, 68, 69, 70


def run(*args):
    # Glosses kept: these tests read the container's rewriting, a syllable
    # for each Hanja, and a gloss shown once (행복(幸福) 행복) would change
    # a paragraph's length.
    return subprocess.run([TAVRINEL, "--glosses=keep", *args], capture_output=True)


def is_hanja(c):
    o = ord(c)
    return 0x4E00 <= o <= 0x9FFF or 0x3400 <= o <= 0x4DBF or 0xF900 <= o <= 0xFAFF or 0x20000 <= o <= 0x3134F


def is_hangul(c):
    return 0xAC00 <= ord(c) <= 0xD7A3


def same_but_hanja(test, before, after, where):
    """after is before with Hanja read as Hangul syllables, one for one."""
    b, a = list(before), list(after)
    test.assertEqual(len(b), len(a), f"{where}: {before!r} / {after!r}")
    for x, y in zip(b, a):
        if x != y:
            test.assertTrue(is_hanja(x) and is_hangul(y), f"{where}: {x!r} became {y!r} in {after!r}")


def streams(path):
    # Strict: a structure olefile finds incorrect (not only fatal) fails.
    with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
        data = {"/".join(e): ole.openstream(e).read() for e in ole.listdir(streams=True, storages=False)}
        # Each storage's class id and time of modification (creation's is
        # not written again).
        storages = {"/".join(e): (ole.getclsid(e), ole.getmtime(e))
                    for e in ole.listdir(streams=False, storages=True)}
        storages[""] = (ole.root.clsid, ole.root.getmtime())
    return data, storages


def records(section):
    """(tag, level, data) of each record, by the format's 32-bit headers."""
    out, at = [], 0
    while at < len(section):
        (h,) = struct.unpack_from("<I", section, at)
        tag, level, size = h & 0x3FF, (h >> 10) & 0x3FF, h >> 20
        at += 4
        if size == 0xFFF:
            (size,) = struct.unpack_from("<I", section, at)
            at += 4
        out.append((tag, level, section[at:at + size]))
        at += size
    assert at == len(section)
    return out


def sections(data):
    """Each section's records, decompressed as the FileHeader says."""
    (flags,) = struct.unpack_from("<I", data["FileHeader"], 36)
    out = {}
    for name, value in data.items():
        if name.startswith("BodyText/Section"):
            out[name] = records(zlib.decompress(value, -15) if flags & 1 else value)
    return out


def paragraphs(recs):
    """(header, text units, char shapes, line segments, range tags) of each
    paragraph: the records one level below its header."""
    out = []
    for i, (tag, level, data) in enumerate(recs):
        if tag != PARA_HEADER:
            continue
        parts = {}
        for t, lv, d in recs[i + 1:]:
            if lv <= level:
                break
            if lv == level + 1 and t in (PARA_TEXT, PARA_CHAR_SHAPE, PARA_LINE_SEG, PARA_RANGE_TAG):
                parts.setdefault(t, d)
        text = parts.get(PARA_TEXT, b"")
        out.append((data, struct.unpack(f"<{len(text) // 2}H", text), parts.get(PARA_CHAR_SHAPE, b""),
                    parts.get(PARA_LINE_SEG, b""), parts.get(PARA_RANGE_TAG, b"")))
    return out


def section_of(recs):
    return b"".join(struct.pack("<I", t | lv << 10 | len(d) << 20) + d if len(d) < 0xFFF
                    else struct.pack("<II", t | lv << 10 | 0xFFF << 20, len(d)) + d for t, lv, d in recs)


def edit_section(test, path, change):
    """A copy of a compressed sample's Section0 changed by change(plain
    bytes), compressed again and padded to its stored size (olefile writes
    streams of the same size; inflate stops at the end of the deflate
    stream).  Returns the stored size."""
    with olefile.OleFileIO(path, write_mode=True) as ole:
        stored = ole.openstream("BodyText/Section0").read()
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        data = packer.compress(change(zlib.decompress(stored, -15), len(stored))) + packer.flush()
        if len(data) > len(stored):
            test.skipTest("the changed section does not fit its stream")
        ole.write_stream("BodyText/Section0", data + b"\0" * (len(stored) - len(data)))


def text_of(units):
    """The characters of a paragraph, controls taken out (each with its
    payload: eight units for every code below 32 but 0, 10, 13, 24-31)."""
    out, controls, i = [], [], 0
    while i < len(units):
        u = units[i]
        if u < 32:
            width = 1 if u in (0, 10, 13) or u >= 24 else 8
            controls.append(units[i:i + width])
            out.append("\n")
            i += width
        else:
            out.append(chr(u))
            i += 1
    text = "".join(out).encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")
    return text, controls


class Samples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not SAMPLES:
            raise unittest.SkipTest("../shared/hwp is missing: the HWP samples are not tested")
        cls.out = tempfile.mkdtemp(dir=WORK)
        cls.converted = {}
        for path in sorted(glob.glob(os.path.join(SAMPLES, "*.hwp"))):
            out = os.path.join(cls.out, os.path.basename(path))
            cls.converted[os.path.basename(path)] = (path, out, run(path, "-o", out))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out)

    def test_refused(self):
        for name, why in REFUSED.items():
            with self.subTest(name):
                path, out, r = self.converted[name]
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertIn(why, r.stderr.decode())
                self.assertIn(name, r.stderr.decode())
                self.assertFalse(os.path.exists(out))
        self.assertEqual(len(self.converted), 55)

    def test_every_other_converts_in_place(self):
        with_hanja = 0
        for name, (path, out, r) in self.converted.items():
            if name in REFUSED:
                continue
            with self.subTest(name):
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                before, storages_before = streams(path)
                after, storages_after = streams(out)
                self.assertEqual(storages_before, storages_after)
                self.assertEqual(sorted(before), sorted(after))
                for stream, data in before.items():
                    if not stream.startswith(TEXT_STREAMS):
                        self.assertEqual(data, after[stream], stream)
                sb, sa = sections(before), sections(after)
                changed = False
                for section in sb:
                    rb, ra = sb[section], sa[section]
                    self.assertEqual([r[:2] for r in rb], [r[:2] for r in ra], section)  # the same records
                    pb, pa = paragraphs(rb), paragraphs(ra)
                    self.assertEqual(len(pb), len(pa), section)
                    for k, (b, a) in enumerate(zip(pb, pa)):
                        where = f"{name} {section} paragraph {k}"
                        tb, cb = text_of(b[1])
                        ta, ca = text_of(a[1])
                        self.assertEqual(cb, ca, where)  # controls and their payloads
                        same_but_hanja(self, tb, ta, where)
                        self.assertFalse([c for c in ta if is_hanja(c)], where)
                        self.assertEqual(b[0], a[0], where)  # one syllable a Hanja: the header as it was
                        self.assertEqual(b[2:], a[2:], where)
                        changed |= tb != ta
                with_hanja += changed
                if "PrvText" in before:
                    same_but_hanja(self, before["PrvText"].decode("utf-16-le", "replace"),
                                   after["PrvText"].decode("utf-16-le", "replace"), name + " PrvText")
        self.assertGreaterEqual(with_hanja, 5)  # the rhwp__ samples with Hanja, at least

    def test_to_standard_output_named(self):
        """Without -o a file is taken as text: an HWP file is named, not
        "invalid UTF-8"."""
        for name in ("rhwp__byeolpyo4.hwp", "rhwp__hwp3-sample13.hwp"):
            with self.subTest(name):
                r = run(os.path.join(SAMPLES, name))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, b"")
                self.assertIn(name + ": an HWP document, not text: convert it into a file with -o OUT",
                              r.stderr.decode())

    def test_unchanged_document_is_the_same_file(self):
        path, out, r = self.converted["table.hwp"]
        with open(path, "rb") as a, open(out, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_hwpjs_reads_every_output_alike(self):
        pairs = [(p, o) for n, (p, o, r) in self.converted.items() if n not in REFUSED]
        report = hwpjs(pairs)
        if report is None:
            self.skipTest("node and npm (for @ohah/hwpjs) are missing")
        opened = 0
        for (path, out), result in zip(pairs, report):
            with self.subTest(os.path.basename(path)):
                if "input_error" in result:
                    continue  # hwpjs does not open the input: nothing to compare
                opened += 1
                self.assertNotIn("output_error", result)
                tb, ta = result["input"], result["output"]
                self.assertEqual(result["paragraphs"][0], result["paragraphs"][1])
                self.assertEqual(len(tb), len(ta))
                for k, (b, a) in enumerate(zip(tb, ta)):
                    same_but_hanja(self, b, a, f"hwpjs paragraph {k}")
                self.assertEqual(result["markdown_lines"][0], result["markdown_lines"][1])
        self.assertGreater(opened, 40)


class Styles(unittest.TestCase):
    """A paragraph whose length changes: its count and positions move."""

    def setUp(self):
        if not SAMPLES:
            self.skipTest("../shared/hwp is missing")
        self.dir = tempfile.mkdtemp(dir=WORK)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_parentheses_move_counts_and_positions(self):
        for name in ("rhwp__basic_NewYear_s_Day.hwp", "rhwp__hwpx_hancom-hwp_hang_job_01.hwp"):
            source = os.path.join(SAMPLES, name)
            out = os.path.join(self.dir, name)
            r = run("-r", "ko-kr", "--render", "hangul-in-parentheses", source, "-o", out)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            before, after = sections(streams(source)[0]), sections(streams(out)[0])
            grew = 0
            for section in before:
                for b, a in zip(paragraphs(before[section]), paragraphs(after[section])):
                    (count,) = struct.unpack_from("<I", a[0])
                    n = count & 0x7FFFFFFF
                    if a[1]:
                        self.assertEqual(n, len(a[1]))
                    self.assertEqual(count & 0x80000000, struct.unpack_from("<I", b[0])[0] & 0x80000000)
                    grew += len(a[1]) > len(b[1])
                    tb, ta = text_of(b[1])[0], text_of(a[1])[0]
                    self.assertEqual("".join(c for c in ta if not is_hangul(c) and c not in "()"),
                                     "".join(c for c in tb if not is_hangul(c) and c not in "()"))
                    shapes = [struct.unpack_from("<I", a[2], k)[0] for k in range(0, len(a[2]), 8)]
                    lines = [struct.unpack_from("<I", a[3], k)[0] for k in range(0, len(a[3]), 36)]
                    for positions in (shapes, lines):
                        self.assertEqual(positions, sorted(set(positions)))
                        self.assertTrue(all(p < max(n, 1) for p in positions), (positions, n))
                    self.assertEqual(len(b[2]), len(a[2]))
                    self.assertEqual(len(b[3]), len(a[3]))
            self.assertGreater(grew, 0)
            report = hwpjs([(source, out)])
            if report is not None:
                self.assertNotIn("output_error", report[0])

    def test_hanja_beyond_the_bmp_shrinks_its_paragraph(self):
        """Two units (U+200D7, read 울) become one: the count, and the
        shape runs and lines after it, move back by one."""
        source = os.path.join(self.dir, "in.hwp")
        shutil.copy(os.path.join(SAMPLES, "rhwp__basic_NewYear_s_Day.hwp"), source)
        found = {}

        def change(plain, _):
            recs = records(plain)
            # The first paragraph of several lines: two Hangul syllables on
            # its first line become the pair of surrogates.
            for i, (tag, level, data) in enumerate(recs):
                lines = [r for r in recs[i + 1:i + 5] if r[0] == PARA_LINE_SEG and r[1] == level + 1]
                if tag == PARA_HEADER and lines and len(lines[0][2]) >= 72:
                    text_i = next(j for j in range(i + 1, i + 5) if recs[j][0] == PARA_TEXT)
                    break
            units = list(struct.unpack(f"<{len(recs[text_i][2]) // 2}H", recs[text_i][2]))
            second_line = struct.unpack_from("<I", lines[0][2], 36)[0]
            at = next(k for k in range(second_line - 1) if is_hangul(chr(units[k])) and is_hangul(chr(units[k + 1])))
            units[at:at + 2] = [0xD840, 0xDCD7]
            found["at"] = at
            recs[text_i] = (PARA_TEXT, recs[text_i][1], struct.pack(f"<{len(units)}H", *units))
            return section_of(recs)

        edit_section(self, source, change)
        at = found["at"]
        out = os.path.join(self.dir, "out.hwp")
        r = run(source, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        before = paragraphs(sections(streams(source)[0])["BodyText/Section0"])
        after = paragraphs(sections(streams(out)[0])["BodyText/Section0"])
        k = next(k for k, p in enumerate(before) if 0xD840 in p[1])
        b, a = before[k], after[k]
        self.assertEqual(a[1][at], ord("울"))
        self.assertEqual(len(a[1]), len(b[1]) - 1)
        self.assertEqual(struct.unpack_from("<I", a[0])[0], struct.unpack_from("<I", b[0])[0] - 1)
        for item, size in ((2, 8), (3, 36)):
            old = [struct.unpack_from("<I", b[item], j)[0] for j in range(0, len(b[item]), size)]
            new = [struct.unpack_from("<I", a[item], j)[0] for j in range(0, len(a[item]), size)]
            self.assertEqual(new, [p - (p > at) for p in old])
            self.assertEqual(b[item][4:size], a[item][4:size])  # the rest of the first item as it was
        report = hwpjs([(source, out)])
        if report is not None:
            self.assertNotIn("output_error", report[0])

    def test_a_word_goes_on_across_shape_runs(self):
        """六 at the end of one character-shape run and 月 at the start of
        the next read as one word, 유월 (each alone: 육, 월), each run
        keeping its own syllable."""
        source = os.path.join(self.dir, "in.hwp")
        shutil.copy(os.path.join(SAMPLES, "charshape.hwp"), source)
        found = {}

        def change(plain, _):
            recs = records(plain)
            for i, (tag, level, data) in enumerate(recs):
                parts = {}
                for j in range(i + 1, len(recs)):
                    if recs[j][1] <= level:
                        break
                    if recs[j][1] == level + 1:
                        parts.setdefault(recs[j][0], j)
                if tag != PARA_HEADER or PARA_TEXT not in parts or PARA_CHAR_SHAPE not in parts:
                    continue
                units = list(struct.unpack(f"<{len(recs[parts[PARA_TEXT]][2]) // 2}H", recs[parts[PARA_TEXT]][2]))
                shapes = recs[parts[PARA_CHAR_SHAPE]][2]
                for k in range(8, len(shapes), 8):
                    q = struct.unpack_from("<I", shapes, k)[0]
                    if 0 < q < len(units) and units[q - 1] >= 32 and units[q] >= 32:
                        units[q - 1], units[q] = ord("六"), ord("月")
                        found["at"] = q
                        recs[parts[PARA_TEXT]] = (PARA_TEXT, recs[parts[PARA_TEXT]][1],
                                                  struct.pack(f"<{len(units)}H", *units))
                        return section_of(recs)
            self.skipTest("no paragraph of two shape runs")

        edit_section(self, source, change)
        out = os.path.join(self.dir, "out.hwp")
        r = run(source, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        converted = [p[1] for p in paragraphs(sections(streams(out)[0])["BodyText/Section0"])]
        q = found["at"]
        self.assertTrue(any(len(u) > q and u[q - 1:q + 1] == (ord("유"), ord("월")) for u in converted))

    def test_summary_title_and_subject(self):
        """The summary information's title and subject are converted (the
        properties after them moved when they grow); the rest is kept."""
        source = os.path.join(self.dir, "in.hwp")
        shutil.copy(os.path.join(SAMPLES, "hwpSummaryInformation.hwp"), source)
        name = "\x05HwpSummaryInformation"
        with olefile.OleFileIO(source, write_mode=True) as ole:
            data = ole.openstream(name).read()
            for hangul, hanja in (("문서요약 테스트 제목", "文書要約 테스트 題目"), ("주제", "主題")):
                data = data.replace(hangul.encode("utf-16-le"), hanja.encode("utf-16-le"))
            ole.write_stream(name, data)
        with olefile.OleFileIO(source) as ole:
            original = ole.getproperties(name)
        self.assertEqual(original[2], "文書要約 테스트 題目\0")
        for style, title, subject in (("hangul", "문서요약 테스트 제목\0", "문서요약 테스트 주제\0"),
                                      ("hanja-in-parentheses", "문서요약(文書要約) 테스트 제목(題目)\0",
                                       "문서요약 테스트 주제(主題)\0")):
            with self.subTest(style):
                out = os.path.join(self.dir, style + ".hwp")
                r = run("--render", style, source, "-o", out)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                with olefile.OleFileIO(out) as ole:
                    converted = ole.getproperties(name)
                self.assertEqual((converted[2], converted[3]), (title, subject))
                self.assertEqual({k: v for k, v in converted.items() if k not in (2, 3)},
                                 {k: v for k, v in original.items() if k not in (2, 3)})

    def test_ruby_refused(self):
        source = os.path.join(SAMPLES, "rhwp__basic_NewYear_s_Day.hwp")
        out = os.path.join(self.dir, "ruby.hwp")
        r = run("--render", "ruby", source, "-o", out)
        self.assertEqual(r.returncode, 1)
        self.assertIn("ruby style is not written in HWP documents", r.stderr.decode())
        self.assertFalse(os.path.exists(out))


class Damaged(unittest.TestCase):
    """Damaged files, made here from a sample: refused with where, and
    nothing written."""

    def setUp(self):
        if not SAMPLES:
            self.skipTest("../shared/hwp is missing")
        self.dir = tempfile.mkdtemp(dir=WORK)
        self.source = os.path.join(self.dir, "in.hwp")
        shutil.copy(os.path.join(SAMPLES, "rhwp__basic_NewYear_s_Day.hwp"), self.source)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def refused(self, *messages):
        out = os.path.join(self.dir, "out.hwp")
        r = run(self.source, "-o", out)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        for m in messages:
            self.assertIn(m, r.stderr.decode())
        self.assertFalse(os.path.exists(out))

    def test_cases(self):
        def record_too_long(plain, _):
            h = struct.unpack_from("<I", plain, 0)[0]
            return struct.pack("<I", (h & 0xFFFFF) | 0xFFF << 20) + struct.pack("<I", 1 << 30) + plain[4:]

        def control_cut(plain, _):
            # The first paragraph's text ends in the middle of a control.
            recs = records(plain)
            i = next(i for i, r in enumerate(recs) if r[0] == PARA_TEXT)
            recs[i] = (PARA_TEXT, recs[i][1], struct.pack("<H", 11) + b"\0\0")
            return section_of(recs)

        cases = [
            ("a record", record_too_long, ["BodyText/Section0", "damaged record"]),
            ("a control", control_cut, ["BodyText/Section0", "control cut off"]),
            ("deflate", None, ["BodyText/Section0", "damaged compressed data"]),
            # More than 1000 times its stored size: refused as a bomb, as a
            # zip's entry is.
            ("bomb", lambda plain, stored: b"\0" * (stored * 1010), ["BodyText/Section0", "zip bomb"]),
        ]
        with open(self.source, "rb") as f:
            original = f.read()
        for what, change, messages in cases:
            with self.subTest(what):
                with open(self.source, "wb") as f:
                    f.write(original)
                if change is None:
                    with olefile.OleFileIO(self.source, write_mode=True) as ole:
                        n = len(ole.openstream("BodyText/Section0").read())
                        ole.write_stream("BodyText/Section0", b"\xff" * n)
                else:
                    edit_section(self, self.source, change)
                self.refused(*messages)

    def test_truncated_and_foreign_files(self):
        with open(self.source, "rb") as f:
            original = f.read()
        for what, data, message in [
            ("cut", original[:5000], "damaged OLE compound file"),
            ("not HWP", bytes.fromhex("d0cf11e0a1b11ae1") + b"\0" * 600, "damaged OLE compound file"),
        ]:
            with self.subTest(what):
                with open(self.source, "wb") as f:
                    f.write(data)
                self.refused(message)

    def test_named_kind_that_is_not_hwp(self):
        with open(self.source, "w") as f:
            f.write("大韓民國\n")
        out = os.path.join(self.dir, "out.hwp")
        r = run("--format", "hwp", self.source, "-o", out)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not an HWP document", r.stderr.decode())


class WithoutLibgsf(unittest.TestCase):
    """libgsf is opened when an HWP document is read: the command does not
    link it, converts every other document without it, and refuses an HWP
    document, naming the library, where it cannot be loaded."""

    def test_not_linked(self):
        linked = subprocess.run(["ldd", TAVRINEL], capture_output=True, text=True, check=True).stdout
        for library in ("libgsf", "libglib", "libgobject"):
            self.assertNotIn(library, linked)

    def test_refused_without_it(self):
        if not SAMPLES:
            self.skipTest("../shared/hwp is missing")
        work = tempfile.mkdtemp(dir=WORK)
        self.addCleanup(shutil.rmtree, work)
        env = dict(os.environ, TAVRINEL_TEST_LIBGSF="libgsf-missing.so.0")
        text, out = os.path.join(work, "in.txt"), os.path.join(work, "out.hwp")
        with open(text, "w") as f:
            f.write("大韓民國\n")
        r = subprocess.run([TAVRINEL, text], env=env, capture_output=True)
        self.assertEqual((r.returncode, r.stdout.decode()), (0, "대한민국\n"), r.stderr.decode())
        source = os.path.join(SAMPLES, "rhwp__basic_NewYear_s_Day.hwp")
        r = subprocess.run([TAVRINEL, source, "-o", out], env=env, capture_output=True)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.assertIn(source + ": cannot load libgsf-missing.so.0, which reads OLE compound files", r.stderr.decode())
        self.assertIn("libgsf-1-114", r.stderr.decode())
        self.assertFalse(os.path.exists(out))


class Service(unittest.TestCase):
    """POST an HWP document: the command's result, under either media type."""

    @classmethod
    def setUpClass(cls):
        if not SAMPLES or not SERVER:
            raise unittest.SkipTest("../shared/hwp or the server is missing")
        cls.proc = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0", "--threads", "2"], stderr=subprocess.PIPE,
                                    text=True)
        for line in cls.proc.stderr:
            m = re.match(r"tavrinel-server: listening on http://([^:/]+):(\d+)/$", line.strip())
            if m:
                cls.address = (m.group(1), int(m.group(2)))
                break
        else:
            raise RuntimeError("the server did not start")

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(10)
        cls.proc.stderr.close()

    def post(self, body, media_type, query=""):
        c = http.client.HTTPConnection(*self.address, timeout=30)
        c.request("POST", "/v1/convert" + query, body, {"Content-Type": media_type})
        r = c.getresponse()
        out = (r.status, r.getheader("Content-Type"), r.read())
        c.close()
        return out

    def test_hwp_by_either_type(self):
        source = os.path.join(SAMPLES, "rhwp__byeolpyo4.hwp")
        with tempfile.TemporaryDirectory(dir=WORK) as d:
            expected = os.path.join(d, "out.hwp")
            self.assertEqual(run(source, "-o", expected).returncode, 0)
            with open(source, "rb") as f, open(expected, "rb") as g:
                body, converted = f.read(), g.read()
        for media_type in ("application/x-hwp", "application/vnd.hancom.hwp"):
            with self.subTest(media_type):
                self.assertEqual(self.post(body, media_type, "?glosses=keep"), (200, media_type, converted))

    def test_refusals(self):
        with open(os.path.join(SAMPLES, "rhwp__hwp3-sample13.hwp"), "rb") as f:
            status, _, answer = self.post(f.read(), "application/x-hwp")
        self.assertEqual(status, 400)
        self.assertIn("HWP 3", json.loads(answer)["error"])
        with open(os.path.join(SAMPLES, "table.hwp"), "rb") as f:
            status, _, answer = self.post(f.read(), "application/msword")
        self.assertEqual(status, 415)
        self.assertIn("HWPX, HWP", json.loads(answer)["error"])
        with open(os.path.join(SAMPLES, "table.hwp"), "rb") as f:
            status, _, answer = self.post(f.read(), "application/x-hwp", "?render=ruby")
        self.assertEqual(status, 400)
        self.assertIn("ruby style", json.loads(answer)["error"])


_hwpjs_dir = None


def hwpjs(pairs):
    """@ohah/hwpjs on each (input, output): the paragraphs' texts, counts
    and markdown lines of both, or its errors; None without node or npm."""
    global _hwpjs_dir
    if not shutil.which("node") or not shutil.which("npm"):
        return None
    if _hwpjs_dir is None:
        _hwpjs_dir = os.path.join(WORK, "hwpjs")
        os.makedirs(_hwpjs_dir, exist_ok=True)
        shutil.copy(os.path.join(HERE, "package.json"), _hwpjs_dir)
        if not os.path.isdir(os.path.join(_hwpjs_dir, "node_modules", "@ohah", "hwpjs")):
            subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--silent"], cwd=_hwpjs_dir, check=True)
    r = subprocess.run(["node", os.path.join(HERE, "read_hwpjs.js")], input=json.dumps(pairs).encode(),
                       capture_output=True, check=True, env=dict(os.environ, NODE_PATH=os.path.join(_hwpjs_dir, "node_modules")))
    return json.loads(r.stdout)


if __name__ == "__main__":
    TAVRINEL, shared, WORK = sys.argv[1:4]
    SERVER = sys.argv[4] if len(sys.argv) > 4 else None
    SAMPLES = shared if os.path.isdir(shared) else None
    if not SAMPLES:
        print(f"skipped: {shared} is missing, the HWP samples are not tested")
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=1)
