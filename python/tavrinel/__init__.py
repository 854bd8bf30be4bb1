"""Tavrinel: Korean text written with Hanja, read into Hangul.

    >>> import tavrinel
    >>> tavrinel.convert("李舜臣 將軍은 女子와 老人을 保護했다.")
    '이순신 장군은 여자와 노인을 보호했다.'
    >>> tavrinel.convert("大韓民國", render="hanja-in-parentheses")
    '대한민국(大韓民國)'

Reading modes: "ko-kr" (modern South Korean usage, the default), "ko-kp"
(North Korean usage) and "table" (each Hanja alone, as Tavrinel.dll reads).
Styles: "hangul", "hanja-in-parentheses", "hangul-in-parentheses", "ruby".
A Reader is built once (reading its dictionaries) and is immutable: share
it between threads, pickle it to send it to other processes.
"""
import os

from ._errors import DictionaryError, InvalidTextError
from . import _tavrinel

__all__ = ["convert", "Reader", "InvalidTextError", "DictionaryError", "__version__"]
__version__ = _tavrinel.version


def _read_dictionary(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return os.fspath(path), data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise DictionaryError(f"{os.fspath(path)}: not valid UTF-8 at byte offset {e.start}",
                              data[:e.start].count(b"\n") + 1) from None


class Reader:
    """Converts text with one reading mode, style, separator and set of user
    dictionaries (paths of HANJA<TAB>HANGUL files; later ones win).

    Raises ValueError for an unknown mode or style or a separator with a
    style other than "hangul", DictionaryError for a malformed dictionary
    line, OSError for a dictionary that cannot be read."""

    __slots__ = ("_options", "_core")

    def __init__(self, reading="ko-kr", render="hangul", separator="", dictionaries=()):
        if isinstance(dictionaries, (str, bytes, os.PathLike)):
            dictionaries = (dictionaries,)
        texts = tuple(_read_dictionary(p) for p in dictionaries)
        self._setup((reading, render, separator, texts))

    def _setup(self, options):
        reading, render, separator, texts = options
        self._options = options
        self._core = _tavrinel.Reader(reading, render, separator, list(texts))

    # Pickled with the dictionaries' texts, so that a worker elsewhere needs
    # none of the files.
    def __getstate__(self):
        return self._options

    def __setstate__(self, options):
        self._setup(options)

    @property
    def reading(self):
        return self._options[0]

    @property
    def render(self):
        return self._options[1]

    def __repr__(self):
        reading, render, separator, texts = self._options
        names = [name for name, _ in texts]
        return f"tavrinel.Reader(reading={reading!r}, render={render!r}, separator={separator!r}, dictionaries={names!r})"

    def convert(self, text):
        """Converts a str, or bytes of UTF-8 (and gives bytes back)."""
        if isinstance(text, str):
            return self._core.convert_str(text, False)
        if isinstance(text, (bytes, bytearray, memoryview)):
            return self._core.convert_bytes(bytes(text), False)
        raise TypeError(f"convert() takes str or bytes, not {type(text).__name__}")

    def convert_html(self, document):
        """Converts an HTML document, str or UTF-8 bytes: only the text a
        reader sees; every byte of the markup is kept."""
        if isinstance(document, str):
            return self._core.convert_str(document, True)
        if isinstance(document, (bytes, bytearray, memoryview)):
            return self._core.convert_bytes(bytes(document), True)
        raise TypeError(f"convert_html() takes str or bytes, not {type(document).__name__}")

    def convert_file(self, source, target):
        """Converts the UTF-8 file source into target, line by line, in
        constant memory.  InvalidTextError names the line; OSError a file
        that cannot be read or written."""
        self._core.convert_file(os.fspath(source), os.fspath(target))


def convert(text, reading="ko-kr", render="hangul", separator="", dictionaries=()):
    """Converts text (str, or UTF-8 bytes) with a Reader made for the call.
    For many calls, make a Reader once."""
    return Reader(reading, render, separator, dictionaries).convert(text)
