"""The Python package: its calls, styles, dictionaries, errors and threads."""
import concurrent.futures
import pickle

import pytest

import tavrinel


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


def test_separator_and_html():
    assert tavrinel.convert("金 大中", reading="table", separator=" ") == "김 대 중"
    reader = tavrinel.Reader()
    assert reader.convert_html('<p title="漢字">漢字</p>') == '<p title="漢字">한자</p>'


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


def test_errors():
    with pytest.raises(tavrinel.InvalidTextError) as e:
        tavrinel.convert(b"\xe6\xbc\xa2\xff")
    assert e.value.offset == 3 and isinstance(e.value, ValueError)
    with pytest.raises(tavrinel.InvalidTextError) as e:
        tavrinel.convert("漢\ud800字")
    assert e.value.offset == 1
    with pytest.raises(ValueError):
        tavrinel.Reader(reading="ko")
    with pytest.raises(ValueError):
        tavrinel.Reader(render="ruby", separator=" ")
    with pytest.raises(TypeError):
        tavrinel.convert(12)


def test_convert_file(tmp_path):
    source, target = tmp_path / "in.txt", tmp_path / "out.txt"
    source.write_bytes("女子\r\n".encode() * 50000 + "老人".encode())
    tavrinel.Reader().convert_file(source, target)
    assert target.read_bytes() == "여자\r\n".encode() * 50000 + "노인".encode()
    source.write_bytes("漢\n字".encode() + b"\xff\n")
    with pytest.raises(tavrinel.InvalidTextError) as e:
        tavrinel.Reader().convert_file(source, target)
    assert "line 2" in str(e.value) and e.value.offset == 3
    with pytest.raises(OSError):
        tavrinel.Reader().convert_file(tmp_path / "missing.txt", target)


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
