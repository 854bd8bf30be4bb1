"""Reader.convert_document and documents on a cluster, read back by
python-docx and odfpy; the fixtures are those the command's tests make."""
import os
import re
import shutil
import sys
import zipfile

import pytest

import tavrinel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "document"))
import fixtures  # noqa: E402

docx = pytest.importorskip("docx")
# A real HWP 5 document with Hanja, where the shared samples are.
HWP_SAMPLE = os.path.join(ROOT, "..", "shared", "hwp", "rhwp__byeolpyo4.hwp")


def test_docx_in_place(tmp_path):
    source, target = tmp_path / "paper.docx", tmp_path / "out.docx"
    fixtures.docx(source)
    assert tavrinel.Reader().convert_document(source, target) == "docx"
    runs = [(r.text, r.bold) for r in docx.Document(target).paragraphs[0].runs]
    assert runs == [("대한", None), ("민국", True), ("은 민주공화국이다.", None)]
    kept = {"word/document.xml", "word/header1.xml", "word/footer1.xml"}
    for a, b in zip(fixtures.raw_entries(source), fixtures.raw_entries(target)):
        assert a[0] == b[0] and (a[0] in kept or a == b), a[0]


def test_kinds_and_encodings(tmp_path):
    reader = tavrinel.Reader(render="hanja-in-parentheses")
    tei = tmp_path / "text.xml"
    tei.write_text(fixtures.TEI, encoding="utf-8")
    assert reader.convert_document(tei, tmp_path / "tei.out") == "xml"
    assert "<p>대한(大韓)<hi rend=\"bold\">민국(民國)</hi>" in (tmp_path / "tei.out").read_text(encoding="utf-8")
    old = tmp_path / "old.txt"
    old.write_bytes("大韓民國\n".encode("cp949"))
    assert tavrinel.Reader().convert_document(old, tmp_path / "new.txt", encoding="CP949") == "text"
    assert (tmp_path / "new.txt").read_bytes() == "대한민국\n".encode("cp949")


def test_every_language(tmp_path):
    from docx.oxml import parse_xml
    source = tmp_path / "ja.docx"
    d = docx.Document()
    run = d.add_paragraph().add_run("東京")
    run._r.get_or_add_rPr().append(parse_xml(f'<w:lang xmlns:w="{fixtures.W}" w:eastAsia="ja-JP"/>'))
    d.save(source)
    for every, want in ((False, "東京"), (True, "동경")):
        tavrinel.Reader().convert_document(source, tmp_path / "out.docx", every_language=every)
        assert docx.Document(tmp_path / "out.docx").paragraphs[0].text == want


def test_errors(tmp_path):
    source = tmp_path / "paper.docx"
    fixtures.docx(source)
    with pytest.raises(shutil.SameFileError):
        tavrinel.Reader().convert_document(source, source)
    broken = tmp_path / "broken.docx"
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(broken, "w") as out:
        for info in z.infolist():
            data = z.read(info)
            out.writestr(info, data.replace(b"</w:body>", b"") if info.filename == "word/document.xml" else data)
    with pytest.raises(tavrinel.DocumentError) as e:
        tavrinel.Reader().convert_document(broken, tmp_path / "out.docx")
    assert e.value.part == "word/document.xml" and e.value.line == 2
    assert str(e.value).startswith(f"{broken}: word/document.xml: line 2")
    assert not (tmp_path / "out.docx").exists()
    with pytest.raises(tavrinel.DocumentError, match="not written in HWPX"):
        fixtures.hwpx(tmp_path / "a.hwpx")
        tavrinel.Reader(render="ruby").convert_document(tmp_path / "a.hwpx", tmp_path / "b.hwpx")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.hwpx", "broken.docx", "paper.docx"]


def test_convert_files_takes_documents(tmp_path):
    distributed = pytest.importorskip("distributed")
    import tavrinel.dask
    corpus = tmp_path / "corpus"
    corpus.mkdir()
    fixtures.docx(corpus / "paper.docx")
    fixtures.odt(corpus / "paper.odt")
    (corpus / "plain.txt").write_text("大韓民國\n", encoding="utf-8")
    (corpus / "wide.txt").write_bytes(b"\xff\xfe" + "大韓民國\n".encode("utf-16-le"))
    if os.path.exists(HWP_SAMPLE):
        shutil.copy(HWP_SAMPLE, corpus / "sample.hwp")
    (corpus / "ja.html").write_text('<!DOCTYPE html><p lang="ja">東京</p>', encoding="utf-8")
    paths = sorted(corpus.iterdir())
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        tavrinel.dask.convert_files(paths, tmp_path / "out", client=client, progress=False)
        tavrinel.dask.convert_files([corpus / "ja.html"], tmp_path / "every", client=client, progress=False,
                                    every_language=True)
    assert (tmp_path / "out" / "ja.html").read_text(encoding="utf-8") == '<!DOCTYPE html><p lang="ja">東京</p>'
    assert (tmp_path / "every" / "ja.html").read_text(encoding="utf-8") == '<!DOCTYPE html><p lang="ja">동경</p>'
    out = tmp_path / "out"
    assert docx.Document(out / "paper.docx").paragraphs[0].text == "대한민국은 민주공화국이다."
    from odf import teletype, text
    from odf.opendocument import load
    assert teletype.extractText(load(str(out / "paper.odt")).getElementsByType(text.P)[0]) == "대한민국은 민주공화국이다."
    assert (out / "plain.txt").read_text(encoding="utf-8") == "대한민국\n"
    assert (out / "wide.txt").read_bytes() == b"\xff\xfe" + "대한민국\n".encode("utf-16-le")
