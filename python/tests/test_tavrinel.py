"""The Python package: its calls, styles, dictionaries, errors and threads."""
import concurrent.futures
import errno
import os
import pickle
import shutil
import stat
import subprocess
import sys

import pytest

import tavrinel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMMAND = os.environ.get("TAVRINEL_COMMAND", os.path.join(ROOT, "build", "native", "tavrinel"))


@pytest.mark.parametrize("reading, render, text, expected", [
    ("ko-kr", "hangul", "李舜臣 將軍은 女子와 老人을 保護했다.", "이순신 장군은 여자와 노인을 보호했다."),
    ("ko-kp", "hangul", "勞動 歷史", "로동 력사"),
    ("table", "hangul", "金 樂", "김 악"),
    ("ko-kr", "hanja-in-parentheses", "大韓民國은", "대한민국(大韓民國)은"),
    ("ko-kr", "hangul-in-parentheses", "大韓民國은", "大韓民國(대한민국)은"),
    ("ko-kr", "ruby", "漢字 & 한", "<ruby>漢字<rp>(</rp><rt>한자</rt><rp>)</rp></ruby> &amp; 한"),
])
def test_modes_and_styles(reading, render, text, expected):
    assert tavrinel.convert(text, reading=reading, render=render) == expected
    assert tavrinel.Reader(reading, render).convert(text.encode()) == expected.encode()


@pytest.mark.parametrize("text, dictionary, expected", [
    ("abc 漢", None, "abc 한"),                       # a str of two-byte units
    ("𠀀 大韓民國", None, "𠀀 대한민국"),              # four-byte, made UTF-16
    ("學 é", {"text": "學\t𠀀\n"}, "𠀀 é"),           # a two-byte str read as a pair of units
    ("é 學", None, "é 학"),                           # one byte a character: the UTF-8 path
    ("\U00020B9F書 金\r\n\uF914", {"text": "金\t\U0001F600김\n"}, None),
    ("書\U00020B9F\U00020B9F金 \U0001F600", None, None),  # pairs side by side, and last
])
@pytest.mark.parametrize("render", ["hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby"])
def test_str_of_every_width_converts_as_its_utf8(text, dictionary, expected, render):
    # Each width of str takes a path of its own, and a result with a
    # supplementary character (a Hanja kept, a user reading) is four bytes
    # a character, widened in place or built apart: all as the bytes'
    # conversion, a str as any other (its hash).
    reader = tavrinel.Reader(render=render, dictionaries=dictionary) if dictionary else tavrinel.Reader(render=render)
    result = reader.convert(text)
    assert result == reader.convert(text.encode()).decode()
    assert hash(result) == hash(result.encode().decode())
    if expected and render == "hangul":
        assert result == expected


@pytest.mark.parametrize("render", ["hangul", "hanja-in-parentheses", "hangul-in-parentheses"])
def test_random_strs_of_four_byte_units_convert_as_their_utf8(render):
    # Where the pairs fall in a result widened in place: anywhere, side by
    # side, first and last, among runs of every length.
    import random
    pieces = ["大韓民國", "金", "氏", "\U00020B9F", "\U0002A6D6", "\U0001F600", "\uF914", " ", "은", "a", "\n"]
    rng = random.Random(22)
    reader = tavrinel.Reader(render=render)
    for _ in range(400):
        text = "".join(rng.choice(pieces) for _ in range(rng.randrange(1, 12))) + "\U00020000"
        result = reader.convert(text)
        assert result == reader.convert(text.encode()).decode(), repr(text)


def test_separator_and_html():
    assert tavrinel.convert("金 大中", reading="table", separator=" ") == "김 대 중"
    reader = tavrinel.Reader()
    assert reader.convert_html('<p title="漢字">漢字</p>') == '<p title="漢字">한자</p>'


def test_glosses_merge_or_keep():
    text = "민주주의(民主主義) 數字(수자) 數字"
    assert tavrinel.convert(text) == "민주주의 수자 수자"
    assert tavrinel.convert(text, glosses="keep") == "민주주의(민주주의) 숫자(수자) 숫자"
    reader = pickle.loads(pickle.dumps(tavrinel.Reader(render="hangul-in-parentheses", glosses="keep")))
    assert reader.convert("漢字(한자)") == "漢字(한자)(한자)"
    assert tavrinel.Reader().convert_html("<p><b>漢字</b>(한자)</p>") == "<p><b>한자</b></p>"
    with pytest.raises(ValueError, match="glosses"):
        tavrinel.Reader(glosses="drop")


def test_japanese_kept_unless_every_language():
    text = "東京は日本の首都です。 大韓民國"
    assert tavrinel.convert(text) == "東京は日本の首都です。 대한민국"
    assert tavrinel.convert(text, every_language=True) == "동경は일본の수도です。 대한민국"
    reader = pickle.loads(pickle.dumps(tavrinel.Reader(every_language=True)))
    assert reader.convert(text) == "동경は일본の수도です。 대한민국"
    assert "every_language=True" in repr(reader)


def test_user_dictionary(tmp_path):
    names = tmp_path / "names.txt"
    names.write_text("# names\n毛澤東\t마오쩌둥\n", encoding="utf-8")
    assert tavrinel.convert("毛澤東", dictionaries=[names]) == "마오쩌둥"
    bad = tmp_path / "bad.txt"
    bad.write_text("毛澤東\t마오쩌둥\n毛澤東 마오\n", encoding="utf-8")
    with pytest.raises(tavrinel.DictionaryError) as e:
        tavrinel.Reader(dictionaries=bad)
    assert e.value.line == 2 and "bad.txt:2" in str(e.value)
    with pytest.raises(OSError):
        tavrinel.Reader(dictionaries=tmp_path / "missing.txt")


def test_dictionaries_as_files_and_texts(tmp_path):
    # As in JavaScript: a path, or {"text": ..., "name": ...}; later ones win.
    names = tmp_path / "names.txt"
    names.write_bytes("\ufeff毛澤東\t마오쩌둥\n".encode())  # a byte order mark, as Notepad writes
    assert tavrinel.convert("毛澤東", dictionaries=names) == "마오쩌둥"
    mine = {"text": "毛澤東\t모택동\n", "name": "mine"}
    assert tavrinel.convert("毛澤東", dictionaries=[names, mine]) == "모택동"
    assert tavrinel.convert("毛澤東", dictionaries=mine) == "모택동"
    with pytest.raises(tavrinel.DictionaryError, match="^tavrinel: mine:2: expected HANJA<TAB>HANGUL$") as e:
        tavrinel.Reader(dictionaries=[{"text": "# ok\n毛澤東 마오\n", "name": "mine"}])
    assert e.value.line == 2
    with pytest.raises(TypeError):
        tavrinel.Reader(dictionaries=[{"txt": "毛澤東\t마오쩌둥"}])
    # A file that is not UTF-8 is named by the core, as the command names it.
    latin = tmp_path / "latin.txt"
    latin.write_bytes("# ok\n毛澤東\t".encode() + b"\xb8\xb6\n")
    with pytest.raises(tavrinel.DictionaryError, match=f"^tavrinel: {latin}:2: not valid UTF-8$") as e:
        tavrinel.Reader(dictionaries=latin)
    assert e.value.line == 2
    if os.path.exists(COMMAND):
        run = subprocess.run([COMMAND, "-d", str(latin)], input=b"", capture_output=True)
        assert run.stderr.decode() == f"{e.value}\n"


def test_errors():
    with pytest.raises(tavrinel.InvalidTextError) as e:
        tavrinel.convert(b"\xe6\xbc\xa2\xff")
    assert e.value.offset == 3 and isinstance(e.value, ValueError)
    for text, at in (("漢\ud800字", 1), ("𠀀漢\udc00", 2)):  # a str of two-byte units, of four
        with pytest.raises(tavrinel.InvalidTextError) as e:
            tavrinel.convert(text)
        assert e.value.offset == at
    with pytest.raises(ValueError, match=r"^tavrinel: unknown reading \(table, ko-kr or ko-kp\): 'ko'$"):
        tavrinel.Reader(reading="ko")
    with pytest.raises(ValueError, match="^tavrinel: a separator does not go with HTML conversion$"):
        tavrinel.Reader(separator=" ").convert_html("<p>漢字</p>")
    with pytest.raises(ValueError):
        tavrinel.Reader(render="ruby", separator=" ")
    with pytest.raises(TypeError):
        tavrinel.convert(12)


def test_convert_file(tmp_path):
    source, target = tmp_path / "in.txt", tmp_path / "out.txt"
    source.write_bytes("女子\r\n".encode() * 50000 + "老人".encode())
    tavrinel.Reader().convert_file(source, target)
    assert target.read_bytes() == "여자\r\n".encode() * 50000 + "노인".encode()
    with pytest.raises(OSError):
        tavrinel.Reader().convert_file(tmp_path / "missing.txt", target)
    # A gloss's reading reaches the file's later lines, as a str's.
    text = "數字와\n數字(수자)를\n" + "女子\n" * 50000 + "數字로"
    source.write_text(text)
    tavrinel.Reader().convert_file(source, target)
    assert target.read_text() == tavrinel.convert(text) == "숫자와\n수자를\n" + "여자\n" * 50000 + "수자로"


def test_convert_file_names_errors_as_the_command_does(tmp_path):
    source, target = tmp_path / "in.txt", tmp_path / "out.txt"
    source.write_bytes("漢\n字".encode() + b"\xff\n")
    with pytest.raises(tavrinel.InvalidTextError) as e:
        tavrinel.Reader().convert_file(source, target)
    # The offset in the file, as the command names it, in the same words.
    assert e.value.offset == 7
    assert str(e.value) == f"{source}: line 2: invalid UTF-8 at byte offset 7"
    if os.path.exists(COMMAND):
        run = subprocess.run([COMMAND, str(source)], capture_output=True)
        assert run.stderr.decode() == f"tavrinel: {e.value}\n"
    page = '<p>漢字</p>\n<meta charset="euc-kr">'
    with pytest.raises(tavrinel.InvalidTextError) as e:
        tavrinel.Reader().convert_html(page)
    assert e.value.offset == 10  # an index of the str; in bytes the byte offset
    with pytest.raises(tavrinel.InvalidTextError) as e:
        tavrinel.Reader().convert_html(page.encode())
    assert e.value.offset == 14
    assert str(e.value) == ('tavrinel: line 2: the document declares a charset other than UTF-8 '
                            '(<meta charset="euc-kr">); convert it to UTF-8 first, e.g. iconv -f CP949 -t UTF-8')
    if os.path.exists(COMMAND):
        # The command reads the page in the charset it declares (euc-kr as
        # windows-949, as browsers do): a byte invalid there is named with its
        # file's offset.
        (tmp_path / "page.html").write_bytes(b'<p>\x80</p>\n<meta charset="euc-kr">')
        run = subprocess.run([COMMAND, "--html", str(tmp_path / "page.html")], capture_output=True)
        assert run.returncode == 1
        assert run.stderr.decode() == f"tavrinel: {tmp_path / 'page.html'}: line 1: invalid euc-kr at byte offset 3\n"


def test_convert_file_never_destroys_its_input(tmp_path):
    source = tmp_path / "same.txt"
    source.write_text("大韓民國\n", encoding="utf-8")
    os.link(source, tmp_path / "link.txt")
    (tmp_path / "sub").mkdir()
    reader = tavrinel.Reader()
    for target in [source, tmp_path / "sub" / ".." / "same.txt", tmp_path / "link.txt"]:
        with pytest.raises(shutil.SameFileError, match="the output is the input file") as e:
            reader.convert_file(source, target)
        if os.path.exists(COMMAND):  # in the words of the command's -o
            run = subprocess.run([COMMAND, str(source), "-o", str(target)], capture_output=True)
            assert run.returncode == 1 and run.stderr.decode() == f"{e.value}\n"
        assert source.read_text(encoding="utf-8") == "大韓民國\n"
    # A failure halfway leaves the target as it was, and no temporary file.
    target = tmp_path / "out.txt"
    target.write_text("before\n", encoding="utf-8")
    target.chmod(0o640)
    (tmp_path / "bad.txt").write_bytes("女子\n".encode() * 100000 + b"\xff")
    with pytest.raises(tavrinel.InvalidTextError):
        reader.convert_file(tmp_path / "bad.txt", target)
    assert target.read_text(encoding="utf-8") == "before\n"
    reader.convert_file(source, target)
    assert target.read_text(encoding="utf-8") == "대한민국\n" and stat.S_IMODE(target.stat().st_mode) == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.txt", "link.txt", "out.txt", "same.txt", "sub"]


def _convert_file(reader, source, target):
    reader.convert_file(source, target)


def _convert_document(reader, source, target):
    reader.convert_document(source, target, kind="text")


@pytest.mark.parametrize("convert", [_convert_file, _convert_document])
def test_files_are_written_as_the_commands_output_is(tmp_path, convert):
    """A link's file is replaced and the link kept; a device or FIFO is
    written into; a failed write is an error, never a success."""
    reader = tavrinel.Reader()
    source = tmp_path / "in.txt"
    source.write_text("大韓民國\n", encoding="utf-8")
    (tmp_path / "real.txt").write_text("before\n", encoding="utf-8")
    (tmp_path / "link.txt").symlink_to("real.txt")
    (tmp_path / "chain.txt").symlink_to("link.txt")
    (tmp_path / "dangling.txt").symlink_to("new.txt")
    for link, real in [("link.txt", "real.txt"), ("chain.txt", "real.txt"), ("dangling.txt", "new.txt")]:
        convert(reader, source, tmp_path / link)
        assert (tmp_path / link).is_symlink() and (tmp_path / real).read_text(encoding="utf-8") == "대한민국\n"
    os.mkfifo(tmp_path / "fifo")
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        read = pool.submit((tmp_path / "fifo").read_bytes)
        convert(reader, source, tmp_path / "fifo")
        assert read.result(timeout=30) == "대한민국\n".encode()
    assert stat.S_ISFIFO(os.lstat(tmp_path / "fifo").st_mode)
    # A link the system follows to no file of a name: /dev/stdout on a pipe.
    script = f"import tavrinel; tavrinel.Reader().{convert.__name__[1:]}({str(source)!r}, '/dev/stdout')"
    run = subprocess.run([sys.executable, "-c", script], capture_output=True)
    assert (run.returncode, run.stdout) == (0, "대한민국\n".encode()), run.stderr
    # Devices of the kinds of /dev/null and /dev/full, made here when the
    # user may (so that a fault replaces no device of the system).
    devices = {}
    for name, device in [("null", os.makedev(1, 3)), ("full", os.makedev(1, 7))]:
        try:
            os.mknod(tmp_path / name, 0o666 | stat.S_IFCHR, device)
            devices[name] = tmp_path / name
        except PermissionError:
            devices[name] = f"/dev/{name}"
    convert(reader, source, devices["null"])
    with pytest.raises(OSError) as e:
        convert(reader, source, devices["full"])
    assert e.value.errno == errno.ENOSPC
    for device in devices.values():
        assert stat.S_ISCHR(os.stat(device).st_mode)
    assert not [p for p in os.listdir(os.path.dirname(devices["null"])) if p.endswith(".part")]


def test_reader_pickles_with_its_dictionaries(tmp_path):
    names = tmp_path / "names.txt"
    names.write_text("毛澤東\t마오쩌둥\n", encoding="utf-8")
    reader = pickle.loads(pickle.dumps(tavrinel.Reader(render="hangul-in-parentheses", dictionaries=[names])))
    names.unlink()
    assert reader.convert("毛澤東") == "毛澤東(마오쩌둥)"


def test_threads_convert_together():
    reader = tavrinel.Reader()
    text = "大韓民國은 民主共和國이다. " * 20000
    expected = reader.convert(text)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(reader.convert, [text] * 16))
    assert results == [expected] * 16


def test_namespace_is_the_api():
    import tavrinel.dask  # noqa: F401  (a submodule, listed once imported)
    assert dir(tavrinel) == sorted(tavrinel.__all__ + ["dask"])


def test_a_reading_is_text_wherever_the_result_is_markup(tmp_path):
    dictionary = {"text": "漢字\t<img src=x onerror=alert(1)>\n大\t&<\n"}
    escaped = "&lt;img src=x onerror=alert(1)&gt;"
    ruby = tavrinel.Reader(render="ruby", dictionaries=dictionary)
    want = (f"<ruby>漢字<rp>(</rp><rt>{escaped}</rt><rp>)</rp></ruby> "
            "<ruby>大<rp>(</rp><rt>&amp;&lt;</rt><rp>)</rp></ruby>")
    # str of two-byte units, of four (a supplementary character), bytes.
    assert ruby.convert("漢字 大") == want
    assert ruby.convert("漢字 大\U00020000") == want + "\U00020000"
    assert ruby.convert("漢字 大".encode()) == want.encode()
    plain = tavrinel.Reader(render="hanja-in-parentheses", dictionaries=dictionary)
    assert plain.convert("大") == "&<(大)"  # text, not markup
    assert plain.convert_html("<p>漢字 大</p>") == f"<p>{escaped}(漢字) &amp;&lt;(大)</p>"
    source = tmp_path / "in.xml"
    source.write_text("<text>漢字</text>", encoding="utf-8")
    assert plain.convert_document(source, tmp_path / "out.xml") == "xml"
    assert (tmp_path / "out.xml").read_text(encoding="utf-8") == f"<text>{escaped}(漢字)</text>"


@pytest.mark.parametrize("reading, separator, text", [
    ("ko-kr", "·", "大韓\n民國"),
    ("table", " ", "金 大中\n李 承晩"),
    ("ko-kr", " ", " 金 \r\n 大\n\n中 \r國\U00020000\n"),
])
def test_a_line_end_ends_a_source_with_a_separator(reading, separator, text):
    """Whole as the command's lines, each converted alone: str of two and
    four byte units (U+20000), bytes."""
    reader = tavrinel.Reader(reading, separator=separator)
    lines = text.split("\n")
    want = "\n".join(tavrinel.Reader(reading, separator=separator).convert(line.removesuffix("\r"))
                     + ("\r" if line.endswith("\r") and i < len(lines) - 1 else "") for i, line in enumerate(lines))
    assert reader.convert(text) == want
    assert reader.convert(text.encode()) == want.encode()
    if os.path.exists(COMMAND):
        run = subprocess.run([COMMAND, "-r", reading, "-s", separator], input=text.encode(), capture_output=True)
        assert run.stdout.decode() == want
