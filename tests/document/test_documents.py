"""The command on documents and encodings, each result read back by an
independent consumer: python-docx, odfpy, epubcheck, xmllint and LibreOffice.
Usage: test_documents.py TAVRINEL"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import fixtures

TAVRINEL = None


def run(*args, stdin=None):
    return subprocess.run([TAVRINEL, *args], input=stdin, capture_output=True)


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def convert(self, source, *options, out=None):
        out = out or self.path("out-" + os.path.basename(source))
        r = run(*options, source, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(out, "rb") as f:
            if f.read(2) == b"PK":
                self.unzip_test(out)
        return out

    def unzip_test(self, archive):
        """unzip reads every entry and finds the two headers of each alike."""
        r = subprocess.run(["unzip", "-tq", archive], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())

    def refused(self, source, message, *options):
        """The conversion fails with message and leaves nothing beside OUT."""
        before = sorted(os.listdir(self.dir))
        r = run(*options, source, "-o", self.path("refused.out"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(message, r.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        return r.stderr.decode()

    def assert_kept(self, source, result, changed):
        """Every entry but the changed ones is stored as it was, in the same
        order; mimetype, where there is one, first and stored."""
        a, b = fixtures.raw_entries(source), fixtures.raw_entries(result)
        self.assertEqual([e[0] for e in a], [e[0] for e in b])
        for x, y in zip(a, b):
            if x[0] not in changed:
                self.assertEqual(x, y, x[0])
        if a[0][0] == "mimetype":
            self.assertEqual(b[0][1], zipfile.ZIP_STORED)
        self.assertTrue(all(x != y for x, y in zip(a, b) if x[0] in changed), "a text part did not change")

    def libreoffice(self, document, target, binary=False):
        """The document as LibreOffice opens it, converted to target (txt, fodt)."""
        out = self.path("lo")
        profile = "file://" + self.path("lo-profile")
        r = subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to",
                            target, "--outdir", out, document], capture_output=True, timeout=180)
        name = os.path.join(out, os.path.splitext(os.path.basename(document))[0] + "." + target.split(":")[0])
        self.assertTrue(os.path.exists(name), r.stdout.decode() + r.stderr.decode())
        with open(name, "rb") if binary else open(name, encoding="utf-8-sig") as f:
            return f.read()

    def epubcheck(self, book):
        r = subprocess.run(["java", "-jar", "/usr/share/java/epubcheck.jar", "-q", book],
                           capture_output=True, timeout=180)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())


class Docx(Base):
    def setUp(self):
        super().setUp()
        self.source = self.path("paper.docx")
        fixtures.docx(self.source)

    def test_converted_in_place(self):
        import docx
        out = self.convert(self.source)
        d = docx.Document(out)
        runs = [(r.text, r.bold) for r in d.paragraphs[0].runs]
        self.assertEqual(runs, [("대한", None), ("민국", True), ("은 민주공화국이다.", None)])
        self.assertEqual([(r.text, r.bold) for r in d.paragraphs[-1].runs], [("유", None), ("월", True)])
        self.assertEqual(d.sections[0].header.paragraphs[0].text, "한국 신문")
        self.assertEqual(d.sections[0].footer.paragraphs[0].text, "제일 면")
        with zipfile.ZipFile(out) as z:
            body = z.read("word/document.xml").decode()
        # Tracked changes, a field's result and hidden text are text; the
        # field's code is not.
        for part in ("<w:t>한자</w:t>", "<w:delText>국어</w:delText>", "<w:t>제목</w:t>", "<w:t>비밀</w:t>",
                     "> TITLE 漢字 </w:instrText>"):
            self.assertIn(part, body)
        self.assert_kept(self.source, out, {"word/document.xml", "word/header1.xml", "word/footer1.xml"})
        text = self.libreoffice(out, "txt:Text")
        self.assertIn("대한민국은 민주공화국이다.", text)

    def test_styles(self):
        import docx
        out = self.convert(self.source, "--render=hanja-in-parentheses")
        runs = [r.text for r in docx.Document(out).paragraphs[0].runs]
        self.assertEqual(runs, ["대한(大韓)", "민국(民國)", "은 민주공화국(民主共和國)이다."])
        out = self.convert(self.source, "--render=ruby", out=self.path("ruby.docx"))
        flat = self.libreoffice(out, "fodt")
        pairs = re.findall(r"<text:ruby-base>(?:<text:span[^>]*>)?([^<]*)(?:</text:span>)?</text:ruby-base>"
                           r"<text:ruby-text[^>]*>([^<]*)</text:ruby-text>", flat)
        for pair in [("大韓", "대한"), ("民國", "민국"), ("民主共和國", "민주공화국"), ("韓國", "한국")]:
            self.assertIn(pair, pairs)

    def test_ruby_of_a_run_split_into_many(self):
        """A run of 300 Hanja, each in a run of its own, bold and italic in
        turn: read as one text, and each ruby's base keeps its own run's
        properties, the first as the last."""
        import docx
        from docx.oxml.ns import qn
        d = docx.Document()
        p = d.add_paragraph()
        text = "大韓民國憲法第一條國民主權" * 23
        for i, c in enumerate(text):
            r = p.add_run(c)
            r.bold, r.italic = (True, None) if i % 2 == 0 else (None, True)
        source = self.path("runs.docx")
        d.save(source)
        out = docx.Document(self.convert(source))
        self.assertEqual("".join(r.text for r in out.paragraphs[0].runs),
                         run(stdin=text.encode()).stdout.decode())
        rubies = docx.Document(self.convert(source, "--render=ruby", out=self.path("runs-ruby.docx"))) \
            .element.body.findall(".//" + qn("w:ruby"))
        self.assertEqual(len(rubies), len(text))
        for k, ruby in enumerate(rubies):
            (base,) = ruby.find(qn("w:rubyBase")).findall(qn("w:r"))
            self.assertEqual(base.find(qn("w:rPr")).find(qn("w:b")) is not None, k % 2 == 0, k)
            self.assertEqual(base.find(qn("w:t")).text, text[k])

    def test_every_text_part(self):
        """Footnotes, endnotes, comments and every header and footer change;
        the styles, settings and anything else do not."""
        body = ('<w:%s xmlns:w="%s"><w:p><w:r><w:t>漢字</w:t></w:r></w:p></w:%s>')
        parts = {"word/document.xml": "document", "word/footnotes.xml": "footnotes",
                 "word/endnotes.xml": "endnotes", "word/comments.xml": "comments",
                 "word/header2.xml": "hdr", "word/footer3.xml": "ftr"}
        kept = {"word/styles.xml": "styles", "word/settings.xml": "settings", "customXml/item1.xml": "item"}
        source = self.path("parts.docx")
        with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("[Content_Types].xml", "<Types/>")
            for name, root in {**parts, **kept}.items():
                z.writestr(name, body % (root, fixtures.W, root))
        out = self.convert(source)
        self.assert_kept(source, out, set(parts))
        with zipfile.ZipFile(out) as z:
            for name in parts:
                self.assertIn("<w:t>한자</w:t>", z.read(name).decode(), name)


class Odt(Base):
    def setUp(self):
        super().setUp()
        self.source = self.path("paper.odt")
        fixtures.odt(self.source)

    def test_converted_in_place(self):
        from odf import teletype, text
        from odf.opendocument import load
        out = self.convert(self.source)
        d = load(out)
        self.assertEqual([teletype.extractText(p) for p in d.getElementsByType(text.P)],
                         ["대한민국은 민주공화국이다.", "한국 신문"])
        self.assertEqual([teletype.extractText(h) for h in d.getElementsByType(text.H)], ["제일장"])
        self.assert_kept(self.source, out, {"content.xml", "styles.xml"})
        self.assertIn("대한민국은 민주공화국이다.", self.libreoffice(out, "txt:Text"))

    def test_ruby(self):
        from odf import text
        from odf.opendocument import load
        out = self.convert(self.source, "--render=ruby")
        rubies = load(out).getElementsByType(text.Ruby)
        got = [(str(r.getElementsByType(text.RubyBase)[0]), str(r.getElementsByType(text.RubyText)[0]))
               for r in rubies]
        self.assertEqual(got, [("第一章", "제일장"), ("大韓", "대한"), ("民國", "민국"), ("民主共和國", "민주공화국"),
                               ("韓國", "한국"), ("新聞", "신문")])
        flat = self.libreoffice(out, "fodt")
        self.assertIn("<text:ruby-base>民主共和國</text:ruby-base>", flat)


class Epub(Base):
    def test_epub3_and_epub2(self):
        for version in (3, 2):
            with self.subTest(version=version):
                source = self.path(f"book{version}.epub")
                fixtures.epub(source, version)
                self.epubcheck(source)
                out = self.convert(source)
                self.epubcheck(out)
                nav = "OEBPS/nav.xhtml" if version == 3 else "OEBPS/toc.ncx"
                self.assert_kept(source, out, {"OEBPS/chapter.xhtml", nav})
                with zipfile.ZipFile(out) as z:
                    chapter = z.read("OEBPS/chapter.xhtml").decode()
                    self.assertIn("<p>대한<b>민국</b>은 민주공화국이다.</p>", chapter)
                    self.assertIn(">中國語</p>", chapter)
                    self.assertIn("제일장", z.read(nav).decode())
                    # The package's metadata is not a content document.
                    self.assertIn("韓國 歷史", z.read("OEBPS/content.opf").decode())

    def test_changed_part_last(self):
        # A book without navigation, whose one chapter is the archive's last
        # entry: libzip writes the unchanged head of the archive back from
        # the source's own buffer, which must not be the caller's.
        source = self.path("bare.epub")
        fixtures.epub(source, 3)
        with zipfile.ZipFile(source) as z:
            entries = [(i, z.read(i)) for i in z.infolist() if not i.filename.endswith(("nav.xhtml", ".png"))]
        package = entries[2][1].decode()
        package = "\n".join(line for line in package.split("\n") if 'id="nav"' not in line and 'id="img"' not in line)
        with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED) as z:
            for info, data in entries:
                z.writestr(info, package if info.filename.endswith(".opf") else data)
        out = self.convert(source)
        with zipfile.ZipFile(out) as z:
            self.assertIn("<p>대한<b>민국</b>은 민주공화국이다.</p>", z.read("OEBPS/chapter.xhtml").decode())
        self.assert_kept(source, out, {"OEBPS/chapter.xhtml"})

    def test_ruby(self):
        source = self.path("book3.epub")
        fixtures.epub(source, 3)
        out = self.convert(source, "--render=ruby")
        self.epubcheck(out)
        with zipfile.ZipFile(out) as z:
            self.assertIn("<ruby>民國<rp>(</rp><rt>민국</rt><rp>)</rp></ruby>", z.read("OEBPS/chapter.xhtml").decode())
        fixtures.epub(self.path("book2.epub"), 2)
        self.refused(self.path("book2.epub"), "book2.epub: the ruby style is not written in EPUB 2", "--render=ruby")


class Hwpx(Base):
    def test_converted_in_place(self):
        source = self.path("paper.hwpx")
        fixtures.hwpx(source)
        out = self.convert(source)
        self.assert_kept(source, out, {"Contents/section0.xml", "Preview/PrvText.txt"})
        with zipfile.ZipFile(out) as z:
            section = z.read("Contents/section0.xml").decode()
            preview = z.read("Preview/PrvText.txt").decode()
        self.assertIn('<hp:run charPrIDRef="0"><hp:t>대한</hp:t></hp:run><hp:run charPrIDRef="1"><hp:t>민국</hp:t>',
                      section)
        self.assertIn('<hp:run charPrIDRef="0"><hp:t>유</hp:t></hp:run><hp:run charPrIDRef="1"><hp:t>월</hp:t>', section)
        self.assertEqual(preview, "대한민국은 민주공화국이다.\r\n한국 신문\r\n")
        self.assertEqual(subprocess.run(["xmllint", "--noout", "-"], input=section.encode()).returncode, 0)
        self.refused(source, "the ruby style is not written in HWPX documents", "--render=ruby")


class Xml(Base):
    def test_tei(self):
        source = self.path("text.tei")
        with open(source, "w") as f:
            f.write(fixtures.TEI)
        out = self.convert(source)
        with open(out) as f:
            self.assertEqual(f.read(), fixtures.TEI_HANGUL)
        self.assertEqual(subprocess.run(["xmllint", "--noout", out]).returncode, 0)
        self.refused(source, "the ruby style is not written in XML", "--render=ruby")

    def test_streamed(self):
        """XML is converted as it is read: the output of a first part comes
        before the input ends."""
        p = subprocess.Popen([TAVRINEL, "--format=xml"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = "<p>大韓<b>民國</b></p>\n"
        # Less than a pipe holds each way, so that neither side waits.
        p.stdin.write(b"<doc>" + line.encode() * 1000)
        p.stdin.flush()
        ready, _, _ = select.select([p.stdout], [], [], 60)
        if not ready:
            p.kill()
            self.fail("no output before the input ended")
        first = os.read(p.stdout.fileno(), 1 << 20)
        self.assertTrue(first.startswith("<doc><p>대한<b>민국</b></p>\n".encode()), first[:40])
        p.stdin.write(b"</doc>\n")
        p.stdin.close()
        rest = p.stdout.read()
        self.assertEqual(p.wait(), 0)
        self.assertEqual(first + rest, b"<doc>" + "<p>대한<b>민국</b></p>\n".encode() * 1000 + b"</doc>\n")

    def test_declared_encoding(self):
        source = self.path("euc.xml")
        text = '<?xml version="1.0" encoding="EUC-KR"?>\n<doc>韓國 歷史</doc>\n'
        with open(source, "wb") as f:
            f.write(text.encode("euc-kr"))
        with open(self.convert(source), "rb") as f:
            self.assertEqual(f.read(), text.replace("韓國 歷史", "한국 역사").encode("euc-kr"))
        # Re-encoded, it says so: xmllint reads it in the encoding it declares.
        out = self.convert(source, "--output-encoding=UTF-8", out=self.path("utf8.xml"))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), text.replace("韓國 歷史", "한국 역사").replace("EUC-KR", "UTF-8").encode())
        self.assertEqual(subprocess.run(["xmllint", "--noout", out]).returncode, 0)
        page = self.path("page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>韓國</title></head></html>\n')
        with open(self.convert(page, "--output-encoding=EUC-KR", out=self.path("euc.html")), "rb") as f:
            self.assertEqual(f.read(), '<!DOCTYPE html><html><head><meta charset="EUC-KR"><title>한국</title>'
                             '</head></html>\n'.encode("euc-kr"))


class Kinds(Base):
    def test_told_from_the_content(self):
        """A name says nothing; --format forces a kind."""
        source = self.path("paper.bin")
        fixtures.docx(source)
        r = run(source, "-o", "-")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("x.docx"), "wb") as f:
            f.write(r.stdout)
        import docx
        self.assertEqual(docx.Document(self.path("x.docx")).paragraphs[0].text, "대한민국은 민주공화국이다.")
        tei = self.path("tei.txt")
        with open(tei, "w") as f:
            f.write(fixtures.TEI)
        self.assertEqual(run(tei, "-o", "-").stdout.decode(), fixtures.TEI_HANGUL)
        self.assertIn("<!-- 주석: 한자 -->", run("--format=text", tei, "-o", "-").stdout.decode())
        r = run("--format=pdf", tei, "-o", "-")
        self.assertEqual(r.returncode, 2)


    def test_not_text_named(self):
        """A document given where text is read (no -o) is named for what it
        is, and nothing is written."""
        docx_path, pdf_path = self.path("paper.docx"), self.path("paper.pdf")
        fixtures.docx(docx_path)
        with open(pdf_path, "wb") as f:
            f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        for source, message in ((docx_path, "paper.docx: a DOCX document, not text: convert it into a file with -o OUT"),
                                (pdf_path, "paper.pdf: a PDF document, which is not converted here")):
            with self.subTest(source=source):
                r = run(source)
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertIn(message, r.stderr.decode())

    def test_html_fragment(self):
        """A fragment without doctype or html element is HTML by its <br> or
        &nbsp;; XML with <br/> stays XML."""
        for text, want in (("<blockquote>大韓民國<br>韓國</blockquote>\n", "<blockquote>대한민국<br>한국</blockquote>\n"),
                           ("<p>大韓&nbsp;民國</p>\n", "<p>대한&nbsp;민국</p>\n"),
                           ("<doc>大韓<br/>民國</doc>\n", "<doc>대한<br/>민국</doc>\n")):
            with self.subTest(text=text):
                source = self.path("fragment")
                with open(source, "w") as f:
                    f.write(text)
                with open(self.convert(source), encoding="utf-8") as f:
                    self.assertEqual(f.read(), want)


class BadInput(Base):
    def zip_with(self, name, entries, encrypted=False):
        path = self.path(name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("[Content_Types].xml", "<Types/>")
            for entry, data in entries:
                z.writestr(entry, data)
        if encrypted:
            # zipfile writes no encrypted entry: the flag is set in both
            # headers of word/document.xml.
            with open(path, "rb") as f:
                data = bytearray(f.read())
            for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
                at = data.find(signature, data.find(signature) + 1)
                data[at + flag_at] |= 1
            with open(path, "wb") as f:
                f.write(data)
        return path

    def test_refused(self):
        good = self.path("good.docx")
        fixtures.docx(good)
        with open(good, "rb") as f:
            data = f.read()
        truncated = self.path("truncated.docx")
        with open(truncated, "wb") as f:
            f.write(data[: len(data) // 2])
        body = '<w:document xmlns:w="%s"><w:body><w:p><w:r><w:t>漢字</w:t></w:r></w:p></w:body></w:document>' % fixtures.W
        cases = [
            (truncated, "truncated.docx: a damaged or truncated zip archive"),
            (self.zip_with("broken.docx", [("word/document.xml", body.replace("</w:p>", ""))]),
             "broken.docx: word/document.xml: line 1, column"),
            (self.zip_with("bomb.docx", [("word/document.xml", body.replace("<w:body>", "<w:body>" + " " * (64 << 20)))]),
             "bomb.docx: word/document.xml: the entry expands past the limit"),
            (self.zip_with("locked.docx", [("word/document.xml", body)], encrypted=True),
             "locked.docx: word/document.xml: the entry is encrypted"),
            (self.path("missing.docx"), "missing.docx: No such file or directory"),
        ]
        for source, message in cases:
            with self.subTest(source=os.path.basename(source)):
                self.refused(source, message)

    def test_output_is_the_input(self):
        source = self.path("paper.docx")
        fixtures.docx(source)
        os.link(source, self.path("link.docx"))
        for out in (source, self.path("link.docx")):
            r = run(source, "-o", out)
            self.assertEqual(r.returncode, 1)
            self.assertIn("the output is the input file", r.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.docx", "paper.docx"])


class Containers(Base):
    """Archives as editors write them: accepted where unzip and the editors
    open them, refused where an entry is damaged or the main part missing."""

    def made(self, kind, name):
        path = self.path(name)
        getattr(fixtures, kind)(path)
        return path

    def test_accepted_as_editors_write_them(self):
        import docx
        with open(self.made("docx", "plain.docx"), "rb") as f:
            data = f.read()
        with zipfile.ZipFile(self.path("plain.docx")) as z:
            first = z.infolist()[0]
        timed = bytearray(data)
        timed[first.header_offset + 10] ^= 0x21  # the local header's time, not the central's
        cases = {"trailing.docx": data + b"\0",  # a byte after the end record
                 "timed.docx": bytes(timed)}
        for name, content in cases.items():
            with self.subTest(name=name):
                with open(self.path(name), "wb") as f:
                    f.write(content)
                out = self.convert(self.path(name))
                self.assertEqual(docx.Document(out).paragraphs[0].text, "대한민국은 민주공화국이다.")

    def test_utf8_flags_kept_alike(self):
        """LibreOffice sets the UTF-8 flag on every name: the entries copied
        from the head of the archive and the central directory agree."""
        text = self.path("paper.txt")
        with open(text, "w") as f:
            f.write("大韓民國은 民主共和國이다.\n")
        source = self.path("paper.odt")
        with open(source, "wb") as f:
            f.write(self.libreoffice(text, "odt", binary=True))
        self.assertTrue(all(flags == (True, True) for flags in fixtures.utf8_flags(source).values()))
        out = self.convert(source)
        self.assertEqual([n for n, (local, central) in fixtures.utf8_flags(out).items() if local != central], [])
        # LibreOffice in a Western locale makes every Asian text zh-CN by
        # default: beside Hangul, that is a setting, not the language.
        with zipfile.ZipFile(source) as z:
            self.assertIn('language-asian="zh"', z.read("styles.xml").decode())
        with zipfile.ZipFile(out) as z:
            self.assertIn("대한민국은 민주공화국이다.", z.read("content.xml").decode())

    def test_damaged_entry_refused(self):
        """A copied entry whose CRC fails, as much as a text part."""
        for kind, name, entry in (("docx", "crc.docx", "word/styles.xml"),
                                  ("docx", "crc-body.docx", "word/document.xml"),
                                  ("epub", "crc.epub", "OEBPS/dot.png"),
                                  ("hwpx", "crc.hwpx", "Contents/header.xml"),
                                  ("odt", "crc.odt", "meta.xml")):
            with self.subTest(name=name):
                source = self.made(kind, name)
                fixtures.damage(source, entry)
                self.refused(source, f"{name}: {entry}: the entry is damaged (")

    def test_refused_alike(self):
        """Without its main part, empty, or locked by a password: each named."""
        cases = []
        for kind, name, part in (("odt", "bare.odt", "content.xml"), ("hwpx", "bare.hwpx", "Contents/section0.xml")):
            source = self.made(kind, name)
            fixtures.rewrite(source, lambda info, data: None if info.filename == part else data)
            cases.append((source, [], f"{name}: {part}: missing from the archive"))
        source = self.path("bare.docx")
        with zipfile.ZipFile(source, "w") as z:
            z.writestr("[Content_Types].xml", "<Types/>")
        cases.append((source, ["--format=docx"], "bare.docx: word/document.xml: missing from the archive"))
        for kind in ("docx", "odt", "hwpx"):
            with open(self.path("empty." + kind), "wb"):
                pass
            cases.append((self.path("empty." + kind), ["--format=" + kind],
                          f"empty.{kind}: an empty file is no {kind.upper()} document"))
        manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                    'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                    '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">'
                    '<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="AAAA">'
                    '<manifest:algorithm manifest:algorithm-name="Blowfish CFB" manifest:initialisation-vector="AAAA"/>'
                    '</manifest:encryption-data></manifest:file-entry></manifest:manifest>')
        for kind, name in (("odt", "locked.odt"), ("hwpx", "locked.hwpx")):
            source = self.made(kind, name)
            fixtures.rewrite(source, lambda info, data: manifest.encode()
                             if info.filename == "META-INF/manifest.xml" else data)
            if kind == "hwpx":
                with zipfile.ZipFile(source, "a") as z:
                    z.writestr("META-INF/manifest.xml", manifest)
            cases.append((source, [], f"{name}: a password-protected {kind.upper()} document"))
        for source, options, message in cases:
            with self.subTest(source=os.path.basename(source), options=options):
                self.refused(source, message, *options)

    def test_hwpx_preview_in_utf16(self):
        """Hancom Office 2014's preview is UTF-16LE without a byte order
        mark: read as such; one that reads as nothing is left as it was."""
        preview = "大韓民國은 民主共和國이다.\r\n"
        for name, stored, want in (("utf16.hwpx", preview.encode("utf-16-le"),
                                    "대한민국은 민주공화국이다.\r\n".encode("utf-16-le")),
                                   ("odd.hwpx", b"\xff\xd8\x00", b"\xff\xd8\x00")):
            with self.subTest(name=name):
                source = self.made("hwpx", name)
                fixtures.rewrite(source, lambda info, data: stored if info.filename == "Preview/PrvText.txt" else data)
                out = self.convert(source)
                with zipfile.ZipFile(out) as z:
                    self.assertEqual(z.read("Preview/PrvText.txt"), want)
                    self.assertIn("<hp:t>대한</hp:t>", z.read("Contents/section0.xml").decode())


class Languages(Base):
    """Text in Chinese or Japanese, by each format's own marks of language,
    is kept in every style; --every-language converts it too."""

    def docx(self, path, defaults="en-US", hangul=False):
        """A Word document whose defaults (docDefaults) name an East Asian
        language; a Japanese run, a run of a Chinese character style, a
        paragraph of a Korean paragraph style, and a phonetic guide."""
        import docx
        from docx.enum.style import WD_STYLE_TYPE
        from docx.oxml import parse_xml
        ns = f'xmlns:w="{fixtures.W}"'
        d = docx.Document()
        styles = d.styles.element
        styles.find(".//{%s}docDefaults//{%s}lang" % (fixtures.W, fixtures.W)).set("{%s}eastAsia" % fixtures.W, defaults)
        chinese = d.styles.add_style("Chinese", WD_STYLE_TYPE.CHARACTER)
        chinese.element.get_or_add_rPr().append(parse_xml(f'<w:lang {ns} w:eastAsia="zh-CN"/>'))
        korean = d.styles.add_style("Korean", WD_STYLE_TYPE.PARAGRAPH)
        korean.element.get_or_add_rPr().append(parse_xml(f'<w:lang {ns} w:eastAsia="ko-KR"/>'))
        p = d.add_paragraph()
        p.add_run("大韓")
        r = p.add_run("東京")
        r._r.get_or_add_rPr().append(parse_xml(f'<w:lang {ns} w:eastAsia="ja-JP"/>'))
        p.add_run("中國", style="Chinese")
        d.add_paragraph("韓國" + ("은" if hangul else ""), style="Korean")
        d.add_paragraph()._p.append(parse_xml(
            f'<w:r {ns}><w:ruby><w:rubyPr><w:lid w:val="ja-JP"/></w:rubyPr><w:rt><w:r><w:t>とうきょう</w:t></w:r></w:rt>'
            '<w:rubyBase><w:r><w:t>東京</w:t></w:r></w:rubyBase></w:ruby></w:r>'))
        d.save(path)

    def test_docx(self):
        import docx
        from docx.oxml.ns import qn
        cases = [
            # defaults, Hangul in the part, options, the first paragraph's runs, the second's
            ("en-US", False, [], ["대한", "東京", "中國"], "한국"),
            ("zh-CN", False, [], ["大韓", "東京", "中國"], "한국"),
            # Beside Hangul, a default is an editor's setting (LibreOffice's).
            ("zh-CN", True, [], ["대한", "東京", "中國"], "한국은"),
            ("ko-KR", False, ["--render=hanja-in-parentheses"], ["대한(大韓)", "東京", "中國"], "한국(韓國)"),
            ("zh-CN", False, ["--every-language"], ["대한", "동경", "중국"], "한국"),
        ]
        for k, (defaults, hangul, options, runs, second) in enumerate(cases):
            with self.subTest(defaults=defaults, hangul=hangul, options=options):
                source = self.path(f"lang-{k}.docx")
                self.docx(source, defaults, hangul)
                d = docx.Document(self.convert(source, *options, out=self.path(f"out-{k}.docx")))
                self.assertEqual([r.text for r in d.paragraphs[0].runs], runs)
                self.assertEqual(d.paragraphs[1].text, second)
                ruby = d.paragraphs[2]._p.find(".//" + qn("w:ruby"))
                self.assertEqual([t.text for t in ruby.iter(qn("w:t"))], ["とうきょう", "東京"])

    def test_docx_ruby_style(self):
        """A phonetic guide the document has gets no ruby within it, and a
        split run keeps the spaces at its ends."""
        import docx
        from docx.oxml.ns import qn
        source = self.path("guide.docx")
        self.docx(source)
        d = docx.Document(source)
        d.add_paragraph("大韓民國은 民主共和國이다.")
        d.save(source)
        out = docx.Document(self.convert(source, "--render=ruby"))
        body = out.element.body
        (guide,) = [r for r in body.iter(qn("w:ruby")) if r.find(".//" + qn("w:lid")).get(qn("w:val")) == "ja-JP"]
        self.assertEqual(len(guide.findall(".//" + qn("w:ruby"))), 0)
        self.assertEqual([t.text for t in guide.iter(qn("w:t"))], ["とうきょう", "東京"])
        spaced = [t for t in out.paragraphs[-1]._p.iter(qn("w:t")) if t.text and t.text != t.text.strip()]
        self.assertEqual([t.text for t in spaced], ["은 "])
        self.assertEqual(spaced[0].get("{http://www.w3.org/XML/1998/namespace}space"), "preserve")
        self.assertIn("大韓民國은 民主共和國이다.", self.libreoffice(self.path("out-guide.docx"), "txt:Text"))

    def odt(self, path):
        """An OpenDocument text with a Chinese paragraph style, a Japanese
        span (automatic style), a Korean span inside the Chinese paragraph,
        and a ruby of its own."""
        from odf.opendocument import OpenDocumentText
        from odf.style import Style, TextProperties
        from odf.text import P, Ruby, RubyBase, RubyText, Span
        d = OpenDocumentText()
        chinese = Style(name="Chinese", family="paragraph")
        chinese.addElement(TextProperties(languageasian="zh", countryasian="CN"))
        d.styles.addElement(chinese)
        japanese = Style(name="T1", family="text")
        japanese.addElement(TextProperties(languageasian="ja", countryasian="JP"))
        d.automaticstyles.addElement(japanese)
        korean = Style(name="T2", family="text")
        korean.addElement(TextProperties(languageasian="ko", countryasian="KR"))
        d.automaticstyles.addElement(korean)
        p = P(text="大韓")
        p.addElement(Span(stylename=japanese, text="東京"))
        d.text.addElement(p)
        p = P(stylename=chinese, text="中國")
        p.addElement(Span(stylename=korean, text="韓國"))
        d.text.addElement(p)
        p = P()
        ruby = Ruby()
        ruby.addElement(RubyBase(text="東京"))
        ruby.addElement(RubyText(text="とうきょう"))
        p.addElement(ruby)
        d.text.addElement(p)
        d.save(path)

    def test_odt(self):
        from odf import teletype, text
        from odf.opendocument import load
        source = self.path("lang.odt")
        self.odt(source)
        for options, want in (([], ["대한東京", "中國한국", "東京とうきょう"]),
                              (["--render=ruby"], None),
                              (["--every-language"], ["대한동경", "중국한국", "東京とうきょう"])):
            with self.subTest(options=options):
                out = load(self.convert(source, *options, out=self.path(f"out{len(options)}{options}.odt")))
                if want:
                    self.assertEqual([teletype.extractText(p) for p in out.getElementsByType(text.P)], want)
                else:
                    rubies = [(str(r.getElementsByType(text.RubyBase)[0]), str(r.getElementsByType(text.RubyText)[0]))
                              for r in out.getElementsByType(text.Ruby)]
                    self.assertEqual(rubies, [("大韓", "대한"), ("韓國", "한국"), ("東京", "とうきょう")])

    def test_as_libreoffice_writes_docx(self):
        """The ODT above saved as DOCX by LibreOffice: its languages in
        styles and runs, and its own default, zh-CN, which holds where no
        Hangul in the part says otherwise."""
        import docx
        source = self.path("lang.odt")
        self.odt(source)
        converted = self.path("lang.docx")
        with open(converted, "wb") as f:
            f.write(self.libreoffice(source, "docx", binary=True))
        d = docx.Document(self.convert(converted))
        self.assertEqual([p.text for p in d.paragraphs[:2]], ["大韓東京", "中國한국"])

    def test_epub_book_language(self):
        """A Chinese book: its NCX and the content outside a tagged element
        are kept, a part tagged Korean is converted."""
        source = self.path("zh.epub")
        fixtures.epub(source, 2)
        fixtures.rewrite(source, lambda info, data: data.replace(b"<dc:language>ko", b"<dc:language>zh-CN")
                         .replace(b'<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="ko">',
                                  b'<html xmlns="http://www.w3.org/1999/xhtml">')
                         .replace("<p>大韓<b>民國</b>은 民主共和國이다.".encode(), '<p xml:lang="ko">大韓<b>民國</b>'.encode()))
        self.epubcheck(source)
        out = self.convert(source)
        self.epubcheck(out)
        with zipfile.ZipFile(out) as z:
            chapter = z.read("OEBPS/chapter.xhtml").decode()
            self.assertIn("<title>第一章</title>", chapter)
            self.assertIn("<h1>第一章</h1>", chapter)
            self.assertIn('<p xml:lang="ko">대한<b>민국</b></p>', chapter)
            self.assertIn("<text>韓國 歷史</text>", z.read("OEBPS/toc.ncx").decode())

    def test_html_ruby_kept(self):
        page = "<!DOCTYPE html><p><ruby>東京<rt>とうきょう</rt></ruby> 大韓</p>\n"
        for style, want in (("hangul", "<ruby>東京<rt>とうきょう</rt></ruby> 대한"),
                            ("ruby", "<ruby>東京<rt>とうきょう</rt></ruby> <ruby>大韓<rp>(</rp><rt>대한</rt><rp>)</rp></ruby>")):
            with self.subTest(style=style):
                r = run("--html", "--render=" + style, stdin=page.encode())
                self.assertIn(want, r.stdout.decode())


class Encodings(Base):
    # 펲 is in CP949 and not in EUC-KR.
    TEXT = "大韓民國은 民主共和國이다.\n펲 韓國\n"
    HANGUL = "대한민국은 민주공화국이다.\n펲 한국\n"

    def test_round_trips(self):
        cases = [
            # encoding name, how it is stored, options
            ("cp949", b"", ["-e", "CP949"]),
            ("cp949", b"", ["-e", "EUC-KR"]),  # the label euc-kr is windows-949, as in a browser
            ("utf-16-le", b"\xff\xfe", []),
            ("utf-16-be", b"\xfe\xff", []),
            ("utf-8", b"\xef\xbb\xbf", []),
            ("utf-16-le", b"\xff\xfe", ["-e", "UTF-16LE"]),
        ]
        for codec, bom, options in cases:
            with self.subTest(codec=codec, options=options):
                source = bom + self.TEXT.encode(codec)
                want = bom + self.HANGUL.encode(codec)
                r = run(*options, stdin=source)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout, want)
                path = self.path("in.txt")
                with open(path, "wb") as f:
                    f.write(source)
                self.assertEqual(run(*options, path).stdout, want)
                with open(self.convert(path, *options), "rb") as f:
                    self.assertEqual(f.read(), want)

    def test_output_encoding(self):
        r = run("-e", "CP949", "--output-encoding=UTF-8", stdin=self.TEXT.encode("cp949"))
        self.assertEqual(r.stdout, self.HANGUL.encode())
        r = run("--output-encoding=UTF-16BE", stdin=self.TEXT.encode())
        self.assertEqual(r.stdout, self.HANGUL.encode("utf-16-be"))

    def test_errors(self):
        cases = [
            # input, options, message
            (b"abc\n\xc7\xd1\x80", ["-e", "EUC-KR"], "line 2: invalid EUC-KR at byte offset 6"),
            (b"abc\n\xff\xfe", ["-e", "CP949"], "line 2: invalid CP949 at byte offset 4"),
            (b"abc\n\xea\xb0", [], "line 2: invalid UTF-8 at byte offset 4"),
            ("韓國\n₿\n".encode(), ["--output-encoding=EUC-KR"], "line 2: the character U+20BF (₿) cannot be written in EUC-KR"),
            (b"abc", ["-e", "NO-SUCH-ENCODING"], "unknown encoding: NO-SUCH-ENCODING"),
        ]
        for source, options, message in cases:
            with self.subTest(options=options, source=source[:8]):
                r = run(*options, stdin=source)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr.decode())
                path = self.path("in.txt")
                with open(path, "wb") as f:
                    f.write(source)
                self.refused(path, message, *options)


if __name__ == "__main__":
    TAVRINEL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
