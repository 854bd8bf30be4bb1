"""Documents for the tests, made here: python-docx and odfpy for Word and
OpenDocument, zipfile for the containers that have no Debian library to write
them (EPUB, HWPX), and the raw parts where a case needs markup the libraries
do not write (tracked changes, fields, hidden text)."""

import io
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def docx(path):
    """A Word document: a word split across a plain and a bold run, one
    whose halves alone read otherwise (六|月, 유월, not 육 월), a field, a
    tracked insertion and deletion, hidden text, a header and a footer."""
    import docx as python_docx
    from docx.oxml import parse_xml

    d = python_docx.Document()
    p = d.add_paragraph()
    p.add_run("大韓")
    p.add_run("民國").bold = True
    p.add_run("은 民主共和國이다.")
    ns = f'xmlns:w="{W}"'
    d.add_paragraph()._p.append(parse_xml(
        f'<w:ins {ns} w:id="1" w:author="a" w:date="2026-01-01T00:00:00Z"><w:r><w:t>漢字</w:t></w:r></w:ins>'))
    d.paragraphs[-1]._p.append(parse_xml(
        f'<w:del {ns} w:id="2" w:author="a" w:date="2026-01-01T00:00:00Z"><w:r><w:delText>國語</w:delText></w:r></w:del>'))
    p = d.add_paragraph()
    for xml in (f'<w:r {ns}><w:fldChar w:fldCharType="begin"/></w:r>',
                f'<w:r {ns}><w:instrText xml:space="preserve"> TITLE 漢字 </w:instrText></w:r>',
                f'<w:r {ns}><w:fldChar w:fldCharType="separate"/></w:r>',
                f'<w:r {ns}><w:t>題目</w:t></w:r>',
                f'<w:r {ns}><w:fldChar w:fldCharType="end"/></w:r>',
                f'<w:r {ns}><w:rPr><w:vanish/></w:rPr><w:t>祕密</w:t></w:r>'):
        p._p.append(parse_xml(xml))
    p = d.add_paragraph()
    p.add_run("六")
    p.add_run("月").bold = True
    section = d.sections[0]
    section.header.paragraphs[0].text = "韓國 新聞"
    section.footer.paragraphs[0].text = "第一 面"
    d.save(path)


def odt(path):
    """An OpenDocument text: a word split by a bold span, a heading, and a
    header in the page style (styles.xml)."""
    from odf.opendocument import OpenDocumentText
    from odf.style import MasterPage, Header, PageLayout, Style, TextProperties
    from odf.text import H, P, Span

    d = OpenDocumentText()
    bold = Style(name="B", family="text")
    bold.addElement(TextProperties(fontweight="bold"))
    d.automaticstyles.addElement(bold)
    layout = PageLayout(name="pm1")
    d.automaticstyles.addElement(layout)
    master = MasterPage(name="Standard", pagelayoutname=layout)
    header = Header()
    header.addElement(P(text="韓國 新聞"))
    master.addElement(header)
    d.masterstyles.addElement(master)
    d.text.addElement(H(outlinelevel=1, text="第一章"))
    p = P(text="大韓")
    p.addElement(Span(stylename=bold, text="民國"))
    p.addText("은 民主共和國이다.")
    d.text.addElement(p)
    d.save(path)


XHTML_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n'
              '<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" '
              'lang="ko" xml:lang="ko">\n')


def epub(path, version=3):
    """An EPUB 3 book (navigation document) or EPUB 2 book (NCX), with a
    chapter whose word is split by <b>, and an image entry that must be
    copied as it is."""
    chapter = (XHTML_HEAD + '<head><title>第一章</title></head>\n<body>\n'
               '<h1>第一章</h1>\n<p>大韓<b>民國</b>은 民主共和國이다.</p>\n'
               '<p lang="zh" xml:lang="zh">中國語</p>\n</body>\n</html>\n')
    nav = (XHTML_HEAD + '<head><title>目次</title></head>\n<body>\n'
           '<nav epub:type="toc" id="toc"><h1>目次</h1><ol><li><a href="chapter.xhtml">第一章</a></li></ol></nav>\n'
           '</body>\n</html>\n')
    ncx = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">\n'
           '<head><meta name="dtb:uid" content="urn:uuid:12345678-1234-1234-1234-123456789abc"/>'
           '<meta name="dtb:depth" content="1"/><meta name="dtb:totalPageCount" content="0"/>'
           '<meta name="dtb:maxPageNumber" content="0"/></head>\n'
           '<docTitle><text>韓國 歷史</text></docTitle>\n'
           '<navMap><navPoint id="n1" playOrder="1"><navLabel><text>第一章</text></navLabel>'
           '<content src="chapter.xhtml"/></navPoint></navMap>\n</ncx>\n')
    if version == 3:
        manifest = ('<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>\n'
                    '<item id="ch" href="chapter.xhtml" media-type="application/xhtml+xml"/>\n'
                    '<item id="img" href="dot.png" media-type="image/png"/>\n')
        package = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                   '<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">\n'
                   '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   '<dc:identifier id="uid">urn:uuid:12345678-1234-1234-1234-123456789abc</dc:identifier>'
                   '<dc:title>韓國 歷史</dc:title><dc:language>ko</dc:language>'
                   '<meta property="dcterms:modified">2026-01-01T00:00:00Z</meta></metadata>\n'
                   f'<manifest>\n{manifest}</manifest>\n<spine><itemref idref="ch"/></spine>\n</package>\n')
    else:
        chapter = chapter.replace('<!DOCTYPE html>', '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" '
                                  '"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">')
        chapter = chapter.replace(' xmlns:epub="http://www.idpf.org/2007/ops" lang="ko"', '')
        chapter = chapter.replace(' lang="zh"', '')
        manifest = ('<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>\n'
                    '<item id="ch" href="chapter.xhtml" media-type="application/xhtml+xml"/>\n'
                    '<item id="img" href="dot.png" media-type="image/png"/>\n')
        package = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                   '<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="uid">\n'
                   '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   '<dc:identifier id="uid">urn:uuid:12345678-1234-1234-1234-123456789abc</dc:identifier>'
                   '<dc:title>韓國 歷史</dc:title><dc:language>ko</dc:language></metadata>\n'
                   f'<manifest>\n{manifest}</manifest>\n<spine toc="ncx"><itemref idref="ch"/></spine>\n</package>\n')
    container = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                 '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                 '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                 '</rootfiles></container>\n')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml", container)
        z.writestr("OEBPS/content.opf", package)
        z.writestr("OEBPS/chapter.xhtml", chapter)
        if version == 3:
            z.writestr("OEBPS/nav.xhtml", nav)
        else:
            z.writestr("OEBPS/toc.ncx", ncx)
        z.writestr("OEBPS/dot.png", PNG)


# A 1x1 PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a1b4e7a30000000049454e44ae426082")

HP = "http://www.hancom.co.kr/hwpml/2011/paragraph"


def hwpx(path):
    """An HWPX (OWPML) document: a word split across two runs of different
    character shapes, one whose halves alone read otherwise (六|月), and
    the preview text."""
    section = ('<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>'
               f'<hs:sec xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" xmlns:hp="{HP}">'
               '<hp:p id="0" paraPrIDRef="0" styleIDRef="0"><hp:run charPrIDRef="0"><hp:t>大韓</hp:t></hp:run>'
               '<hp:run charPrIDRef="1"><hp:t>民國</hp:t></hp:run><hp:run charPrIDRef="0"><hp:t>은 民主共和國이다.</hp:t>'
               '</hp:run><hp:linesegarray><hp:lineseg textpos="0" vertpos="0"/></hp:linesegarray></hp:p>'
               '<hp:p id="1" paraPrIDRef="0" styleIDRef="0"><hp:run charPrIDRef="0"><hp:t>韓國 新聞</hp:t></hp:run></hp:p>'
               '<hp:p id="2" paraPrIDRef="0" styleIDRef="0"><hp:run charPrIDRef="0"><hp:t>六</hp:t></hp:run>'
               '<hp:run charPrIDRef="1"><hp:t>月</hp:t></hp:run></hp:p>'
               '</hs:sec>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/hwp+zip", zipfile.ZIP_STORED)
        z.writestr("version.xml", '<?xml version="1.0" encoding="UTF-8"?><hv:HCFVersion '
                   'xmlns:hv="http://www.hancom.co.kr/hwpml/2011/version" major="5" minor="1"/>')
        z.writestr("Contents/header.xml", '<?xml version="1.0" encoding="UTF-8"?><hh:head '
                   'xmlns:hh="http://www.hancom.co.kr/hwpml/2011/head"><hh:title>漢字</hh:title></hh:head>')
        z.writestr("Contents/section0.xml", section)
        z.writestr("Preview/PrvText.txt", "大韓民國은 民主共和國이다.\r\n韓國 新聞\r\n")
        z.writestr("BinData/image1.png", PNG)


TEI = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       '<?xml-stylesheet type="text/xsl" href="tei.xsl"?>\n'
       '<TEI xmlns="http://www.tei-c.org/ns/1.0" xml:lang="ko">\n'
       '<!-- 註釋: 漢字 -->\n'
       '<text><body>\n'
       '<p>大韓<hi rend="bold">民國</hi>은 民主共和國이다 &#x5927;韓.</p>\n'
       '<p xml:lang="zh">中國語 <foreign xml:lang="ko">韓國語</foreign></p>\n'
       '<p><![CDATA[漢字 <b>]]> 漢字</p>\n'
       '<?note 漢字?>\n'
       '</body></text>\n</TEI>\n')

TEI_HANGUL = ('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<?xml-stylesheet type="text/xsl" href="tei.xsl"?>\n'
              '<TEI xmlns="http://www.tei-c.org/ns/1.0" xml:lang="ko">\n'
              '<!-- 註釋: 漢字 -->\n'
              '<text><body>\n'
              '<p>대한<hi rend="bold">민국</hi>은 민주공화국이다 대한.</p>\n'
              '<p xml:lang="zh">中國語 <foreign xml:lang="ko">한국어</foreign></p>\n'
              '<p><![CDATA[漢字 <b>]]> 한자</p>\n'
              '<?note 漢字?>\n'
              '</body></text>\n</TEI>\n')


def raw_entries(path):
    """Each entry's name and its bytes as stored (compressed), in order."""
    out = []
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            at = info.header_offset
            name_len = int.from_bytes(data[at + 26:at + 28], "little")
            extra_len = int.from_bytes(data[at + 28:at + 30], "little")
            start = at + 30 + name_len + extra_len
            out.append((info.filename, info.compress_type, data[start:start + info.compress_size]))
    return out


def _central_entries(data):
    """Each entry's central and local header offsets and name."""
    import struct
    end = data.rfind(b"PK\x05\x06")
    count, _, at = struct.unpack("<HII", data[end + 10:end + 20])
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack("<HHH", data[at + 28:at + 34])
        local = struct.unpack("<I", data[at + 42:at + 46])[0]
        yield at, local, data[at + 46:at + 46 + name_len].decode()
        at += 46 + name_len + extra_len + comment_len


def utf8_flags(path):
    """Each entry's UTF-8 flag (general purpose bit 11) in its local and its
    central header."""
    with open(path, "rb") as f:
        data = f.read()
    return {name: (bool(data[local + 7] & 8), bool(data[central + 9] & 8))
            for central, local, name in _central_entries(data)}


def damage(path, entry):
    """Flips a byte in the middle of an entry's stored data: its CRC no
    longer holds."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
        info = z.getinfo(entry)
    at = info.header_offset
    start = at + 30 + int.from_bytes(data[at + 26:at + 28], "little") + int.from_bytes(data[at + 28:at + 30], "little")
    data[start + info.compress_size // 2] ^= 0xFF
    with open(path, "wb") as f:
        f.write(data)


def rewrite(path, change):
    """The archive written again, each (info, data) through change, which
    may return None to leave the entry out."""
    with zipfile.ZipFile(path) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(path, "w") as z:
        for info, data in entries:
            kept = change(info, data)
            if kept is not None:
                z.writestr(info, kept)
